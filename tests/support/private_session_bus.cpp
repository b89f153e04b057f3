#include "support/private_session_bus.h"

#include <QProcess>

#include <csignal>

namespace rododav::test {

PrivateSessionBus::PrivateSessionBus()
{
    QProcess daemon;
    // --fork: the daemon outlives the QProcess; its pid is printed after the address.
    daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1"),
            QStringLiteral("--nosyslog") });
    if (!daemon.waitForStarted(5000) || !daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(daemon.readAllStandardError());
        return;
    }
    const QStringList lines = QString::fromLocal8Bit(daemon.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2) {
        m_error = QStringLiteral("dbus-daemon printed no address and pid");
        return;
    }
    m_address = lines.at(0).trimmed();
    m_pid = lines.at(1).trimmed().toLongLong();
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGTERM);
    }
}

} // namespace rododav::test
