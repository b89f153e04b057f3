// A replay killed with SIGKILL at random moments, started again each time,
// against the bundled organisation server, which counts the effects of each
// idempotency key: every queued command takes effect exactly once, in its
// entry's order, and nothing the server acknowledged is lost or sent as new.
#include "core/database/app_database.h"
#include "core/util/ordered_json.h"
#include "support/await.h"
#include "support/org_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace rododav;
using namespace rododav::test;

// Runs one test against the bundled organisation server: it queues commands in a database file,
// then repeatedly starts the replayer process on that file and kills it, and finally checks the
// file and the server's effect counts.
class TestSyncKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }

    void everyCommandTakesEffectOnceThroughKills()
    {
        const QString token = m_server.login().value("accessToken").toString();
        QVERIFY(!token.isEmpty());
        const QString entryId = startEntry(token);
        QVERIFY(!entryId.isEmpty());

        // Alternating pauses and resumes, then a stop: each is refused by the
        // entry's state unless the one before it took effect first.
        QTemporaryDir dir;
        const QString path = dir.filePath("rododav.sqlite");
        QStringList keys;
        {
            AppDatabase database(path);
            constexpr int kPauses = 15;
            // Thirty-one commands. Even i gives a pause and odd i a resume, so i = 0 to 29 yields
            // 15 of each, and i = 30 is the stop. That accounts for the 15 entries expected in
            // pauseHistory.
            for (int i = 0; i < kPauses * 2 + 1; ++i) {
                const QString type = i == kPauses * 2 ? QStringLiteral("stop")
                    : i % 2 == 0                      ? QStringLiteral("pause")
                                                      : QStringLiteral("resume");
                // The index makes every key distinct, for example pause_<id>_0 and resume_<id>_1,
                // so the server's effect count can be checked key by key.
                const QString key = QStringLiteral("%1_%2_%3").arg(type, entryId).arg(i);
                const QString payload = type == QLatin1String("pause") ? QStringLiteral("{\"reason\":\"manual\"}") : QStringLiteral("{}");
                await(database.insertOp(PendingOperationsCompanion::insert(type, entryId, key, payload)));
                keys << key;
            }
            // Closed before any replayer opens the same file, so the child process sees every
            // queued row.
            await(database.close());
        }
        // Some answers are lost after their effect: those are sent again.
        m_server.control(
            "POST", "/faults", { { "path", "/api/time-entries/*/*" }, { "action", "drop" }, { "when", "after" }, { "count", 4 } });

        QRandomGenerator random(37); // the same kill moments every run
        int kills = 0;
        bool drained = false;
        for (int round = 0; round < 40 && !drained; ++round) {
            QProcess replayer;
            replayer.start(QStringLiteral(KILL_REPLAYER_PATH),
                { path, m_server.apiBaseUrl(), m_server.origin(), token, QString::number(round * 100000) });
            QVERIFY2(replayer.waitForStarted(5000), qPrintable(replayer.errorString()));
            // Killed after a random number of answered commands: mid-request,
            // mid-mark, or between them.
            const int target = 1 + int(random.bounded(4));
            QByteArray output;
            // Counts "completed for" across all output read so far in this round, so a line split
            // over two reads is still counted once it is complete.
            while (output.count("completed for") < target && !output.contains("drained")) {
                // On a 10-second silence the failure shows the last 2000 bytes of stdout and
                // stderr.
                QVERIFY2(replayer.waitForReadyRead(10000), (output + replayer.readAllStandardError()).right(2000).constData());
                output += replayer.readAllStandardOutput();
            }
            if (output.contains("drained")) {
                drained = true;
                replayer.waitForFinished(5000);
            } else {
                replayer.kill();
                replayer.waitForFinished(5000);
                ++kills;
            }
            // Checked after every round, killed or not: no command may be given up at any point.
            QVERIFY2(!output.contains("dead-lettered") && !output.contains("permanently failed"), output.constData());
        }
        QVERIFY(drained);
        // Fewer than five kills would mean the queue drained without the replay being interrupted
        // enough to test anything.
        QVERIFY(kills >= 5);

        // Opened only after the last replayer has finished, so no other process writes to the
        // file.
        SQLite::Database db(path.toStdString());
        SQLite::Statement left(db, "SELECT COUNT(*) FROM pending_operations WHERE status != 'completed'");
        QVERIFY(left.executeStep());
        // Every row must be completed; the test does not check whether completed rows are kept or
        // deleted.
        QCOMPARE(left.getColumn(0).getInt64(), 0);
        const QJsonObject effects = m_server.control("GET", "/effects").value("effects").toObject();
        for (const QString& key : keys) {
            // Exactly one effect per key: none lost, none applied twice.
            QVERIFY2(effects.value(key).toInt() == 1, qPrintable(key + " took effect " + QString::number(effects.value(key).toInt())));
            QVERIFY(m_server.control("GET", "/idempotency/" + key).value("count").toInt() >= 1);
        }
        const QJsonObject entry = entryOnServer(entryId);
        QCOMPARE(entry.value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(entry.value("pauseHistory").toArray().size(), 15);
    }

private:
    // Starts the entry outside the sync path. If no reply arrives within 10 s, or the body lacks
    // data._id, the result is empty and the caller's check fails.
    QString startEntry(const QString& token)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(m_server.apiBaseUrl() + "/time-entries/start"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(manager.post(request, QByteArray("{\"source\":\"desktop\"}")));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        finished.wait(10000);
        return QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject().value("_id").toString();
    }

    // Returns an empty object when the id is absent from the server's state, so the status
    // comparisons that follow fail rather than crash.
    QJsonObject entryOnServer(const QString& id)
    {
        for (const QJsonValue& entry : m_server.control("GET", "/state").value("entries").toArray()) {
            if (entry.toObject().value("_id").toString() == id) {
                return entry.toObject();
            }
        }
        return {};
    }

    OrgServer m_server;
};

// Runs the test with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSyncKill)
#include "test_sync_kill.moc"
