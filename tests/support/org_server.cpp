/*
 * Manages a node child process running the organisation server script and makes blocking HTTP
 * calls to it. start() launches the server with port 0 and reads the ports it prints, one per
 * line. stop(), also run by the destructor, closes the server's input and kills it if it lingers.
 * control() and login() go through request(), which waits on a local event loop. Failures are left
 * in m_error.
 */
#include "support/org_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

namespace rododav::test {

namespace {
    constexpr int kControlTimeoutMs = 10000;

    QString serverScript()
    {
        const QString root = qEnvironmentVariable("RODODAV_SOURCE_DIR");
        return QDir(root).filePath(QStringLiteral("tests/peer/org-server/server.js"));
    }
} // namespace

OrgServer::OrgServer(QStringList extraArguments) : m_extraArguments(std::move(extraArguments))
{
}

OrgServer::~OrgServer()
{
    stop();
}

QString OrgServer::demoPassword()
{
    const QString configured = qEnvironmentVariable("RODODAV_DEMO_PASSWORD");
    // An unset and an empty RODODAV_DEMO_PASSWORD both fall back to the default password.
    return configured.isEmpty() ? QStringLiteral("rododav-demo") : configured;
}

bool OrgServer::start(int timeoutMs)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        m_error = QStringLiteral("node is not on the PATH");
        return false;
    }
    if (qEnvironmentVariableIsEmpty("RODODAV_SOURCE_DIR")) {
        m_error = QStringLiteral("RODODAV_SOURCE_DIR is not set (suites get it from rododav_add_test)");
        return false;
    }
    // Port 0 lets the server choose free ports. --exit-with-stdin ties the server's life to this
    // object's write channel, which stop() closes.
    QStringList arguments { serverScript(), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-with-stdin") };
    arguments += m_extraArguments;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(node, arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("node did not start: ") + m_process.errorString();
        return false;
    }
    // First line: the port; second: "control <port>"; with an update
    // certificate, third: "updates <port>".
    const QDeadlineTimer deadline(timeoutMs);
    // The third slot stays 0 without an update certificate, which makes updateOrigin() empty.
    quint16 ports[3] = { 0, 0, 0 };
    // The expected line count must match what the server prints; if it expects more, start() waits
    // out the deadline and fails.
    const int lines = m_extraArguments.contains(QStringLiteral("--update-tls-cert")) ? 3 : 2;
    for (int i = 0; i < lines; ++i) {
        quint16& port = ports[i];
        while (!m_process.canReadLine()) {
            if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
                m_error = QStringLiteral("the server gave no port: ") + QString::fromUtf8(m_process.readAllStandardError());
                stop();
                return false;
            }
            // One deadline covers all the port lines, so the remaining time shrinks from line to
            // line instead of resetting.
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        // Strips the label, so "control 43125" and a bare "43125" both parse as 43125.
        line.remove(QRegularExpression(QStringLiteral("^(control|updates) ")));
        bool ok = false;
        const uint value = line.toUInt(&ok);
        // 0 and anything above 65535 cannot be a listening port and would not fit in quint16.
        if (!ok || value == 0 || value > 65535) {
            m_error = QStringLiteral("the server did not print its ports");
            stop();
            return false;
        }
        port = quint16(value);
    }
    m_port = ports[0];
    m_controlPort = ports[1];
    m_updatePort = ports[2];
    return true;
}

void OrgServer::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // Closing standard input makes a server started with --exit-with-stdin exit; kill() follows
    // after 3 s.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

QString OrgServer::output()
{
    // Appends only the newly readable output, so the log grows across calls and is never cleared.
    m_output += QString::fromUtf8(m_process.readAllStandardOutput());
    return m_output;
}

QString OrgServer::waitForOutput(const QString& pattern, int timeoutMs)
{
    const QRegularExpression expression(pattern);
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        const QRegularExpressionMatch match = expression.match(output());
        if (match.hasMatch()) {
            // Gives capture group 1, so the pattern needs a group; a match without one gives an
            // empty string, just as a timeout does.
            return match.captured(1);
        }
        // Checked after matching, so output already printed by a server that has exited can still
        // match.
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            return QString();
        }
        m_process.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime()))));
    }
}

QString OrgServer::origin() const
{
    // With --tls-cert the main port speaks HTTPS (the control port stays HTTP).
    const bool tls = m_extraArguments.contains(QStringLiteral("--tls-cert"));
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port);
}

QString OrgServer::updateOrigin() const
{
    return m_updatePort ? QStringLiteral("https://127.0.0.1:%1").arg(m_updatePort) : QString();
}

QString OrgServer::apiBaseUrl() const
{
    return origin() + QStringLiteral("/api");
}

QJsonObject OrgServer::control(const QByteArray& method, const QString& path, const QJsonObject& body)
{
    // GET sends no body; every other method sends the JSON body, even an empty {}.
    return request(method, QStringLiteral("http://127.0.0.1:%1/__control").arg(m_controlPort) + path, body, method != "GET");
}

QJsonObject OrgServer::login()
{
    const QJsonObject answer = request("POST", apiBaseUrl() + QStringLiteral("/auth/login"),
        QJsonObject { { QStringLiteral("email"), demoEmail() }, { QStringLiteral("password"), demoPassword() },
            { QStringLiteral("deviceType"), QStringLiteral("desktop") } },
        true);
    return answer.value(QStringLiteral("data")).toObject();
}

QJsonObject OrgServer::request(const QByteArray& method, const QString& url, const QJsonObject& body, bool sendBody)
{
    QNetworkAccessManager manager;
    QNetworkRequest request { QUrl(url) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray payload = sendBody ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray();
    QNetworkReply* reply = manager.sendCustomRequest(request, method, payload);
    QEventLoop loop;
    // The timer and the reply's finished() both quit the same loop; isFinished() afterwards tells
    // which one did.
    QTimer::singleShot(kControlTimeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit finished() again, so the loop is skipped
    // for it.
    if (!reply->isFinished()) {
        loop.exec();
    }
    QJsonObject answer;
    if (!reply->isFinished()) {
        m_error = QStringLiteral("%1 %2 timed out").arg(QString::fromUtf8(method), url);
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        m_error = QStringLiteral("%1 %2 failed: %3 %4")
                      .arg(QString::fromUtf8(method), url, reply->errorString(), QString::fromUtf8(reply->readAll()));
    } else {
        // A body that is not a JSON object also gives an empty object but leaves m_error
        // untouched. m_error is never cleared, so it keeps the last failure after later successes.
        answer = QJsonDocument::fromJson(reply->readAll()).object();
    }
    return answer;
}

} // namespace rododav::test
