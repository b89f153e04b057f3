// The hidden-fault soak of the whole app: the app's own window against the
// bundled organisation server, driven by keyboard and mouse, round after
// round through a hostile network. Each round punches in, hears live events
// of which some cannot be read (an id that is a number, a list, data that is
// no object), then punches out while the stop is lost on the way, its
// replay is redirected to a captive portal and then answered with the
// portal's page, and reads of the running entry trickle in; the person signs
// out and in again with the stop still queued, and the network comes back.
// The verdicts come from the server's records: every entry ended (0 lost),
// each stop applied once (0 twice), and no heartbeat or screenshot for an
// entry after the person punched it out.
//
//   build/bench/soak/bench_soak_app [rounds, default 3]
// (a display of its own; node for the server; about a minute a round, most
// of it the sync pass that replays the stop once the network is back)
#include "support/app_window.h"
#include "support/xvfb_server.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QSet>
#include <QTest>

#include <cstdio>

using namespace rododav;

namespace {
int g_rounds = 3;
} // namespace

class SoakApp : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    test::OrgServer& server() { return m_env->server(); }

    QJsonObject entryOnServer(const QString& id)
    {
        for (const QJsonValue& entry : server().control("GET", "/state").value("entries").toArray()) {
            if (entry["_id"].toString() == id) {
                return entry.toObject();
            }
        }
        return {};
    }

    QString runningEntryId()
    {
        for (const QJsonValue& entry : server().control("GET", "/state").value("entries").toArray()) {
            if (entry["status"].toString() != QStringLiteral("completed")) {
                return entry["_id"].toString();
            }
        }
        return {};
    }

    qint64 serverNow() { return qint64(server().control("GET", "/state").value("nowMs").toDouble()); }

    bool addFault(const QJsonObject& rule) { return server().control("POST", "/faults", rule).contains("id"); }

    void emitEvent(const QString& event, const QJsonValue& data)
    {
        server().control("POST", "/emit", QJsonObject { { "event", event }, { "data", data } });
    }

    struct Round {
        QString entryId;
        qint64 punchedOutAtMs = 0;
        bool ended = false;
    };

private slots:
    void initTestCase()
    {
        qputenv("RODODAV_SOURCE_DIR", RODODAV_SOURCE_DIR);
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("bench_soak_app"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
        server().control("POST", "/config", QJsonObject { { "accessTokenTtlSeconds", 86400 } });
    }

    void hostileNetworkRounds()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QList<Round> rounds;
        bool trickles = true;
        for (int r = 0; r < g_rounds; ++r) {
            Round round;
            QVERIFY(app.waitForItem("punchInButton", 15000));
            QVERIFY(app.click("punchInButton"));
            QVERIFY(app.waitFor([&] { return !runningEntryId().isEmpty(); }, 15000));
            round.entryId = runningEntryId();
            QVERIFY(app.waitForItem("punchOutButton", 10000));

            // Live events the app cannot read, among ones it can.
            emitEvent("timeEntry:updated", QJsonObject { { "entryId", 42 } });
            emitEvent("timeEntry:stopped", QJsonObject { { "entryId", QJsonArray { 1, 2 } } });
            emitEvent("project:created", QStringLiteral("not an object"));
            emitEvent("timeEntry:updated", QJsonObject { { "entryId", round.entryId }, { "status", "active" } });
            QTest::qWait(1500);

            // The stop is lost on the way, its replay meets a portal, then
            // the portal's page; reads of the running entry trickle in.
            const QString stopPath = "/api/time-entries/" + round.entryId + "/stop";
            QVERIFY(addFault(QJsonObject { { "path", stopPath }, { "action", "drop" }, { "count", 2 } }));
            QVERIFY(addFault(QJsonObject { { "path", stopPath }, { "action", "status" }, { "status", 302 },
                { "headers", QJsonObject { { "Location", "http://portal.invalid/login" } } }, { "text", "<html>Sign in</html>" },
                { "count", 2 } }));
            QVERIFY(addFault(QJsonObject { { "path", stopPath }, { "action", "status" }, { "status", 200 },
                { "text", "<html>Accept the terms of this network</html>" }, { "count", 1 } }));
            if (trickles) {
                trickles = addFault(
                    QJsonObject { { "path", "/api/time-entries/active" }, { "action", "trickle" }, { "delayMs", 200 }, { "count", 2 } });
                if (!trickles) {
                    std::printf("(this server has no trickling answers: that fault is left out)\n");
                }
            }
            round.punchedOutAtMs = serverNow();
            QVERIFY(app.click("punchOutButton"));
            QVERIFY(app.waitForItem("punchInButton", 15000));

            // Signed out and in again while the stop waits in the queue.
            QVERIFY(app.signOutByKeyboard());
            QVERIFY(app.signInByKeyboard());
            QTest::qWait(5000); // long enough for a heartbeat of an entry taken up again
            server().control("DELETE", "/faults");
            round.ended
                = app.waitFor([&] { return entryOnServer(round.entryId)["status"].toString() == QStringLiteral("completed"); }, 150000);
            rounds.append(round);
        }

        // The verdicts, from the server's records.
        const QJsonArray requests = server().control("GET", "/requests").value("requests").toArray();
        const QJsonObject effects = server().control("GET", "/effects").value("effects").toObject();
        int lost = 0;
        int twice = 0;
        int evidenceAfterStop = 0;
        for (const Round& round : std::as_const(rounds)) {
            lost += round.ended ? 0 : 1;
            const QString entryPath = "/api/time-entries/" + round.entryId;
            QSet<QString> stopKeys;
            for (const QJsonValue& value : requests) {
                const QJsonObject seen = value.toObject();
                const QString path = seen["path"].toString();
                const qint64 at = qint64(seen["atMs"].toDouble());
                if (path == entryPath + "/stop") {
                    stopKeys.insert(seen["headers"].toObject()["x-idempotency-key"].toString());
                }
                // A heartbeat counts when it was sent, a screenshot when it was
                // taken (one taken before the click may arrive after it).
                bool forTheEntry = path == entryPath + "/heartbeat";
                qint64 when = at;
                if (path == QStringLiteral("/api/screenshots")) {
                    for (const QJsonValue& part : seen["multipart"].toArray()) {
                        forTheEntry = forTheEntry
                            || (part["name"].toString() == QStringLiteral("timeEntryId") && part["value"].toString() == round.entryId);
                        if (part["name"].toString() == QStringLiteral("timestamp")) {
                            when = QDateTime::fromString(part["value"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
                        }
                    }
                }
                // A request already on the wire as the person clicked is not one sent after.
                if (forTheEntry && when > round.punchedOutAtMs + 1000) {
                    ++evidenceAfterStop;
                    std::printf("evidence after the stop: %s %lld ms after\n", qPrintable(path), when - round.punchedOutAtMs);
                }
            }
            int applied = 0;
            for (const QString& key : std::as_const(stopKeys)) {
                applied += effects.value(key).toInt();
            }
            twice += applied > 1 ? 1 : 0;
        }
        std::printf("| soak | rounds | lost | stopped twice | evidence after a stop |\n|---|---|---|---|---|\n");
        std::printf("| the whole app, hostile network, re-sign-in with a queued stop | %lld | %d | %d | %d |\n", qint64(rounds.size()),
            lost, twice, evidenceAfterStop);
        QCOMPARE(lost, 0);
        QCOMPARE(twice, 0);
        QCOMPARE(evidenceAfterStop, 0);
    }
};

int main(int argc, char* argv[])
{
    if (argc > 1 && QByteArray(argv[1]).toInt() > 0) {
        g_rounds = QByteArray(argv[1]).toInt();
        --argc;
        ++argv;
        argv[0] = argv[-1];
    }
    rododav::test::XvfbServer xvfb(QSize(1920, 1080));
    if (!xvfb.isRunning()) {
        qCritical("%s", qPrintable(xvfb.error()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    SoakApp soak;
    return QTest::qExec(&soak, argc, argv);
}

#include "bench_soak_app.moc"
