// The background work of a tracking session over a recorded set of services:
// which services each consent starts, the stop that goes on past a failing
// step, the break that holds screenshots and activity, the capture toasts,
// the idle pause and the idle-return choices, the webcam checks, and the
// reactions to the server's live events. The session is a real one against
// a scripted server.
#include "core/services/api/api_fixture.h"
#include "core/tracking/session_background_runner.h"
#include "core/tracking/session_fixture.h"
#include "support/log_capture.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <set>
#include <stdexcept>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

namespace {

// The base entry plus any extra keys; insert overwrites, so an extra key that repeats a base key
// replaces it, e.g. { durationAtPause: 300 } adds that field to a paused entry.
QJsonObject entryJson(const QString& id, const QString& status, const Instant& start, QJsonObject extra = {})
{
    QJsonObject json { { "_id", id }, { "userId", "user_1" }, { "organizationId", "org_1" }, { "startTime", start.toUtc().toIso8601() },
        { "status", status } };
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        json.insert(it.key(), it.value());
    }
    return json;
}

// Holds dialogs open until the test answers them.
class DialogGate : public QObject {
    Q_OBJECT
public:
    // Dialogs now waiting on the gate; the World's dialog coroutines add one before they await and
    // remove it after they resume.
    int open = 0;
    // QCoro resumes a signal awaiter through the event queue: deliver it here.
    void release()
    {
        // Every coroutine waiting on the gate resumes in the processEvents call, so one release
        // answers all open dialogs at once and open is back to zero when release returns.
        emit released();
        QCoreApplication::processEvents();
    }
signals:
    void released();
};

// The shared services as the background work sees them, recorded.
class FakeServiceSet : public SessionServiceSet {
    Q_OBJECT
public:
    // The service calls in the order the runner made them; startAndStopRunInOrderOnce compares
    // this order.
    QStringList calls;
    bool activity = false;
    bool idle = false;
    bool screenshots = false;
    bool awake = false;
    std::set<QString> failingStops; // "allowSleep", "stopActivity", "stopIdleMonitor", "stopScreenshots"
    // What consent() and loadConsent() return; tests edit it and emit consentChanged to act as the
    // settings page.
    ConsentState consentNow;
    // Makes loadConsent wait on loadGate, so a test can stop the runner while the load is still
    // pending.
    bool holdLoad = false;
    // Empty until the runner pushes screenshot settings, so liveEvents can tell no update apart
    // from an update.
    std::optional<ScreenshotSettings> settings;
    // The idle and return hooks the runner hands over in startIdleMonitor; tests call them to
    // start and end a quiet period.
    std::function<void(Instant)> onIdle;
    std::function<void(int)> onResume;

    void startActivity() override { record("startActivity", activity, true); }
    void stopActivity() override { record("stopActivity", activity, false); }
    // The hooks are kept before recording, so they are in place even if later code throws.
    void startIdleMonitor(std::function<void(Instant)> idleHook, std::function<void(int)> resumeHook) override
    {
        onIdle = std::move(idleHook);
        onResume = std::move(resumeHook);
        record("startIdleMonitor", idle, true);
    }
    void stopIdleMonitor() override { record("stopIdleMonitor", idle, false); }
    void startScreenshots() override { record("startScreenshots", screenshots, true); }
    void stopScreenshots() override { record("stopScreenshots", screenshots, false); }
    void updateScreenshotSettings(const ScreenshotSettings& value) override { settings = value; }
    void preventSleep() override { record("preventSleep", awake, true); }
    void allowSleep() override { record("allowSleep", awake, false); }
    void connectLiveEvents() override { calls << "connectLiveEvents"; }
    // Records each consent the evidence was asked for and keeps the notice callback;
    // stopFollowingEvidence empties it, so an empty callback shows that the notices have ended.
    void followEvidence(const ConsentState& consent, std::function<void(const QString&)> tell) override
    {
        evidenceAsked.append(consent);
        evidenceTell = std::move(tell);
    }
    void stopFollowingEvidence() override { evidenceTell = nullptr; }
    QList<ConsentState> evidenceAsked;
    std::function<void(const QString&)> evidenceTell;
    ConsentState consent() const override { return consentNow; }
    // The copy of consentNow is made after any wait on the gate, so a change made while the load
    // waits is what the runner receives.
    QCoro::Task<ConsentState> loadConsent() override
    {
        calls << "loadConsent";
        if (holdLoad) {
            co_await qCoro(&loadGate, &DialogGate::released);
        }
        co_return ConsentState(consentNow);
    }

    DialogGate loadGate;

private:
    // The name is logged before any failure; a stop named in failingStops throws before its flag
    // is cleared, so that service stays flagged on. Starts never throw.
    void record(const char* name, bool& flag, bool on)
    {
        calls << name;
        if (!on && failingStops.count(name)) {
            throw std::runtime_error(std::string(name) + " refused");
        }
        flag = on;
    }
};

// The four service flags vary; data usage is always agreed and the consent is dated now.
ConsentState consentOf(bool screenshots, bool activity, bool idle, bool webcam)
{
    ConsentState state;
    state.screenshots = screenshots;
    state.activityTracking = activity;
    state.idleDetection = idle;
    state.webcamVerification = webcam;
    state.dataUsage = true;
    state.consentedAt = Instant::nowLocal();
    return state;
}

} // namespace

class TestSessionBackground : public QObject {
    Q_OBJECT

    struct World {
        ApiFixture fixture;
        QTemporaryDir folder;
        SessionLinksRecorder links { folder.path() };
        RododavApi api { fixture.client() };
        FakeServiceSet set;
        // Kept apart from links.timers, so webcam checks move only when the test advances these
        // timers.
        FakeOneShotTimers verificationTimers;
        DialogGate idleGate;
        DialogGate verificationGate;
        QList<int> idleDialogs; // the idle length each one was opened with
        QList<bool> verifications; // urgent flag of each check opened
        // The answer every idle dialog returns, read when the gate is released, so set it before
        // release().
        IdleReturnChoice idleAnswer = IdleReturnChoice::none;
        int projectRefreshes = 0;
        QStringList taskRefreshes;
        int todayRefreshes = 0;
        // Set when the session asks makeServices for its background work; the session owns the
        // runner, this is only a pointer to it.
        SessionBackgroundRunner* runner = nullptr;
        // Settings over the recorder's store; configure() changes them while the session runs.
        SettingsNotifier settings { links.store };
        QStringList notifications;
        std::unique_ptr<TrackingSession> session;

        // Defaults to all four services allowed.
        explicit World(ConsentState consent = consentOf(true, true, true, true))
        {
            set.consentNow = consent;
            await(links.consent.loadForUser("user_1", "org_1"));
            await(links.consent.completeWizard(true, true, true, false, true));
            TrackingSessionLinks l = links.links(api);
            // With no services given, the session makes its background work through makeServices,
            // which wraps the recorded service set.
            l.services = nullptr;
            l.makeServices = [this](TrackingSession& s) {
                // The unique_ptr goes to the session, while runner keeps a pointer for the tests.
                auto made = std::make_unique<SessionBackgroundRunner>(s, set, hooks());
                runner = made.get();
                return made;
            };
            session = std::make_unique<TrackingSession>(std::move(l), &links.timers, links.clock());
            server().on("POST", "/api/time-entries/e1/heartbeat", ScriptedResponse::envelope(QJsonObject { { "status", "active" } }));
        }
        ~World()
        {
            // The session and its runner go first, before any dialog still waiting is released.
            session.reset();
            // The dialogs still open are answered as the window's host does when it goes.
            if (idleGate.open) {
                idleGate.release();
            }
            if (verificationGate.open) {
                verificationGate.release();
            }
            // Flushed in the body, while the temporary folder still exists.
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
            await(links.store.flush());
        }

        SessionBackgroundHooks hooks()
        {
            SessionBackgroundHooks h;
            h.toast = [this](const QString& message, ToastType type, std::chrono::milliseconds duration) {
                links.toasts << ToastSeen { message, type, duration };
            };
            h.dialogs.showIdleReturn = [this](int seconds) { return idleDialog(seconds); };
            h.dialogs.showVerification = [this](bool urgent) { return verificationDialog(urgent); };
            h.refreshProjects = [this] { ++projectRefreshes; };
            h.refreshTasksForProject = [this](const QString& id) { taskRefreshes << id; };
            h.refreshTodayEntries = [this] { ++todayRefreshes; };
            h.verificationTimers = &verificationTimers;
            // Returns 0 for any bound, so the scheduling of checks does not vary between runs.
            h.verificationRandom = [](quint32) { return 0u; };
            h.settings = &settings;
            h.notify = [this](const QString& title, const QString& body) { notifications << title + ": " + body; };
            // Reminders share the session's timers, so links.timers.advance drives break reminders
            // too.
            h.reminderTimers = &links.timers;
            h.clock = links.clock();
            return h;
        }
        // Records the idle length, stays open until the gate is released, then returns idleAnswer
        // as it is at that moment.
        QCoro::Task<IdleReturnChoice> idleDialog(int seconds)
        {
            idleDialogs << seconds;
            ++idleGate.open;
            co_await qCoro(&idleGate, &DialogGate::released);
            --idleGate.open;
            co_return idleAnswer;
        }
        // Records whether the check was urgent and stays open until the gate is released.
        QCoro::Task<> verificationDialog(bool urgent)
        {
            verifications << urgent;
            ++verificationGate.open;
            co_await qCoro(&verificationGate, &DialogGate::released);
            --verificationGate.open;
        }

        ScriptedHttpServer& server() { return fixture.server; }
        Instant ago(qint64 seconds) const
        {
            return Instant::fromMicroseconds(links.now().microsecondsSinceEpoch() - seconds * 1'000'000, true);
        }
        // Adopts e1, running or paused; the background work starts with it.
        void adopt(const QString& state, bool keepToasts = false)
        {
            // A paused e1 started 900 s ago with 300 counted before its pause; a running e1
            // started 600 s ago.
            const QJsonObject json = state == "paused" ? entryJson("e1", "paused", ago(900), { { "durationAtPause", 300 } })
                                                       : entryJson("e1", "active", ago(600));
            await(session->_syncFromActive(TimeEntry::fromJson(json)));
            // keepToasts lets a test check the toasts of the start itself, such as the one naming
            // what consent leaves out.
            if (!keepToasts) {
                links.toasts.clear();
            }
        }
        void answerPause()
        {
            server().on("POST", "/api/time-entries/e1/pause", ScriptedResponse::envelope(entryJson("e1", "paused", ago(600))));
        }
        void answerResume()
        {
            server().on("POST", "/api/time-entries/e1/resume", ScriptedResponse::envelope(entryJson("e1", "active", ago(600))));
        }
        // Copies the current settings, applies the change and waits for the update, so the runner
        // has the new values before the test goes on.
        void configure(std::function<void(AppSettings&)> change)
        {
            await(settings.update([change](const AppSettings& current) {
                AppSettings next = current;
                change(next);
                return next;
            }));
        }
        QString stateName() const { return !session->isTracking() ? "idle" : session->isPaused() ? "paused" : "running"; }
        QStringList toastTexts() const { return links.toastTexts(); }
    };

private slots:
    void initTestCase() { qRegisterMetaType<std::exception_ptr>(); }

    void eachConsentFlagGatesItsOwnService_data()
    {
        QTest::addColumn<bool>("screenshots");
        QTest::addColumn<bool>("activity");
        QTest::addColumn<bool>("idle");
        QTest::addColumn<bool>("webcam");
        QTest::addColumn<QString>("leftOut"); // what the one toast names; "" for no toast

        QTest::newRow("everything") << true << true << true << true << "";
        // The webcam is never named in the toast: with nothing allowed it lists the same three
        // services as "webcam only".
        QTest::newRow("nothing") << false << false << false << false << "screenshots, activity tracking and idle detection";
        QTest::newRow("screenshots only") << true << false << false << false << "activity tracking and idle detection";
        QTest::newRow("activity only") << false << true << false << false << "screenshots and idle detection";
        QTest::newRow("idle only") << false << false << true << false << "screenshots and activity tracking";
        QTest::newRow("webcam only") << false << false << false << true << "screenshots, activity tracking and idle detection";
        QTest::newRow("all but screenshots") << false << true << true << true << "screenshots";
        // A missing webcam alone gives no toast.
        QTest::newRow("all but the webcam") << true << true << true << false << "";
    }

    void eachConsentFlagGatesItsOwnService()
    {
        QFETCH(bool, screenshots);
        QFETCH(bool, activity);
        QFETCH(bool, idle);
        QFETCH(bool, webcam);
        QFETCH(QString, leftOut);

        World w(consentOf(screenshots, activity, idle, webcam));
        w.adopt("running", true);

        QCOMPARE(w.set.screenshots, screenshots);
        QCOMPARE(w.set.activity, activity);
        QCOMPARE(w.set.idle, idle);
        // The webcam flag decides only whether a verification scheduler exists.
        QCOMPARE(w.runner->hasVerificationScheduler(), webcam);
        // Keep-awake and the live events go with every session.
        QVERIFY(w.set.awake);
        QVERIFY(w.set.calls.contains("connectLiveEvents"));
        if (leftOut.isEmpty()) {
            QVERIFY2(w.links.toasts.isEmpty(), qPrintable(w.toastTexts().join(" | ")));
        } else {
            // The left-out services are joined as "a, b and c" into one info toast that lasts 8000
            // ms.
            QCOMPARE(w.toastTexts(), QStringList { "Tracking without " + leftOut + " — change this in Settings → Privacy." });
            QCOMPARE(w.links.toasts.first().duration, 8000ms);
            QCOMPARE(w.links.toasts.first().type, ToastType::info);
        }
    }

    // What is left out is said at the first start that leaves it out: not
    // after a break, not at the next start, again when the set changes.
    void whatIsLeftOutIsSaidOnceUntilItChanges()
    {
        // Without screenshots or webcam, the first start names only screenshots.
        World w(consentOf(false, true, true, false));
        const QString withoutScreenshots = "Tracking without screenshots — change this in Settings → Privacy.";
        w.adopt("running", true);
        QCOMPARE(w.toastTexts(), QStringList { withoutScreenshots });
        w.answerPause();
        w.answerResume();
        // A break and its end, and then a stop and a new start with the same set, do not repeat
        // the toast.
        await(w.session->_pauseTimer());
        await(w.session->_resumeTimer());
        w.runner->stop();
        w.runner->start();
        QCOMPARE(int(w.toastTexts().count(withoutScreenshots)), 1);

        // Dropping idle detection changes what is left out, so the next start tells the new set.
        w.set.consentNow.idleDetection = false;
        w.runner->stop();
        w.runner->start();
        QCOMPARE(w.toastTexts().constLast(), "Tracking without screenshots and idle detection — change this in Settings → Privacy.");
        // Going through a full set and back to one without screenshots makes the screenshots-only
        // toast due again: it is counted twice.
        w.set.consentNow = consentOf(true, true, true, false);
        w.runner->stop();
        w.runner->start();
        w.set.consentNow.screenshots = false;
        w.runner->stop();
        w.runner->start();
        QCOMPARE(int(w.toastTexts().count(withoutScreenshots)), 2);
    }

    // The person's switches on the settings page reach a running session at
    // once, each for its own service, also during a break.
    void theSessionFollowsAConsentChangedWhileItRuns_data()
    {
        QTest::addColumn<QString>("state"); // "running" or "paused"
        QTest::newRow("running") << "running";
        QTest::newRow("paused") << "paused";
    }

    void theSessionFollowsAConsentChangedWhileItRuns()
    {
        QFETCH(QString, state);
        const bool running = state == "running";
        World w(consentOf(true, true, true, true));
        w.adopt(state);
        // Calls made at the adoption are cleared, so only the reactions to consent changes are
        // compared.
        w.set.calls.clear();

        // Sets the new consent and emits consentChanged, as the service set does when the person
        // switches a service.
        const auto change = [&w](ConsentState next) {
            w.set.consentNow = next;
            emit w.set.consentChanged();
        };
        change(consentOf(false, true, true, true));
        // Switching off screenshots stops only screenshots; the other services are left alone.
        QCOMPARE(w.set.calls, QStringList { "stopScreenshots" });
        QVERIFY(!w.set.screenshots);
        change(consentOf(false, false, false, false));
        QVERIFY(!w.set.activity);
        QVERIFY(!w.set.idle);
        QVERIFY(!w.runner->hasVerificationScheduler());

        w.set.calls.clear();
        // Everything allowed again: the idle monitor and the scheduler come back in both states,
        // but screenshots and activity only while running, since a break holds them.
        change(consentOf(true, true, true, true));
        QCOMPARE(w.set.screenshots, running);
        QCOMPARE(w.set.activity, running);
        QVERIFY(w.set.idle);
        QVERIFY(w.runner->hasVerificationScheduler());
        if (!running) {
            // The break's end starts what the consent allows now.
            w.answerResume();
            await(w.session->_resumeTimer());
            QVERIFY(w.set.screenshots);
            QVERIFY(w.set.activity);
        }

        // A stopped session follows nothing.
        w.runner->stop();
        w.set.calls.clear();
        change(consentOf(false, false, false, false));
        change(consentOf(true, true, true, true));
        // After the stop, neither change calls any service.
        QVERIFY(w.set.calls.isEmpty());
    }

    void startAndStopRunInOrderOnce()
    {
        World w;
        w.adopt("running");
        // Start order: activity, screenshots, keep-awake, live events, idle monitor, and the
        // consent load last.
        QCOMPARE(
            w.set.calls.join(","), QString("startActivity,startScreenshots,preventSleep,connectLiveEvents,startIdleMonitor,loadConsent"));
        w.runner->start(); // already running: nothing
        QCOMPARE(w.set.calls.size(), 6);

        w.set.calls.clear();
        w.runner->stop();
        // Stop goes in its own order, keep-awake first, and drops the verification scheduler.
        QCOMPARE(w.set.calls.join(","), QString("allowSleep,stopActivity,stopIdleMonitor,stopScreenshots"));
        QVERIFY(!w.runner->hasVerificationScheduler());
        w.runner->stop(); // twice: nothing more
        QCOMPARE(w.set.calls.size(), 4);
    }

    void oneFailingStopLeavesNoOtherRunning_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("keep-awake") << "allowSleep";
        QTest::newRow("activity") << "stopActivity";
        QTest::newRow("idle monitor") << "stopIdleMonitor";
        QTest::newRow("screenshots") << "stopScreenshots";
    }

    void oneFailingStopLeavesNoOtherRunning()
    {
        QFETCH(QString, failing);
        World w;
        w.adopt("running");
        // Set after the start, so only the stop meets the refusal.
        w.set.failingStops = { failing };
        // Collects log output during the stop, so the refusal's message can be found in it.
        LogCapture log;
        w.runner->stop();

        // Maps each stop to the flag of its service: only the refused one stays on, so the runner
        // carries on with the other stops after the throw.
        const QMap<QString, bool> stillOn { { "allowSleep", w.set.awake }, { "stopActivity", w.set.activity },
            { "stopIdleMonitor", w.set.idle }, { "stopScreenshots", w.set.screenshots } };
        for (auto it = stillOn.begin(); it != stillOn.end(); ++it) {
            QCOMPARE(it.value(), it.key() == failing);
        }
        QVERIFY(log.containsPart(failing + " refused"));
        // The runner counts as stopped even though one step failed.
        QVERIFY(!w.runner->isRunning());
    }

    void aBreakHoldsScreenshotsAndActivityButNotTheIdleMonitor()
    {
        World w;
        w.adopt("running");
        w.answerPause();
        // A break stops screenshots and activity but leaves the idle monitor and keep-awake
        // running.
        await(w.session->_pauseTimer());
        QVERIFY(!w.set.screenshots);
        QVERIFY(!w.set.activity);
        QVERIFY(w.set.idle);
        QVERIFY(w.set.awake);

        w.answerResume();
        await(w.session->_resumeTimer());
        QVERIFY(w.set.screenshots);
        QVERIFY(w.set.activity);

        // A session adopted while paused starts neither.
        World paused;
        paused.adopt("paused");
        QVERIFY(!paused.set.screenshots);
        QVERIFY(!paused.set.activity);
        QVERIFY(paused.set.idle);
        // Without screenshot consent the break ends without them.
        World noShots(consentOf(false, true, true, false));
        noShots.adopt("running");
        noShots.answerPause();
        noShots.answerResume();
        // The break's end restarts activity but not screenshots, since consent does not allow
        // them.
        await(noShots.session->_pauseTimer());
        await(noShots.session->_resumeTimer());
        QVERIFY(!noShots.set.screenshots);
        QVERIFY(noShots.set.activity);
    }

    // Tracking asks the desktop for the evidence of its consent; what the
    // desktop cannot give reaches the person as one warning; a consent
    // change asks again; the end of the session ends the notices.
    void evidenceNoticesFollowTheSession()
    {
        World w;
        w.adopt("running");
        // The start asks once for the evidence and leaves a callback for the notices.
        QCOMPARE(w.set.evidenceAsked.size(), 1);
        QVERIFY(w.set.evidenceTell);
        w.links.toasts.clear();
        // The text is shown as given, as a warning toast.
        w.set.evidenceTell(QStringLiteral("Screenshots: not available on this desktop."));
        QCOMPARE(w.toastTexts(), QStringList { "Screenshots: not available on this desktop." });
        QCOMPARE(w.links.toasts.first().type, ToastType::warning);
        // Flipping screenshots and emitting consentChanged asks again, with the new consent.
        w.set.consentNow.screenshots = !w.set.consentNow.screenshots;
        emit w.set.consentChanged();
        QCOMPARE(w.set.evidenceAsked.size(), 2);
        QCOMPARE(w.set.evidenceAsked.back().screenshots, w.set.consentNow.screenshots);
        w.runner->stop();
        // The stop empties the callback, so no further notice can reach the person.
        QVERIFY(!w.set.evidenceTell);
    }

    void capturesCountAndToast()
    {
        World w;
        w.adopt("running");
        // Each capture adds to the session's count and shows its own 3000 ms success toast.
        emit w.set.screenshotCaptured();
        emit w.set.screenshotCaptured();
        QCOMPARE(w.session->screenshotCount(), 2);
        QCOMPARE(w.toastTexts(), QStringList({ "Screenshot captured", "Screenshot captured" }));
        QCOMPARE(w.links.toasts.first().duration, 3000ms);
        QCOMPARE(w.links.toasts.first().type, ToastType::success);

        // After the session ends nothing is counted.
        w.runner->stop();
        emit w.set.screenshotCaptured();
        QCOMPARE(w.session->screenshotCount(), 2);
    }

    void captureErrorsToastOncePerStart_data()
    {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("toast"); // "" for none

        // Only the first failure toasts, naming its own code.
        QTest::newRow("two failures, one toast")
            << QStringList { "file_missing", "capture_exception" } << "Screenshot capture failed (file_missing). Check Settings → Privacy.";
        // A capture blocked by consent never toasts and, as the next row shows, does not use up
        // the one toast.
        QTest::newRow("consent blocked is silent") << QStringList { "consent_blocked" } << "";
        QTest::newRow("consent blocked does not use up the toast")
            << QStringList { "consent_blocked", "upload_failed" } << "Screenshot capture failed (upload_failed). Check Settings → Privacy.";
        // The evidence notice tells of a desktop that hides or refuses the screen.
        QTest::newRow("one-colour frame and refusal are left to the evidence notice")
            << QStringList { "capture_uniform", "capture_refused" } << "";
        // A powershell_error code with its detail gets a fixed text naming PowerShell and Windows
        // permissions, not the raw code.
        QTest::newRow("program failure") << QStringList { "powershell_error: exit code 1" }
                                         << "Screenshot capture failed (PowerShell error). Check Windows permissions.";
    }

    void captureErrorsToastOncePerStart()
    {
        QFETCH(QStringList, codes);
        QFETCH(QString, toast);
        World w;
        w.adopt("running");
        for (const QString& code : codes) {
            emit w.set.screenshotFailed(code);
        }
        QCOMPARE(w.toastTexts(), toast.isEmpty() ? QStringList() : QStringList { toast });
        if (!toast.isEmpty()) {
            QCOMPARE(w.links.toasts.first().type, ToastType::error);
            // Error toasts last 6000 ms.
            QCOMPARE(w.links.toasts.first().duration, 6000ms);
        }
        // A stop and a new start allow another.
        w.runner->stop();
        w.runner->start();
        // After the restart, two failures give exactly one toast again.
        w.links.toasts.clear();
        emit w.set.screenshotFailed("file_missing");
        emit w.set.screenshotFailed("file_missing");
        QCOMPARE(w.toastTexts(), QStringList { "Screenshot capture failed (file_missing). Check Settings → Privacy." });
    }

    void idlePausesARunningSessionWithTheReasonIdle()
    {
        World w;
        w.adopt("running");
        w.answerPause();
        const Instant quietSince = w.ago(300);
        // The hook gets the instant the quiet time began; the pause carries the reason "idle" and
        // that instant as idleSince in UTC ISO 8601.
        w.set.onIdle(quietSince);
        QTRY_COMPARE(w.stateName(), QString("paused"));
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/pause"), 1);
        const QJsonObject body = w.server().last("POST", "/api/time-entries/e1/pause").jsonObject();
        QCOMPARE(body.value("reason").toString(), QString("idle"));
        QCOMPARE(body.value("idleSince").toString(), quietSince.toUtc().toIso8601());

        // Already paused: no second pause.
        w.set.onIdle(w.ago(300));
        // Lets any queued reaction run before counting the pauses.
        QTest::qWait(0);
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/pause"), 1);
    }

    // "On Idle", changed while the session runs, decides the next idle period.
    void theIdleActionIsTheSettingOfTheMoment_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("requests");
        // "pause" pauses, "stop" ends the session, "ask" leaves it running and sends nothing until
        // the person returns.
        QTest::newRow("pause") << "pause"
                               << "paused" << QStringList { "pause" };
        QTest::newRow("stop") << "stop"
                              << "idle" << QStringList { "stop" };
        QTest::newRow("ask") << "ask"
                             << "running" << QStringList {};
    }

    void theIdleActionIsTheSettingOfTheMoment()
    {
        QFETCH(QString, action);
        QFETCH(QString, after);
        QFETCH(QStringList, requests);
        World w;
        w.adopt("running");
        w.answerPause();
        w.server().on("POST", "/api/time-entries/e1/stop", ScriptedResponse::envelope(entryJson("e1", "completed", w.ago(600))));
        // After a stop the session may read the active entry; a null answer means it finds none.
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue()));
        // Changed after the session started, so the action is the one set when the quiet time
        // begins.
        w.configure([&](AppSettings& s) { s.idleAction = action; });
        const Instant quietSince = w.ago(60);
        w.set.onIdle(quietSince);
        QTRY_COMPARE(w.stateName(), after);
        QStringList sent;
        // Collects which commands reached e1, in the fixed order pause, resume, stop.
        for (const char* type : { "pause", "resume", "stop" }) {
            if (w.server().count("POST", QString("/api/time-entries/e1/") + type) > 0) {
                sent << type;
            }
        }
        QCOMPARE(sent, requests);
        if (action == "stop") {
            // The entry ends when the quiet time began, not a minute later.
            QCOMPARE(w.server().last("POST", "/api/time-entries/e1/stop").jsonObject().value("clientTime").toString(),
                quietSince.toUtc().toIso8601());
        }
    }

    // "Ask Me": the session runs on while nobody is there; on return the
    // person is asked, and excluding the idle time takes it out as a pause
    // from when the quiet time began.
    void askingOnReturnExcludesTheQuietTime()
    {
        World w;
        w.adopt("running");
        w.answerPause();
        w.answerResume();
        w.configure([](AppSettings& s) { s.idleAction = "ask"; });
        const Instant quietSince = w.ago(90);
        w.set.onIdle(quietSince);
        // Checked right after the idle hook: with "ask" the session is still running.
        QCOMPARE(w.stateName(), QString("running"));
        w.idleAnswer = IdleReturnChoice::excludeAndResume;
        // The return opens a dialog with the quiet length, here 90 seconds.
        w.set.onResume(90);
        QCOMPARE(w.idleDialogs, QList<int>({ 90 }));
        // Excluding is sent as a pause back-dated to when the quiet time began, followed by a
        // resume with includeIdle false.
        w.idleGate.release();
        QTRY_COMPARE(w.server().count("POST", "/api/time-entries/e1/resume"), 1);
        QCOMPARE(w.server().last("POST", "/api/time-entries/e1/pause").jsonObject().value("idleSince").toString(),
            quietSince.toUtc().toIso8601());
        QCOMPARE(QString::fromUtf8(w.server().last("POST", "/api/time-entries/e1/resume").body), QString("{\"includeIdle\":false}"));
        QTRY_COMPARE(w.stateName(), QString("running"));
    }

    // Break reminders: after the chosen minutes of work without a break;
    // switched on or changed mid-session they count from when work began.
    void breakRemindersFollowTheSetting()
    {
        World w;
        w.adopt("running");
        w.answerPause();
        w.answerResume();
        // Ten minutes pass with reminders off and nothing is notified.
        w.links.timers.advance(10min);
        QVERIFY(w.notifications.isEmpty());
        w.configure([](AppSettings& s) {
            s.breakReminderEnabled = true;
            s.breakReminderIntervalMinutes = 15;
        });
        // The stretch counts from the adoption: 10 + 4 minutes is not yet 15, and one more minute
        // makes the reminder due.
        w.links.timers.advance(4min);
        QVERIFY(w.notifications.isEmpty());
        w.links.timers.advance(1min);
        QCOMPARE(w.notifications, QStringList { "Time for a break: You have been tracking for 15m without a break." });
        // The toast repeats the notification, joining title and body with a dash instead of a
        // colon.
        QCOMPARE(w.toastTexts().last(), QString("Time for a break — You have been tracking for 15m without a break."));

        // Longer interval mid-stretch: due 30 minutes after the last reminder.
        w.configure([](AppSettings& s) { s.breakReminderIntervalMinutes = 30; });
        // After the reminder at 15 minutes, the new 30-minute interval makes the next one due 30
        // minutes later: nothing at 29, the second at 30.
        w.links.timers.advance(29min);
        QCOMPARE(w.notifications.size(), 1);
        w.links.timers.advance(1min);
        QCOMPARE(w.notifications.size(), 2);

        // A break ends the stretch; the next one counts from the resume.
        w.links.timers.advance(20min);
        // A pause clears the pending reminder; after 20 minutes of break, the resume starts a new
        // stretch of 30 minutes.
        await(w.session->_pauseTimer());
        QVERIFY(!w.runner->isBreakReminderPending());
        w.links.timers.advance(20min);
        await(w.session->_resumeTimer());
        w.links.timers.advance(29min);
        QCOMPARE(w.notifications.size(), 2);
        w.links.timers.advance(1min);
        QCOMPARE(w.notifications.size(), 3);

        w.configure([](AppSettings& s) { s.breakReminderEnabled = false; });
        // Switching reminders off leaves none pending.
        QVERIFY(!w.runner->isBreakReminderPending());
    }

    void offlineIdleCommandsKeepTheirFieldsForTheReplay()
    {
        World w;
        w.adopt("running");
        // Closing the connection fails both commands, so each is kept in links.rows for later
        // sending.
        w.server().on("POST", "/api/time-entries/e1/pause", ScriptedResponse::closeConnection());
        w.server().on("POST", "/api/time-entries/e1/resume", ScriptedResponse::closeConnection());
        const Instant quietSince = w.ago(300);
        await(w.session->_pauseTimer("idle", quietSince));
        await(w.session->_resumeTimer(QString("Resumed — idle time included"), true));
        // Two rows, the pause before the resume, each with its idle field in the payload.
        QCOMPARE(w.links.rows.size(), 2);
        QCOMPARE(w.links.rows.at(0).payload.value("idleSince").toString(), quietSince.toUtc().toIso8601());
        QCOMPARE(w.links.rows.at(1).payload.value("includeIdle"), QJsonValue(true));
    }

    void eachIdleReturnWhilePausedOpensAnotherDialog()
    {
        World w;
        w.adopt("running");
        w.set.onResume(400); // running: no dialog
        QVERIFY(w.idleDialogs.isEmpty());

        w.answerPause();
        await(w.session->_pauseTimer()); // a break taken by hand
        // Each return during the break opens its own dialog; both stay open at once.
        w.set.onResume(3725);
        w.set.onResume(59);
        QCOMPARE(w.idleDialogs, QList<int>({ 3725, 59 }));
        QCOMPARE(w.idleGate.open, 2);
        w.idleAnswer = IdleReturnChoice::discard;
        // One release answers both dialogs with discard, and the session stays paused.
        w.idleGate.release();
        QCOMPARE(w.idleGate.open, 0);
        QCOMPARE(w.stateName(), QString("paused"));
    }

    void idleReturnChoices_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("resumes");
        QTest::addColumn<QString>("body");

        QTest::newRow("exclude") << int(IdleReturnChoice::excludeAndResume) << "running"
                                 << "Resumed — idle time excluded" << 1 << "{\"includeIdle\":false}";
        QTest::newRow("include") << int(IdleReturnChoice::includeAndResume) << "running"
                                 << "Resumed — idle time included" << 1 << "{\"includeIdle\":true}";
        QTest::newRow("discard") << int(IdleReturnChoice::discard) << "paused"
                                 << "Idle time discarded" << 0 << "";
        // Dismissing the dialog resumes nothing and shows no toast.
        QTest::newRow("dismissed") << int(IdleReturnChoice::none) << "paused"
                                   << "" << 0 << "";
    }

    void idleReturnChoices()
    {
        QFETCH(int, choice);
        QFETCH(QString, to);
        QFETCH(QString, toast);
        QFETCH(int, resumes);
        QFETCH(QString, body);
        World w;
        w.adopt("paused");
        w.answerResume();
        w.idleAnswer = IdleReturnChoice(choice);
        // Called directly with 620 seconds; the task is kept and awaited only after the gate has
        // been released and the dialog has closed.
        auto shown = w.runner->_showIdleResumeDialog(620);
        w.idleGate.release();
        QTRY_COMPARE(w.idleGate.open, 0);
        await(std::move(shown));
        QCOMPARE(w.stateName(), to);
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/resume"), resumes);
        if (resumes) {
            // The resume body carries the choice as includeIdle.
            QCOMPARE(QString::fromUtf8(w.server().last("POST", "/api/time-entries/e1/resume").body), body);
        }
        QCOMPARE(w.toastTexts(), toast.isEmpty() ? QStringList() : QStringList { toast });
    }

    void aChoiceAfterTheBreakEndedResumesNothing()
    {
        World w;
        w.adopt("paused");
        w.answerResume();
        w.idleAnswer = IdleReturnChoice::excludeAndResume;
        auto shown = w.runner->_showIdleResumeDialog(620);
        // Resumed by hand while the dialog waits; the exclude choice afterwards sends no second
        // resume, so one is counted.
        await(w.session->_resumeTimer()); // resumed by hand meanwhile
        w.idleGate.release();
        await(std::move(shown));
        QCOMPARE(w.server().count("POST", "/api/time-entries/e1/resume"), 1);
    }

    void webcamChecks()
    {
        World w;
        w.adopt("running");
        QVERIFY(w.runner->hasVerificationScheduler());
        // Advancing the verification timers by VerificationScheduler::kMaxMs opens one check that
        // is not urgent.
        w.verificationTimers.advance(std::chrono::milliseconds(VerificationScheduler::kMaxMs));
        QCOMPARE(w.verifications, QList<bool>({ false }));
        // The server asks while one is open: never a second one over it.
        w.runner->_onSocketEvent({ "verification:required", {} });
        QCOMPARE(w.verifications.size(), 1);
        w.verificationGate.release();
        // Once that check is closed, the server's request opens an urgent one.
        w.runner->_onSocketEvent({ "verification:required", {} });
        QCOMPARE(w.verifications, QList<bool>({ false, true }));
        w.verificationGate.release();

        // Paused: a due check passes, the server's request opens nothing.
        w.answerPause();
        await(w.session->_pauseTimer());
        // During a break neither the scheduled check nor the server's request opens anything: the
        // count stays at two.
        w.verificationTimers.advance(std::chrono::milliseconds(VerificationScheduler::kMaxMs));
        w.runner->_onSocketEvent({ "verification:required", {} });
        QCOMPARE(w.verifications.size(), 2);
    }

    void noSchedulerAfterAStopDuringTheConsentLoad()
    {
        World w;
        // Holds the consent load so the runner can be stopped before it finishes.
        w.set.holdLoad = true;
        w.adopt("running");
        QVERIFY(!w.runner->hasVerificationScheduler());
        w.runner->stop();
        w.set.loadGate.release();
        // A load that ends after the stop makes no scheduler.
        QVERIFY(!w.runner->hasVerificationScheduler());
        // A new start's own load does count.
        w.runner->start();
        QVERIFY(!w.runner->hasVerificationScheduler());
        w.set.loadGate.release();
        // The new start's own load makes the scheduler once it finishes.
        QVERIFY(w.runner->hasVerificationScheduler());
    }

    void liveEvents_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("active"); // the server's active entry afterwards: "", "e1", "e2"
        // The expected effects in the order the test lists them, joined by ";": today, read,
        // projects, tasks <id>, settings, checks, toasts.
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QString>("to");

        QTest::newRow("project created") << "running"
                                         << "project:created" << j("{'projectId':'p1'}") << "e1"
                                         << "projects;toast Project created"
                                         << "running";
        QTest::newRow("project updated") << "paused"
                                         << "project:updated" << j("{'projectId':'p1'}") << "e1"
                                         << "projects;toast Project updated"
                                         << "paused";
        QTest::newRow("project deleted") << "running"
                                         << "project:deleted" << j("{'projectId':'p1'}") << "e1"
                                         << "projects"
                                         << "running";
        QTest::newRow("task created") << "running"
                                      << "task:created" << j("{'taskId':'t1','projectId':'p1'}") << "e1"
                                      << "tasks p1"
                                      << "running";
        QTest::newRow("task assigned, no project") << "running"
                                                   << "task:assigned" << j("{'taskId':'t1'}") << "e1"
                                                   << ""
                                                   << "running";
        QTest::newRow("task deleted, project of the wrong type") << "running"
                                                                 << "task:deleted" << j("{'projectId':5}") << "e1"
                                                                 << ""
                                                                 << "running";
        QTest::newRow("entry started") << "running"
                                       << "timeEntry:started" << j("{'entryId':'e2'}") << "e1"
                                       << "today"
                                       << "running";
        QTest::newRow("another entry stopped") << "running"
                                               << "timeEntry:stopped" << j("{'entryId':'e9'}") << "e1"
                                               << "today"
                                               << "running";
        // The session's entry stopped while the server has no active one: reread, tell the person,
        // and end the session.
        QTest::newRow("running entry stopped, server has none") << "running"
                                                                << "timeEntry:stopped" << j("{'entryId':'e1'}") << ""
                                                                << "today;read;toast This entry was already stopped"
                                                                << "idle";
        QTest::newRow("paused entry stopped, named in the entry") << "paused"
                                                                  << "timeEntry:stopped" << j("{'timeEntry':{'_id':'e1'}}") << ""
                                                                  << "today;read;toast This entry was already stopped"
                                                                  << "idle";
        QTest::newRow("running entry deleted, server has none") << "running"
                                                                << "timeEntry:deleted" << j("{'entryId':'e1'}") << ""
                                                                << "today;read;toast This entry was already stopped"
                                                                << "idle";
        // The server still runs e1, so the stopped event is ignored after the reread and no toast
        // is shown.
        QTest::newRow("running entry stopped, server still runs it") << "running"
                                                                     << "timeEntry:stopped" << j("{'entryId':'e1'}") << "e1"
                                                                     << "today;read"
                                                                     << "running";
        // The server runs another entry: the session switches to e2 and says so.
        QTest::newRow("running entry stopped, server runs another") << "running"
                                                                    << "timeEntry:stopped" << j("{'entryId':'e1'}") << "e2"
                                                                    << "today;read;toast Synced to active session"
                                                                    << "running e2";
        // Fractions are cut, not rounded: 4.7 becomes 4 and 50.9 becomes 50; blur and enabled are
        // both 1.
        QTest::newRow("screenshot settings with a fraction")
            << "running"
            << "screenshot:settings" << j("{'screenshotsPerInterval':4.7,'quality':50.9,'blurEnabled':true}") << "e1"
            << "settings 4/50/1/1"
            << "running";
        // An empty object gives the values 3, 70, blur 0 and enabled 1.
        QTest::newRow("screenshot settings empty") << "paused"
                                                   << "screenshot:settings" << j("{}") << "e1"
                                                   << "settings 3/70/0/1"
                                                   << "paused";
        // A field of the wrong type rejects the whole update, so no settings are pushed.
        QTest::newRow("screenshot settings of the wrong type") << "running"
                                                               << "screenshot:settings" << j("{'quality':'high'}") << "e1"
                                                               << ""
                                                               << "running";
        QTest::newRow("verification required, running") << "running"
                                                        << "verification:required" << j("{}") << "e1"
                                                        << "urgent check"
                                                        << "running";
        QTest::newRow("verification required, paused") << "paused"
                                                       << "verification:required" << j("{}") << "e1"
                                                       << ""
                                                       << "paused";
        QTest::newRow("organisation updated") << "running"
                                              << "org:updated" << j("{'name':'Acme'}") << "e1"
                                              << ""
                                              << "running";
        QTest::newRow("member removed") << "paused"
                                        << "org:member:removed" << j("{'userId':'user_1'}") << "e1"
                                        << ""
                                        << "paused";
    }

    void liveEvents()
    {
        QFETCH(QString, state);
        QFETCH(QString, event);
        QFETCH(QByteArray, data);
        QFETCH(QString, active);
        QFETCH(QString, effect);
        QFETCH(QString, to);

        World w;
        w.adopt(state);
        // Null when the server has no active entry; e1 stays paused on the server when the session
        // is paused.
        const QJsonValue activeJson = active.isEmpty()
            ? QJsonValue(QJsonValue::Null)
            : QJsonValue(entryJson(active, state == "paused" && active == "e1" ? "paused" : "active", w.ago(100)));
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(activeJson));
        // e2 gets a heartbeat answer, since the session may switch to it.
        w.server().on("POST", "/api/time-entries/e2/heartbeat", ScriptedResponse::envelope(QJsonObject { { "status", "active" } }));

        emit w.set.liveEvent(SocketEvent { event, QJsonDocument::fromJson(data).object() });
        const bool reads = effect.contains("read");
        if (reads) {
            // Waits for the one reread and, where one is expected, for its toast.
            QTRY_COMPARE(w.server().count("GET", "/api/time-entries/active"), 1);
            QTRY_VERIFY(effect.contains("toast") ? !w.links.toasts.isEmpty() : true);
        }

        // Builds the effect string in the same fixed order as the rows.
        QStringList seen;
        if (w.todayRefreshes) {
            seen << "today";
        }
        if (reads) {
            seen << "read";
        }
        if (w.projectRefreshes) {
            seen << "projects";
        }
        for (const QString& project : w.taskRefreshes) {
            seen << "tasks " + project;
        }
        if (w.set.settings) {
            const ScreenshotSettings& s = *w.set.settings;
            seen << QString("settings %1/%2/%3/%4")
                        .arg(s.screenshotsPerInterval())
                        .arg(s.quality())
                        .arg(int(s.blurEnabled()))
                        .arg(int(s.enabled()));
        }
        for (bool urgent : w.verifications) {
            seen << (urgent ? "urgent check" : "check");
        }
        for (const ToastSeen& t : w.links.toasts) {
            seen << "toast " + t.message;
        }
        QCOMPARE(seen.join(";"), effect);
        QCOMPARE(w.server().count("GET", "/api/time-entries/active"), reads ? 1 : 0);

        // Appends the entry id when the session tracks an entry other than e1, e.g. "running e2".
        const QString stateNow = w.stateName()
            + (w.session->isTracking() && w.session->activeEntryIdText() != "e1" ? " " + w.session->activeEntryIdText() : QString());
        QCOMPARE(stateNow, to);
        // The session's own refresh of today's entries when it ends is a link of the session, not this one.
        QCOMPARE(w.runner->isRunning(), to != "idle");
    }

    void eventsAfterTheStopAreNotSeen()
    {
        World w;
        w.adopt("running");
        w.runner->stop();
        // After the stop, neither a live event nor a capture failure reaches the hooks.
        emit w.set.liveEvent(SocketEvent { "project:created", {} });
        emit w.set.screenshotFailed("file_missing");
        QCOMPARE(w.projectRefreshes, 0);
        QVERIFY(w.links.toasts.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSessionBackground)
#include "test_session_background.moc"
