/*
 * Installs one shared Qt message handler while captures live, stacking nested captures through
 * g_active and m_outer. Each message goes to every capture on the stack, then to the handler that
 * was in place before the outermost one. Nested captures must be destroyed in reverse order of
 * creation.
 */
#include "support/log_capture.h"

namespace rododav::test {

namespace {
    LogCapture* g_active = nullptr;
    QtMessageHandler g_original = nullptr;
} // namespace

LogCapture::LogCapture()
{
    m_outer = g_active;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    if (!m_outer) {
        g_original = m_previous;
    }
    g_active = this;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_active = m_outer;
}

bool LogCapture::containsPart(const QString& part) const
{
    for (const QString& line : m_lines) {
        if (line.contains(part)) {
            return true;
        }
    }
    return false;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Walks from the innermost capture outward, so an outer capture also sees lines logged while
    // an inner one is active.
    for (LogCapture* capture = g_active; capture; capture = capture->m_outer) {
        capture->m_lines.append(message);
        if (capture->m_onLine) {
            capture->m_onLine(message);
        }
    }
    if (g_original) {
        g_original(type, context, message);
    }
}

} // namespace rododav::test
