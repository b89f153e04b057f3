/*
 * Soak-tests the sync service's retry queue against a scripted server that fails a share of
 * requests. It checks that every queued command or screenshot is delivered, that nothing ends up
 * marked failed or abandoned, and that each entry's retries reuse one idempotency key. A
 * FlakyNetwork interceptor on the client and the server's route handler draw from one seeded
 * QRandomGenerator, so the failure sequence repeats from run to run, and both read the same
 * recovered flag, which the handler sets after a fixed number of requests. Each drain pass calls
 * checkConnectivity, waits for the pass to end, calls syncAll, then advances the fixture clock so
 * every queued back-off is due. Resident memory read from /proc is sampled after warm-up and at
 * the end to catch growth.
 */
#include "core/network/http_interceptor.h"
#include "support/log_capture.h"
#include "sync_fixture.h"

#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

namespace {

// Field 1 of /proc/self/statm is the resident size in pages, multiplied here by 4096 bytes per
// page; where the file cannot be opened (for example off Linux) it returns 0, so both samples are
// 0 and the growth check passes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

// Refuses a share of the requests as if the server could not be reached.
class FlakyNetwork : public HttpInterceptor {
public:
    // Holds references, not copies, so the test's generator and flag must outlive the interceptor;
    // setting the flag in the server handler switches refusals off here too.
    FlakyNetwork(QRandomGenerator& random, const bool& recovered) : m_random(random), m_recovered(recovered) { }

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override
    {
        // About 3 in 100 requests are refused while the flag is false; health probes pass through
        // so checkConnectivity can find the server again.
        if (!m_recovered && !request.path.endsWith(QLatin1String("/health")) && m_random.bounded(100) < 3) {
            co_return RequestStep::reject(HttpError(
                HttpErrorKind::connectionError, request, std::nullopt, QStringLiteral("Could not connect to the server (refused).")));
        }
        co_return RequestStep::next(std::move(request));
    }

private:
    QRandomGenerator& m_random;
    const bool& m_recovered;
};

} // namespace

// 2,000 queued commands replayed against a server that fails about 30 % of
// requests (5xx, dropped connections, stalls, refusals) until it recovers.
class TestSyncSoak : public QObject {
    Q_OBJECT

private slots:
    void everyOperationArrivesOnceUnderOneKey()
    {
        constexpr int kOperations = 2000;
        // Counts handled POSTs, refusals excluded; after 2,500 the flag flips and both the
        // interceptor and the handler stop failing, so the queue can drain.
        constexpr int kFailingRequests = 2500; // then the server recovers
        SyncFixture f(50ms);
        QRandomGenerator random(4242);
        bool recovered = false;
        f.client->addInterceptor(std::make_unique<FlakyNetwork>(random, recovered));

        int handled = 0;
        QHash<QString, QSet<QByteArray>> keysByEntry;
        QSet<QString> accepted;
        f.server.on("POST", "/api/time-entries/*", [&](const RecordedRequest& request) {
            // For "/api/time-entries/e5" the sections are "", "api", "time-entries", "e5", so
            // section 3 is the entry id.
            const QString entry = request.path.section('/', 3, 3);
            // Keys are recorded for every attempt, including ones answered with an error, so a
            // retry under a new key would show up as a second key.
            keysByEntry[entry].insert(request.header("X-Idempotency-Key"));
            if (++handled > kFailingRequests) {
                recovered = true;
            }
            if (!recovered) {
                // Out of 1000: 0–99 gives 500, 100–199 gives 503, 200–259 drops the connection,
                // 260–269 stalls; together with the interceptor's refusals that is roughly the 30
                // % named above.
                const quint32 roll = random.bounded(1000);
                if (roll < 200) {
                    return ScriptedResponse::json(roll < 100 ? 500 : 503, QJsonObject {});
                }
                if (roll < 260) {
                    return ScriptedResponse::closeConnection(); // read, maybe acted on, never answered
                }
                if (roll < 270) {
                    return ScriptedResponse::stall();
                }
            }
            // Only requests that get a success answer count as accepted.
            accepted.insert(entry);
            return entryAnswer();
        });

        for (int i = 0; i < kOperations; ++i) {
            await(f.service->queueCommand(EntryCommand::stop(QStringLiteral("e%1").arg(i))));
        }

        LogCapture logs;
        qint64 memoryAfterWarmUp = 0;
        int passes = 0;
        while (await(f.service->getPendingCount()) > 0) {
            // Bounds the loop so a queue that never empties fails the test instead of hanging it.
            QVERIFY2(passes < 400, "the queue does not drain");
            await(f.service->checkConnectivity()); // back online after a refusal (starts a pass itself)
            f.waitForPassEnd();
            await(f.service->syncAll());
            f.clock.advance(301); // every back-off has passed
            f.server.clearLog(); // the server's request log is the test's, not the service's
            // The baseline is taken after 10 passes so allocations made while warming up are not
            // counted as growth.
            if (++passes == 10) {
                memoryAfterWarmUp = residentBytes();
            }
        }
        const qint64 memoryAtEnd = residentBytes();

        // Transient failures never give a command up: every one is delivered.
        SQLite::Database db(f.database->filePath().toStdString());
        QSet<QString> failed;
        // Reads the service's queue table directly, so the check does not depend on how the
        // service reports failures.
        SQLite::Statement query(db, "SELECT entry_id FROM pending_operations WHERE status = 'failed'");
        while (query.executeStep()) {
            failed.insert(QString::fromStdString(query.getColumn(0).getString()));
        }
        QVERIFY(failed.isEmpty());
        QVERIFY(!logs.containsPart("permanently failed"));
        for (int i = 0; i < kOperations; ++i) {
            const QString entry = QStringLiteral("e%1").arg(i);
            QVERIFY2(accepted.contains(entry), qPrintable(entry));
            QCOMPARE(keysByEntry.value(entry).size(), 1); // retries never change the key
        }
        QVERIFY(recovered);
        // Proves the retry path actually ran rather than every request succeeding at once.
        QVERIFY(logs.containsPart("[SyncService] Op stop failed, next try in "));
        qInfo("soak: %d passes, %lld failed for good, resident %lld -> %lld KiB", passes, qint64(failed.size()), memoryAfterWarmUp / 1024,
            memoryAtEnd / 1024);
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory in quarantine, so there resident
        // memory grows without any leak; its leak check at exit stands in.
        QVERIFY2(memoryAtEnd - memoryAfterWarmUp < 8 * 1024 * 1024, "memory grew during the soak");
#endif
    }

    // Unlike the first test the refusals never stop, and the server adds 429 and 408 answers to
    // the 5xx, dropped and stalled ones.
    void transientFailuresNeverDiscardAScreenshot()
    {
        constexpr int kScreenshots = 200;
        SyncFixture f(50ms);
        QRandomGenerator random(77);
        bool recovered = false; // the refusals go on for the whole run
        f.client->addInterceptor(std::make_unique<FlakyNetwork>(random, recovered));
        QSet<QByteArray> delivered;
        f.server.on("POST", "/api/screenshots", [&](const RecordedRequest& request) {
            const quint32 roll = random.bounded(1000);
            if (roll < 200) {
                // Out of 1000: 0–69 gives 500, 70–139 gives 503, 140–169 gives 429, 170–199 gives
                // 408.
                return ScriptedResponse::json(roll < 70 ? 500 : roll < 140 ? 503 : roll < 170 ? 429 : 408, QJsonObject {});
            }
            if (roll < 260) {
                return ScriptedResponse::closeConnection();
            }
            if (roll < 270) {
                return ScriptedResponse::stall();
            }
            // Keys go into a set, so a screenshot delivered twice under one key counts once.
            delivered.insert(request.header("X-Idempotency-Key"));
            return entryAnswer();
        });
        for (int i = 0; i < kScreenshots; ++i) {
            ScreenshotUpload upload;
            upload.timestamp = Instant::fromDateTime(f.clock.now);
            upload.filename = QStringLiteral("screenshot_%1.jpg").arg(i);
            // Each upload gets 512 bytes of a different fill value, so the payloads differ.
            upload.imageBytes = QByteArray(512, char(i));
            await(f.service->queueScreenshot(upload));
        }
        LogCapture logs;
        int passes = 0;
        while (await(f.service->getPendingCount()) > 0) {
            // Post-increment: the check fails on the 201st pass.
            QVERIFY2(passes++ < 200, "the queue does not drain");
            await(f.service->checkConnectivity());
            f.waitForPassEnd();
            await(f.service->syncAll());
            f.clock.advance(301);
        }
        // 200 distinct keys delivered once the queue is empty means no screenshot was dropped.
        QCOMPARE(delivered.size(), kScreenshots);
        QVERIFY(!logs.containsPart("abandoned"));
        QVERIFY(logs.containsPart("[SyncService] Screenshot upload failed, next try in "));
        qInfo("screenshot soak: %d passes", passes);
    }
};

QTEST_GUILESS_MAIN(TestSyncSoak)
#include "test_sync_soak.moc"
