#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

namespace rododav::test {

// A certificate authority of the test's own and a server certificate it
// issued for 127.0.0.1 and localhost, made with openssl when constructed
// (valid for two days). Clients trust only this authority through
// clientConfiguration(); servers present serverConfiguration() or the PEM files.
class TestCertificates {
public:
    TestCertificates();

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    QString caCertificatePath() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    QString serverCertificatePath() const { return m_dir.filePath(QStringLiteral("server.crt")); }
    QString serverKeyPath() const { return m_dir.filePath(QStringLiteral("server.key")); }

    // The default configuration with the test authority as the only CA.
    QSslConfiguration clientConfiguration() const;
    // The server's certificate and key, for QSslServer.
    QSslConfiguration serverConfiguration() const;

private:
    bool openssl(const QStringList& arguments);

    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace rododav::test
