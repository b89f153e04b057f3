// The timer screen's listeners against a tracking session over a scripted
// server: stop then quit, pause then hide, the timer toggle, window focus,
// the sync status sequence, the organisation change and the adoption of the
// server's active entry once per organisation.
#include "core/services/api/api_fixture.h"
#include "core/signin/auth_provider.h"
#include "core/tracking/session_fixture.h"
#include "core/tracking/timer_screen_listeners.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

namespace {
// Builds a time entry as the scripted server returns it, with user_1 and org_1 fixed, the start
// written as UTC ISO 8601, and 300 both as the duration at pause and as the duration, so every
// adopted entry carries the same totals.
QJsonObject entryJson(const QString& id, const QString& status, const Instant& start)
{
    return QJsonObject { { "_id", id }, { "userId", "user_1" }, { "organizationId", "org_1" }, { "startTime", start.toUtc().toIso8601() },
        { "status", status }, { "description", "Hero section" }, { "durationAtPause", 300 }, { "duration", 300 } };
}

// An authenticated state for user_1; an empty orgId leaves the organization unset, which gives a
// signed-in state with no organisation.
AuthState signedIn(const QString& orgId)
{
    AuthState::Fields fields;
    fields.isAuthenticated = true;
    fields.user = QJsonObject { { "_id", "user_1" } };
    if (!orgId.isEmpty()) {
        fields.organization = QJsonObject { { "_id", orgId } };
    }
    return AuthState(fields);
}

// Wraps an already known state in a coroutine so it can serve as an AsyncValue loader; it
// completes without waiting on anything.
QCoro::Task<AuthState> authValue(AuthState state)
{
    co_return state;
}
} // namespace

// Every test builds its own World, so server scripts, counters, toasts and the session never carry
// over from one row or test to the next.
class TestScreenListeners : public QObject {
    Q_OBJECT

    struct World {
        ApiFixture fixture;
        QTemporaryDir folder;
        SessionLinksRecorder links { folder.path() };
        RododavApi api { fixture.client() };
        std::unique_ptr<TrackingSession> session;
        // The listeners watch these counters: calling request() on one stands for the matching
        // action of the person (stop, pause and hide, timer toggle, window focus, tray pause
        // toggle).
        RequestCounter stop { 0 }, pauseAndHide { 0 }, toggle { 0 }, focus { 0 }, pauseToggle { 0 };
        // Starts signed in to org_1; tests replace the value with setValue to drive organisation
        // changes and sign-outs.
        AsyncValue<AuthState> auth { [] { return authValue(signedIn("org_1")); }, false };
        // Reads the active entry through the real API, so it yields whatever GET
        // /api/time-entries/active is scripted to answer; invalidate() makes it read again.
        AsyncValue<std::optional<TimeEntry>> active { [this] { return api.getActiveEntry(); }, false };
        int quits = 0;
        QStringList hides; // the session's state at each hide
        // Counts of the refresh links, compared by the sync status and organisation change tests.
        int todayRefreshes = 0, activeRefreshes = 0, projectRefreshes = 0;
        QList<ToastSeen> toasts;
        std::unique_ptr<TimerScreenListeners> listeners;

        // Consent for user_1 in org_1 is loaded and its wizard completed before the session is
        // built, and the session is built before the listeners that hold a reference to it.
        World()
        {
            await(links.consent.loadForUser("user_1", "org_1"));
            await(links.consent.completeWizard(true, true, true, false, true));
            // Set directly, so the listeners see org_1 at once rather than after an asynchronous
            // load.
            auth.setValue(signedIn("org_1"));
            // The session runs on the recorder's timers and clock, so scheduled work only runs
            // when a test calls links.timers.advance.
            session = std::make_unique<TrackingSession>(links.links(api), &links.timers, links.clock());
            ScreenListenerLinks l;
            l.stopRequest = &stop;
            l.pauseAndHideRequest = &pauseAndHide;
            l.timerToggleRequest = &toggle;
            l.pauseToggleRequest = &pauseToggle;
            l.windowFocusCount = &focus;
            l.authState = &auth;
            l.activeEntry = &active;
            l.refreshTodayEntries = [this] { ++todayRefreshes; };
            // Besides counting, it invalidates active, so a refresh also sends a real GET of the
            // active entry to the scripted server.
            l.refreshActiveEntry = [this] {
                ++activeRefreshes;
                active.invalidate();
            };
            l.refreshProjects = [this] { ++projectRefreshes; };
            l.quitApp = [this] { ++quits; };
            // Records the session's state at the moment of hiding; pauseAndHide uses it to tell
            // whether the pause had finished before the window went.
            l.hideWindow = [this] { hides << stateName(); };
            l.toast = [this](const QString& message, ToastType type, std::chrono::milliseconds duration) {
                toasts << ToastSeen { message, type, duration };
            };
            // Built last, once every link above is filled in.
            listeners = std::make_unique<TimerScreenListeners>(*session, l, &links.timers);
            // The heartbeat of e1 is always answered, and by default the server has no active
            // entry (a null envelope), so nothing is adopted unless a test scripts one.
            server().on("POST", "/api/time-entries/e1/heartbeat", ScriptedResponse::envelope(QJsonObject { { "status", "active" } }));
            server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue()));
        }
        // The listeners go before the session they refer to; the stores are flushed in the body,
        // which runs before members such as the temporary folder are destroyed, so pending writes
        // land while their folder still exists.
        ~World()
        {
            listeners.reset();
            session.reset();
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
            await(links.store.flush());
        }
        ScriptedHttpServer& server() { return fixture.server; }
        // Counts back from the recorder's clock in microseconds: ago(600) is 600 × 1,000,000 µs,
        // ten minutes, before links.now().
        Instant ago(qint64 seconds) const
        {
            return Instant::fromMicroseconds(links.now().microsecondsSinceEpoch() - seconds * 1'000'000, true);
        }
        // Puts the session on entry id as if the server had reported it; any state but "paused"
        // maps to "active". Toasts are cleared in both lists so a test sees only those from the
        // action it checks.
        void adopt(const QString& state, const QString& id = "e1")
        {
            await(session->_syncFromActive(TimeEntry::fromJson(entryJson(id, state == "paused" ? "paused" : "active", ago(600)))));
            links.toasts.clear();
            toasts.clear();
        }
        // Three-way name of the session: "idle" when not tracking, else "paused" or "running".
        QString stateName() const { return !session->isTracking() ? "idle" : session->isPaused() ? "paused" : "running"; }
        // Scripts POST /api/time-entries/<id>/<command>. "ok" answers with the entry in the status
        // the command leads to (pause → paused, stop → completed, anything else → active); any
        // other outcome answers 500. For example answer("stop", "500") makes
        // /api/time-entries/e1/stop fail.
        void answer(const QString& command, const QString& outcome, const QString& id = "e1")
        {
            const QString path = QString("/api/time-entries/%1/%2").arg(id, command);
            const QString status = command == "pause" ? "paused" : command == "stop" ? "completed" : "active";
            if (outcome == "ok") {
                QJsonObject json = entryJson(id, status, ago(600));
                server().on("POST", path, ScriptedResponse::envelope(json));
            } else {
                server().on("POST", path, ScriptedResponse::json(500, QJsonObject { { "message", "Internal server error" } }));
            }
        }
        // Lets fire-and-forget work and its requests settle.
        void settle(int requests)
        {
            QVERIFY(server().waitForRequests(requests));
            QTest::qWait(50);
        }
        QStringList toastTexts() const
        {
            QStringList texts;
            for (const ToastSeen& t : toasts) {
                texts << t.message;
            }
            return texts;
        }
    };

private slots:
    // Registered once for the whole test case, before any World is built.
    void initTestCase() { qRegisterMetaType<std::exception_ptr>(); }

    // Columns: the state before, the stop's outcome, the state after, and how many times the app
    // quits.
    void stopRequest_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("quits");
        QTest::newRow("no session: neither stops nor quits") << "idle"
                                                             << "ok"
                                                             << "idle" << 0;
        QTest::newRow("running, stopped, then quits") << "running"
                                                      << "ok"
                                                      << "idle" << 1;
        QTest::newRow("paused, stopped, then quits") << "paused"
                                                     << "ok"
                                                     << "idle" << 1;
        // A failing stop leaves the entry running, yet the app still quits.
        QTest::newRow("stop fails, quits all the same") << "running"
                                                        << "500"
                                                        << "running" << 1;
    }
    void stopRequest()
    {
        QFETCH(QString, from);
        QFETCH(QString, outcome);
        QFETCH(QString, to);
        QFETCH(int, quits);
        World w;
        // Idle rows adopt nothing, so there is no entry to stop and no stop request is expected.
        if (from != "idle") {
            w.adopt(from);
        }
        w.answer("stop", outcome);
        // Clears what the adoption sent, so the counts below see only the stop handler's requests.
        w.server().clearLog();
        // Awaited directly rather than through the counter, so the outcome is checked only after
        // the handler has finished.
        await(w.listeners->_onStopRequest());
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/stop"), from == "idle" ? 0 : 1);
        QCOMPARE(w.stateName(), to);
        QCOMPARE(w.quits, quits);
    }

    // The counters start their handlers asynchronously, hence QTRY; after the stop the session is
    // idle, so pause-and-hide then hides without any pause.
    void theCountersStartTheReactions()
    {
        World w;
        w.adopt("running");
        w.answer("stop", "ok");
        w.server().clearLog();
        w.stop.request();
        QTRY_COMPARE(w.quits, 1);
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/stop"), 1);
        w.pauseAndHide.request();
        QTRY_COMPARE(w.hides, QStringList { "idle" });
    }

    void pauseAndHide_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("pauses");
        QTest::addColumn<QString>("hiddenWhen"); // the session's state at the hide
        QTest::newRow("no session: hidden at once") << "idle"
                                                    << "ok" << 0 << "idle";
        // The hide waits for the pause: the state seen at the hide is already "paused", and the
        // pause carries the reason Break.
        QTest::newRow("running: paused with Break, then hidden") << "running"
                                                                 << "ok" << 1 << "paused";
        // A 500 on the pause leaves the session running at the hide, but the window is hidden all
        // the same.
        QTest::newRow("pause fails: hidden all the same") << "running"
                                                          << "500" << 1 << "running";
        QTest::newRow("paused already: hidden at once") << "paused"
                                                        << "ok" << 0 << "paused";
    }
    void pauseAndHide()
    {
        QFETCH(QString, from);
        QFETCH(QString, outcome);
        QFETCH(int, pauses);
        QFETCH(QString, hiddenWhen);
        World w;
        if (from != "idle") {
            w.adopt(from);
        }
        w.answer("pause", outcome);
        w.server().clearLog();
        await(w.listeners->_onPauseAndHideRequest());
        // Only pause requests for e1 sent by the handler are counted, because the log was cleared
        // after the adoption.
        const QList<RecordedRequest> sent = w.server().requests("POST", "/api/time-entries/e1/pause");
        QCOMPARE(sent.size(), pauses);
        if (pauses) {
            QCOMPARE(QJsonDocument::fromJson(sent.first().body).object().value("reason").toString(), QString("Break"));
        }
        QCOMPARE(w.hides, QStringList { hiddenWhen });
    }

    // With no session the toggle starts an entry (the server answers with e1 starting now); with
    // one it stops e1, so the same request flips between start and stop.
    void timerToggle()
    {
        World w;
        w.server().on("POST", "/api/time-entries/start", ScriptedResponse::envelope(entryJson("e1", "active", w.ago(0))));
        w.answer("stop", "ok");
        w.toggle.request();
        QTRY_VERIFY(w.session->isTracking());
        QCOMPARE(w.server().count("POST", "/api/time-entries/start"), 1);
        w.toggle.request();
        QTRY_VERIFY(!w.session->isTracking());
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/stop"), 1);
    }

    // The tray's "Pause" / "Resume": a break and its end, also after the
    // title bar's hide to tray took the break.
    void trayPauseToggle()
    {
        World w;
        w.pauseToggle.request(); // no session: nothing
        // Gives a handler time to run before checking that nothing was sent.
        QTest::qWait(20);
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/pause"), 0);
        w.adopt("running");
        w.answer("pause", "ok");
        w.answer("resume", "ok");
        // The title bar's hide takes the first break; the tray toggle then resumes it and pauses
        // again, so two pauses are counted in all, the last one with the reason Break.
        await(w.listeners->_onPauseAndHideRequest());
        QCOMPARE(w.hides, QStringList { "paused" });
        w.pauseToggle.request();
        QTRY_COMPARE(w.stateName(), QString("running"));
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/resume"), 1);
        w.pauseToggle.request();
        QTRY_COMPARE(w.stateName(), QString("paused"));
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/pause"), 2);
        QCOMPARE(QJsonDocument::fromJson(w.server().last("POST", "/api/time-entries/e1/pause").body).object().value("reason").toString(),
            QString("Break"));
    }

    // The count is compared right after request() with no wait, so the focus reaction runs inside
    // the request.
    void windowFocusRereadsOnlyWithoutSession()
    {
        World w;
        w.focus.request();
        QCOMPARE(w.activeRefreshes, 1);
        w.adopt("running");
        w.focus.request();
        QCOMPARE(w.activeRefreshes, 1);
    }

    void syncStatusSequence_data()
    {
        // Each status: "on" / "off", optionally ":" and a message.
        QTest::addColumn<QString>("previous"); // the stream's latest when the screen came, "-" for none
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<QStringList>("toasts");

        // The second "on" adds no refresh: only the first online status and each return from
        // offline refresh.
        QTest::newRow("first status online: refresh without toast") << "-" << QStringList { "on", "on" } << 1 << QStringList {};
        // Two "off" in a row give one warning; the first "on" and the return give the two
        // refreshes.
        QTest::newRow("offline, then back online")
            << "-" << QStringList { "on", "off", "off", "on" } << 2
            << QStringList { "You are offline — changes will sync when reconnected", "Back online — syncing..." };
        // A first status that is offline neither warns nor refreshes; the return that follows
        // refreshes once and toasts.
        QTest::newRow("first status offline: no warning")
            << "-" << QStringList { "off", "on" } << 1 << QStringList { "Back online — syncing..." };
        // setPreviousSyncStatus seeds the status the stream had before the screen came, so the
        // first "on" counts as a return from offline.
        QTest::newRow("latest status counts as the previous one")
            << "off" << QStringList { "on" } << 1 << QStringList { "Back online — syncing..." };
        // "Lost" repeated right away is shown once; a status without a message clears it, so the
        // next "Lost" is shown again.
        QTest::newRow("a repeated message is shown once")
            << "-" << QStringList { "on:Lost", "on:Lost", "on", "on:Lost" } << 1 << QStringList { "Lost", "Lost" };
    }
    void syncStatusSequence()
    {
        QFETCH(QString, previous);
        QFETCH(QStringList, statuses);
        QFETCH(int, refreshes);
        QFETCH(QStringList, toasts);
        World w;
        // Parses "on"/"off" with an optional ":message": "on:Lost" gives isOnline true and message
        // "Lost", "off" gives isOnline false and no message.
        auto status = [](const QString& text) {
            SyncStatus s;
            s.isOnline = text.startsWith("on");
            const qsizetype colon = text.indexOf(':');
            if (colon >= 0) {
                s.message = text.mid(colon + 1);
            }
            return s;
        };
        if (previous != "-") {
            w.listeners->setPreviousSyncStatus(status(previous));
        }
        for (const QString& text : statuses) {
            w.listeners->onSyncStatus(status(text));
        }
        // All three lists are refreshed together on each trigger, so the three counts must match
        // the same number.
        QCOMPARE(w.todayRefreshes, refreshes);
        QCOMPARE(w.activeRefreshes, refreshes);
        QCOMPARE(w.projectRefreshes, refreshes);
        QCOMPARE(w.toastTexts(), toasts);
        // Type and duration follow from the text: "Back…" is success for 3000 ms, "You are…"
        // warning for 4000 ms, any other message error for 5000 ms.
        for (const ToastSeen& t : w.toasts) {
            const ToastType expected = t.message.startsWith("Back") ? ToastType::success
                : t.message.startsWith("You are")                   ? ToastType::warning
                                                                    : ToastType::error;
            QCOMPARE(t.type, expected);
            QCOMPARE(t.duration, t.message.startsWith("Back") ? 3000ms : t.message.startsWith("You are") ? 4000ms : 5000ms);
        }
    }

    void organisationChange_data()
    {
        QTest::addColumn<QString>("next"); // the new organisation, "" for signed out
        QTest::addColumn<bool>("acts");
        QTest::newRow("another organisation") << "org_2" << true;
        QTest::newRow("the same organisation") << "org_1" << false;
        // An empty name signs out rather than switching to an organisation.
        QTest::newRow("signed out") << "" << false;
    }
    void organisationChange()
    {
        QFETCH(QString, next);
        QFETCH(bool, acts);
        World w;
        w.adopt("running");
        QVERIFY(w.listeners->hasAdoptedActive() == false); // adopted by hand here, not by the listener
        // A project, task and description are set so the test can see whether the change clears
        // them.
        w.session->setSelectedProjectId("proj_website");
        w.session->setSelectedTaskId("task_1");
        w.session->setDescription("Hero section");
        w.answer("stop", "ok");
        w.server().clearLog();
        // Only a change to a different organisation acts; the others get 50 ms to show any wrong
        // reaction.
        w.auth.setValue(next.isEmpty() ? AuthState::signedOut() : signedIn(next));
        if (acts) {
            QTRY_VERIFY(!w.session->isTracking());
        } else {
            QTest::qWait(50);
        }
        // Acting means stopping e1 once, refreshing today's entries and the projects, and clearing
        // the project, task and description; otherwise all of them stay as they were.
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/stop"), acts ? 1 : 0);
        QCOMPARE(w.todayRefreshes, acts ? 1 : 0);
        QCOMPARE(w.projectRefreshes, acts ? 1 : 0);
        QCOMPARE(w.session->selectedProjectIdText(), acts ? QString() : QString("proj_website"));
        QCOMPARE(w.session->selectedTaskIdText(), acts ? QString() : QString("task_1"));
        QCOMPARE(w.session->description(), acts ? QString() : QString("Hero section"));
    }

    void adoptsTheActiveEntryOncePerOrganisation()
    {
        World w;
        const QJsonObject e1 = entryJson("e1", "active", w.ago(600));
        // Scripting the answer and then invalidating makes active read again and find e1.
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(e1));
        w.active.invalidate();
        QTRY_VERIFY(w.active.hasValue() && !w.active.isLoading());
        QVERIFY(!w.session->isTracking()); // never during the change itself
        // Advancing the timers by zero runs the work due now, and only after that is the entry
        // adopted.
        w.links.timers.advance(0ms);
        QTRY_VERIFY(w.session->isTracking());
        QVERIFY(w.listeners->hasAdoptedActive());
        QCOMPARE(w.session->activeEntryIdText(), QString("e1"));

        // Stopped here; an entry started elsewhere is not adopted again.
        w.answer("stop", "ok");
        // Stopped here rather than on the server, so the listener's adopted flag stays set.
        await(w.session->_stopTimer());
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(entryJson("e2", "active", w.ago(10))));
        // With no session the focus rereads the active entry, which now finds e2, but it is not
        // adopted because this organisation already had its adoption.
        w.focus.request();
        QTRY_VERIFY(!w.active.isLoading());
        w.links.timers.advance(0ms);
        QTest::qWait(50);
        QVERIFY(!w.session->isTracking());

        // A new organisation: its entry is adopted.
        w.auth.setValue(signedIn("org_2"));
        // The flag is reset synchronously by the organisation change itself.
        QVERIFY(!w.listeners->hasAdoptedActive());
        // Once the reread settles and the due timers run, e2 is adopted in the new organisation.
        QTRY_VERIFY(!w.active.isLoading());
        w.links.timers.advance(0ms);
        QTRY_COMPARE(w.session->activeEntryIdText(), QString("e2"));
    }

    void aFailedOrMissingEntryIsNotAdopted()
    {
        World w;
        // A 500 leaves active in error; a null envelope then gives a value with no entry; neither
        // leads to an adoption.
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::json(500, QJsonObject { { "message", "boom" } }));
        w.active.invalidate();
        QTRY_VERIFY(w.active.hasError());
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue()));
        w.active.invalidate();
        QTRY_VERIFY(w.active.hasValue() && !w.active.isLoading());
        w.links.timers.advance(0ms);
        QVERIFY(!w.listeners->hasAdoptedActive());
        QVERIFY(!w.session->isTracking());
    }
};

QTEST_GUILESS_MAIN(TestScreenListeners)
#include "test_screen_listeners.moc"
