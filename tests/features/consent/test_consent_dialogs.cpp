/*
 * Drives the consent wizard, the enrollment screen and the verification modal in a real QML window
 * by mouse and keyboard, in dark and light themes, saving a screenshot of each state. Each test
 * gets a fresh ConsentFixture and a DialogHarness on its container. A dialog's show() runs as a
 * coroutine held in a Shown by keep(), while the test clicks and waits for done. Held camera
 * checks freeze the waiting states, sequenced server replies force failures, and the database and
 * request counts check what was stored or sent.
 */
#include "consent_fixture.h"
#include "dialog_harness.h"

#include "features/consent/consent_wizard.h"
#include "features/consent/consent_wizard_controller.h"
#include "features/consent/enrollment_screen.h"
#include "features/consent/verification_modal.h"
#include "support/await.h"
#include "support/quick_test_helpers.h"

#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {

// A real JPEG for the previews: a face-like drawing on a gradient.
QByteArray sampleJpeg()
{
    // Draws onto a 640×480 image and encodes it as JPEG at quality 85; enrollmentPhases compares
    // the uploaded part against these exact bytes.
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 480);
    gradient.setColorAt(0, QColor("#3A4A5A"));
    gradient.setColorAt(1, QColor("#C8B89A"));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor("#E8C4A0"));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(320, 230), 110, 140);
    painter.setBrush(QColor("#2B2B2B"));
    painter.drawEllipse(QPointF(282, 200), 12, 9);
    painter.drawEllipse(QPointF(358, 200), 12, 9);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Gives the theme suffix used in screenshot names.
const char* themeName(bool dark)
{
    return dark ? "dark" : "light";
}

// Keeps a show() running and its outcome, for tests that drive the dialog.
template <class T> struct Shown {
    // Stays empty until the task finishes; done tells a finished task apart from one still
    // running.
    std::optional<T> outcome;
    bool done = false;
    // Holding the task here keeps the show() coroutine going while the test drives the dialog.
    QCoro::Task<> runner;
};

// Awaits the dialog's task and records its result, then marks it done; the test polls done.
template <class T> QCoro::Task<> keep(QCoro::Task<T> task, Shown<T>* shown)
{
    shown->outcome = co_await std::move(task);
    shown->done = true;
}

} // namespace

class TestConsentDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<ConsentFixture> m_fixture;
    // Reset before the fixture in cleanup(), because the harness's destructor reads the dialog
    // opener from the fixture's container.
    std::unique_ptr<DialogHarness> m_harness;

    ConsentFixture& f() const { return *m_fixture; }
    DialogHarness& h() const { return *m_harness; }

    void setDark(bool dark) { h().scene.scheme().set(dark); }

    // QTRY_VERIFY inside the lambda only returns from the lambda, so a missing item records the
    // failure, logs a warning and gives back null instead of leaving the test.
    QQuickItem* item(const QString& name)
    {
        QQuickItem* found = nullptr;
        [&] { QTRY_VERIFY((found = h().find(name)) != nullptr); }();
        if (!found) {
            qWarning("no visible item %s", qPrintable(name));
        }
        return found;
    }

    // The QPointer turns null once the dialog is destroyed, so this is false after it closes.
    bool dialogOpened() const { return h().dialog && h().dialog->property("opened").toBool(); }

    // Waits for the item each time it is looked up, and gives empty text if it never shows.
    QString textOf(const QString& name) { return item(name) ? item(name)->property("text").toString() : QString(); }

private slots:
    void initTestCase()
    {
        // The software renderer draws the same pictures at a third of the
        // time of the emulated GL on these machines.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // A new server, database, container and window for each test row, so no state leaks between
    // rows.
    void init()
    {
        m_fixture = std::make_unique<ConsentFixture>();
        m_harness = std::make_unique<DialogHarness>(f().container);
        QVERIFY2(m_harness->shown, qPrintable(m_harness->scene.errorString()));
    }

    // The harness goes first; it clears its handler on the container that the fixture still owns.
    void cleanup()
    {
        m_harness.reset();
        m_fixture.reset();
    }

    void wizardByMouse_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    // Loads the user's consent before show(), and scripts the POST to succeed.
    void wizardByMouse()
    {
        QFETCH(bool, dark);
        setDark(dark);
        test::await(f().consent().loadForUser("user_1", "org_1"));
        f().server.on("POST", "/api/consent", ScriptedResponse::envelope(QJsonObject {}));
        Shown<std::optional<ConsentState>> shown;
        shown.runner = keep(ConsentWizard::show(f().container), &shown);
        QTRY_VERIFY(dialogOpened());
        // The wizard's controller is read from the dialog's model property, so choices can be
        // checked without reading the screen.
        auto* model = qobject_cast<ConsentWizardController*>(h().dialog->property("model").value<QObject*>());
        QVERIFY(model);

        // Neither Escape nor a press outside closes it.
        QTest::keyClick(&h().view, Qt::Key_Escape);
        QTest::mouseClick(&h().view, Qt::LeftButton, {}, QPoint(4, 4));
        // Gives a close triggered by the key or the outside click time to take effect before the
        // check.
        QTest::qWait(50);
        QVERIFY(dialogOpened());
        QVERIFY(!shown.done);

        // The keyboard starts on the choice.
        QTRY_VERIFY(item("choiceRow")->hasActiveFocus());
        for (int step = 1; step <= 5; ++step) {
            // Waits for the step's fade-in to finish before reading or clicking it.
            QTRY_COMPARE(item("stepContent")->opacity(), 1.0);
            QCOMPARE(textOf("stepText"), QStringLiteral("Step %1 of 5").arg(step));
            // Every step opens at its top, its title in view.
            auto* scroller = item("stepContent")->parentItem()->parentItem();
            QCOMPARE(scroller->property("contentY").toReal(), 0.0);
            const qreal titleTop = item("stepTitle")->mapToScene(QPointF(0, 0)).y();
            const qreal explanationTop = scroller->mapToScene(QPointF(0, 0)).y();
            // A 1 px tolerance allows for rounding between the mapped positions.
            QVERIFY2(titleTop >= explanationTop - 1,
                qPrintable(QStringLiteral("step %1: title at %2, explanation from %3").arg(step).arg(titleTop).arg(explanationTop)));
            // The choice is in view inside the dialog at the window's size,
            // so a click on it lands without scrolling.
            const QRectF dialogArea
                = h().dialog->property("background")
                      .value<QQuickItem*>()
                      ->mapRectToScene(QRectF(0, 0, h().dialog->property("width").toReal(), h().dialog->property("height").toReal()));
            QQuickItem* choice = item("choiceRow");
            const QRectF choiceArea = choice->mapRectToScene(QRectF(0, 0, choice->width(), choice->height()));
            QVERIFY2(dialogArea.contains(choiceArea) && QRectF(QPointF(0, 0), QSizeF(h().view.size())).contains(choiceArea),
                qPrintable(QStringLiteral("step %1: choice at %2,%3 %4x%5")
                               .arg(step)
                               .arg(choiceArea.x())
                               .arg(choiceArea.y())
                               .arg(choiceArea.width())
                               .arg(choiceArea.height())));
            // An explanation taller than its room shows its scroll bar.
            auto* bar = item("explanationScrollBar");
            // The bar is required only when the content is taller than the view by more than 1 px.
            if (scroller->property("contentHeight").toReal() > scroller->height() + 1) {
                QVERIFY(bar && bar->isVisible() && bar->opacity() > 0);
            }
            const bool before = model->choiceOn();
            h().click(choice);
            QCOMPARE(model->choiceOn(), !before);
            // Space is tried only on the middle steps (2 to 4), where it must undo the click.
            if (step != 1 && step != 5) {
                QTest::keyClick(&h().view, Qt::Key_Space); // the keyboard flips it back
                QCOMPARE(model->choiceOn(), before);
            }
            h().screenshot(QStringLiteral("consent_wizard-step%1-%2").arg(step).arg(themeName(dark)));
            // Read to the end of the explanation before going on.
            wheel(&h().view, scroller->mapToScene(QPointF(scroller->width() / 2, scroller->height() / 2)), -1200);
            // The model counts steps from 0, so going back from the second step gives step 0. The
            // primary button then goes forward again, so the loop's own click below still moves on
            // from the second step.
            if (step == 2) {
                h().click(item("backButton")); // back keeps the choice of step 1
                QCOMPARE(model->step(), 0);
                QVERIFY(model->choiceOn());
                h().click(item("primaryButton"));
            }
            if (step < 5) {
                h().click(item("primaryButton"));
            }
        }
        // On the last step, turning the choice off disables the primary button and turning it on
        // again enables it.
        h().click(item("choiceRow"));
        QVERIFY(!item("primaryButton")->isEnabled());
        h().click(item("choiceRow"));
        QVERIFY(item("primaryButton")->isEnabled());

        // Complete Setup twice: stored and sent once, closed once.
        h().click(item("primaryButton"));
        h().click(item("primaryButton"));
        QTRY_VERIFY(shown.done);
        QVERIFY(shown.outcome && *shown.outcome);
        const ConsentState& consent = **shown.outcome;
        QVERIFY(consent.screenshots && consent.dataUsage && consent.hasConsented());
        QVERIFY(!consent.activityTracking);
        QCOMPARE(f().server.count("POST", "/api/consent"), 1);
        QCOMPARE(h().settlers.back()->resolvedCount(), 1);
        QTRY_VERIFY(!h().dialog);
    }

    void enrollmentPhases_data() { wizardByMouse_data(); }

    // The camera check is held, and the first enroll upload answers 503 while the second succeeds.
    void enrollmentPhases()
    {
        QFETCH(bool, dark);
        setDark(dark);
        const QString theme = themeName(dark);
        const QByteArray jpeg = sampleJpeg();
        f().webcam->holdCheck = true;
        f().server.onSequence("POST", "/api/verifications/enroll",
            { ScriptedResponse::json(503, QJsonObject { { "message", "down" } }), ScriptedResponse::envelope(QJsonObject {}) });
        Shown<std::optional<EnrollmentResult>> shown;
        shown.runner = keep(EnrollmentScreen::show(f().container), &shown);
        QTRY_VERIFY(dialogOpened());
        QVERIFY(item("takePhotoButton"));
        h().screenshot("enrollment-instructions-" + theme);

        h().click(item("takePhotoButton"));
        // While the check is pending, the hint reads "No camera detected" and capture stays
        // disabled.
        QCOMPARE(textOf("cameraHint"), QStringLiteral("No camera detected"));
        QVERIFY(!item("captureButton")->isEnabled());
        h().screenshot("enrollment-capture_no_camera-" + theme);
        f().webcam->releaseCheck();
        QTRY_VERIFY(item("captureButton")->isEnabled());
        QCOMPARE(textOf("cameraHint"), QStringLiteral("Centre your face in the oval"));
        h().screenshot("enrollment-capture-" + theme);

        // A denied capture shows the controller's fixed denial text instead of the camera's own
        // message.
        f().webcam->next = CameraCaptureResult::denied("Webcam access denied (no permission on /dev/video0)");
        h().click(item("captureButton"));
        QTRY_COMPARE(textOf("errorText"), EnrollmentController::kDeniedMessage);
        h().screenshot("enrollment-capture_denied-" + theme);

        f().webcam->next = CameraCaptureResult::success(jpeg);
        h().click(item("captureButton"));
        QTRY_VERIFY(item("usePhotoButton"));
        QVERIFY(item("photoPreview")->property("hasImage").toBool());
        h().screenshot("enrollment-review-" + theme);

        // This first upload gets the scripted 503, which shows the upload-failed text and keeps
        // the review.
        h().click(item("usePhotoButton"));
        QTRY_COMPARE(textOf("errorText"), EnrollmentController::kUploadFailedMessage);
        h().screenshot("enrollment-review_upload_failed-" + theme);

        h().click(item("usePhotoButton"));
        QTRY_VERIFY(shown.done);
        QVERIFY(shown.outcome && *shown.outcome);
        QCOMPARE(**shown.outcome, (EnrollmentResult { true, false }));
        // The second upload succeeds, and its webcam part must hold exactly the JPEG bytes.
        QCOMPARE(f().server.last("POST", "/api/verifications/enroll").part("webcam")->data, jpeg);
    }

    // Every mix of theme and urgency.
    void verificationForms_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("urgent");
        QTest::newRow("normal, dark") << true << false;
        QTest::newRow("normal, light") << false << false;
        QTest::newRow("urgent, dark") << true << true;
        QTest::newRow("urgent, light") << false << true;
    }

    void verificationForms()
    {
        QFETCH(bool, dark);
        QFETCH(bool, urgent);
        setDark(dark);
        const QString name = QString(urgent ? "urgent-" : "normal-") + themeName(dark);
        // The check is held so the "Checking camera..." state can be captured; the capture is
        // scripted to succeed.
        f().webcam->holdCheck = true;
        f().webcam->next = CameraCaptureResult::success(sampleJpeg());
        Shown<std::optional<VerificationResult>> shown;
        shown.runner = keep(VerificationModal::show(f().container, urgent), &shown);
        QTRY_VERIFY(dialogOpened());
        QCOMPARE(textOf("title"), urgent ? QStringLiteral("Verification Required") : QStringLiteral("Identity Verification"));
        // Only the normal form has a close button.
        QCOMPARE(h().find("closeButton") != nullptr, !urgent);
        QCOMPARE(textOf("statusLine"), QStringLiteral("Checking camera..."));
        h().screenshot("verification-" + name + "-checking");

        f().webcam->releaseCheck();
        QTRY_COMPARE(textOf("statusLine"), QStringLiteral("Click capture to take a verification photo"));
        QCOMPARE(textOf("cameraState"), QStringLiteral("Camera ready"));
        h().screenshot("verification-" + name + "-ready");

        // rightButton takes the photo here; on the urgent form it later submits.
        h().click(item("rightButton"));
        QTRY_VERIFY(item("discardPhotoButton"));
        QCOMPARE(textOf("statusLine"), QString::fromUtf8("Photo captured \u2014 ready to submit"));
        h().click(item("leftButton"));
        h().click(item("reason1"));
        h().screenshot("verification-" + name + "-captured_with_reasons");

        // Escape closes neither form.
        QTest::keyClick(&h().view, Qt::Key_Escape);
        QVERIFY(dialogOpened());
        // The urgent form submits and leaves one pending verification. The normal form is closed,
        // gives an empty outcome and stores nothing.
        if (urgent) {
            h().click(item("rightButton")); // Submit
            QTRY_VERIFY(shown.done);
            QVERIFY(shown.outcome && *shown.outcome);
            QCOMPARE(test::await(f().database->getPendingVerifications()).size(), 1);
        } else {
            h().click(item("closeButton"));
            QTRY_VERIFY(shown.done);
            QVERIFY(shown.outcome && !*shown.outcome);
            QCOMPARE(test::await(f().database->countPending()), 0);
        }
    }

    void verificationWithoutACameraSkipsByMouse()
    {
        // The camera reports absent with no hold, so the no-camera state comes straight away.
        f().webcam->available = false;
        Shown<std::optional<VerificationResult>> shown;
        shown.runner = keep(VerificationModal::show(f().container), &shown);
        QTRY_VERIFY(dialogOpened());
        QTRY_COMPARE(textOf("statusLine"), QStringLiteral("No camera detected"));
        QCOMPARE(textOf("cameraState"), QStringLiteral("Camera unavailable"));
        // With no camera, capture stays disabled and leftButton (Skip) is the only way on.
        QVERIFY(!item("rightButton")->isEnabled());
        h().screenshot("verification-no_camera-dark");

        h().click(item("leftButton")); // Skip
        QVERIFY(item("skipPanel"));
        h().click(item("leftButton")); // Select a reason: hides the reasons again
        QTRY_VERIFY(!h().find("skipPanel"));
        h().click(item("leftButton"));
        h().click(item("reason2")); // Away from desk briefly
        QCOMPARE(item("leftButton")->property("label").toString(), QStringLiteral("Confirm Skip"));
        h().screenshot("verification-no_camera_reason-dark");
        // Two clicks on the last button still resolve the dialog once and store one row.
        h().click(item("leftButton"));
        h().click(item("leftButton"));
        QTRY_VERIFY(shown.done);
        QVERIFY(shown.outcome && *shown.outcome);
        const auto rows = test::await(f().database->getPendingVerifications());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().skipReason, std::optional<QString>("Away from desk briefly"));
        // A skip is stored with a reason and empty image bytes.
        QCOMPARE(rows.first().imageBytes, QByteArray(""));
        QCOMPARE(h().settlers.back()->resolvedCount(), 1);
    }

    // Deleting the dialog settles it through its destroyed signal. show() then ends with an empty
    // outcome, no resolution is counted and nothing is stored.
    void aDialogWhosePageGoesAwayGivesNothing()
    {
        Shown<std::optional<VerificationResult>> shown;
        shown.runner = keep(VerificationModal::show(f().container, true), &shown);
        QTRY_VERIFY(dialogOpened());
        delete h().dialog.data(); // the host tears the dialog down with its page
        QTRY_VERIFY(shown.done);
        QVERIFY(shown.outcome && !*shown.outcome);
        QCOMPARE(h().settlers.back()->resolvedCount(), 0);
        QCOMPARE(test::await(f().database->countPending()), 0);
    }
};

// A full application is needed for the QQuickView and its input events.
QTEST_MAIN(TestConsentDialogs)
#include "test_consent_dialogs.moc"
