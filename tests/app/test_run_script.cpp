// scripts/run as a person starts it, on a private Xvfb with an empty home: it
// starts the bundled organisation server, whose update port speaks HTTPS with
// a certificate of the development authority (made once in the build
// folder), and the app, whose start-up check trusts that authority, reads the
// manifest over HTTPS and finds itself up to date: no banner, nothing for a
// person to act on.
#include "support/process_tree.h"
#include "support/xvfb_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

QJsonObject getJson(const QString& url)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest { QUrl(url) });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

} // namespace

class TestRunScript : public QObject {
    Q_OBJECT

private slots:
    void updateCheckOverHttpsFindsTheAppUpToDate()
    {
        rododav::test::XvfbServer xvfb(QSize(1280, 1024));
        QVERIFY2(xvfb.isRunning(), qPrintable(xvfb.error()));
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "RODODAV_API_ENDPOINT", "RODODAV_SOCKET_ENDPOINT", "RODODAV_UPDATE_ENDPOINT", "RODODAV_PORTAL_URL",
                 "RODODAV_IP_ECHO_URL", "RODODAV_UPDATE_CA_FILE" }) {
            environment.remove(QString::fromLatin1(name));
        }
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        environment.insert("XDG_RUNTIME_DIR", home.path());
        environment.insert("DISPLAY", xvfb.display());
        environment.insert("BUILD_DIR", QStringLiteral(RODODAV_BUILD_DIR));
        environment.insert("RODODAV_ORG_SERVER_PORT", "0");
        const QString serverLog = home.filePath("org-server.log");
        environment.insert("RODODAV_ORG_SERVER_LOG", serverLog);

        // A session bus of its own: the app must not meet (and hand over to)
        // an instance another suite started.
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("dbus-run-session"),
            { QStringLiteral("--"), qEnvironmentVariable("RODODAV_SOURCE_DIR") + QStringLiteral("/scripts/run") });
        QVERIFY2(run.waitForStarted(10000), qPrintable(run.errorString()));
        // A failed check leaves nothing running (scripts/run stops the server with the app).
        const auto stop = qScopeGuard([&run] {
            if (run.state() != QProcess::NotRunning) {
                for (qint64 pid : rododav::test::descendantsNamed(run.processId(), QStringLiteral("talvo-rododav"))) {
                    ::kill(pid_t(pid), SIGTERM);
                }
                if (!run.waitForFinished(15000)) {
                    run.kill();
                    run.waitForFinished(5000);
                }
            }
        });

        // scripts/run checks the set-up and the build first (nothing to do
        // here), then starts the server and the app.
        QString output;
        QElapsedTimer waited;
        waited.start();
        while (
            !output.contains(QStringLiteral("[AutoUpdate] No update")) && waited.elapsed() < 120000 && run.state() == QProcess::Running) {
            run.waitForReadyRead(200);
            output += QString::fromUtf8(run.readAll());
        }
        const QList<qint64> apps = rododav::test::descendantsNamed(run.processId(), QStringLiteral("talvo-rododav"));
        QVERIFY2(output.contains(QStringLiteral("[AutoUpdate] No update")), qPrintable(output));
        for (const QString& failure : { QStringLiteral("Check failed"), QStringLiteral("not HTTPS"), QStringLiteral("Check not run"),
                 QStringLiteral("certificate was rejected") }) {
            QVERIFY2(!output.contains(failure), qPrintable(output));
        }
        QVERIFY2(output.contains(QStringLiteral("Trusting the certificate authority in ") + QStringLiteral(RODODAV_BUILD_DIR)
                     + QStringLiteral("/dev-tls/ca.crt")),
            qPrintable(output));

        // The server answered the manifest on its HTTPS update port.
        QFile log(serverLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().split('\n');
        QVERIFY(lines.size() > 3);
        QVERIFY(lines.at(1).startsWith("control "));
        QVERIFY(lines.at(2).startsWith("updates "));
        const QJsonArray requests = getJson(QStringLiteral("http://127.0.0.1:%1/__control/requests?path=/desktop/updates/latest.json")
                                                .arg(QString::fromLatin1(lines.at(1).mid(8))))
                                        .value("requests")
                                        .toArray();
        QCOMPARE(requests.size(), 1); // exactly one check at start-up
        const QJsonObject request = requests.first().toObject();
        QCOMPARE(request.value("port").toString(), QStringLiteral("updates"));
        QCOMPARE(request.value("status").toInt(), 200);
        QCOMPARE(request.value("query").toObject().value("platform").toString(), QStringLiteral("linux"));

        // The app ends through the orderly quit; scripts/run stops the server with it.
        QCOMPARE(apps.size(), 1);
        ::kill(pid_t(apps.first()), SIGTERM);
        QVERIFY(run.waitForFinished(20000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRunScript)
#include "test_run_script.moc"
