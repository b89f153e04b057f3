#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace rododav::test {

// Starts the bundled local organisation server (tests/peer/org-server) as a
// child process on a free port of 127.0.0.1 and talks to its control path.
// The server ends with this object, and also when the test process dies
// (it exits when its standard input closes).
//
//   OrgServer server;
//   QVERIFY2(server.start(), qPrintable(server.errorString()));
//   qputenv("RODODAV_API_ENDPOINT", server.origin().toUtf8());
//   server.control("POST", "/faults", {{"path", "/health"}, {"action", "drop"}});
//   server.control("POST", "/down", {{"refuse", true}});  // connections refused
//   server.control("POST", "/up");
class OrgServer {
public:
    explicit OrgServer(QStringList extraArguments = {});
    ~OrgServer();
    OrgServer(const OrgServer&) = delete;
    OrgServer& operator=(const OrgServer&) = delete;

    // Launches node and waits (at most timeoutMs) for the port on the first line.
    bool start(int timeoutMs = 15000);
    void stop();

    quint16 port() const { return m_port; }
    quint16 controlPort() const { return m_controlPort; }
    // http://127.0.0.1:<port>, or https:// when started with
    // {"--tls-cert", pem, "--tls-key", pem}.
    QString origin() const;
    // https://127.0.0.1:<update port> when started with
    // {"--update-tls-cert", pem, "--update-tls-key", pem}, else empty: a port
    // of its own that serves the update manifest and installers over HTTPS.
    QString updateOrigin() const;
    QString apiBaseUrl() const; // origin() + "/api"
    QString errorString() const { return m_error; }

    // A control call (method, path below /__control, JSON body) on the control
    // port, which answers also while the server is down; waits for the
    // answer on a local event loop and gives its JSON object. A failed call
    // gives an empty object and leaves the reason in errorString().
    QJsonObject control(const QByteArray& method, const QString& path, const QJsonObject& body = {});

    // Signs the demo user in and gives the login answer's "data" object
    // (accessToken, refreshToken, user, organization).
    QJsonObject login();

    // Everything the server printed so far (its log), and the first capture
    // of `pattern` in a line printed within `timeoutMs`, e.g. the device code
    // that RODODAV_DEVICE_VERIFICATION=1 "e-mails".
    QString output();
    QString waitForOutput(const QString& pattern, int timeoutMs = 5000);

    static QString demoEmail() { return QStringLiteral("demo@rododav.test"); }
    static QString demoPassword();

private:
    QJsonObject request(const QByteArray& method, const QString& url, const QJsonObject& body, bool sendBody);

    QStringList m_extraArguments;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_controlPort = 0;
    quint16 m_updatePort = 0;
    QString m_error;
    QString m_output;
};

} // namespace rododav::test
