/*
 * Builds a throwaway certificate chain by running the openssl command line three times in the
 * temporary folder: a self-signed CA, then a server key and signing request, then the server
 * certificate signed by that CA with the extensions from server.ext. Each step runs only if the
 * one before it succeeded. The first failure stores its message in m_error, which isValid() reads.
 * The configuration methods read the files back: clients get the CA as their trusted roots, and
 * servers get the certificate and EC key.
 */
#include "support/test_certificates.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>

namespace rododav::test {

namespace {
    // Returns an empty array when the file cannot be opened, so the caller gets a null certificate
    // or key instead of an error.
    QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
} // namespace

TestCertificates::TestCertificates()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    QFile extensions(m_dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)) {
        m_error = extensions.errorString();
        return;
    }
    // Marks the server certificate as no CA, for TLS server use only, and valid for both the IP
    // address and the host name.
    extensions.write("basicConstraints=CA:FALSE\n"
                     "keyUsage=critical,digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n"
                     "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    extensions.close();
    const QString ec = QStringLiteral("ec");
    const QString curve = QStringLiteral("ec_paramgen_curve:prime256v1");
    const bool made
        = openssl({ QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), ec, QStringLiteral("-pkeyopt"), curve,
              QStringLiteral("-nodes"), QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("ca.key")), QStringLiteral("-out"),
              caCertificatePath(), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
              QStringLiteral("/CN=Rododav Test CA"), QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
              QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") })
        && openssl({ QStringLiteral("req"), QStringLiteral("-newkey"), ec, QStringLiteral("-pkeyopt"), curve, QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), serverKeyPath(), QStringLiteral("-out"), m_dir.filePath(QStringLiteral("server.csr")),
            QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") })
        && openssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), m_dir.filePath(QStringLiteral("server.csr")),
            QStringLiteral("-CA"), caCertificatePath(), QStringLiteral("-CAkey"), m_dir.filePath(QStringLiteral("ca.key")),
            QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), serverCertificatePath(), QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-extfile"), extensions.fileName() });
    // Even when every step exited with 0, both PEM files are parsed again. An empty list means no
    // usable certificate was written. When made is false, m_error already holds the failing step's
    // message.
    if (made
        && (QSslCertificate::fromPath(caCertificatePath()).isEmpty() || QSslCertificate::fromPath(serverCertificatePath()).isEmpty())) {
        m_error = QStringLiteral("openssl wrote no certificate");
    }
}

bool TestCertificates::openssl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // Failing to start, running past 30 seconds, crashing and a nonzero exit all count as failure.
    // The message names the subcommand and includes stderr.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2 %3")
                      .arg(arguments.value(0), process.errorString(), QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    return true;
}

QSslConfiguration TestCertificates::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(caCertificatePath()));
    return configuration;
}

QSslConfiguration TestCertificates::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readAll(serverCertificatePath())));
    configuration.setPrivateKey(QSslKey(readAll(serverKeyPath()), QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    return configuration;
}

} // namespace rododav::test
