/*
 * Drives the update service end to end against a scripted HTTPS server, fake timers and a fake
 * installer launcher, all supplied fresh for each test by UpdateFixture. Each test scripts the
 * server's answers and then runs checkForUpdate, start or downloadAndInstall as coroutines. These
 * finish through await or spinUntil while the fake clock moves in exact steps. The steps pin the
 * retry delays, the six-hour period, the 60 s stall limit and the two-second exit deadline.
 * Results are read from the service's state and last error, the captured log, the server's
 * recorded requests, the launcher's launches and the fixture's close/exit events.
 */
#include "core/config/endpoints.h"
#include "core/network/network_access.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "update_fixture.h"

#include <QFileInfo>
#include <QTest>
#include <algorithm>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

namespace {
// The number of failed check attempts logged so far.
int failedAttempts(const LogCapture& log)
{
    // Only lines that begin with this prefix are counted, so the tests can wait until a given
    // attempt has failed and been logged before they move the fake clock.
    return int(std::count_if(log.lines().begin(), log.lines().end(),
        [](const QString& line) { return line.startsWith(QStringLiteral("[AutoUpdate] Check failed (attempt")); }));
}
} // namespace

class TestAutoUpdateService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The certificates are built once for the whole test case and every fixture below reuses
        // them. If they cannot be made, this failed check stops the run before any test function.
        m_certificates = std::make_unique<TestCertificates>();
        QVERIFY2(m_certificates->isValid(), qPrintable(m_certificates->errorString()));
    }

    // Each test function, and each data row, gets a new fixture, so server routes, fake time,
    // preferences and events never carry over. cleanup destroys the fixture before the next init.
    void init() { f = std::make_unique<UpdateFixture>(*m_certificates); }
    void cleanup() { f.reset(); }

    // Both rows run the same three-attempt sequence. Only the final state differs: error for a
    // check the user asked for, idle for a silent one.
    void threeAttemptsTwoAndFourSecondsApart_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("asked for (Retry)") << false;
        QTest::newRow("silent check") << true;
    }
    void threeAttemptsTwoAndFourSecondsApart()
    {
        QFETCH(bool, silent);
        // Every manifest request answers 500, so all three attempts fail.
        f->server->on("GET", kManifestPath, ScriptedResponse::json(500, QJsonObject {}));
        LogCapture log;
        auto service = f->service();
        auto check = service->checkForUpdate(silent);
        // The state is already checking when checkForUpdate returns, before any reply has arrived.
        QCOMPARE(service->state(), UpdateState::checking);
        QVERIFY(spinUntil([&] { return failedAttempts(log) == 1; }));
        // Delay trace: the first retry is due 2000 ms after the first failure. At 1999 ms the
        // server has still seen one request, and the last 1 ms triggers the second.
        f->timers.advance(1999ms);
        settle();
        QCOMPARE(f->server->count("GET", kManifestPath), 1);
        f->timers.advance(1ms);
        QVERIFY(spinUntil([&] { return failedAttempts(log) == 2; }));
        // The second delay is 4000 ms: still two requests at 3999 ms, and the third arrives at
        // 4000 ms.
        f->timers.advance(3999ms);
        settle();
        QCOMPARE(f->server->count("GET", kManifestPath), 2);
        f->timers.advance(1ms);
        QVERIFY(f->server->waitForRequests(3));
        // After the third failure no further retry follows, and the check resolves empty.
        QVERIFY(!await(std::move(check)));

        // Both kinds of check keep the last error; only the visible state differs.
        QCOMPARE(service->state(), silent ? UpdateState::idle : UpdateState::error);
        QCOMPARE(service->lastError(), QStringLiteral("The server answered with status 500."));
        for (int attempt = 1; attempt <= 3; ++attempt) {
            QVERIFY(log.contains(
                QStringLiteral("[AutoUpdate] Check failed (attempt %1/3): The server answered with status 500.").arg(attempt)));
        }
        // The manifest request carries just the platform and the running version as query values.
        // It sends no Authorization or X-Device-Id header, and its User-Agent has no product
        // token.
        const RecordedRequest request = f->server->last("GET", kManifestPath);
        QCOMPARE(request.queryValue(QStringLiteral("platform")), QStringLiteral("linux"));
        QCOMPARE(request.queryValue(QStringLiteral("current")), QStringLiteral("2.1.11"));
        QVERIFY(!request.hasHeader("Authorization"));
        QVERIFY(!request.hasHeader("X-Device-Id"));
        QVERIFY(!request.header("User-Agent").contains("TalvoRododav"));
    }

    void wrongTypesFailTheAttemptAndAreRetried()
    {
        // This is a correctly signed 2.2.0 manifest. The first scripted answer below reuses only
        // its download URL and gives the version as the number 2.2.
        const QJsonObject good = f->keys.manifest(f->offerFields(QStringLiteral("2.2.0"), "abc"));
        f->server->onSequence("GET", kManifestPath,
            { ScriptedResponse::json(QJsonObject { { "version", 2.2 }, { "downloadUrl", good.value("downloadUrl") } }),
                ScriptedResponse::json(good) });
        LogCapture log;
        auto service = f->service();
        auto check = service->checkForUpdate();
        // A wrongly typed field counts as a failed attempt, not as a no-update answer, so the
        // normal retry after 2 s applies and reads the good manifest.
        QVERIFY(spinUntil([&] { return failedAttempts(log) == 1; }));
        f->timers.advance(2s);
        const std::optional<UpdateInfo> offered = await(std::move(check));
        QVERIFY(offered);
        QCOMPARE(offered->version(), QStringLiteral("2.2.0"));
        QCOMPARE(service->state(), UpdateState::available);
        QVERIFY(log.containsPart(QStringLiteral("Check failed (attempt 1/3): ")));
    }

    // Nobody asked for the start-up check: when it fails it leaves nothing
    // to act on (idle: no banner), only the log and the last error.
    void startChecksNowThenSilentlyEverySixHours()
    {
        // Every request answers 503, so the start-up round and each later round fail all three
        // attempts.
        f->server->on("GET", kManifestPath, ScriptedResponse::json(503, QJsonObject {}));
        LogCapture log;
        auto service = f->service();
        QList<UpdateState> states;
        // Each state change is recorded, to show that a silent round emits only checking then idle
        // and never error.
        connect(service.get(), &AutoUpdateService::stateChanged, this, [&] { states << service->state(); });
        // start runs the first silent check at once; the later checks come from the period.
        service->start();
        QVERIFY(spinUntil([&] { return failedAttempts(log) == 1; }));
        f->timers.advance(2s);
        QVERIFY(spinUntil([&] { return failedAttempts(log) == 2; }));
        f->timers.advance(4s);
        QVERIFY(spinUntil([&] { return states.size() == 2; }));
        QCOMPARE(states, (QList<UpdateState> { UpdateState::checking, UpdateState::idle }));
        QCOMPARE(service->lastError(), QStringLiteral("The server answered with status 503."));

        // The clock stands at 2 s + 4 s = 6 s. Advancing 6 h − 6 s − 1 ms brings it to 1 ms before
        // 6 h after start, and there are still only the three start-up requests. So the period
        // counts from start, not from the end of the failed round.
        f->timers.advance(6h - 6s - 1ms);
        settle();
        QCOMPARE(f->server->count("GET", kManifestPath), 3);
        // At exactly 6 h the second round begins. It retries on the same 2 s and 4 s delays and
        // makes requests four to six.
        f->timers.advance(1ms);
        QVERIFY(spinUntil([&] { return failedAttempts(log) == 4; }));
        f->timers.advance(2s);
        QVERIFY(spinUntil([&] { return failedAttempts(log) == 5; }));
        f->timers.advance(4s);
        QVERIFY(f->server->waitForRequests(6));
        QVERIFY(spinUntil([&] { return service->state() == UpdateState::idle; }));

        // After dispose no periodic check runs: seven more hours add no request.
        service->dispose();
        f->timers.advance(7h);
        settle();
        QCOMPARE(f->server->count("GET", kManifestPath), 6);
    }

    void refusesAddressesThatAreNotHttps()
    {
        AutoUpdateOptions options = f->options();
        // Only the scheme changes, so the refusal comes from the HTTPS rule and not from an
        // unreachable host.
        options.manifestUrl.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        auto plain = f->service(options);
        // A check the user asked for is refused at once and shown as an error.
        QVERIFY(!await(plain->checkForUpdate()));
        QCOMPARE(plain->state(), UpdateState::error);
        QCOMPARE(plain->lastError(), QStringLiteral("Manifest URL is not HTTPS"));
        // Silent (start-up, periodic): the same refusal, logged, and no banner.
        LogCapture log;
        QVERIFY(!await(plain->checkForUpdate(true)));
        QCOMPARE(plain->state(), UpdateState::idle);
        QCOMPARE(plain->lastError(), QStringLiteral("Manifest URL is not HTTPS"));
        QVERIFY(log.contains(QStringLiteral("[AutoUpdate] Check not run: Manifest URL is not HTTPS")));
        // Neither refused check sent any request to the server.
        QCOMPARE(f->server->requests().size(), 0);

        UpdateInfo::Fields fields = f->offerFields(QStringLiteral("2.2.0"), "abc");
        // Here the manifest address is HTTPS, but the offer it serves names an http download.
        fields.downloadUrl.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        f->publish(fields, "abc");
        auto service = f->service();
        // The offer is refused at check time, before any download is tried. The silent check below
        // again leaves the state idle and logs the refusal.
        QVERIFY(!await(service->checkForUpdate()));
        QCOMPARE(service->state(), UpdateState::error);
        QCOMPARE(service->lastError(), QStringLiteral("Download URL is not HTTPS"));
        QVERIFY(!await(service->checkForUpdate(true)));
        QCOMPARE(service->state(), UpdateState::idle);
        QVERIFY(log.contains(QStringLiteral("[AutoUpdate] Update refused: Download URL is not HTTPS")));
    }

    // The development setting: RODODAV_UPDATE_CA_FILE adds an authority the
    // update check trusts; without it (or with a file holding no
    // certificate) the test CA is unknown and the server is refused.
    void buildOptionsTrustTheAuthorityOfTheSetting_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("the test CA") << m_certificates->caCertificatePath() << true;
        QTest::newRow("no setting") << QString() << false;
        QTest::newRow("not a certificate") << m_certificates->serverKeyPath() << false;
    }
    void buildOptionsTrustTheAuthorityOfTheSetting()
    {
        QFETCH(QString, caFile);
        QFETCH(bool, trusted);
        f->publish(f->offerFields(QStringLiteral("2.2.0"), "abc"), "abc");
        // fromBuild reads both variables, so they are set just before it and unset right after,
        // and later tests never see them.
        qputenv("RODODAV_UPDATE_ENDPOINT", f->server->url(QString()).toUtf8());
        qputenv("RODODAV_UPDATE_CA_FILE", caFile.toUtf8());
        // The variable is set but updateCaFile reports nothing, which means this build ignores the
        // setting. The row is skipped instead of failing.
        if (!caFile.isEmpty() && updateCaFile().isEmpty()) {
            qunsetenv("RODODAV_UPDATE_CA_FILE");
            QSKIP("built with RODODAV_UPDATE_CA_FILE_SETTING off (a Release build): the setting is not read");
        }
        AutoUpdateOptions options = AutoUpdateOptions::fromBuild();
        qunsetenv("RODODAV_UPDATE_CA_FILE");
        qunsetenv("RODODAV_UPDATE_ENDPOINT");
        // The endpoint variable decides the manifest URL: the server's URL plus the manifest path.
        QCOMPARE(options.manifestUrl, f->server->url(kManifestPath));
        // The fixture's key replaces the build's, so only the TLS outcome decides each row.
        options.publicKey = f->keys.publicKey();
        // With no retry delays a failed check ends after one attempt, so no fake time needs to
        // pass.
        options.timing.retryDelays.clear();
        auto service = f->service(options);
        const std::optional<UpdateInfo> offered = await(service->checkForUpdate());
        // With the CA file the test server is trusted. With no setting, or a file holding only a
        // private key, it is unknown and the check fails.
        QCOMPARE(bool(offered), trusted);
        if (!trusted) {
            QCOMPARE(service->lastError(), QStringLiteral("The server's certificate was rejected."));
        }
    }

    void refusesAServerItCannotAuthenticate()
    {
        f->publish(f->offerFields(QStringLiteral("2.2.0"), "abc"), "abc");
        AutoUpdateOptions options = f->options();
        options.tlsConfiguration.reset(); // the system's authorities do not know the test CA
        // No retries, so the rejection ends the check after a single attempt.
        options.timing.retryDelays.clear();
        auto service = f->service(options);
        QVERIFY(!await(service->checkForUpdate()));
        QCOMPARE(service->state(), UpdateState::error);
        QCOMPARE(service->lastError(), QStringLiteral("The server's certificate was rejected."));
    }

    void dismissalSurvivesANewService()
    {
        f->publish(f->offerFields(QStringLiteral("2.2.0"), "abc"), "abc");
        {
            // The first service lives only in this block. The second service below therefore
            // starts with nothing in memory and must read the dismissal from preferences.
            auto service = f->service();
            QVERIFY(await(service->checkForUpdate()));
            await(service->dismissCurrent());
            QCOMPARE(service->state(), UpdateState::idle);
        }
        // The dismissal is stored under this preferences key as the plain version string.
        QCOMPARE(f->preferences->getString(QStringLiteral("auto_update_dismissed_version")), QStringLiteral("2.2.0"));

        LogCapture log;
        auto service = f->service();
        QCOMPARE(service->dismissedVersion(), QStringLiteral("2.2.0"));
        // The same 2.2.0 manifest now gives no offer, and the reason is logged.
        QVERIFY(!await(service->checkForUpdate()));
        QCOMPARE(service->state(), UpdateState::idle);
        QVERIFY(log.contains(QStringLiteral("[AutoUpdate] No update: Version 2.2.0 was dismissed")));

        // A version newer than the dismissed one is offered again, because the dismissal covers
        // only the exact version.
        f->publish(f->offerFields(QStringLiteral("2.2.1"), "abcd"), "abcd");
        const std::optional<UpdateInfo> later = await(service->checkForUpdate());
        QVERIFY(later);
        QCOMPARE(later->version(), QStringLiteral("2.2.1"));
        QCOMPARE(service->state(), UpdateState::available);
    }

    void installsAVerifiedDownloadThenExits()
    {
        const QByteArray bytes = installerBytes(5000);
        f->publish(f->offerFields(QStringLiteral("2.2.0"), bytes), bytes);
        auto service = f->service();
        QVERIFY(await(service->checkForUpdate()));
        QList<UpdateState> states;
        // The connection is made after the check, so only the install's states are recorded.
        connect(service.get(), &AutoUpdateService::stateChanged, this, [&] { states << service->state(); });
        await(service->downloadAndInstall());
        // The close and exit events come after the launch, asynchronously, so the test waits for
        // them.
        QVERIFY(spinUntil([&] { return f->events.size() == 2; }));

        QCOMPARE(states, (QList<UpdateState> { UpdateState::downloading, UpdateState::ready }));
        QCOMPARE(f->launcher.launches.size(), 1);
        const FakeInstallerLauncher::Launch launch = f->launcher.launches.first();
        QCOMPARE(launch.kind, QStringLiteral("deb"));
        QCOMPARE(QFileInfo(launch.path).fileName(), QStringLiteral("talvo-tracker-2.2.0.deb"));
        // The installer is written inside the fixture's download folder under a name built from
        // version and kind.
        QVERIFY(launch.path.startsWith(f->downloadFolder() + QLatin1Char('/')));
        QCOMPARE(launch.contents, bytes);
        QVERIFY(launch.readOnly);
        // A folder of its own that only the owner can enter.
        QCOMPARE(QFileInfo(QFileInfo(launch.path).absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(service->progress(), 1.0);
        // Shutdown order: the application is closed first, then exits with code 0, marked orderly
        // once the close has finished.
        QCOMPARE(f->events, (QStringList { QStringLiteral("close"), QStringLiteral("exit 0 orderly") }));
        // Nothing overlaps the installation.
        QVERIFY(!await(service->checkForUpdate()));
        await(service->downloadAndInstall());
        // Neither call after a completed install starts a second launch.
        QCOMPARE(f->launcher.launches.size(), 1);
    }

    void exitsAfterTwoSecondsWhenTheDatabaseHangs()
    {
        const QByteArray bytes = installerBytes(100);
        f->publish(f->offerFields(QStringLiteral("2.2.0"), bytes), bytes);
        // hangClose keeps the close from ever finishing, which exercises the exit deadline.
        f->hangClose = true;
        auto service = f->service();
        QVERIFY(await(service->checkForUpdate()));
        await(service->downloadAndInstall());
        QVERIFY(spinUntil([&] { return f->events.size() == 1; }));
        // Deadline trace: 1999 ms after the close began, only the close is recorded. The last 1 ms
        // forces exit 0, marked abandoned instead of orderly.
        f->timers.advance(1999ms);
        settle();
        QCOMPARE(f->events, QStringList { QStringLiteral("close") });
        f->timers.advance(1ms);
        QCOMPARE(f->events, (QStringList { QStringLiteral("close"), QStringLiteral("exit 0 abandoned") }));
        f->closeGate.open(); // a close that comes back after the time-out changes nothing
        QCOMPARE(f->events, (QStringList { QStringLiteral("close"), QStringLiteral("exit 0 abandoned") }));
    }

    void failedVerificationDeletesAndStartsNothing_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("downloads");
        // Each row's error text is matched as a prefix of lastError. Variant 0 serves the file one
        // byte short.
        QTest::newRow("999 of 1000 bytes") << 0 << "Size mismatch: expected 1000, got 999" << true;
        QTest::newRow("no digest") << 1 << "SHA-256 mismatch: the manifest gives no digest" << true;
        // Only the start of this message is fixed; the rest names the digests.
        QTest::newRow("another digest") << 2 << "SHA-256 mismatch: expected " << true;
        // Rows 3 and 4 fail on the manifest's signature, which is checked before the file is
        // fetched, so nothing is downloaded. Rows 0 to 2 need the bytes and download once.
        QTest::newRow("signed by another key") << 3 << "The update's signature is not valid" << false;
        QTest::newRow("not signed") << 4 << "The update is not signed" << false;
    }
    void failedVerificationDeletesAndStartsNothing()
    {
        QFETCH(int, variant);
        QFETCH(QString, error);
        QFETCH(bool, downloads);
        const QByteArray bytes = installerBytes(1000);
        UpdateInfo::Fields fields = f->offerFields(QStringLiteral("2.2.0"), bytes);
        QByteArray served = bytes;
        // This second key set serves only the signed-by-another-key row. signer stays null for
        // every other row, whose manifests must verify with the fixture's keys.
        const UpdateKeys other(42);
        const UpdateKeys* signer = nullptr;
        if (variant == 0) {
            served.chop(1);
        } else if (variant == 1) {
            fields.sha256.reset();
        } else if (variant == 2) {
            fields.sha256 = sha256Hex("something else");
        } else if (variant == 3) {
            signer = &other;
        }
        f->publish(fields, served, signer);
        // The unsigned variant overrides the manifest route that publish set, with the signature
        // field removed.
        if (variant == 4) {
            QJsonObject unsigned_ = f->keys.manifest(fields);
            unsigned_.remove(QStringLiteral("signature"));
            f->server->on("GET", kManifestPath, ScriptedResponse::json(unsigned_));
        }
        LogCapture log;
        auto service = f->service();
        QVERIFY(await(service->checkForUpdate()));
        await(service->downloadAndInstall());

        // Every variant, whether the fault is size, digest or signature, ends in signatureFailed
        // rather than error.
        QCOMPARE(service->state(), UpdateState::signatureFailed);
        QVERIFY2(service->lastError().startsWith(error), qPrintable(service->lastError()));
        QVERIFY(log.contains(QStringLiteral("[AutoUpdate] Verification failed: ") + service->lastError()));
        // The file requests are counted to show which rows stop before fetching.
        QCOMPARE(f->server->count("GET", "/files/*"), downloads ? 1 : 0);
        QVERIFY(f->launcher.launches.isEmpty());
        // Any downloaded file is deleted, and nothing is launched.
        QCOMPARE(f->leftovers(), QStringList());
        settle();
        // settle lets any deferred close or exit run; none may occur.
        QVERIFY(f->events.isEmpty());

        // Dismissing a failed update does not remember it: it is offered again.
        await(service->dismissCurrent());
        QCOMPARE(service->state(), UpdateState::idle);
        // Nothing is written to preferences, unlike the dismissal of a good offer in
        // dismissalSurvivesANewService.
        QVERIFY(!f->preferences->contains(QStringLiteral("auto_update_dismissed_version")));
        // The same manifest is therefore offered anew.
        QVERIFY(await(service->checkForUpdate()));
        QCOMPARE(service->state(), UpdateState::available);
    }

    void failedDownloadKeepsTheOfferForARetry_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("error");
        // The rows cover the transfer breaking after 1500 of 4000 bytes, an HTTP error on the
        // file, and a launcher that refuses to start. All three count as download failures, not
        // verification failures.
        QTest::newRow("dropped body") << 0 << "The download broke off";
        QTest::newRow("status 404") << 1 << "The server answered with status 404.";
        QTest::newRow("launch refused") << 2 << "Could not start the installer (pkexec): refused";
    }
    void failedDownloadKeepsTheOfferForARetry()
    {
        QFETCH(int, variant);
        QFETCH(QString, error);
        const QByteArray bytes = installerBytes(4000);
        const UpdateInfo::Fields fields = f->offerFields(QStringLiteral("2.2.0"), bytes);
        f->publish(fields, bytes);
        const QString filePath = QUrl(fields.downloadUrl).path();
        if (variant == 0) {
            // Only the file route that publish set is replaced; the manifest stays valid.
            f->server->on("GET", filePath, ScriptedResponse::text(200, bytes, "application/octet-stream").withBodyCutAfter(1500));
        } else if (variant == 1) {
            f->server->on("GET", filePath, ScriptedResponse::json(404, QJsonObject {}));
        } else {
            f->launcher.refuse = true;
        }
        LogCapture log;
        auto service = f->service();
        QVERIFY(await(service->checkForUpdate()));
        await(service->downloadAndInstall());
        // The state is error, not signatureFailed, and the offer is kept so the same download can
        // be retried.
        QCOMPARE(service->state(), UpdateState::error);
        QVERIFY2(service->lastError().startsWith(error), qPrintable(service->lastError()));
        QVERIFY(log.contains(QStringLiteral("[AutoUpdate] Download failed: ") + service->lastError()));
        QVERIFY(service->availableUpdate());
        // No partial file remains after any of these failures.
        QCOMPARE(f->leftovers(), QStringList());
        settle();
        QVERIFY(f->events.isEmpty());

        // With the full file and a willing launcher back, the retry uses the kept offer without a
        // new check and completes the install.
        f->server->on("GET", filePath, ScriptedResponse::text(200, bytes, "application/octet-stream"));
        f->launcher.refuse = false;
        await(service->downloadAndInstall());
        QVERIFY(spinUntil([&] { return f->events.size() == 2; }));
        QCOMPARE(f->launcher.launches.last().contents, bytes);
    }

    void stalledDownloadFailsAfterTheInactivityLimit()
    {
        f->publishStalledOffer();
        auto service = f->service();
        QVERIFY(await(service->checkForUpdate()));
        auto download = service->downloadAndInstall();
        // The stalled offer's file sends part of its body and then nothing, so progress stops at
        // exactly 0.1.
        QVERIFY(spinUntil([&] { return service->progress() >= 0.1; }));
        QCOMPARE(service->progress(), 0.1);

        // While it runs, checks and a second download are skipped.
        QVERIFY(!await(service->checkForUpdate()));
        auto second = service->downloadAndInstall();
        // Neither the overlapping check nor the second download sent a request: there is still one
        // manifest request and one file request.
        QCOMPARE(f->server->count("GET", kManifestPath), 1);
        QCOMPARE(f->server->count("GET", "/files/*"), 1);

        // Stall trace: 1 ms short of 60 s without data the download is still running; at 60 s it
        // fails.
        f->timers.advance(60s - 1ms);
        settle();
        QCOMPARE(service->state(), UpdateState::downloading);
        f->timers.advance(1ms);
        await(std::move(download));
        // The skipped second download's task also completes.
        await(std::move(second));
        QCOMPARE(service->state(), UpdateState::error);
        QCOMPARE(service->lastError(), QStringLiteral("The download stalled: nothing arrived for 60 s"));
        // The offer survives the stall, and nothing was launched.
        QVERIFY(service->availableUpdate());
        QVERIFY(f->launcher.launches.isEmpty());
    }

    // When the application goes with the download unanswered, the download
    // fails at once, its file removed, instead of waiting for ever.
    void aDownloadInFlightEndsWithTheApplication()
    {
        f->publishStalledOffer();
        auto service = f->service();
        QVERIFY(await(service->checkForUpdate()));
        bool ended = false;
        // The download task is wrapped in a coroutine that sets ended when it finishes. The test
        // can then check completion right after ending the requests, instead of awaiting the
        // stalled transfer.
        [](QCoro::Task<> download, bool* done) -> QCoro::Task<> {
            co_await std::move(download);
            *done = true;
        }(service->downloadAndInstall(), &ended);
        QVERIFY(spinUntil([&] { return service->progress() >= 0.1; }));
        endRequestsInFlight();
        // This is checked without spinning: the download finishes within endRequestsInFlight
        // itself.
        QVERIFY(ended);
        QCOMPARE(service->state(), UpdateState::error);
        QCOMPARE(service->lastError(), QStringLiteral("The network was shut down"));
        QVERIFY(service->availableUpdate());
        QCOMPARE(f->leftovers(), QStringList());
    }

    void progress_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("with Content-Length") << true;
        QTest::newRow("without Content-Length") << false;
    }
    void progress()
    {
        QFETCH(bool, withLength);
        // The file is 600 × 1024 = 614400 bytes.
        const QByteArray bytes = installerBytes(600 * 1024);
        const UpdateInfo::Fields fields = f->offerFields(QStringLiteral("2.2.0"), bytes);
        f->publish(fields, bytes);
        ScriptedResponse file = ScriptedResponse::text(200, bytes, "application/octet-stream");
        if (!withLength) {
            // Without a Content-Length the total is unknown, so no fraction can be computed.
            file.withoutContentLength();
        }
        f->server->on("GET", QUrl(fields.downloadUrl).path(), file);
        auto service = f->service();
        QVERIFY(await(service->checkForUpdate()));
        QList<double> seen;
        connect(service.get(), &AutoUpdateService::progressChanged, this, [&] { seen << service->progress(); });
        await(service->downloadAndInstall());
        QCOMPARE(service->state(), UpdateState::ready);
        QCOMPARE(f->launcher.launches.value(0).contents, bytes);
        if (withLength) {
            QVERIFY(!seen.isEmpty());
            QCOMPARE(seen.last(), 1.0);
            // With a length, the values only grow, start above zero and end at 1.0.
            QVERIFY(std::is_sorted(seen.begin(), seen.end()));
            QVERIFY(seen.first() > 0);
        } else {
            // Without one, progressChanged never fires and progress stays 0.0, yet the install
            // still completes.
            QCOMPARE(seen, QList<double>());
            QCOMPARE(service->progress(), 0.0);
        }
    }

private:
    // Shared by all tests; made once in initTestCase.
    std::unique_ptr<TestCertificates> m_certificates;
    // The per-test fixture holds the server, fake timers, launcher, preferences and events;
    // cleanup resets it.
    std::unique_ptr<UpdateFixture> f;
};

QTEST_GUILESS_MAIN(TestAutoUpdateService)
#include "test_auto_update_service.moc"
