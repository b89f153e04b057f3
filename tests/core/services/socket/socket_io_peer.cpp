/*
 * Runs the Node socket.io test server as a child process and talks to it line by line. The first
 * line the server prints is its port. After that, each command is written as "<id> <command>" and
 * answered by a line "<id> ok <json>" or "<id> error ...". Standard output is split into whole
 * lines as it arrives, and a partial read waits in the buffer until its newline comes. start()
 * must succeed before url() or command() give anything useful; the destructor ends the process by
 * closing its input, and kills it if it does not exit.
 */
#include "socket_io_peer.h"

#include "core/network/socketio/socket_io_client.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include <stdexcept>

namespace rododav::test {

SocketIoPeer::SocketIoPeer(Options options) : m_options(std::move(options))
{
    // The server's standard error goes straight to the test's own, leaving standard output for the
    // line protocol alone.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        m_buffer += m_process.readAllStandardOutput();
        // Each complete line is moved out; a tail without a newline stays in m_buffer and is
        // completed by a later read.
        for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            m_lines.append(QString::fromUtf8(m_buffer.left(end)));
            m_buffer.remove(0, end + 1);
        }
    });
}

SocketIoPeer::~SocketIoPeer()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.closeWriteChannel(); // the server stops when its input ends
    // The process gets up to three seconds to exit on its own, then is killed and given one more
    // second.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

QString SocketIoPeer::start()
{
    // The script is located under the source tree named by RODODAV_SOURCE_DIR.
    const QString script = qEnvironmentVariable("RODODAV_SOURCE_DIR") + QStringLiteral("/tests/peer/socketio_test_server.js");
    m_process.start(QStringLiteral("node"),
        { script, QStringLiteral("--ping-interval"), QString::number(m_options.pingIntervalMs), QStringLiteral("--ping-timeout"),
            QString::number(m_options.pingTimeoutMs), QStringLiteral("--token"), m_options.token });
    if (!m_process.waitForStarted(5000)) {
        return QStringLiteral("node did not start: ") + m_process.errorString();
    }
    QString first;
    if (!readLine(first, 10000)) {
        return QStringLiteral("the server printed no port");
    }
    bool ok = false;
    // The first line must be a bare port number such as "45123"; anything else is reported
    // together with the line itself.
    m_port = first.toUShort(&ok);
    return ok ? QString() : QStringLiteral("unexpected first line: ") + first;
}

QUrl SocketIoPeer::url() const
{
    return SocketIoClient::endpointFor(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QJsonObject SocketIoPeer::command(const QString& line)
{
    // Each command gets a fresh id, so a late answer to an earlier command is skipped rather than
    // taken as this one's.
    const QString id = QString::number(m_nextId++);
    m_process.write((id + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8());
    QDeadlineTimer deadline(10000);
    // One ten-second budget covers every line read for this command; lines with other ids are
    // discarded while waiting.
    while (!deadline.hasExpired()) {
        QString answer;
        if (!readLine(answer, int(deadline.remainingTime()))) {
            break;
        }
        if (answer.startsWith(id + QStringLiteral(" ok "))) {
            // The JSON starts after the id and " ok ", that is, the id's length plus four
            // characters; for id "3" it starts at index 5.
            return QJsonDocument::fromJson(answer.mid(id.size() + 4).toUtf8()).object();
        }
        if (answer.startsWith(id + QStringLiteral(" error "))) {
            throw std::runtime_error(answer.toStdString());
        }
    }
    throw std::runtime_error("no answer to: " + line.toStdString());
}

bool SocketIoPeer::readLine(QString& line, int timeoutMs)
{
    // Keeps the event loop turning: the client under test lives on it too.
    QElapsedTimer clock;
    clock.start();
    // Returns false once the timeout passes, or once the process has exited with no line queued;
    // lines already queued are still returned after an exit.
    while (m_lines.isEmpty()) {
        if (clock.elapsed() >= timeoutMs || m_process.state() == QProcess::NotRunning) {
            return false;
        }
        QEventLoop loop;
        // Each turn of the nested loop lasts at most 5 ms, or ends early on new output; the queued
        // quit runs after the direct slot above has split that output into lines.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        loop.exec();
    }
    line = m_lines.takeFirst();
    return true;
}

} // namespace rododav::test
