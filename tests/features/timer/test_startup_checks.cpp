// The timer screen's start-up checks against a scripted server: the consent
// paths (recorded, wizard, resent to the server; a choice of the person's
// never overwritten; nothing before the sign-in is settled) and the camera
// paths (the presence report, the enrollment offer and its toasts, none of
// them without webcam consent), once per screen.
#include "core/services/api/api_fixture.h"
#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/signin/sign_in_steps.h"
#include "core/storage/preference_store.h"
#include "features/timer/timer_screen_startup_checks.h"
#include "support/fakes/fake_one_shot_timers.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

namespace {
// One toast as the checks handed it to links.toast, kept in order of arrival.
struct ToastSeen {
    QString message;
    ToastType type;
    std::chrono::milliseconds duration;
};

// Owns every dependency the startup checks are linked to: a scripted server behind the API, a
// preference store in a temporary folder with the consent service over it, and counters and canned
// answers for the wizard, the camera probe and the enrollment page. Members are built in
// declaration order, so the store and the consent service exist before the checks are made in the
// constructor.
struct World {
    ApiFixture fixture;
    QTemporaryDir folder;
    PreferenceStore store { QDir(folder.path()).filePath("prefs.json") };
    ConsentService consent { store };
    RododavApi api { fixture.client() };
    SignInSteps steps;
    FakeOneShotTimers timers;
    // Counts of how often each hook was called, compared by the tests with expected numbers.
    int wizardShown = 0;
    int cameraAsked = 0;
    // The camera probe's canned answer; a test changes it before running a check.
    bool hasCamera = true;
    int pageShown = 0;
    // The enrollment page's result; left empty it stands for a page that closed without an answer.
    std::optional<EnrollmentResult> pageResult;
    QList<ToastSeen> toasts;
    std::unique_ptr<TimerScreenStartupChecks> checks;

    World()
    {
        StartupCheckLinks links;
        links.api = &api;
        links.consent = &consent;
        // The signed-in owner is fixed as user_1 in org_1, which is why consentGiven defaults to
        // org_1.
        links.signedIn = [] { return ConsentOwner { QStringLiteral("user_1"), QStringLiteral("org_1") }; };
        // The checks wait on the sign-in steps; a test can hold a step to keep this from settling.
        links.untilSignInSettled = [this] { return steps.settled(); };
        // Counts the call and returns no state, like a wizard closed without an answer, so nothing
        // is recorded from it.
        links.showConsentWizard = [this] {
            ++wizardShown;
            return noConsent();
        };
        links.isCameraAvailable = [this] {
            ++cameraAsked;
            return answer(hasCamera);
        };
        links.showEnrollment = [this] {
            ++pageShown;
            return page(pageResult);
        };
        links.toast = [this](const QString& message, ToastType type, std::chrono::milliseconds duration) {
            toasts << ToastSeen { message, type, duration };
        };
        checks = std::make_unique<TimerScreenStartupChecks>(links, &timers);
        // Default server answers: the device report is accepted, the person is not enrolled, a
        // consent post is accepted. A test replaces one route by calling on again.
        server().on("POST", "/api/verifications/device-status", ScriptedResponse::envelope(QJsonObject { { "ok", true } }));
        server().on("GET", "/api/verifications/enrollment", ScriptedResponse::envelope(QJsonObject { { "enrolled", false } }));
        server().on("POST", "/api/consent", ScriptedResponse::envelope(QJsonObject { { "ok", true } }));
    }
    ~World()
    {
        // The checks go first, then pending store writes are awaited so no write is under way when
        // the temporary folder is removed.
        checks.reset();
        await(store.flush());
    }

    // Coroutines that finish at once with the given value, used as the tasks the hooks return.
    static QCoro::Task<std::optional<ConsentState>> noConsent() { co_return std::nullopt; }
    static QCoro::Task<bool> answer(bool value) { co_return value; }
    static QCoro::Task<std::optional<EnrollmentResult>> page(std::optional<EnrollmentResult> result) { co_return result; }

    ScriptedHttpServer& server() { return fixture.server; }
    // Under org_1, the organisation signed in to, unless given elsewhere.
    void consentGiven(bool activity, bool screenshots, bool webcam, const QString& orgId = QStringLiteral("org_1"))
    {
        // Loads user_1's consent for the given organisation, then finishes the wizard;
        // completeWizard takes screenshots before activity, and its third and fifth arguments are
        // passed as true here.
        await(consent.loadForUser("user_1", orgId));
        await(consent.completeWizard(screenshots, activity, true, webcam, true));
    }
    // Scripts GET /api/consent/check: "failed" is a 500, "html", "truncated" and "array" are
    // bodies that hold no consent object, and any other word is a proper envelope whose
    // requiresConsent is true only for "required", so "not required" gives false.
    void serverCheck(const QString& answer)
    {
        if (answer == "failed") {
            server().on("GET", "/api/consent/check", ScriptedResponse::json(500, QJsonObject { { "message", "boom" } }));
        } else if (answer == "html") {
            server().on("GET", "/api/consent/check", ScriptedResponse::text(200, "<html><body>Portal</body></html>", "text/html"));
        } else if (answer == "truncated") {
            server().on(
                "GET", "/api/consent/check", ScriptedResponse::text(200, "{\"success\":true,\"data\":{\"requi", "application/json"));
        } else if (answer == "array") {
            server().on(
                "GET", "/api/consent/check", ScriptedResponse::envelope(QJsonArray { QJsonObject { { "requiresConsent", false } } }));
        } else {
            server().on(
                "GET", "/api/consent/check", ScriptedResponse::envelope(QJsonObject { { "requiresConsent", answer == "required" } }));
        }
    }
    QString submittedPermissions() const
    {
        // Only the last consent POST is read, and "-" means none was sent. Each flag prints as 1
        // or 0, so a resend with activity on reads "activity=1 apps=1 screenshots=1 urls=1".
        const QList<RecordedRequest> posts = fixture.server.requests("POST", "/api/consent");
        if (posts.isEmpty()) {
            return "-";
        }
        const QJsonObject p = QJsonDocument::fromJson(posts.last().body).object().value("permissions").toObject();
        return QString("activity=%1 apps=%2 screenshots=%3 urls=%4")
            .arg(p.value("activity").toBool())
            .arg(p.value("apps").toBool())
            .arg(p.value("screenshots").toBool())
            .arg(p.value("urls").toBool());
    }
    QString toastText() const
    {
        QStringList texts;
        for (const ToastSeen& t : toasts) {
            texts << t.message;
        }
        // Empty when no toast was shown, which the tables write as "".
        return texts.join(" | ");
    }
};
} // namespace

class TestStartupChecks : public QObject {
    Q_OBJECT

    static QCoro::Task<> checkThenMark(TimerScreenStartupChecks* checks, bool* done)
    {
        // *done is set only once the check completes, so a test can start the check, leave it
        // pending and see whether it has finished yet.
        co_await checks->_checkConsentEarly();
        *done = true;
    }

private slots:
    // Each row gives the stored consent as words, the server's answer to the check, whether
    // consent is held afterwards, how many wizards opened, the permissions posted ("-" for none),
    // whether the camera check ran, and a log part to expect ("" for none).
    void consentPaths_data()
    {
        QTest::addColumn<QString>("stored"); // "none", or the stored flags
        QTest::addColumn<QString>("check"); // the server's answer
        QTest::addColumn<bool>("consentedAfter");
        QTest::addColumn<int>("wizard");
        QTest::addColumn<QString>("submitted");
        QTest::addColumn<bool>("cameraChecked");
        QTest::addColumn<QString>("log");

        // Nothing stored and nothing required: consent is recorded without asking and nothing is
        // posted, and the camera check does not run on this path.
        QTest::newRow("none, not required: recorded without wizard") << "none"
                                                                     << "not required" << true << 0 << "-" << false << "";
        QTest::newRow("none, required: wizard") << "none"
                                                << "required" << false << 1 << "-" << false << "";
        // With nothing stored, a failing check opens the wizard, and since the wizard here returns
        // no state, nothing is recorded.
        QTest::newRow("none, check failed: wizard, nothing recorded")
            << "none"
            << "failed" << false << 1 << "-" << false << "[Rododav] Server consent pre-check failed: ";
        // A body that is no consent answer is a check that failed, never a waiver.
        for (const char* body : { "html", "truncated", "array" }) {
            // addRow takes a printf-style format, so each body gets its own row name.
            QTest::addRow("none, check answers %s: wizard, nothing recorded", body)
                << "none" << body << false << 1 << "-" << false << "[Rododav] Server consent pre-check failed: ";
        }
        // A stored consent is resent when the server requires one; apps and urls take the activity
        // flag, so activity off sends 0 for all three.
        QTest::newRow("given, required: resent, apps and urls follow activity on")
            << "activity screenshots"
            << "required" << true << 0 << "activity=1 apps=1 screenshots=1 urls=1" << true << "";
        QTest::newRow("given, required: resent, apps and urls follow activity off")
            << "screenshots"
            << "required" << true << 0 << "activity=0 apps=0 screenshots=1 urls=0" << true << "";
        QTest::newRow("given, not required: nothing sent") << "activity screenshots"
                                                           << "not required" << true << 0 << "-" << true << "";
        QTest::newRow("given, check failed: nothing sent") << "activity screenshots"
                                                           << "failed" << true << 0 << "-" << true << "";
        // A consent is given to one organisation: another one's is not sent here.
        QTest::newRow("given to another organisation, required: wizard, nothing sent") << "activity screenshots elsewhere"
                                                                                       << "required" << false << 1 << "-" << false << "";
        QTest::newRow("given to another organisation, not required: recorded here") << "activity screenshots elsewhere"
                                                                                    << "not required" << true << 0 << "-" << false << "";
    }
    void consentPaths()
    {
        QFETCH(QString, stored);
        QFETCH(QString, check);
        QFETCH(bool, consentedAfter);
        QFETCH(int, wizard);
        QFETCH(QString, submitted);
        QFETCH(bool, cameraChecked);
        QFETCH(QString, log);

        World w;
        w.hasCamera = true; // no webcam consent: the camera check ends after the report
        // The stored words pick the flags: "activity" and "screenshots" switch those on, and
        // "elsewhere" stores under org_2 instead of the signed-in org_1; webcam consent is off in
        // every row.
        if (stored != "none") {
            w.consentGiven(stored.contains("activity"), stored.contains("screenshots"), false,
                stored.contains("elsewhere") ? QStringLiteral("org_2") : QStringLiteral("org_1"));
        }
        w.serverCheck(check);
        LogCapture logs;
        await(w.checks->_checkConsentEarly());

        QCOMPARE(w.consent.hasConsented(), consentedAfter);
        // When consent ends up recorded without one stored for org_1, every flag but the webcam
        // one is on.
        if ((stored == "none" || stored.contains("elsewhere")) && consentedAfter) {
            const ConsentState& s = w.consent.state();
            QVERIFY(s.screenshots && s.activityTracking && s.idleDetection && s.dataUsage && !s.webcamVerification);
        }
        QCOMPARE(w.wizardShown, wizard);
        QCOMPARE(w.submittedPermissions(), submitted);
        QCOMPARE(w.checks->cameraChecked(), cameraChecked);
        QCOMPARE(w.server().count("POST", "/api/verifications/device-status"), 0); // no webcam consent: no report
        // An empty log column means no particular line is expected, not that nothing is logged.
        if (!log.isEmpty()) {
            QVERIFY2(logs.containsPart(log), qPrintable(logs.lines().join('\n')));
        }
    }

    // The person answers the wizard (opened by a start) while the server is
    // asked whether consent is needed: a "not required" answer that comes
    // afterwards leaves their choice as it is.
    void aLateWaiverLeavesThePersonsChoice()
    {
        World w;
        await(w.consent.loadForUser("user_1", "org_1"));
        // The 100 ms delay holds the "not required" answer back long enough for the person's
        // choice to be made first.
        w.server().on(
            "GET", "/api/consent/check", ScriptedResponse::envelope(QJsonObject { { "requiresConsent", false } }).withDelay(100ms));
        QCoro::Task<> check = w.checks->_checkConsentEarly();
        // Waiting until the request is counted makes sure the check is already under way before
        // the choice is made.
        QTRY_COMPARE(w.server().count("GET", "/api/consent/check"), 1);
        // Screenshots false and activity true, so a late waiver that wrote a full consent would
        // show as a stored screenshots flag of true.
        await(w.consent.completeWizard(false, true, false, false, true));
        const ConsentState chosen = w.consent.state();
        await(std::move(check));
        QCOMPARE(w.consent.state(), chosen);
        QCOMPARE(w.wizardShown, 0);
        // The store key joins the user and organisation ids; reading the stored JSON shows the
        // choice was kept in the store, not only in memory.
        const QJsonObject stored = QJsonDocument::fromJson(w.store.getString("user_consent_state_user_1_org_1").value().toUtf8()).object();
        QCOMPARE(stored.value("screenshots"), QJsonValue(false));
        QCOMPARE(stored.value("idleDetection"), QJsonValue(false));
    }

    // Nothing is asked while the sign-in still asks its own questions.
    void theConsentWaitsForTheSignInToSettle()
    {
        World w;
        w.serverCheck("required");
        // Holding the device-check step keeps the sign-in unsettled until the hold is reset.
        std::optional<SignInSteps::Hold> device = w.steps.hold(SignInSteps::Step::deviceCheck);
        bool done = false;
        QCoro::Task<> check = checkThenMark(w.checks.get(), &done);
        QTest::qWait(50);
        QVERIFY(!done);
        QCOMPARE(w.wizardShown, 0);
        // Not even the consent check request is sent while the hold stands.
        QVERIFY(w.server().requests().isEmpty());
        // Releasing the hold settles the sign-in; the check then asks the server and, the answer
        // being "required" with nothing stored, opens the wizard once.
        device.reset();
        await(std::move(check));
        QVERIFY(done);
        QCOMPARE(w.wizardShown, 1);
        QCOMPARE(w.server().count("GET", "/api/consent/check"), 1);
    }

    void aFailedResendStillChecksTheCamera()
    {
        World w;
        w.consentGiven(true, true, false);
        w.serverCheck("required");
        // Replaces the default consent POST with a 500 so the resend fails.
        w.server().on("POST", "/api/consent", ScriptedResponse::json(500, QJsonObject { { "message", "no" } }));
        LogCapture logs;
        await(w.checks->_checkConsentEarly());
        QVERIFY(logs.containsPart("[Rododav] Consent server check failed: "));
        // The failed resend is logged but the camera check still runs after it.
        QVERIFY(w.checks->cameraChecked());
    }

    void theChecksRunOncePerScreenAfterTheFirstFrame()
    {
        World w;
        // Webcam consent is given here so the camera check goes on to the device report.
        w.consentGiven(true, true, true);
        w.serverCheck("not required");
        QSignalSpy finished(w.checks.get(), &TimerScreenStartupChecks::consentCheckFinished);
        // Scheduling twice still yields a single check.
        w.checks->scheduleAfterFirstFrame();
        w.checks->scheduleAfterFirstFrame();
        QCOMPARE(w.server().count("GET", "/api/consent/check"), 0); // not during the frame
        // Fires the due one-shot timers, which starts the scheduled check.
        w.timers.advance(0ms);
        QVERIFY(finished.wait(5000));
        QCOMPARE(w.server().count("GET", "/api/consent/check"), 1);
        // Another check on the same screen does not report the camera again.
        await(w.checks->_checkConsentEarly());
        QCOMPARE(w.cameraAsked, 1);
        QCOMPARE(w.server().count("POST", "/api/verifications/device-status"), 1);
    }

    // Each row gives whether a camera is found, whether the device report succeeds, webcam
    // consent, the enrollment query's answer, the page's result, how often the page opened, the
    // joined toast text, its type and its duration in seconds.
    void cameraPaths_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("reportOk");
        QTest::addColumn<bool>("webcamConsent");
        QTest::addColumn<QString>("enrolled"); // "yes", "no", "fails"
        QTest::addColumn<QString>("page"); // the page's result: "enrolled", "skipped", "none"
        QTest::addColumn<int>("pageShown");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("toastType");
        QTest::addColumn<int>("seconds");

        const int warning = int(ToastType::warning);
        const int success = int(ToastType::success);
        const int info = int(ToastType::info);
        // Without a camera the warning depends on the report: only a successful one adds that the
        // administrator was notified. Warnings last 6 s, the enrollment toasts 4 s.
        QTest::newRow("no camera, reported") << false << true << true << "no"
                                             << "none" << 0 << "No webcam detected. Your administrator has been notified." << warning << 6;
        QTest::newRow("no camera, report failed") << false << false << true << "no"
                                                  << "none" << 0 << "No webcam detected." << warning << 6;
        // Without webcam consent: no probe, no report, no toast.
        QTest::newRow("camera, no webcam consent") << true << true << false << "no"
                                                   << "enrolled" << 0 << "" << 0 << 0;
        QTest::newRow("no camera, no webcam consent") << false << true << false << "no"
                                                      << "none" << 0 << "" << 0 << 0;
        // Already enrolled, or an enrollment query that fails: the page never opens and nothing is
        // toasted.
        QTest::newRow("camera, enrolled already") << true << true << true << "yes"
                                                  << "enrolled" << 0 << "" << 0 << 0;
        QTest::newRow("camera, enrollment query fails") << true << true << true << "fails"
                                                        << "enrolled" << 0 << "" << 0 << 0;
        QTest::newRow("camera, enrolled now") << true << true << true << "no"
                                              << "enrolled" << 1 << "Face enrolled successfully. Verifications will now be auto-matched."
                                              << success << 4;
        // A failed report does not prevent the enrollment offer.
        QTest::newRow("camera, skipped, report failed")
            << true << false << true << "no"
            << "skipped" << 1 << "Enrollment skipped. You can enroll later from Settings → Privacy." << info << 4;
        // The page returned no result: no toast.
        QTest::newRow("camera, page went away") << true << true << true << "no"
                                                << "none" << 1 << "" << 0 << 0;
    }
    void cameraPaths()
    {
        QFETCH(bool, camera);
        QFETCH(bool, reportOk);
        QFETCH(bool, webcamConsent);
        QFETCH(QString, enrolled);
        QFETCH(QString, page);
        QFETCH(int, pageShown);
        QFETCH(QString, toast);
        QFETCH(int, toastType);
        QFETCH(int, seconds);

        World w;
        // Activity and screenshots are always given; only the webcam flag varies.
        w.consentGiven(true, true, webcamConsent);
        w.hasCamera = camera;
        if (!reportOk) {
            w.server().on("POST", "/api/verifications/device-status", ScriptedResponse::json(503, QJsonObject { { "message", "down" } }));
        }
        if (enrolled == "fails") {
            w.server().on("GET", "/api/verifications/enrollment", ScriptedResponse::json(500, QJsonObject { { "message", "boom" } }));
        } else {
            w.server().on(
                "GET", "/api/verifications/enrollment", ScriptedResponse::envelope(QJsonObject { { "enrolled", enrolled == "yes" } }));
        }
        if (page != "none") {
            // EnrollmentResult is built from enrolled then skipped, so "enrolled" gives {true,
            // false} and "skipped" {false, true}; "none" leaves pageResult empty.
            w.pageResult = EnrollmentResult { page == "enrolled", page == "skipped" };
        }
        await(w.checks->_checkCameraAndEnroll());

        // Without webcam consent the camera is not probed and nothing is reported.
        QCOMPARE(w.cameraAsked, webcamConsent ? 1 : 0);
        QCOMPARE(w.server().count("POST", "/api/verifications/device-status"), webcamConsent ? 1 : 0);
        if (webcamConsent) {
            // The report carries the probe's answer in hasCamera.
            const QJsonObject report = QJsonDocument::fromJson(w.server().last("POST", "/api/verifications/device-status").body).object();
            QCOMPARE(report.value("hasCamera").toBool(), camera);
        }
        // Enrollment is queried only when a camera is found under webcam consent.
        QCOMPARE(w.server().count("GET", "/api/verifications/enrollment"), camera && webcamConsent ? 1 : 0);
        QCOMPARE(w.pageShown, pageShown);
        QCOMPARE(w.toastText(), toast);
        if (!toast.isEmpty()) {
            QCOMPARE(int(w.toasts.first().type), toastType);
            // Seconds from the table are compared as milliseconds: 6 becomes 6000 ms.
            QCOMPARE(w.toasts.first().duration, std::chrono::milliseconds(seconds * 1000));
        }
    }
};

QTEST_GUILESS_MAIN(TestStartupChecks)
#include "test_startup_checks.moc"
