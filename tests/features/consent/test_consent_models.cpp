/*
 * Tests the consent wizard, face enrollment and verification dialog controllers by driving their
 * public methods and checking labels, flags, server requests, stored consent and queued database
 * rows. Each slot builds its own ConsentFixture, which supplies the consent store, a scripted HTTP
 * server, a fake webcam whose checks and captures can be held, and the verification database.
 * Wizard wraps a wizard controller with a submit callback and an invalidation counter. WriteLock
 * keeps the dialog's inserts waiting so busy states can be observed. fixedNow pins the clock so
 * file names and capture times can be compared exactly.
 */
#include "consent_fixture.h"

#include "core/database/database_error.h"
#include "core/services/api/rododav_api.h"
#include "core/storage/preference_store.h"
#include "core/util/fire_and_forget.h"
#include "features/consent/consent_wizard_controller.h"
#include "features/consent/enrollment_controller.h"
#include "features/consent/verification_dialog_controller.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <SQLiteCpp/Database.h>

using namespace rododav;
using namespace rododav::test;

// Lets CameraCaptureResult be used as a QTest data column and read back with QFETCH in the
// enrollment outcome table.
Q_DECLARE_METATYPE(rododav::CameraCaptureResult)

namespace {

// Wednesday 16 December 2026, 11:00:05.250 local time.
Instant fixedNow()
{
    // Passed to controllers as their clock, so every file name and capture time derived from it is
    // known in advance; the 250 ms part also shows how those values round.
    return Instant::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(11, 0, 5, 250)));
}

// Adapts submitConsent to the plain Task<> the wizard expects: the awaited result is dropped, but
// an exception from the request still reaches the wizard through co_await.
QCoro::Task<> submitThrough(RododavApi* api, bool activity, bool apps, bool screenshots, bool urls)
{
    auto sent = api->submitConsent(activity, apps, screenshots, urls);
    co_await std::move(sent);
}

// Same adaptation for enrollFace, so a failed upload surfaces as an exception inside the
// enrollment controller.
QCoro::Task<> enrollThrough(RododavApi* api, QByteArray bytes, QString filename)
{
    auto sent = api->enrollFace(std::move(bytes), std::move(filename));
    co_await std::move(sent);
}

// A wizard over the fixture's consent store and API, for a signed-in user.
struct Wizard {
    // The invalidation lambda captures this, so a Wizard must stay where it was built and never be
    // copied or moved. Each call counts once and invalidates consentStateProvider; the tests
    // expect exactly one call per completion, even when the server fails.
    explicit Wizard(ConsentFixture& f)
        : model(
            f.consent(),
            [api = &f.container.read(rododavApiProvider)](bool a, bool ap, bool s, bool u) { return submitThrough(api, a, ap, s, u); },
            [this, &f] {
                ++invalidations;
                f.container.invalidate(consentStateProvider);
            })
    {
    }
    // Walks to the last step, turning on the choices named by index.
    void choose(std::initializer_list<int> on)
    {
        // QCOMPARE returns from this helper on a mismatch, not from the test slot, but QTest has
        // already recorded the failure by then.
        for (int step = 0; step < ConsentWizardController::kStepCount; ++step) {
            QCOMPARE(model.step(), step);
            if (std::find(on.begin(), on.end(), step) != on.end()) {
                model.toggleChoice();
            }
            // next() is skipped on the last step because there it starts completion instead of
            // advancing, and the tests that use choose() start completion themselves.
            if (step < ConsentWizardController::kStepCount - 1) {
                model.next();
            }
        }
    }
    ConsentWizardController model;
    // Incremented only by the model's invalidation callback.
    int invalidations = 0;
};

// The Part's texts, with the two rewordings about what the app stores.
const QString kStored = QStringLiteral("Encrypted in transit (TLS). Anything waiting to be sent stays in this app's private folder on "
                                       "this computer and is deleted once it has been sent.");

// Expected strings for one wizard step, compared field by field with the controller's getters.
struct StepText {
    QString title, shortTitle, kind, description;
    QStringList points;
};

// Built once on first use; the index in the list equals the wizard step index, and kStored appears
// in both the screenshot and data usage steps.
const QList<StepText>& partTexts()
{
    static const QList<StepText> texts {
        { "Screenshot Capture", "Screenshots", "Optional",
            "Your organization may capture periodic screenshots during active work sessions. Screenshots are used to verify work "
            "activity and may be visible to your team administrator.",
            { "Screenshots are taken at configurable intervals", "A privacy blur option may be enabled by your admin",
                "Captures happen only while your timer runs; the tray icon shows when it does.", kStored } },
        { "Activity Tracking", "Activity", "Optional",
            QString::fromUtf8("Track keyboard, mouse, and application activity to measure productivity levels. No actual keystrokes or "
                              "personal data are recorded \u2014 only aggregate activity counts."),
            { "Counts keystrokes and mouse clicks (not content)", "Tracks active application names and window titles",
                "Calculates activity percentage per interval", "No screen content or personal text is captured" } },
        { "Idle Detection", "Idle Detection", "Optional",
            "Detect when you're away from the computer and optionally auto-pause or prompt you about idle time. This helps ensure "
            "accurate time tracking.",
            { "Monitors system idle time (no input activity)", "Configurable idle threshold (default: 5 minutes)",
                "Can auto-pause timer or send a notification", "Idle time can be kept, discarded, or deducted" } },
        { "Webcam Verification", "Webcam", "Optional",
            "Periodic identity verification using your webcam to confirm the person tracking time matches the account holder. This is "
            "optional and can be skipped when prompted.",
            { "Random verification prompts during work sessions", QString::fromUtf8("Single photo capture \u2014 no continuous recording"),
                "You can skip verification with a reason", "Photos are reviewed only by authorized admins" } },
        { "Data Usage & Privacy", "Data Usage", "Required acknowledgment",
            "All collected data is used solely for time tracking and productivity analysis within your organization. Data is "
            "encrypted, stored securely, and never shared with third parties.",
            { kStored, "Only authorized admins can access your data", "Data retention follows your organization's policy",
                "You can request data deletion at any time" } },
    };
    return texts;
}

// Holds SQLite's write lock from a second connection, so an insert of the
// dialog waits (within the worker's 5 s busy time-out) until release().
class WriteLock {
public:
    // BEGIN IMMEDIATE takes the write lock at once and holds it until COMMIT. The file is opened
    // without the create flag, so it must already exist, which is why callers run countPending()
    // first.
    explicit WriteLock(const QString& path) : m_db(path.toStdString(), SQLite::OPEN_READWRITE) { m_db.exec("BEGIN IMMEDIATE"); }
    // m_released makes release idempotent, so an explicit release followed by the destructor sends
    // only one COMMIT; a second COMMIT would find no open transaction.
    void release()
    {
        if (!m_released) {
            m_db.exec("COMMIT");
            m_released = true;
        }
    }
    ~WriteLock() { release(); }

private:
    SQLite::Database m_db;
    bool m_released = false;
};

// A distinct tag per call lets a test tell which capture was kept, and lets log lines be searched
// for the photo bytes.
QByteArray jpegBytes(char tag)
{
    return QByteArray("\xff\xd8jpeg-") + tag;
}

} // namespace

// Slots share no state: every test makes its own fixture, controller and spies.
class TestConsentModels : public QObject {
    Q_OBJECT

private slots:
    // ---- consent wizard ------------------------------------------------------------

    void wizardStepTextsAreTheAppsOwn()
    {
        ConsentFixture f;
        Wizard w(f);
        // Walks all five steps with next(). On the last step next() does nothing, because the
        // acknowledgment was never toggled on.
        for (int step = 0; step < 5; ++step) {
            const StepText& expected = partTexts().at(step);
            QCOMPARE(w.model.step(), step);
            QCOMPARE(w.model.title(), expected.title);
            QCOMPARE(w.model.shortTitle(), expected.shortTitle);
            QCOMPARE(w.model.kindLabel(), expected.kind);
            QCOMPARE(w.model.description(), expected.description);
            QCOMPARE(w.model.points(), expected.points);
            QCOMPARE(w.model.progressText(), QStringLiteral("Step %1 of 5").arg(step + 1));
            // Only the last step says "Complete Setup", and only that step has no hint text.
            QCOMPARE(w.model.primaryLabel(), step < 4 ? QStringLiteral("Continue") : QStringLiteral("Complete Setup"));
            QCOMPARE(w.model.hint().isEmpty(), step == 4);
            // Optional steps build the choice label from their own title; the last step has a
            // fixed acknowledgment sentence instead.
            QCOMPARE(w.model.choiceLabel(),
                step < 4 ? "Enable " + expected.title + " (you can change this later in Settings)"
                         : QStringLiteral("I acknowledge how my data will be used"));
            w.model.next();
        }
    }

    void wizardAccessibilityLabels()
    {
        ConsentFixture f;
        Wizard w(f);
        // Progress names use the short title, while choice names use the full title and say
        // enabled or disabled.
        QCOMPARE(w.model.progressAccessibleName(), QStringLiteral("Privacy wizard, step 1 of 5: Screenshots"));
        QCOMPARE(w.model.choiceAccessibleName(), QStringLiteral("Screenshot Capture, disabled. Double tap to toggle."));
        w.model.toggleChoice();
        QCOMPARE(w.model.choiceAccessibleName(), QStringLiteral("Screenshot Capture, enabled. Double tap to toggle."));
        for (int i = 0; i < 4; ++i) {
            w.model.next();
        }
        QCOMPARE(w.model.progressAccessibleName(), QStringLiteral("Privacy wizard, step 5 of 5: Data Usage"));
        // The acknowledgment step switches to checked or unchecked wording and leaves out the
        // toggle instruction.
        QCOMPARE(w.model.choiceAccessibleName(), QStringLiteral("Acknowledge data usage policy, unchecked"));
        w.model.toggleChoice();
        QCOMPARE(w.model.choiceAccessibleName(), QStringLiteral("Acknowledge data usage policy, checked"));
    }

    void wizardKeepsChoicesAcrossBackAndAsksOnlyForTheAcknowledgment()
    {
        ConsentFixture f;
        // Loads the user's stored consent first, so completion has a user and organisation to
        // store the result under.
        test::await(f.consent().loadForUser("user_1", "org_1"));
        Wizard w(f);
        QVERIFY(!w.model.canGoBack());
        // On the first step back() is a no-op and the step stays 0.
        w.model.back(); // nothing before step 1
        QCOMPARE(w.model.step(), 0);
        w.model.toggleChoice();
        w.model.next();
        QVERIFY(w.model.canGoBack());
        // Going back must keep the screenshot choice that was made before next().
        w.model.back();
        QCOMPARE(w.model.step(), 0);
        QVERIFY(w.model.screenshots());
        QVERIFY(w.model.choiceOn());
        // Optional choices never gate Continue: all four optional steps are passed with nothing
        // enabled.
        w.model.toggleChoice(); // off again: Continue four times with nothing chosen

        for (int i = 0; i < 4; ++i) {
            QVERIFY(w.model.primaryEnabled());
            w.model.next();
        }
        QCOMPARE(w.model.step(), 4);
        // The last step needs the acknowledgment, so Complete is disabled and completion cannot
        // begin.
        QVERIFY(!w.model.canComplete());
        QVERIFY(!w.model.primaryEnabled());
        w.model.next(); // disabled: nothing is stored
        QVERIFY(!w.model.completing());
        w.model.toggleChoice();
        QVERIFY(w.model.primaryEnabled());
        w.model.toggleChoice();
        QVERIFY(!w.model.primaryEnabled());
        // Three toggles leave the acknowledgment on, and also show that primaryEnabled follows it
        // both ways.
        w.model.toggleChoice();

        f.server.on("POST", "/api/consent", ScriptedResponse::envelope(QJsonObject {}));
        QSignalSpy finished(&w.model, &ConsentWizardController::finished);
        w.model.next();
        // Completion is asynchronous, so the test waits for the signal instead of checking right
        // away.
        QTRY_COMPARE(finished.count(), 1);
        const ConsentState& result = *w.model.result();
        // The result carried by finished equals what the consent store now holds, with only data
        // usage set.
        QCOMPARE(result, f.consent().state());
        QVERIFY(!result.screenshots && !result.activityTracking && !result.idleDetection && !result.webcamVerification);
        QVERIFY(result.dataUsage);
        QVERIFY(result.hasConsented());
        QCOMPARE(w.invalidations, 1);
    }

    void wizardSendsOnlyScreenshotsAndActivity_data()
    {
        // "on" lists the step indices whose choice is toggled on; step 4 is the acknowledgment and
        // appears in every row.
        QTest::addColumn<QList<int>>("on");
        QTest::addColumn<bool>("screenshots");
        QTest::addColumn<bool>("activity");
        QTest::newRow("nothing optional") << QList<int> { 4 } << false << false;
        QTest::newRow("screenshots, activity off") << QList<int> { 0, 4 } << true << false;
        QTest::newRow("activity only") << QList<int> { 1, 4 } << false << true;
        QTest::newRow("idle and webcam are not sent") << QList<int> { 2, 3, 4 } << false << false;
        QTest::newRow("everything") << QList<int> { 0, 1, 2, 3, 4 } << true << true;
    }

    void wizardSendsOnlyScreenshotsAndActivity()
    {
        QFETCH(QList<int>, on);
        QFETCH(bool, screenshots);
        QFETCH(bool, activity);
        ConsentFixture f;
        test::await(f.consent().loadForUser("user_1", "org_1"));
        f.server.on("POST", "/api/consent", ScriptedResponse::envelope(QJsonObject {}));
        Wizard w(f);
        for (int step = 0; step < 5; ++step) {
            if (on.contains(step)) {
                w.model.toggleChoice();
            }
            if (step < 4) {
                w.model.next();
            }
        }
        // complete() is awaited directly, so the request and the local store are both settled
        // before the checks below.
        test::await(w.model.complete());
        const QJsonObject body = f.server.last("POST", "/api/consent").jsonObject();
        QCOMPARE(body.value("consentVersion").toString(), QStringLiteral("1.0.0"));
        // One activity flag fills three server fields. For example, row {1, 4} expects screenshots
        // false and activity, apps and urls all true.
        const QJsonObject expected { { "screenshots", screenshots }, { "activity", activity }, { "apps", activity }, { "urls", activity } };
        QCOMPARE(body.value("permissions").toObject(), expected);
        // The timestamp must be UTC text ending in Z.
        QVERIFY(body.value("timestamp").toString().endsWith('Z'));
        const ConsentState& stored = f.consent().state();
        // Idle detection and webcam choices are never sent to the server, but they are still
        // stored locally from the steps the user toggled.
        QCOMPARE(stored.idleDetection, on.contains(2));
        QCOMPARE(stored.webcamVerification, on.contains(3));
        QCOMPARE(*w.model.result(), stored);
    }

    void wizardClosesWithTheStoredConsentWhenTheServerFails_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("refused") << 403;
    }

    void wizardClosesWithTheStoredConsentWhenTheServerFails()
    {
        QFETCH(int, status);
        ConsentFixture f;
        test::await(f.consent().loadForUser("user_1", "org_1"));
        // A non-success status with a message body; both 500 and 403 must be treated the same way.
        f.server.on("POST", "/api/consent", ScriptedResponse::json(status, QJsonObject { { "message", "nope" } }));
        Wizard w(f);
        w.choose({ 0, 4 });
        LogCapture logs;
        QSignalSpy finished(&w.model, &ConsentWizardController::finished);
        test::await(w.model.complete());
        QCOMPARE(finished.count(), 1);
        // The wizard logs the failure instead of passing it on, and still finishes with the
        // consent the user chose.
        QVERIFY(logs.containsPart("[ConsentWizard] Server consent submission failed: "));
        QVERIFY(w.model.result()->screenshots);
        QVERIFY(w.model.result()->hasConsented());
        QCOMPARE(w.invalidations, 1);
        // Stored for the user: a fresh load reads the same consent.
        ConsentService again(f.container.read(preferenceStoreProvider));
        test::await(again.loadForUser("user_1", "org_1"));
        QCOMPARE(again.state(), *w.model.result());
        QCOMPARE(f.server.count("POST", "/api/consent"), 1); // not retried here
    }

    void wizardCompletesOnceOnADoublePress()
    {
        ConsentFixture f;
        test::await(f.consent().loadForUser("user_1", "org_1"));
        // heldBack keeps the POST pending until releaseHeld(), so the wizard can be observed while
        // it is completing.
        f.server.on("POST", "/api/consent", ScriptedResponse::envelope(QJsonObject {}).heldBack());
        Wizard w(f);
        w.choose({ 4 });
        QSignalSpy finished(&w.model, &ConsentWizardController::finished);
        w.model.next();
        QVERIFY(w.model.completing());
        // The button stays enabled during completion; only the controller's own guard stops a
        // second submission.
        QVERIFY(w.model.primaryEnabled()); // no busy state of its own, but ...
        w.model.next(); // ... a second press does nothing
        w.model.toggleChoice(); // nor can the choice change under it
        QVERIFY(w.model.dataUsage());
        // Waits until the request has actually reached the server, so releasing it cannot race the
        // send.
        QVERIFY(f.server.waitForHeld(1));
        f.server.releaseHeld();
        QTRY_COMPARE(finished.count(), 1);
        // A press after finishing must not start a second submission. The 50 ms wait gives a stray
        // request time to show up in the server count.
        w.model.next();
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.server.count("POST", "/api/consent"), 1);
        QCOMPARE(w.invalidations, 1);
    }

    // ---- face enrollment -----------------------------------------------------------

    void enrollmentShowsNoCameraUntilTheCheckAnswers()
    {
        ConsentFixture f;
        // Keeps the camera availability check pending until releaseCheck(), so the state before it
        // answers can be inspected.
        f.webcam->holdCheck = true;
        // An empty uploader is enough here because this test never uploads.
        EnrollmentController model(*f.webcam, {});
        model.start();
        QCOMPARE(model.phase(), EnrollmentController::instructions);
        model.takeReferencePhoto();
        QCOMPARE(model.phase(), EnrollmentController::capture);
        QVERIFY(!model.cameraAvailable());
        QVERIFY(!model.canCapture());
        // With no camera known yet, startCapture must not reach the webcam, so the capture count
        // stays 0.
        model.startCapture(); // disabled: no capture runs
        QCOMPARE(f.webcam->captures, 0);
        f.webcam->releaseCheck();
        QTRY_VERIFY(model.cameraAvailable());
        QVERIFY(model.canCapture());
    }

    void enrollmentCaptureOutcomes_data()
    {
        QTest::addColumn<int>("kind"); // 0 result, 1 thrown error, 2 setup error
        QTest::addColumn<CameraCaptureResult>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("reviewed");
        // A default result, with neither bytes nor text, must lead to the generic retry message.
        const CameraCaptureResult none {};
        QTest::newRow("photo") << 0 << CameraCaptureResult::success(jpegBytes('a')) << QString() << true;
        // Permission and device errors are replaced by fixed user-facing guidance, while a plain
        // failure's text is shown exactly as given.
        QTest::newRow("denied") << 0 << CameraCaptureResult::denied("Webcam access denied (no permission on /dev/video0)")
                                << QStringLiteral(
                                       "Camera access denied. Allow access to the camera device (the video group) and try again.")
                                << false;
        QTest::newRow("no device") << 0 << CameraCaptureResult::missing("No V4L2 camera")
                                   << QStringLiteral("No camera detected. Connect a webcam and try again.") << false;
        QTest::newRow("technical text") << 0 << CameraCaptureResult::failure("WIA: FAILED: device busy")
                                        << QStringLiteral("WIA: FAILED: device busy") << false;
        QTest::newRow("no text") << 0 << none << QStringLiteral("Capture failed. Please try again.") << false;
        // A success with no bytes counts as a failed capture, not as a photo.
        QTest::newRow("empty bytes") << 0 << CameraCaptureResult::success(QByteArray())
                                     << QStringLiteral("Capture failed. Please try again.") << false;
        QTest::newRow("backend error") << 1 << none << QStringLiteral("pipe broke") << false;
        QTest::newRow("no capture folder") << 2 << none << QStringLiteral("Capture failed. Please try again.") << false;
    }

    void enrollmentCaptureOutcomes()
    {
        QFETCH(int, kind);
        QFETCH(CameraCaptureResult, result);
        QFETCH(QString, error);
        QFETCH(bool, reviewed);
        ConsentFixture f;
        f.webcam->next = result;
        // Kind 1 makes the fake throw, and its message is shown as is; kind 2 fails in setup,
        // which must still give the generic message.
        if (kind == 1) {
            f.webcam->failure = "pipe broke";
        } else if (kind == 2) {
            f.webcam->setupFailure = "cannot create the capture folder";
        }
        EnrollmentController model(*f.webcam, {});
        model.start();
        model.takeReferencePhoto();
        QTRY_VERIFY(model.canCapture());
        // The capture coroutine is awaited directly, so its outcome is final before the checks
        // run.
        test::await(model._capture());
        QVERIFY(!model.capturing());
        QCOMPARE(model.error(), error);
        // Only a usable photo moves on to the phase that shows it; every error keeps the capture
        // phase.
        QCOMPARE(model.phase(), reviewed ? EnrollmentController::review : EnrollmentController::capture);
        QCOMPARE(model.hasPhoto(), reviewed);
        if (reviewed) {
            QCOMPARE(model.photo(), jpegBytes('a'));
        }
    }

    void enrollmentErrorStaysUntilTheNextCaptureStarts()
    {
        ConsentFixture f;
        f.webcam->next = CameraCaptureResult::missing("No V4L2 camera");
        EnrollmentController model(*f.webcam, {});
        model.start();
        model.takeReferencePhoto();
        QTRY_VERIFY(model.canCapture());
        test::await(model._capture());
        const QString error = model.error();
        QVERIFY(!error.isEmpty());
        // Neither going back nor reopening the capture phase clears the last capture error.
        model.back();
        QCOMPARE(model.phase(), EnrollmentController::instructions);
        model.takeReferencePhoto();
        QCOMPARE(model.error(), error);

        // Holding the capture makes the in-between state observable: the error is cleared as soon
        // as a capture starts, not when it ends.
        f.webcam->holdCapture = true;
        f.webcam->next = CameraCaptureResult::success(jpegBytes('b'));
        model.startCapture();
        QVERIFY(model.capturing());
        QCOMPARE(model.captureLabel(), QStringLiteral("Capturing..."));
        QVERIFY(model.error().isEmpty());
        QVERIFY(!model.canCapture());
        f.webcam->releaseCapture();
        QTRY_COMPARE(model.phase(), EnrollmentController::review);

        // Retake drops the photo and returns to the capture phase.
        model.retake();
        QCOMPARE(model.phase(), EnrollmentController::capture);
        QVERIFY(!model.hasPhoto());
    }

    void enrollmentUploadRefusedThenAccepted()
    {
        ConsentFixture f;
        f.webcam->next = CameraCaptureResult::success(jpegBytes('c'));
        // The first upload gets a 500 and the second succeeds, so the same photo is sent twice.
        f.server.onSequence("POST", "/api/verifications/enroll",
            { ScriptedResponse::json(500, QJsonObject { { "message", "down" } }),
                ScriptedResponse::envelope(QJsonObject { { "enrolled", true } }) });
        RododavApi* api = &f.container.read(rododavApiProvider);
        EnrollmentController model(
            *f.webcam, [api](QByteArray bytes, QString name) { return enrollThrough(api, std::move(bytes), std::move(name)); }, &fixedNow);
        QSignalSpy finished(&model, &EnrollmentController::finished);
        model.start();
        model.takeReferencePhoto();
        QTRY_VERIFY(model.canCapture());
        test::await(model._capture());

        LogCapture logs;
        model.usePhoto();
        QVERIFY(model.uploading());
        QCOMPARE(model.uploadLabel(), QStringLiteral("Saving..."));
        // Retake is ignored during an upload, so the photo stays in place.
        model.retake(); // disabled while uploading
        QVERIFY(model.hasPhoto());
        QTRY_VERIFY(!model.uploading());
        QCOMPARE(model.error(), QStringLiteral("Upload failed. Please check your connection and try again."));
        QCOMPARE(model.phase(), EnrollmentController::review);
        QVERIFY(model.hasPhoto());
        QCOMPARE(finished.count(), 0);
        // No log line written during the failed upload may contain the photo's bytes.
        for (const QString& line : logs.lines()) {
            QVERIFY2(!line.contains("jpeg-c"), qPrintable(line)); // never the photo
        }

        model.usePhoto(); // the same photo again
        QTRY_COMPARE(finished.count(), 1);
        // A successful upload must finish with the flags in the opposite order to the skip result
        // checked in enrollmentSkip.
        QCOMPARE(*model.result(), (EnrollmentResult { true, false }));
        const auto uploads = f.server.requests("POST", "/api/verifications/enroll");
        QCOMPARE(uploads.size(), 2);
        for (const RecordedRequest& upload : uploads) {
            const auto part = upload.part("webcam");
            QVERIFY(part);
            QCOMPARE(part->data, jpegBytes('c'));
            QCOMPARE(part->contentType, QByteArray("image/jpeg"));
            // The name is built from milliseconds since the epoch, the microseconds divided by
            // 1000. Because the clock is fixed, both attempts carry the same name.
            QCOMPARE(part->fileName, "enrollment_" + QString::number(fixedNow().microsecondsSinceEpoch() / 1000) + ".jpg");
        }
    }

    void enrollmentSkip()
    {
        ConsentFixture f;
        EnrollmentController model(*f.webcam, {});
        QSignalSpy finished(&model, &EnrollmentController::finished);
        model.skip();
        // A second skip after finishing must emit nothing more.
        model.skip();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(*model.result(), (EnrollmentResult { false, true }));
    }

    // ---- verification dialog -------------------------------------------------------

    void verificationButtonStates_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<bool>("photo");
        QTest::addColumn<bool>("answering");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("reason");
        // left label, left enabled, left dimmed, right label, right enabled, right busy, status
        QTest::addColumn<QStringList>("expected");
        // Expands seven state flags into the data columns; expected values are strings, so one
        // QStringList compare shows every mismatch at once.
        auto row = [](const char* name, std::array<bool, 7> s, QStringList e) {
            QTest::newRow(name) << s[0] << s[1] << s[2] << s[3] << s[4] << s[5] << s[6] << e;
        };
        const QString ready = "Click capture to take a verification photo";
        const QString captured = QString::fromUtf8("Photo captured \u2014 ready to submit");
        // A held check reports "Checking camera..." and keeps Capture disabled, even though the
        // fake has a camera.
        row("checking", { 1, 1, 0, 0, 0, 0, 0 }, { "Skip", "1", "0", "Capture", "0", "0", "Checking camera..." });
        row("no camera", { 0, 0, 0, 0, 0, 0, 0 }, { "Skip", "1", "0", "Capture", "0", "0", "No camera detected" });
        row("camera", { 0, 1, 0, 0, 0, 0, 0 }, { "Skip", "1", "0", "Capture", "1", "0", ready });
        row("capturing", { 0, 1, 1, 0, 0, 0, 0 }, { "Skip", "1", "0", "Capturing...", "0", "1", ready });
        row("photo", { 0, 1, 0, 1, 0, 0, 0 }, { "Skip", "1", "0", "Submit", "1", "0", captured });
        row("submitting", { 0, 1, 0, 1, 1, 0, 0 }, { "Skip", "0", "0", "Submitting...", "0", "1", captured });
        // With the skip panel open and no reason chosen, the left button stays enabled but dimmed
        // and asks for a reason.
        row("panel, no reason", { 0, 0, 0, 0, 0, 1, 0 }, { "Select a reason", "1", "1", "Capture", "0", "0", "No camera detected" });
        row("panel, reason", { 0, 0, 0, 0, 0, 1, 1 }, { "Confirm Skip", "1", "0", "Capture", "0", "0", "No camera detected" });
        // While a skip is being stored, both buttons are disabled, and the right one does not show
        // as busy.
        row("skipping", { 0, 0, 0, 0, 1, 1, 1 }, { "Confirm Skip", "0", "0", "Capture", "0", "0", "No camera detected" });
        row("skipping with a photo", { 0, 1, 0, 1, 1, 1, 1 }, { "Confirm Skip", "0", "0", "Submit", "0", "0", captured });
        row("photo, reason", { 0, 1, 0, 1, 0, 1, 1 }, { "Confirm Skip", "1", "0", "Submit", "1", "0", captured });
    }

    void verificationButtonStates()
    {
        QFETCH(bool, checking);
        QFETCH(bool, camera);
        QFETCH(bool, capturing);
        QFETCH(bool, photo);
        QFETCH(bool, answering);
        QFETCH(bool, panel);
        QFETCH(bool, reason);
        QFETCH(QStringList, expected);
        ConsentFixture f;
        test::await(f.database->countPending()); // the file exists before the lock
        f.webcam->available = camera;
        // Set before start(), so the camera check begins held.
        f.webcam->holdCheck = checking;
        VerificationDialogController model(*f.webcam, f.database, false);
        model.start();
        if (!checking) {
            QTRY_VERIFY(!model.checkingCamera());
        }
        // Taken before holdCapture is set, so this capture completes and produces the photo.
        if (photo) {
            test::await(model.capture());
        }
        if (panel) {
            model.pressLeft();
        }
        if (reason) {
            model.chooseReason("In a meeting");
        }
        // Only a capture started from here on is held, which keeps the "capturing" row in its busy
        // state.
        f.webcam->holdCapture = true;
        if (capturing) {
            model.pressRight();
        }
        // The lock exists only for answering rows. While it is held the dialog's insert waits, so
        // answering() stays true during the checks.
        std::optional<WriteLock> lock;
        if (answering) {
            lock.emplace(f.database->filePath());
            // With a reason chosen, the left press confirms the skip; otherwise the right press
            // submits the photo.
            if (reason) {
                model.pressLeft();
            } else {
                model.pressRight();
            }
        }
        const QStringList actual { model.leftLabel(), model.leftEnabled() ? "1" : "0", model.leftDimmed() ? "1" : "0", model.rightLabel(),
            model.rightEnabled() ? "1" : "0", model.rightBusy() ? "1" : "0", model.statusText() };
        QCOMPARE(actual, expected);
        QCOMPARE(model.checkingCamera(), checking);
        QCOMPARE(model.capturing(), capturing);
        QCOMPARE(model.answering(), answering);
        if (lock) {
            QSignalSpy finished(&model, &VerificationDialogController::finished);
            // Releasing the lock lets the queued insert finish, and the dialog must then emit
            // finished exactly once.
            lock->release();
            QTRY_COMPARE(finished.count(), 1);
        }
        // Let a held check or capture end before the camera goes with the fixture.
        f.webcam->releaseCapture();
        f.webcam->releaseCheck();
        QTRY_VERIFY(!model.capturing() && !model.checkingCamera());
    }

    void verificationQueuesOneRowForADoubleAnswer_data()
    {
        // Names which second answer is tried while the first answer's insert is still waiting.
        QTest::addColumn<QString>("second"); // what is pressed while the first answer is stored
        QTest::newRow("Confirm Skip twice") << "skip";
        QTest::newRow("Confirm Skip, then Submit") << "submit";
    }

    void verificationQueuesOneRowForADoubleAnswer()
    {
        QFETCH(QString, second);
        ConsentFixture f;
        test::await(f.database->countPending());
        VerificationDialogController model(*f.webcam, f.database, false, &fixedNow);
        model.start();
        QTRY_VERIFY(!model.checkingCamera());
        test::await(model.capture());
        QVERIFY(model.hasPhoto());
        model.pressLeft();
        model.chooseReason("Away from desk briefly");
        QSignalSpy finished(&model, &VerificationDialogController::finished);
        {
            WriteLock lock(f.database->filePath());
            // The lock makes the Confirm Skip insert wait, so the second answer arrives while the
            // first is still in progress.
            model.pressLeft(); // Confirm Skip
            QVERIFY(model.answering());
            if (second == "skip") {
                model.pressLeft();
                // Besides the button press, the answer coroutine is also started directly; it too
                // must not add a row.
                fireAndForget(model.skip(), "test");
            } else {
                model.pressRight();
                fireAndForget(model.submit(), "test");
            }
            // Gives the second attempts time to run while the lock is still held; leaving the
            // block commits and frees the lock.
            QTest::qWait(20);
        }
        QTRY_COMPARE(finished.count(), 1);
        // The one finished signal carries true for the confirmed skip, and answered() reports the
        // same value.
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(model.answered(), std::optional<bool>(true));
        const auto rows = test::await(f.database->getPendingVerifications());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().skipReason, std::optional<QString>("Away from desk briefly"));
        // A skip stores an empty image even though a photo had been captured.
        QCOMPARE(rows.first().imageBytes, QByteArray(""));
    }

    void verificationRowsOfAPhotoAndASkip()
    {
        ConsentFixture f;
        f.webcam->next = CameraCaptureResult::success(jpegBytes('1'));
        VerificationDialogController photo(*f.webcam, f.database, false, &fixedNow);
        photo.start();
        // Waits until the camera check has enabled Capture.
        QTRY_VERIFY(photo.rightEnabled());
        // Capture, discard, capture again: only the last photo is kept.
        test::await(photo.capture());
        // Discarding the photo returns the dialog to Capture, so only the second photo is stored.
        photo.discardPhoto();
        QVERIFY(!photo.hasPhoto());
        QCOMPARE(photo.rightLabel(), QStringLiteral("Capture"));
        f.webcam->next = CameraCaptureResult::success(jpegBytes('2'));
        test::await(photo.capture());
        test::await(photo.submit());
        QCOMPARE(photo.answered(), std::optional<bool>(true));

        // A second answer in the same millisecond: the same file name, another row.
        VerificationDialogController skip(*f.webcam, f.database, true, &fixedNow);
        skip.start();
        skip.pressLeft();
        skip.chooseReason("Privacy concerns");
        test::await(skip.skip());

        const auto rows = test::await(f.database->getPendingVerifications());
        QCOMPARE(rows.size(), 2);
        const QString name = "verification_" + QString::number(fixedNow().microsecondsSinceEpoch() / 1000) + ".jpg";
        QCOMPARE(rows[0].filename, name);
        QCOMPARE(rows[1].filename, name);
        // Rows may share a file name but must get separate ids.
        QVERIFY(rows[0].id != rows[1].id);
        QCOMPARE(rows[0].imageBytes, jpegBytes('2'));
        QVERIFY(!rows[0].skipReason);
        // The expected time has no milliseconds, so the 250 ms of the fixed clock must not show up
        // in capturedAt.
        QCOMPARE(rows[0].capturedAt, QDateTime(QDate(2026, 12, 16), QTime(11, 0, 5)));
        QCOMPARE(rows[0].retryCount, 0);
        QCOMPARE(rows[0].status, QStringLiteral("pending"));
        QCOMPARE(rows[1].imageBytes, QByteArray(""));
        QCOMPARE(rows[1].skipReason, std::optional<QString>("Privacy concerns"));
    }

    void verificationCaptureWithoutADeviceShowsNothing()
    {
        ConsentFixture f;
        // A capture with no device must leave the dialog as it was: no photo, the same status and
        // a Capture label.
        f.webcam->next = CameraCaptureResult::missing("No V4L2 camera");
        VerificationDialogController model(*f.webcam, f.database, false);
        model.start();
        QTRY_VERIFY(model.rightEnabled());
        model.pressRight();
        QTRY_VERIFY(!model.capturing());
        QVERIFY(!model.hasPhoto());
        QCOMPARE(model.statusText(), QStringLiteral("Click capture to take a verification photo"));
        QCOMPARE(model.rightLabel(), QStringLiteral("Capture"));

        // A setup error during capture must not escape capture() and must also clear the capturing
        // flag.
        f.webcam->setupFailure = "no folder"; // an error of the capture clears the flag the same way
        test::await(model.capture());
        QVERIFY(!model.capturing());
        QVERIFY(!model.hasPhoto());
    }

    void verificationSkipPanelHidesAgainWithoutAReason()
    {
        ConsentFixture f;
        VerificationDialogController model(*f.webcam, f.database, false);
        // The skip panel opens without start(), so it does not depend on the camera check.
        model.pressLeft();
        QVERIFY(model.skipPanelShown());
        QCOMPARE(model.skipReasons(),
            QStringList(
                { "Camera not working", "In a meeting", "Away from desk briefly", "Privacy concerns", "Technical issues", "Other" }));
        // A reason outside skipReasons() is ignored, so the label still asks for one.
        model.chooseReason("Not a reason");
        QCOMPARE(model.leftLabel(), QStringLiteral("Select a reason"));
        // Pressing left with no reason closes the panel again instead of skipping.
        model.pressLeft();
        QVERIFY(!model.skipPanelShown());
        QCOMPARE(model.leftLabel(), QStringLiteral("Skip"));
    }

    void verificationFailedAnswersLeaveTheDialogOpen()
    {
        ConsentFixture f;
        VerificationDialogController model(*f.webcam, f.database, false);
        model.start();
        QTRY_VERIFY(model.rightEnabled());
        test::await(model.capture());
        // After close, every insert the dialog tries fails with DatabaseClosedError.
        test::await(f.database->close()); // every insert fails from now on
        QSignalSpy finished(&model, &VerificationDialogController::finished);

        // A failed submit is handled inside submit(): the photo is kept and Submit can be pressed
        // again.
        test::await(model.submit());
        QVERIFY(!model.answering());
        QVERIFY(model.hasPhoto());
        QVERIFY(model.rightEnabled()); // "Submit" tries again

        std::exception_ptr reported;
        // The hook captures a local by reference, so it is cleared before the rethrow to keep
        // later tests from writing into this frame.
        setUnhandledErrorHook([&](std::exception_ptr error, const QString&) { reported = error; });
        model.pressLeft();
        model.chooseReason("Other");
        // The skip runs without an awaiting caller, so its failure goes to the uncaught error hook
        // instead.
        model.pressLeft(); // Confirm Skip: the error goes to the handler of uncaught errors
        QTRY_VERIFY(reported != nullptr);
        setUnhandledErrorHook({});
        QVERIFY_THROWS_EXCEPTION(DatabaseClosedError, std::rethrow_exception(reported));
        // After the failed skip, the dialog can be answered again and has not finished.
        QVERIFY(!model.answering());
        QVERIFY(model.leftEnabled());
        QCOMPARE(finished.count(), 0);
    }

    void verificationCloseButton_data()
    {
        QTest::addColumn<bool>("urgent");
        QTest::newRow("normal") << false;
        QTest::newRow("urgent") << true;
    }

    void verificationCloseButton()
    {
        QFETCH(bool, urgent);
        ConsentFixture f;
        // The urgent flag changes the title and removes the close button.
        VerificationDialogController model(*f.webcam, f.database, urgent);
        QCOMPARE(model.title(), urgent ? QStringLiteral("Verification Required") : QStringLiteral("Identity Verification"));
        QCOMPARE(model.canClose(), !urgent);
        QSignalSpy finished(&model, &VerificationDialogController::finished);
        model.closeDialog();
        // Closing an urgent dialog is ignored; a normal close finishes with false.
        QCOMPARE(finished.count(), urgent ? 0 : 1);
        if (!urgent) {
            QCOMPARE(finished.first().first().toBool(), false);
            QCOMPARE(model.answered(), std::optional<bool>(false));
        }
        // Closing never queues a verification row.
        QCOMPARE(test::await(f.database->countPending()), 0);
    }
};

// Runs the slots under a QCoreApplication without a GUI; the moc include supplies the Q_OBJECT
// code for the class defined in this file.
QTEST_GUILESS_MAIN(TestConsentModels)
#include "test_consent_models.moc"
