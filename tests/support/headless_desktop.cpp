/*
 * Runs the headless-desktop Python script as a child process and talks to it one line at a time
 * over its standard input and output. start() builds the script's arguments from the kind and
 * options. It then waits for a first line of "ready" or "unavailable <reason>" and reads
 * NAME=value lines into the client environment until an empty result. After that, command() writes
 * one line and reads one answer. The destructor closes the script's input to end the session.
 */
#include "support/headless_desktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace rododav::test {

namespace {
    // Resolves a path inside the source tree named by RODODAV_SOURCE_DIR. start() checks that this
    // variable is set before calling it.
    QString sourcePath(const QString& relative)
    {
        return QDir(qEnvironmentVariable("RODODAV_SOURCE_DIR")).filePath(relative);
    }
} // namespace

HeadlessDesktop::HeadlessDesktop(Kind kind) : HeadlessDesktop(kind, Options {})
{
}

HeadlessDesktop::HeadlessDesktop(Kind kind, Options options) : m_kind(kind), m_options(options)
{
}

HeadlessDesktop::~HeadlessDesktop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // Closing its input ends the session; the script stops what it started.
    m_process.closeWriteChannel();
    // Allows 20 s for an orderly exit, then 10 s after terminate(), then 5 s after kill().
    if (!m_process.waitForFinished(20000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool HeadlessDesktop::start(int timeoutMs)
{
    if (qEnvironmentVariableIsEmpty("RODODAV_SOURCE_DIR")) {
        m_error = QStringLiteral("RODODAV_SOURCE_DIR is not set (suites get it from rododav_add_test)");
        return false;
    }
    const QString python = QStringLiteral("/usr/bin/python3");
    // A missing interpreter sets unavailable() rather than errorString(), so the suite skips
    // instead of failing.
    if (!QFile::exists(python)) {
        m_unavailable = QStringLiteral("/usr/bin/python3 is not installed");
        return false;
    }
    const QString kind = m_kind == Gnome ? QStringLiteral("gnome")
        : m_kind == Sway                 ? QStringLiteral("sway")
        : m_kind == KWin                 ? QStringLiteral("kwin")
                                         : QStringLiteral("weston");
    QStringList arguments { sourcePath(QStringLiteral("tests/support/headless_desktop.py")), kind };
    if (m_kind == KWin) {
        arguments << QStringLiteral("--input-tool") << m_options.inputTool;
        for (const QString& entry : m_options.desktopEntries) {
            arguments << QStringLiteral("--desktop-entry") << entry;
        }
    }
    if (m_kind == Gnome && m_options.extension) {
        arguments << QStringLiteral("--extension")
                  << sourcePath(QStringLiteral("packaging/gnome-shell-extension/focused-window@talvo-rododav.org"));
    }
    if (m_kind == Gnome && m_options.screenshotGrant) {
        arguments << QStringLiteral("--screenshot-grant");
    }
    if (m_options.anyUserBus) {
        arguments << QStringLiteral("--any-user-bus");
    }
    // The compositor's own output stays in the script's log; its standard
    // error (a Python failure) comes through for the suite's message.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("the desktop script did not start: ") + m_process.errorString();
        return false;
    }
    const QString first = readLine(timeoutMs);
    if (first.startsWith(QStringLiteral("unavailable "))) {
        // 12 is the length of "unavailable ", so only the reason is kept.
        m_unavailable = first.mid(12);
        return false;
    }
    if (first != QStringLiteral("ready")) {
        m_error = first.isEmpty() ? QStringLiteral("the desktop did not come up in time") : first;
        return false;
    }
    // readLine() returns an empty string for a blank line, for 5 s of silence and for an exited
    // script, so any of these ends the environment block. Lines with no '=' or starting with '='
    // are skipped.
    for (;;) {
        const QString line = readLine(5000);
        if (line.isEmpty()) {
            break;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            continue;
        }
        // HEADLESS_DESKTOP_USER feeds clientUser() and is not passed on to clients.
        if (line.left(equals) == QLatin1String("HEADLESS_DESKTOP_USER")) {
            m_clientUser = line.mid(equals + 1);
        } else {
            m_clientEnvironment.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    m_running = true;
    return true;
}

QString HeadlessDesktop::readLine(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
            return {};
        }
        // Polls in slices of 1 to 200 ms, so a child that exits is noticed without waiting out the
        // whole deadline.
        m_process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 200)));
    }
    // canReadLine() guarantees a newline in the buffer, and chopped(1) drops it.
    return QString::fromUtf8(m_process.readLine()).chopped(1);
}

QString HeadlessDesktop::command(const QString& line, int timeoutMs)
{
    if (!m_running) {
        return QStringLiteral("error the desktop is not running");
    }
    m_process.write(line.toUtf8() + '\n');
    const QString answer = readLine(timeoutMs);
    // An empty answer line cannot be told apart from a timeout or an exit, so it is also reported
    // as "error timed out".
    return answer.isEmpty() ? QStringLiteral("error timed out") : answer;
}

} // namespace rododav::test
