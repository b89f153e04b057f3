/*
 * Drives the identity dialog as a set of flags that QML reads through derived labels and enabled
 * states, all announced by one changed signal. start checks the camera; pressRight captures a
 * frame or, with a photo held, submits it; pressLeft walks the skip panel from shown to reason
 * chosen to confirmed. Submit and skip both store one pending row through _queueVerification and
 * then call finish, which sets the result and emits finished at most once. Each coroutine holds a
 * QPointer to itself and touches no member after an await once the controller is gone.
 */
#include "features/consent/verification_dialog_controller.h"

#include "core/database/app_database.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QPointer>

namespace rododav {

namespace {
    constexpr const char* kComponent = "VerificationModal";
}

// chooseReason accepts only these exact strings, so a reason sent from QML must match one of them.
const QStringList VerificationDialogController::kSkipReasons { QStringLiteral("Camera not working"), QStringLiteral("In a meeting"),
    QStringLiteral("Away from desk briefly"), QStringLiteral("Privacy concerns"), QStringLiteral("Technical issues"),
    QStringLiteral("Other") };

VerificationDialogController::VerificationDialogController(
    Webcam& webcam, std::shared_ptr<AppDatabase> database, bool urgent, Clock clock, QObject* parent)
    : QObject(parent), m_camera(webcam), m_database(std::move(database)), m_urgent(urgent), m_clock(std::move(clock))
{
}

QString VerificationDialogController::title() const
{
    return m_urgent ? QStringLiteral("Verification Required") : QStringLiteral("Identity Verification");
}

// Checking wins over a held photo, and a photo wins over camera availability, so a photo shows as
// captured whatever the check found.
QString VerificationDialogController::statusTone() const
{
    if (m_checkingCamera) {
        return QStringLiteral("checking");
    }
    if (hasPhoto()) {
        return QStringLiteral("captured");
    }
    return m_cameraAvailable ? QStringLiteral("ready") : QStringLiteral("noCamera");
}

QString VerificationDialogController::statusText() const
{
    if (m_checkingCamera) {
        return QStringLiteral("Checking camera...");
    }
    // A held photo gives its own text even when no camera was found.
    if (m_cameraAvailable || hasPhoto()) {
        return hasPhoto() ? QStringLiteral("Photo captured \u2014 ready to submit")
                          : QStringLiteral("Click capture to take a verification photo");
    }
    return QStringLiteral("No camera detected");
}

QString VerificationDialogController::leftLabel() const
{
    if (!m_skipPanelShown) {
        return QStringLiteral("Skip");
    }
    // With the panel shown but no reason chosen, the left button hides the panel again, as
    // pressLeft does.
    return m_skipReason ? QStringLiteral("Confirm Skip") : QStringLiteral("Select a reason");
}

QString VerificationDialogController::rightLabel() const
{
    if (hasPhoto()) {
        return m_answering && m_answerIsPhoto ? QStringLiteral("Submitting...") : QStringLiteral("Submit");
    }
    return m_capturing ? QStringLiteral("Capturing...") : QStringLiteral("Capture");
}

QString VerificationDialogController::rightIcon() const
{
    return hasPhoto() ? QStringLiteral("check") : QStringLiteral("photo_camera");
}

bool VerificationDialogController::rightEnabled() const
{
    if (m_answering || m_finished) {
        return false;
    }
    // Submit needs only a photo; Capture also needs a found camera and no check or capture in
    // progress.
    return hasPhoto() || (m_cameraAvailable && !m_checkingCamera && !m_capturing);
}

void VerificationDialogController::start()
{
    fireAndForget(_checkCamera(), QString::fromLatin1(kComponent));
}

QCoro::Task<> VerificationDialogController::_checkCamera()
{
    QPointer<VerificationDialogController> self(this);
    auto check = m_camera.isCameraAvailable();
    const bool available = co_await std::move(check);
    // The check may complete after the dialog is destroyed; the QPointer is null then and no
    // member is touched.
    if (!self) {
        co_return;
    }
    m_cameraAvailable = available;
    m_checkingCamera = false;
    emit changed();
}

void VerificationDialogController::pressLeft()
{
    if (!leftEnabled()) {
        return;
    }
    // Three presses in turn: show the reasons; with none chosen, hide them; with one chosen, store
    // the skip.
    if (!m_skipPanelShown) {
        m_skipPanelShown = true;
        emit changed();
    } else if (!m_skipReason) {
        m_skipPanelShown = false;
        emit changed();
    } else {
        fireAndForget(skip(), QString::fromLatin1(kComponent));
    }
}

void VerificationDialogController::pressRight()
{
    if (!rightEnabled()) {
        return;
    }
    if (hasPhoto()) {
        fireAndForget(submit(), QString::fromLatin1(kComponent));
    } else {
        fireAndForget(capture(), QString::fromLatin1(kComponent));
    }
}

void VerificationDialogController::chooseReason(const QString& reason)
{
    // Ignored unless the panel is shown and no answer is pending; choosing the same reason again
    // emits nothing.
    if (!m_skipPanelShown || m_answering || m_finished || !kSkipReasons.contains(reason) || m_skipReason == reason) {
        return;
    }
    m_skipReason = reason;
    emit changed();
}

void VerificationDialogController::discardPhoto()
{
    if (!m_photo || m_answering || m_finished) {
        return;
    }
    m_photo.reset();
    emit changed();
}

void VerificationDialogController::closeDialog()
{
    if (canClose()) {
        finish(false);
    }
}

void VerificationDialogController::finish(bool answered)
{
    // Makes finished fire at most once, whether from closeDialog or from a stored answer.
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_answered = answered;
    emit changed();
    emit finished(answered);
}

QCoro::Task<> VerificationDialogController::capture()
{
    if (m_capturing || m_answering || m_finished) {
        co_return;
    }
    QPointer<VerificationDialogController> self(this);
    m_capturing = true;
    emit changed();
    // A failed capture leaves this empty, so the assignment below clears m_photo and the dialog
    // shows Capture again.
    std::optional<QByteArray> bytes;
    try {
        auto captured = m_camera.captureFrame();
        bytes = co_await std::move(captured);
    } catch (const std::exception& e) {
        // No message on screen: the dialog goes back to its capture step.
        log::warning(kComponent, QStringLiteral("Capture failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self) {
        co_return;
    }
    m_capturing = false;
    if (!m_finished) {
        m_photo = std::move(bytes);
    }
    emit changed();
}

QCoro::Task<> VerificationDialogController::submit()
{
    if (!m_photo || m_answering || m_finished) {
        co_return;
    }
    QPointer<VerificationDialogController> self(this);
    m_answering = true;
    m_answerIsPhoto = true;
    emit changed();
    try {
        // The photo is copied into the coroutine's parameter, and discardPhoto is refused while
        // answering.
        auto queued = _queueVerification(*m_photo);
        co_await std::move(queued);
    } catch (const std::exception& e) {
        // The dialog stays open with its photo; "Submit" tries again.
        log::warning(kComponent, QStringLiteral("The verification photo could not be queued: ") + QString::fromUtf8(e.what()));
        if (self) {
            m_answering = false;
            emit changed();
        }
        co_return;
    }
    if (self) {
        finish(true);
    }
}

QCoro::Task<> VerificationDialogController::skip()
{
    if (!m_skipReason || m_answering || m_finished) {
        co_return;
    }
    QPointer<VerificationDialogController> self(this);
    m_answering = true;
    m_answerIsPhoto = false;
    emit changed();
    try {
        auto queued = _queueVerification(std::nullopt, *m_skipReason);
        co_await std::move(queued);
    } catch (...) {
        if (self) {
            m_answering = false;
            emit changed();
        }
        throw; // to the handler of uncaught errors; the dialog stays open
    }
    if (self) {
        finish(true);
    }
}

QCoro::Task<> VerificationDialogController::_queueVerification(std::optional<QByteArray> bytes, std::optional<QString> skipReason)
{
    const Instant now = nowFrom(m_clock);
    // The name carries milliseconds since the epoch: 5,000,123 microseconds gives
    // verification_5000.jpg.
    const QString filename
        = QStringLiteral("verification_") + QString::number(now.microsecondsSinceEpoch() / 1000) + QStringLiteral(".jpg");
    // A skip stores empty bytes next to its reason; a photo stores no reason.
    auto record = PendingVerificationsCompanion::insert(now.toLocal().toDateTime(), filename, bytes.value_or(QByteArray()), skipReason);
    const std::shared_ptr<AppDatabase> database = m_database; // the insert may outlive the dialog
    auto inserted = database->insertVerification(std::move(record));
    co_await std::move(inserted);
}

} // namespace rododav
