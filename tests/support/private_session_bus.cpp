/*
 * Starts a private dbus-daemon from a generated configuration in a temporary folder, listening on
 * a socket inside that folder, and records the address and pid the daemon prints. The constructor
 * stops at the first failure and leaves the reason in m_error. The destructor signals the daemon,
 * then waits for its socket to disappear before the folder is removed.
 */
#include "support/private_session_bus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace rododav::test {

namespace {
    // A session bus without the machine's service folders: no activation.
    const char* const kConfiguration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder for the bus: ") + m_folder.errorString();
        return;
    }
    const QString configuration = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(configuration);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QString::fromLatin1(kConfiguration).arg(m_folder.path().toHtmlEscaped()).toUtf8()) < 0) {
        m_error = QStringLiteral("bus configuration not written: ") + file.errorString();
        return;
    }
    file.close();
    QProcess daemon;
    // --fork: the daemon outlives the QProcess; its pid is printed after the address.
    daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + configuration, QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
            QStringLiteral("--print-pid=1"), QStringLiteral("--nosyslog") });
    // With --fork, the launched process exits once the daemon is running, so a zero exit code
    // signals success.
    if (!daemon.waitForStarted(5000) || !daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(daemon.readAllStandardError());
        return;
    }
    const QStringList lines = QString::fromLocal8Bit(daemon.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2) {
        m_error = QStringLiteral("dbus-daemon printed no address and pid");
        return;
    }
    // --print-address=1 and --print-pid=1 both write to standard output, the address first, so the
    // first line is the address and the second is the pid.
    m_address = lines.at(0).trimmed();
    m_pid = lines.at(1).trimmed().toLongLong();
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGTERM);
        // The daemon removes its socket as it goes; the folder goes after it.
        QElapsedTimer waited;
        waited.start();
        const QDir folder(m_folder.path());
        // More than one file means the socket is still there beside bus.conf. Polling stops once
        // only bus.conf remains or after 3 s.
        while (folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size() > 1 && waited.elapsed() < 3000) {
            QThread::msleep(10);
        }
    }
}

} // namespace rododav::test
