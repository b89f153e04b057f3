/*
 * Runs the updater against the local organisation server, started with the test certificate and
 * key, instead of the scripted server. The fixture's options are kept except two: the manifest
 * URL, which points at that server, and the public key, which is the build's default. The server's
 * /update control route publishes each release before the service checks it.
 */
#include "core/config/endpoints.h"
#include "support/await.h"
#include "support/org_server.h"
#include "update_fixture.h"

#include <QFileInfo>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

// The app's updater against the bundled local organisation server over HTTPS:
// its manifest for this platform, signed with its development key (whose
// public key is the build's default), and its download.
class TestUpdateOrgServer : public QObject {
    Q_OBJECT

private slots:
    void installsWhatTheLocalServerPublishes()
    {
        const TestCertificates certificates;
        QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
        OrgServer server({ QStringLiteral("--tls-cert"), certificates.serverCertificatePath(), QStringLiteral("--tls-key"),
            certificates.serverKeyPath() });
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.origin().startsWith(QStringLiteral("https://")));

        UpdateFixture f(certificates);
        AutoUpdateOptions options = f.options();
        options.manifestUrl = server.origin() + kManifestPath;
        options.publicKey = updatePublicKey();
        auto service = f.service(options);

        // Nothing published: the manifest names the running version.
        QVERIFY(!await(service->checkForUpdate()));
        QCOMPARE(service->state(), UpdateState::idle);

        // The bytes cycle through 0 to 252, so a corrupted or shifted copy would not compare
        // equal.
        QByteArray installer(300 * 1024, '\0');
        for (qsizetype i = 0; i < installer.size(); ++i) {
            installer[i] = char(i % 253);
        }
        server.control("POST", QStringLiteral("/update"),
            QJsonObject {
                { "version", "2.2.0" }, { "mandatory", true }, { "installerBase64", QString::fromLatin1(installer.toBase64()) } });
        const std::optional<UpdateInfo> offered = await(service->checkForUpdate());
        QVERIFY(offered);
        QCOMPARE(offered->installerKind(), QStringLiteral("deb"));
        QVERIFY(offered->mandatory());
        // The offered size must equal the installer's length.
        QCOMPARE(offered->sizeBytes(), std::optional<qint64>(installer.size()));

        await(service->downloadAndInstall());
        QCOMPARE(service->state(), UpdateState::ready);
        QCOMPARE(f.launcher.launches.size(), 1);
        QCOMPARE(QFileInfo(f.launcher.launches.first().path).fileName(), QStringLiteral("talvo-tracker-2.2.0.deb"));
        QCOMPARE(f.launcher.launches.first().contents, installer);
        QVERIFY(spinUntil([&] { return f.events.size() == 2; }));
        QCOMPARE(f.events.last(), QStringLiteral("exit 0 orderly"));

        // A manifest the server did not sign is refused before anything is fetched.
        server.control("POST", QStringLiteral("/update"),
            QJsonObject { { "version", "2.3.0" }, { "installerBase64", QString::fromLatin1(installer.toBase64()) },
                { "signature", QJsonValue::Null } });
        auto second = f.service(options);
        // The check still offers 2.3.0. Only downloadAndInstall stops it with signatureFailed, and
        // the launch count stays at one.
        QVERIFY(await(second->checkForUpdate()));
        await(second->downloadAndInstall());
        QCOMPARE(second->state(), UpdateState::signatureFailed);
        QCOMPARE(f.launcher.launches.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUpdateOrgServer)
#include "test_update_org_server.moc"
