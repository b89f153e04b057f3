/*
 * Routes three error channels into one CrashReporter while a CrashHooks object lives: the
 * unhandled-error hook of fire-and-forget work, Qt's message handler and std::terminate. The
 * constructor registers the object in g_active and keeps each previous handler twice, in members
 * so the destructor can restore it and in atomics so the static handlers can chain to it. Critical
 * messages are queued to the reporter's event loop. Fatal messages and terminate are written
 * synchronously before the process aborts.
 */
#include "core/services/crash/crash_hooks.h"

#include "core/services/crash/crash_reporter.h"
#include "core/services/crash/native_crash_handler.h"
#include "core/util/fire_and_forget.h"
#include "core/util/stack_trace.h"

#include <QMetaObject>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace rododav {

namespace {
    // The static handlers get no object pointer, so they find the live hooks here. Null means they
    // only forward to the previous handler.
    std::atomic<CrashHooks*> g_active { nullptr };
    // Kept apart from the hooks object so the chain survives a message that
    // arrives while the hooks are being removed.
    std::atomic<QtMessageHandler> g_previousMessageHandler { nullptr };
    std::atomic<std::terminate_handler> g_previousTerminate { nullptr };
    // Per-thread guard: a message logged while a capture is under way re-enters handleMessage and
    // goes straight down the chain instead of being captured again.
    thread_local bool t_inMessageHandler = false;

    QString stackOrPlaceholder(const QString& stack)
    {
        return stack.isEmpty() ? CrashReport::noStackTrace : stack;
    }
} // namespace

CrashHooks::CrashHooks(CrashReporter& reporter) : m_reporter(reporter)
{
    Q_ASSERT(!g_active.load());
    g_active = this;
    setUnhandledErrorHook(
        [&reporter](std::exception_ptr error, const QString&) { reporter.captureException(error, currentStackTrace(2)); });
    // Each previous handler is stored in its atomic right after installing, so the chain is
    // complete before a message or terminate can reach it.
    m_previousMessageHandler = qInstallMessageHandler(&CrashHooks::handleMessage);
    g_previousMessageHandler = m_previousMessageHandler;
    m_previousTerminate = std::set_terminate(&CrashHooks::handleTerminate);
    g_previousTerminate = m_previousTerminate;
}

CrashHooks::~CrashHooks()
{
    // Handlers are restored in the reverse order of installation. g_active is cleared last, so a
    // message arriving during teardown is still captured or forwarded.
    std::set_terminate(m_previousTerminate);
    qInstallMessageHandler(m_previousMessageHandler);
    setUnhandledErrorHook({});
    g_active = nullptr;
}

void CrashHooks::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    CrashHooks* hooks = g_active.load();
    // Only critical and fatal messages are captured. Every type, these included, still reaches the
    // previous handler below.
    if (hooks && !t_inMessageHandler && (type == QtCriticalMsg || type == QtFatalMsg)) {
        t_inMessageHandler = true;
        try {
            const QString stack = stackOrPlaceholder(currentStackTrace(1));
            if (type == QtFatalMsg) {
                // Qt aborts as soon as the handlers return.
                hooks->m_reporter.captureBeforeExit(CrashReport::uiErrorType, message, stack);
                native_crash::abortAlreadyReported();
            } else {
                // Recorded from the event loop: lines logged inside a message
                // handler would bypass the installed handlers.
                CrashReporter* reporter = &hooks->m_reporter;
                QMetaObject::invokeMethod(
                    reporter, [reporter, message, stack] { reporter->_captureFrameworkError(message, stack); }, Qt::QueuedConnection);
            }
        } catch (...) {
            // Reporting must never turn one message into a second failure.
        }
        t_inMessageHandler = false;
    }
    // Every message is forwarded. Without a previous handler it is printed to stderr, so no line
    // is lost.
    if (const QtMessageHandler previous = g_previousMessageHandler.load()) {
        previous(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

void CrashHooks::handleTerminate()
{
    // This flag is shared by all threads. The exchange lets only the first terminate capture a
    // report, and a second thread or a nested terminate goes straight to the chain.
    static std::atomic<bool> entered { false };
    CrashHooks* hooks = g_active.load();
    if (hooks && !entered.exchange(true)) {
        try {
            const std::exception_ptr current = std::current_exception();
            const QString error
                = current ? describeException(current) : QStringLiteral("std::terminate called without an active exception");
            hooks->m_reporter.captureBeforeExit(CrashReport::appErrorType, error, stackOrPlaceholder(currentStackTrace(1)));
            native_crash::abortAlreadyReported();
        } catch (...) {
        }
    }
    const std::terminate_handler previous = g_previousTerminate.load();
    // The previous handler is skipped when it is this function itself, because calling it would
    // loop forever.
    if (previous && previous != &CrashHooks::handleTerminate) {
        previous();
    }
    // A terminate handler must not return. If the previous handler returns, the process aborts
    // here.
    std::abort();
}

} // namespace rododav
