// The tracking session against a scripted server, with every other
// collaborator recorded: the state × command × outcome table, the start with
// its consent gate and adoption, the clocks, notes and project switching.
#include "core/services/api/api_fixture.h"
#include "core/tracking/session_fixture.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

namespace {
// Builds a time entry as the server would answer it: fixed user and organisation, the start as a
// UTC ISO-8601 string, status as given and the description "Hero section". Keys in extra are
// inserted after the base fields, so they add fields such as durationAtPause or duration, and any
// key that is already there, like projectId or status, is replaced by the extra value.
QJsonObject entryJson(const QString& id, const QString& status, const Instant& start, QJsonObject extra = {})
{
    QJsonObject json { { "_id", id }, { "userId", "user_1" }, { "organizationId", "org_1" }, { "startTime", start.toUtc().toIso8601() },
        { "status", status }, { "description", "Hero section" } };
    // Goes over extra last so its values win over the defaults built just above.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        json.insert(it.key(), it.value());
    }
    return json;
}

// Consent with every flag on and the moment set to now. It is handed to the recorded wizard as the
// answer of the "full" rows of the consent gate.
ConsentState fullConsent()
{
    ConsentState state;
    // One chained assignment sets all four flags true.
    state.screenshots = state.activityTracking = state.idleDetection = state.dataUsage = true;
    state.consentedAt = Instant::nowLocal();
    return state;
}
} // namespace

// Drives TrackingSession against a scripted HTTP server. Each test builds its own World, so no
// scripted answer, timer or recorded toast carries over from one test to the next.
class TestTrackingSession : public QObject {
    Q_OBJECT

    struct World {
        // Declared before api, which is built from its client, and before the session, which is
        // built last.
        ApiFixture fixture;
        // Must come before links, whose initialiser reads its path.
        QTemporaryDir folder;
        SessionLinksRecorder links { folder.path() };
        RododavApi api { fixture.client() };
        // Held by pointer so a test can destroy the session early, for example to model the screen
        // going away while a command waits.
        std::unique_ptr<TrackingSession> session;

        // With consented false the consent store stays unloaded, so a start goes through the
        // consent check and the wizard, which is what the consent gate tests need.
        explicit World(bool consented = true)
        {
            if (consented) {
                await(links.consent.loadForUser("user_1", "org_1"));
                await(links.consent.completeWizard(true, true, true, false, true));
            }
            session = std::make_unique<TrackingSession>(links.links(api), &links.timers, links.clock());
            // Scripts an "active" answer for the heartbeat of every entry id the tests use, e1 to
            // e9. Adopted or started entries can then beat without each test scripting it.
            for (int i = 1; i <= 9; ++i) {
                fixture.server.on("POST", QString("/api/time-entries/e%1/heartbeat").arg(i),
                    ScriptedResponse::envelope(QJsonObject { { "status", "active" } }));
            }
        }
        // The session goes first because its pending work still uses the stores below it.
        ~World()
        {
            // Writes still on their way (the device identity, the consent)
            // must land before their stores go.
            session.reset();
            ApiFixture::settleRequests();
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
            await(links.store.flush());
        }
        ScriptedHttpServer& server() { return fixture.server; }
        // Subtracts whole seconds as microseconds from the recorder's clock. For example, ago(600)
        // lies 600,000,000 µs before links.now().
        Instant ago(qint64 seconds) const
        {
            return Instant::fromMicroseconds(links.now().microsecondsSinceEpoch() - seconds * 1'000'000, true);
        }
        // Adopts e1: running since 600 s ago, one tick shown; or paused at 300 s.
        void adopt(const QString& state)
        {
            // The paused entry began 900 s ago with 300 s worked, so its break has run for 600 s.
            // The running entry began 600 s ago.
            const QJsonObject json = state == "paused"
                ? entryJson("e1", "paused", ago(900), { { "durationAtPause", 300 }, { "duration", 300 } })
                : entryJson("e1", "active", ago(600));
            await(session->_syncFromActive(TimeEntry::fromJson(json)));
            // One tick moves a running clock from 600 to 601. That is why "stop running ok"
            // expects 00:10:01, while a paused entry still shows 00:05:00.
            links.timers.advance(1s);
            // Clears what adoption produced so the command under test is the only source of tray
            // lines and toasts.
            links.tray.clear();
            links.toasts.clear();
        }
        // Reduces the session to the three state names used in the table's from and to columns.
        QString stateName() const { return !session->isTracking() ? "idle" : session->isPaused() ? "paused" : "running"; }
    };

private slots:
    // Makes std::exception_ptr known to Qt's meta-type system. The unhandled-error hook used in
    // the notes test takes one.
    void initTestCase() { qRegisterMetaType<std::exception_ptr>(); }

    // The table: starting state, command, how the server answers, resulting state, the one toast
    // expected, the focus calls joined by commas, and how many rows the queue should hold
    // afterwards.
    void commandOutcomes_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("toast"); // a trailing "*" matches a prefix
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("queued");

        QTest::newRow("pause ok") << "running"
                                  << "pause"
                                  << "ok"
                                  << "paused"
                                  << "Timer paused"
                                  << "pause" << 0;
        // A network failure still applies the pause locally and puts one row in the queue for a
        // later replay.
        QTest::newRow("pause offline") << "running"
                                       << "pause"
                                       << "network"
                                       << "paused"
                                       << "Offline — pause queued for sync"
                                       << "pause" << 1;
        // The server no longer knows the entry, so the session ends and focus is told to stop
        // rather than pause.
        QTest::newRow("pause 404") << "running"
                                   << "pause"
                                   << "404"
                                   << "idle"
                                   << "This entry was already stopped"
                                   << "stop" << 0;
        // A server error changes nothing locally and queues nothing.
        QTest::newRow("pause 500") << "running"
                                   << "pause"
                                   << "500"
                                   << "running"
                                   << "Failed to pause: Internal server error"
                                   << "" << 0;
        QTest::newRow("pause bad answer") << "running"
                                          << "pause"
                                          << "nonhttp"
                                          << "running"
                                          << "Failed to pause: *"
                                          << "" << 0;
        // The connection fails as in the offline row, but the queue write fails too. The command
        // is then neither applied nor kept.
        QTest::newRow("pause queue fails") << "running"
                                           << "pause"
                                           << "queuefails"
                                           << "running"
                                           << "Failed to pause: it could not be saved for later."
                                           << "" << 0;

        QTest::newRow("resume ok") << "paused"
                                   << "resume"
                                   << "ok"
                                   << "running"
                                   << "Timer resumed"
                                   << "resume" << 0;
        QTest::newRow("resume offline") << "paused"
                                        << "resume"
                                        << "network"
                                        << "running"
                                        << "Offline — resume queued for sync"
                                        << "resume" << 1;
        QTest::newRow("resume 404") << "paused"
                                    << "resume"
                                    << "404"
                                    << "idle"
                                    << "This entry was already stopped"
                                    << "stop" << 0;
        // A 409 carrying ENTRY_NOT_ACTIVE is handled like a 404: the entry is gone, so the session
        // clears.
        QTest::newRow("resume not active") << "paused"
                                           << "resume"
                                           << "409"
                                           << "idle"
                                           << "This entry was already stopped"
                                           << "stop" << 0;
        QTest::newRow("resume 500") << "paused"
                                    << "resume"
                                    << "500"
                                    << "paused"
                                    << "Failed to resume: Internal server error"
                                    << "" << 0;
        QTest::newRow("resume bad answer") << "paused"
                                           << "resume"
                                           << "nonhttp"
                                           << "paused"
                                           << "Failed to resume: *"
                                           << "" << 0;
        QTest::newRow("resume queue fails") << "paused"
                                            << "resume"
                                            << "queuefails"
                                            << "paused"
                                            << "Failed to resume: it could not be saved for later."
                                            << "" << 0;

        // 600 s since the entry began plus the tick taken during adoption gives 601 s.
        QTest::newRow("stop running ok") << "running"
                                         << "stop"
                                         << "ok"
                                         << "idle"
                                         << "Timer stopped — 00:10:01"
                                         << "stop" << 0;
        // The paused entry keeps the 300 s it showed at its pause.
        QTest::newRow("stop paused ok") << "paused"
                                        << "stop"
                                        << "ok"
                                        << "idle"
                                        << "Timer stopped — 00:05:00"
                                        << "stop" << 0;
        QTest::newRow("stop offline") << "running"
                                      << "stop"
                                      << "network"
                                      << "idle"
                                      << "Offline — stop queued for sync"
                                      << "stop" << 1;
        // A paused entry stopped offline also ends locally and queues its stop.
        QTest::newRow("stop paused offline") << "paused"
                                             << "stop"
                                             << "network"
                                             << "idle"
                                             << "Offline — stop queued for sync"
                                             << "stop" << 1;
        QTest::newRow("stop 404") << "running"
                                  << "stop"
                                  << "404"
                                  << "idle"
                                  << "This entry was already stopped"
                                  << "stop" << 0;
        QTest::newRow("stop already stopped") << "paused"
                                              << "stop"
                                              << "409"
                                              << "idle"
                                              << "This entry was already stopped"
                                              << "stop" << 0;
        QTest::newRow("stop 500") << "running"
                                  << "stop"
                                  << "500"
                                  << "running"
                                  << "Failed to stop: Internal server error"
                                  << "" << 0;
        QTest::newRow("stop bad answer") << "running"
                                         << "stop"
                                         << "nonhttp"
                                         << "running"
                                         << "Failed to stop: *"
                                         << "" << 0;
        QTest::newRow("stop queue fails") << "running"
                                          << "stop"
                                          << "queuefails"
                                          << "running"
                                          << "Failed to stop: it could not be saved for later."
                                          << "" << 0;
    }
    // Runs one table row: it adopts e1 in the from state, scripts the answer to the command's
    // path, runs the command and then checks every place the session reports its state to.
    void commandOutcomes()
    {
        QFETCH(QString, from);
        QFETCH(QString, command);
        QFETCH(QString, outcome);
        QFETCH(QString, to);
        QFETCH(QString, toast);
        QFETCH(QString, focus);
        QFETCH(int, queued);

        World w;
        w.adopt(from);
        // Set before the command so the focus column can be checked against the calls the session
        // makes.
        w.links.focus.active = true;
        // Read after adoption so that only refreshes caused by the command are counted.
        const int activeRefreshesBefore = w.links.activeRefreshes;
        const int todayRefreshesBefore = w.links.todayRefreshes;
        const QString path = "/api/time-entries/e1/" + command;
        // On success the server answers with the status the command leads to.
        const QString answerStatus = command == "pause" ? "paused" : command == "resume" ? "active" : "completed";
        if (outcome == "ok") {
            w.server().on(
                "POST", path, ScriptedResponse::envelope(entryJson("e1", answerStatus, w.ago(600), { { "durationAtPause", 600 } })));
        } else if (outcome == "network" || outcome == "queuefails") {
            // The server drops the connection unanswered, which the session treats as being
            // offline.
            w.server().on("POST", path, ScriptedResponse::closeConnection());
            w.links.queueFails = outcome == "queuefails";
        } else if (outcome == "404") {
            w.server().on("POST", path,
                ScriptedResponse::json(404, QJsonObject { { "message", "Time entry not found" }, { "code", "ENTRY_NOT_FOUND" } }));
        } else if (outcome == "409") {
            w.server().on("POST", path,
                ScriptedResponse::json(409, QJsonObject { { "message", "Time entry is not running" }, { "code", "ENTRY_NOT_ACTIVE" } }));
        } else if (outcome == "500") {
            w.server().on("POST", path, ScriptedResponse::json(500, QJsonObject { { "message", "Internal server error" } }));
        } else {
            // A well-formed envelope whose data is a number rather than an entry. These are the
            // "bad answer" rows, whose toast text is matched only by its prefix.
            w.server().on("POST", path, ScriptedResponse::envelope(5));
        }
        // Answers the re-read of the active entry with none. It is expected only after a 404 or
        // 409.
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));

        if (command == "pause") {
            await(w.session->_pauseTimer());
        } else if (command == "resume") {
            await(w.session->_resumeTimer());
        } else {
            await(w.session->_stopTimer());
        }

        QCOMPARE(w.stateName(), to);
        QVERIFY(!w.session->busy());
        // The tick and the stats refresh run only while running. The heartbeat also runs while
        // paused.
        QCOMPARE(w.session->isTickRunning(), to == "running");
        QCOMPARE(w.session->isHeartbeatRunning(), to != "idle");
        QCOMPARE(w.session->isStatsRefreshRunning(), to == "running");
        QCOMPARE(w.links.services.running, to != "idle");
        QCOMPARE(w.links.isTrackingActive.value(), to != "idle");
        QCOMPARE(w.links.isTrackingPaused.value(), to == "paused");
        // The shared active entry id is cleared exactly when the session ends.
        QCOMPARE(w.links.activeEntryId.value(), to == "idle" ? std::nullopt : std::optional<QString>("e1"));
        QCOMPARE(w.links.focus.calls.join(","), focus);

        // The tray changes with the state only.
        if (to == from) {
            QVERIFY2(w.links.tray.isEmpty(), qPrintable(w.links.tray.join(";")));
        } else {
            QVERIFY(!w.links.tray.isEmpty());
            // The tray line begins with "tracking" for the running state and otherwise with the
            // state name itself.
            QCOMPARE(w.links.tray.last().section('|', 0, 0), to == "running" ? "tracking" : to);
        }

        // Every outcome, success or failure, produces exactly one toast.
        QCOMPARE(w.links.toasts.size(), 1);
        if (toast.endsWith('*')) {
            QVERIFY2(w.links.toasts.last().message.startsWith(toast.chopped(1)), qPrintable(w.links.toasts.last().message));
        } else {
            QCOMPARE(w.links.toasts.last().message, toast);
        }

        // Requests: the command once (Qt may repeat a request whose connection
        // closed unanswered), the active entry re-read only after a refusal.
        QVERIFY(w.server().count("POST", path) >= 1);
        // The last attempt's headers are checked, because a repeated attempt still has to carry a
        // key.
        const RecordedRequest sent = w.server().last("POST", path);
        QVERIFY(!sent.header("X-Idempotency-Key").isEmpty());
        // Only a refusal (404 or 409) makes the session ask the server which entry is active.
        QCOMPARE(w.server().count("GET", "/api/time-entries/active"), outcome == "404" || outcome == "409" ? 1 : 0);

        QCOMPARE(w.links.rows.size(), queued);
        if (queued) {
            // The queued row must carry the same idempotency key as the live attempt, so a replay
            // cannot apply the command twice.
            const QueuedRow& row = w.links.rows.first();
            QCOMPARE(row.entryId, QString("e1"));
            QCOMPARE(row.type, command);
            QCOMPARE(row.key, QString::fromUtf8(sent.header("X-Idempotency-Key")));
            // clientTime is the moment the person gave the command, stored in UTC with a trailing
            // Z.
            const auto clientTime = Instant::parseIso8601(row.payload.value("clientTime").toString());
            QVERIFY(clientTime && clientTime->isUtc());
            QVERIFY(row.payload.value("clientTime").toString().endsWith('Z'));
            // Only a pause carries a reason.
            QCOMPARE(row.payload.contains("reason"), command == "pause");
        }

        // A session that ended asks for the active entry again; only a stop
        // that reached the server refreshes today's entries and gives points.
        const bool ended = from != "idle" && to == "idle";
        // Any end, including an offline stop, asks for the active entry once.
        QCOMPARE(w.links.activeRefreshes - activeRefreshesBefore, ended ? 1 : 0);
        // An offline stop has not reached the server, so today's entries are not refreshed for it.
        QCOMPARE(w.links.todayRefreshes - todayRefreshesBefore, ended && outcome != "network" ? 1 : 0);
        // Points are given only for a stop the server accepted.
        QCOMPARE(w.links.points.size(), command == "stop" && outcome == "ok" ? 1 : 0);
    }

    // Offline the clock keeps the break out as the replay will: the pause
    // from the moment it was given to the moment of the resume.
    void anOfflineBreakStaysOutOfTheClock()
    {
        // Both commands fail offline, so everything below rests on the session's own clock.
        World w;
        w.adopt("running");
        QCOMPARE(w.session->elapsedSeconds(), qint64(601));
        w.server().on("POST", "/api/time-entries/e1/pause", ScriptedResponse::closeConnection());
        w.server().on("POST", "/api/time-entries/e1/resume", ScriptedResponse::closeConnection());
        await(w.session->_pauseTimer());
        // Pausing freezes the clock at 601.
        QCOMPARE(w.session->elapsedSeconds(), qint64(601));
        w.links.timers.advance(120s);
        // The 120 s spent on the break do not count.
        QCOMPARE(w.session->elapsedSeconds(), qint64(601));
        await(w.session->_resumeTimer());
        // Resuming picks up at 601 and does not jump by the 120 s break.
        QCOMPARE(w.session->elapsedSeconds(), qint64(601));
        w.links.timers.advance(1s);
        // Counting starts again only after the resume: one tick gives 602.
        QCOMPARE(w.session->elapsedSeconds(), qint64(602));
    }

    // Each row sets how the server answers the consent check, what the recorded wizard returns,
    // whether the entry starts, whether consent ends up recorded, and the toasts joined by
    // semicolons.
    void startConsentGate_data()
    {
        QTest::addColumn<QString>("serverAnswer"); // requiresConsent answer, "fail" for an error
        QTest::addColumn<QString>("wizard"); // "dismiss", "full", "optionalOff", "-" (not shown)
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QString>("toast");
        QTest::newRow("not required: recorded for the user") << "false"
                                                             << "-" << true << true << "Timer started — Work session";
        // When the check fails the need is unknown, so the wizard is shown, and full consent lets
        // the start go on.
        QTest::newRow("check failed: unknown, the wizard asks") << "fail"
                                                                << "full" << true << true << "Timer started — Work session";
        // Dismissing a required wizard starts nothing, records nothing and shows no toast.
        QTest::newRow("required, wizard dismissed") << "true"
                                                    << "dismiss" << false << false << "";
        // What the wizard calls optional never keeps the session from starting.
        QTest::newRow("required, every optional choice off") << "true"
                                                             << "optionalOff" << true << true << "Timer started — Work session";
    }
    void startConsentGate()
    {
        QFETCH(QString, serverAnswer);
        QFETCH(QString, wizard);
        QFETCH(bool, started);
        QFETCH(bool, recorded);
        QFETCH(QString, toast);
        // Consent is left unloaded so the gate actually runs.
        World w(false);
        if (serverAnswer == "fail") {
            // Both path patterns answer 500, so every consent request fails in this row.
            w.server().on("GET", "/api/consent/*", ScriptedResponse::json(500, QJsonObject { { "message", "down" } }));
            w.server().on("GET", "/api/consent*", ScriptedResponse::json(500, QJsonObject { { "message", "down" } }));
        } else {
            w.server().on(
                "GET", "/api/consent*", ScriptedResponse::envelope(QJsonObject { { "requiresConsent", serverAnswer == "true" } }));
        }
        // For "dismiss" and "-" no wizard result is set. A dismissed wizard returns nothing.
        if (wizard == "full") {
            w.links.wizardResult = fullConsent();
        } else if (wizard == "optionalOff") {
            ConsentState acknowledgedOnly;
            acknowledgedOnly.dataUsage = true;
            w.links.wizardResult = acknowledgedOnly;
        }
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        w.server().on("POST", "/api/time-entries/start", ScriptedResponse::envelope(entryJson("e2", "active", w.ago(0)), 201));
        await(w.session->_startTimer());
        QCOMPARE(w.session->isTracking(), started);
        // The wizard appears unless the server said consent is not required.
        QCOMPARE(w.links.wizardShown, wizard == "-" ? 0 : 1);
        QCOMPARE(w.links.consent.hasConsented(), recorded);
        // A start request is sent only when the gate let the start through.
        QCOMPARE(w.server().count("POST", "/api/time-entries/start"), started ? 1 : 0);
        QCOMPARE(w.links.toastTexts().join(";"), toast);
    }

    // The person's own choice, made while the start asked the server, stays
    // theirs when the server then answers "not required".
    void aLateWaiverAtStartLeavesThePersonsChoice()
    {
        World w(false);
        // The 100 ms delay leaves room for the person to answer the wizard while the check is
        // still on its way.
        w.server().on("GET", "/api/consent*", ScriptedResponse::envelope(QJsonObject { { "requiresConsent", false } }).withDelay(100ms));
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        w.server().on("POST", "/api/time-entries/start", ScriptedResponse::envelope(entryJson("e2", "active", w.ago(0)), 201));
        QCoro::Task<> start = w.session->_startTimer();
        // Waits until the check has reached the server before the person's choice is recorded.
        QTRY_COMPARE(w.server().count("GET", "/api/consent/check"), 1);
        // The first choice is off here, so the stored state differs from full consent and any
        // overwrite by the late answer would show.
        await(w.links.consent.completeWizard(false, true, true, false, true));
        const ConsentState chosen = w.links.consent.state();
        await(std::move(start));
        // The late "not required" answer must not replace the stored choice.
        QCOMPARE(w.links.consent.state(), chosen);
        QVERIFY(w.session->isTracking());
    }

    // How an adopted entry's clock is derived: a paused entry uses durationAtPause when it is
    // non-zero and otherwise duration (0 falls back to 500). A running entry started 3600 s ago
    // shows 3601 after one tick.
    void startAdoptsTheServersEntry_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("durationAtPause");
        QTest::addColumn<int>("duration");
        QTest::addColumn<qint64>("elapsed");
        QTest::newRow("paused, durationAtPause") << "paused" << 420 << 500 << qint64(420);
        QTest::newRow("paused, durationAtPause 0") << "paused" << 0 << 500 << qint64(500);
        QTest::newRow("running") << "active" << 0 << 0 << qint64(3601);
    }
    void startAdoptsTheServersEntry()
    {
        QFETCH(QString, status);
        QFETCH(int, durationAtPause);
        QFETCH(int, duration);
        QFETCH(qint64, elapsed);
        World w;
        w.server().on("GET", "/api/time-entries/active",
            ScriptedResponse::envelope(
                entryJson("e9", status, w.ago(3600), { { "durationAtPause", durationAtPause }, { "duration", duration } })));
        // The check finds e9 already active, so the entry is adopted and no start request is sent.
        await(w.session->_startTimer());
        w.links.timers.advance(1s);
        QCOMPARE(w.session->activeEntryIdText(), QString("e9"));
        QCOMPARE(w.session->isPaused(), status == "paused");
        QCOMPARE(w.session->elapsedSeconds(), elapsed);
        // The notes field takes the adopted entry's description.
        QCOMPARE(w.session->notes(), QString("Hero section"));
        QCOMPARE(w.links.toastTexts(), QStringList { "Synced to active session" });
        QCOMPARE(w.server().count("POST", "/api/time-entries/start"), 0);
        QCOMPARE(w.links.activeEntryId.value(), std::optional<QString>("e9"));
    }

    void startSendsTrimmedDescriptionAndNamesTheProject()
    {
        World w;
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        w.server().on("POST", "/api/time-entries/start", ScriptedResponse::envelope(entryJson("e2", "active", w.ago(0)), 201));
        // A description of only spaces is left out of the start body altogether.
        w.session->setDescription("   ");
        await(w.session->_startTimer());
        QVERIFY(!w.server().last("POST", "/api/time-entries/start").jsonObject().contains("description"));
        // With no project chosen, the toast names the entry "Work session".
        QCOMPARE(w.links.toastTexts().last(), QString("Timer started — Work session"));
        QVERIFY(w.session->isTickRunning() && w.session->isHeartbeatRunning() && w.session->isStatsRefreshRunning());
        // A successful start refreshes today's entries once.
        QCOMPARE(w.links.todayRefreshes, 1);

        World named;
        named.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        named.server().on("POST", "/api/time-entries/start", ScriptedResponse::envelope(entryJson("e3", "active", named.ago(0)), 201));
        // Spaces around the description are trimmed before it is sent.
        named.session->setDescription("  Hero  ");
        named.session->setSelectedProjectId("proj_website");
        await(named.session->_startTimer());
        const QJsonObject body = named.server().last("POST", "/api/time-entries/start").jsonObject();
        QCOMPARE(body.value("description").toString(), QString("Hero"));
        QCOMPARE(body.value("projectId").toString(), QString("proj_website"));
        QCOMPARE(named.links.toastTexts().last(), QString("Timer started — Website Redesign"));
        // The tray line is state|project|elapsed. With no project the middle part is "-".
        QCOMPARE(named.links.tray.last(), QString("tracking|Website Redesign|00:00:00"));
    }

    // The tray is told of changes only, so it is handed the clock: read at
    // any moment it gives what the timer screen's clock shows then.
    void theTrayIsHandedTheRunningClock()
    {
        World w;
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        w.server().on("POST", "/api/time-entries/start", ScriptedResponse::envelope(entryJson("e3", "active", w.ago(0)), 201));
        w.server().on("POST", "/api/time-entries/e3/pause",
            ScriptedResponse::envelope(entryJson("e3", "paused", w.ago(5), { { "durationAtPause", 5 } })));
        await(w.session->_startTimer());
        QCOMPARE(w.links.tray.last(), QString("tracking|-|00:00:00"));
        // While running, the tray is given a function that reads the clock, not a copy of its
        // value.
        QVERIFY(w.links.trayElapsedNow);
        w.links.timers.advance(5s);
        // Five ticks passed, but the tray still has only the line it got at the start.
        QCOMPARE(w.links.tray.size(), 1); // not told on every tick
        QCOMPARE(w.links.trayElapsedNow(), QString("00:00:05"));
        QCOMPARE(w.links.trayElapsedNow(), w.session->elapsedText());
        // A copy that outlives the session is kept for the check at the end.
        const std::function<QString()> kept = w.links.trayElapsedNow;

        // On a break there is no moving clock to read.
        await(w.session->_pauseTimer());
        QCOMPARE(w.links.tray.last(), QString("paused|-|00:00:05"));
        // On a pause the function is cleared, since the paused time is fixed in the tray line.
        QVERIFY(!w.links.trayElapsedNow);

        // A clock kept past its session reads nothing (the tray keeps its text).
        w.session.reset();
        QCOMPARE(kept(), QString());
    }

    // Each row sets the status and body of the refused start, whether the active entry read after
    // the refusal finds one, and the single expected toast.
    void startFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("activeAfterwards");
        QTest::addColumn<QString>("toast");
        QTest::newRow("active entry exists, none found")
            << 409 << QJsonObject { { "error", "ACTIVE_ENTRY_EXISTS" } } << false << "Active session exists — please stop it first";
        QTest::newRow("active entry exists, found")
            << 409 << QJsonObject { { "message", "You already have an active time entry" } } << true << "Synced to active session";
        QTest::newRow("other refusal") << 400 << QJsonObject { { "message", "Project is not active" } } << false
                                       << "Failed to start: Project is not active (HTTP 400)";
    }
    void startFailures()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, body);
        QFETCH(bool, activeAfterwards);
        QFETCH(QString, toast);
        World w;
        // The first answer serves the check before the start. The second serves the re-read after
        // the refusal.
        w.server().onSequence("GET", "/api/time-entries/active",
            { ScriptedResponse::envelope(QJsonValue::Null),
                ScriptedResponse::envelope(
                    activeAfterwards ? QJsonValue(entryJson("e5", "active", w.ago(60))) : QJsonValue(QJsonValue::Null)) });
        w.server().on("POST", "/api/time-entries/start", ScriptedResponse::json(status, body));
        await(w.session->_startTimer());
        QCOMPARE(w.session->isTracking(), activeAfterwards);
        QCOMPARE(w.links.toastTexts(), QStringList { toast });
        // Whatever the outcome, the session leaves its starting state.
        QVERIFY(!w.session->isStarting());
    }

    void startOfflineIsNeverQueued()
    {
        World w;
        // The check before a start fails on the network. Unlike pause, resume and stop, a start is
        // not queued.
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::closeConnection());
        await(w.session->_startTimer());
        QVERIFY(!w.session->isTracking());
        QVERIFY(w.links.rows.isEmpty());
        QVERIFY(w.links.toastTexts().value(0).startsWith("Failed to start: "));
    }

    void tickWakeRule()
    {
        World w;
        w.adopt("running");
        // The re-sync after the wake finds e1 still running.
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(entryJson("e1", "active", w.ago(601))));
        // 29 s of jump plus the 1 s tick gives a 30 s gap, which is not treated as a wake.
        w.links.jump(29); // a gap of 30 s
        w.links.timers.advance(1s);
        QVERIFY(w.links.toasts.isEmpty());
        // One more second (31 s) is over the limit and counts as a wake.
        w.links.jump(30); // 31 s
        test::LogCapture logs;
        w.links.timers.advance(1s);
        QCOMPARE(w.links.toastTexts(), QStringList { "System resumed — re-syncing entry..." });
        // The wake toast stays up for 3 s.
        QCOMPARE(w.links.toasts.first().duration, 3000ms);
        QVERIFY(logs.contains("[Rododav] System resume detected (drift: 31s) — re-syncing"));
        // The wake triggers exactly one request: the re-read of the active entry.
        QVERIFY(w.server().waitForRequests(1));
    }

    void wakeFindsThePausedEntry()
    {
        World w;
        w.adopt("running");
        w.links.focus.active = true;
        // With durationAtPause 0, the clock takes duration: 240 s, shown as 00:04:00.
        w.server().on("GET", "/api/time-entries/active",
            ScriptedResponse::envelope(entryJson("e1", "paused", w.ago(601), { { "durationAtPause", 0 }, { "duration", 240 } })));
        // Called directly, so no jump is needed.
        await(w.session->_handleSystemResume());
        QVERIFY(w.session->isPaused());
        QVERIFY(!w.session->isTickRunning());
        QCOMPARE(w.session->elapsedSeconds(), qint64(240));
        QCOMPARE(w.links.tray.last(), QString("paused|-|00:04:00"));
        // Focus is told of the pause the server reports.
        QCOMPARE(w.links.focus.calls, QStringList { "pause" });
    }

    void wakeFindsNothing()
    {
        World w;
        w.adopt("running");
        // The server has no active entry after the sleep, so the session clears with the suspend
        // toast.
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        await(w.session->_handleSystemResume());
        QVERIFY(!w.session->isTracking());
        QCOMPARE(w.links.toastTexts(), QStringList { "Timer was stopped while system was suspended" });
        QCOMPARE(w.links.isTrackingActive.value(), false);
        QVERIFY(!w.links.services.running);

        World failing;
        failing.adopt("running");
        // A failed re-sync keeps the session as it was. The failure is only logged, with no toast.
        failing.server().on("GET", "/api/time-entries/active", ScriptedResponse::json(500, QJsonObject { { "message", "boom" } }));
        test::LogCapture logs;
        await(failing.session->_handleSystemResume());
        QVERIFY(failing.session->isTracking());
        QVERIFY(logs.containsPart("[Rododav] Resume re-sync failed: "));
        QVERIFY(failing.links.toasts.isEmpty());
    }

    void heartbeatAlsoWhilePausedRefreshOnlyWhileRunning()
    {
        World w;
        w.adopt("paused");
        // While paused, 30 s bring two heartbeats and no refresh of today's entries.
        w.links.timers.advance(30s);
        QVERIFY(w.server().waitForRequests(2));
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/heartbeat"), 2);
        QCOMPARE(w.links.todayRefreshes, 0);

        World running;
        running.adopt("running");
        const int before = running.links.todayRefreshes;
        // While running, the same 30 s refresh today's entries once.
        running.links.timers.advance(30s);
        QCOMPARE(running.links.todayRefreshes - before, 1);
    }

    void heartbeatRefusedClearsASessionTheServerNoLongerHas()
    {
        World w;
        w.adopt("running");
        // The server refuses the heartbeat as not active and reports no active entry. The first
        // beat at 15 s then clears the session.
        w.server().on(
            "POST", "/api/time-entries/e1/heartbeat", ScriptedResponse::json(409, QJsonObject { { "code", "ENTRY_NOT_ACTIVE" } }));
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        w.links.timers.advance(15s);
        QTRY_VERIFY(!w.session->isTracking());
        QCOMPARE(w.links.toastTexts(), QStringList { "This entry was already stopped" });
    }

    void notesAreSavedAfterAPause()
    {
        World w;
        w.adopt("running");
        w.server().on("PUT", "/api/time-entries/e1", ScriptedResponse::envelope(entryJson("e1", "active", w.ago(0))));
        // Each change restarts a 1 s wait. The second change at 500 ms resets it, so nothing is
        // sent until a full second after the last change.
        w.session->_onNotesChanged("a");
        w.links.timers.advance(500ms);
        w.session->_onNotesChanged("  notes  ");
        w.links.timers.advance(999ms);
        QCOMPARE(w.server().count("PUT", "/api/time-entries/e1"), 0);
        // The last millisecond completes the second. One PUT goes out, carrying the trimmed text.
        w.links.timers.advance(1ms);
        QVERIFY(w.server().waitForRequests(1));
        QCOMPARE(w.server().last("PUT", "/api/time-entries/e1").jsonObject().value("description").toString(), QString("notes"));

        // Whitespace only is sent as an empty description.
        w.session->_onNotesChanged("   ");
        w.links.timers.advance(1s);
        QVERIFY(w.server().waitForRequests(2));
        QCOMPARE(w.server().last("PUT", "/api/time-entries/e1").jsonObject().value("description").toString(), QString(""));

        // The saved description is already empty, so this change sends nothing and leaves no save
        // pending.
        w.session->_onNotesChanged("");
        w.links.timers.advance(1s);
        QVERIFY(!w.session->isNotesSavePending());

        // A failed save is logged only; the empty field above sent nothing
        // (the failing save is the third request).
        w.server().on("PUT", "/api/time-entries/e1", ScriptedResponse::json(500, QJsonObject { { "message", "nope" } }));
        test::LogCapture logs;
        bool reported = false;
        // Records whether the failure escapes to the global unhandled-error hook. It is reset at
        // the end so other tests are not affected.
        setUnhandledErrorHook([&](std::exception_ptr, const QString&) { reported = true; });
        w.session->_onNotesChanged("x");
        w.links.timers.advance(1s);
        QTRY_VERIFY(logs.containsPart("[Rododav] Notes save failed: "));
        // Two successful saves and the failing one make three.
        QCOMPARE(w.server().count("PUT", "/api/time-entries/e1"), 3);
        QVERIFY(!reported);
        setUnhandledErrorHook({});
    }

    void stopUnderASecondGivesNoPoints()
    {
        World w;
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        w.server().on("POST", "/api/time-entries/start", ScriptedResponse::envelope(entryJson("e2", "active", w.ago(0)), 201));
        // The stop comes at the same instant as the start, so the duration is zero.
        w.server().on("POST", "/api/time-entries/e2/stop", ScriptedResponse::envelope(entryJson("e2", "completed", w.ago(0))));
        await(w.session->_startTimer());
        await(w.session->_stopTimer());
        QCOMPARE(w.links.toastTexts().last(), QString("Timer stopped — 00:00:00"));
        // An entry under a second gives no points, and the notes are cleared at the stop.
        QVERIFY(w.links.points.isEmpty());
        QCOMPARE(w.session->notes(), QString());
    }

    void switchProject()
    {
        World w;
        w.adopt("running");
        w.session->setSelectedProjectId("proj_old");
        // If the old entry's stop fails, the switch leaves the entry and the chosen project as
        // they were.
        w.server().on("POST", "/api/time-entries/e1/stop", ScriptedResponse::json(500, QJsonObject { { "message", "busy" } }));
        await(w.session->_switchProjectWhileTracking("proj_website"));
        QCOMPARE(w.session->activeEntryIdText(), QString("e1"));
        QCOMPARE(w.session->selectedProjectIdText(), QString("proj_old"));
        QCOMPARE(w.links.toastTexts(), QStringList { "Failed to switch project: busy" });

        w.links.toasts.clear();
        w.server().on("POST", "/api/time-entries/e1/stop", ScriptedResponse::envelope(entryJson("e1", "completed", w.ago(600))));
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        // The second try stops e1 and starts e7 for the new project.
        w.server().on("POST", "/api/time-entries/start",
            ScriptedResponse::envelope(entryJson("e7", "active", w.ago(0), { { "projectId", "proj_website" } }), 201));
        await(w.session->_switchProjectWhileTracking("proj_website"));
        QCOMPARE(w.session->activeEntryIdText(), QString("e7"));
        QCOMPARE(w.server().last("POST", "/api/time-entries/start").jsonObject().value("projectId").toString(), QString("proj_website"));
        QCOMPARE(w.links.toastTexts(), QStringList { "Timer started — Website Redesign" });
        // The stop that is part of a switch gives no points.
        QVERIFY(w.links.points.isEmpty());
    }

    void adoptionNeverTakesTheEntryJustStopped()
    {
        World w;
        w.adopt("running");
        // The stop fails on the network, so it is queued and the session ends locally.
        w.server().on("POST", "/api/time-entries/e1/stop", ScriptedResponse::closeConnection());
        await(w.session->_stopTimer());
        QVERIFY(!w.session->isTracking());
        // The stale active entry (the stop is still queued) is not taken again.
        await(w.session->_syncFromActive(TimeEntry::fromJson(entryJson("e1", "active", w.ago(700)))));
        QVERIFY(!w.session->isTracking());
        // A different id is adopted normally, with its own description.
        await(w.session->_syncFromActive(TimeEntry::fromJson(entryJson("e8", "active", w.ago(10)))));
        QCOMPARE(w.session->activeEntryIdText(), QString("e8"));
        QCOMPARE(w.session->description(), QString("Hero section"));
    }

    void destroyedWhileACommandWaits()
    {
        World w;
        w.adopt("running");
        // The stop's answer is held back until it is released below, leaving the command in
        // flight.
        w.server().on("POST", "/api/time-entries/e1/stop", ScriptedResponse::envelope(entryJson("e1", "completed", w.ago(0))).heldBack());
        auto stop = w.session->_stopTimer();
        QVERIFY(w.server().waitForHeld(1));
        QVERIFY(w.session->isStopping());
        // Destroying the session must stop the services and cancel every pending timer.
        w.session.reset(); // the screen went away: nothing is sent, timers end
        QVERIFY(!w.links.services.running);
        QCOMPARE(w.links.timers.pendingCount(), std::size_t(0));
        w.links.toasts.clear();
        w.server().releaseHeld();
        // The late answer then arrives for a session that no longer exists and must produce no
        // toast.
        await(std::move(stop));
        QVERIFY(w.links.toasts.isEmpty());
        QCOMPARE(w.links.isTrackingActive.value(), true); // kept: a later screen adopts the entry
    }
};

// Runs the tests on a Qt core application, without a GUI.
QTEST_GUILESS_MAIN(TestTrackingSession)
#include "test_tracking_session.moc"
