/*
 * Runs face enrollment through an instructions page, a capture page and a review page, with the
 * camera check, capture and upload run as detached coroutines. Each coroutine re-checks the object
 * through a QPointer after every wait and drops its outcome once a result exists. finish records
 * the result once and emits finished, after which the step actions do nothing.
 */
#include "features/consent/enrollment_controller.h"

#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QPointer>

namespace rododav {

namespace {
    constexpr const char* kComponent = "EnrollmentScreen";
}

#ifdef Q_OS_WIN
const QString EnrollmentController::kDeniedMessage
    = QStringLiteral("Camera access denied. Enable camera access in Windows Settings \u2192 Privacy.");
#else
const QString EnrollmentController::kDeniedMessage
    = QStringLiteral("Camera access denied. Allow access to the camera device (the video group) and try again.");
#endif
const QString EnrollmentController::kNoDeviceMessage = QStringLiteral("No camera detected. Connect a webcam and try again.");
const QString EnrollmentController::kCaptureFailedMessage = QStringLiteral("Capture failed. Please try again.");
const QString EnrollmentController::kUploadFailedMessage = QStringLiteral("Upload failed. Please check your connection and try again.");

EnrollmentController::EnrollmentController(Webcam& webcam, EnrollFace enroll, Clock clock, QObject* parent)
    : QObject(parent), m_camera(webcam), m_enroll(std::move(enroll)), m_clock(std::move(clock))
{
}

QString EnrollmentController::phaseName() const
{
    // Any phase value not listed falls through to "instructions".
    switch (m_phase) {
    case capture:
        return QStringLiteral("capture");
    case review:
        return QStringLiteral("review");
    case instructions:
        break;
    }
    return QStringLiteral("instructions");
}

QString EnrollmentController::captureLabel() const
{
    return m_capturing ? QStringLiteral("Capturing...") : QStringLiteral("Capture photo");
}

QString EnrollmentController::uploadLabel() const
{
    return m_uploading ? QStringLiteral("Saving...") : QStringLiteral("Use this photo");
}

void EnrollmentController::start()
{
    fireAndForget(_checkCamera(), QString::fromLatin1(kComponent));
}

QCoro::Task<> EnrollmentController::_checkCamera()
{
    QPointer<EnrollmentController> self(this);
    // The answer is ignored if the controller was destroyed or already finished while the check
    // ran.
    auto check = m_camera.isCameraAvailable();
    const bool available = co_await std::move(check);
    if (!self || m_result) {
        co_return;
    }
    m_cameraAvailable = available;
    emit changed();
}

void EnrollmentController::finish(EnrollmentResult result)
{
    if (m_result) {
        return;
    }
    m_result = result;
    emit changed();
    emit finished();
}

void EnrollmentController::skip()
{
    // Skipping is offered only from the instructions page; finish still refuses a second result.
    if (m_phase == instructions) {
        finish({ false, true });
    }
}

void EnrollmentController::takeReferencePhoto()
{
    if (m_phase != instructions || m_result) {
        return;
    }
    m_phase = capture; // the error of an earlier capture stays until the next one starts
    emit changed();
}

void EnrollmentController::back()
{
    if (m_phase != capture || m_result) {
        return;
    }
    m_phase = instructions;
    emit changed();
}

void EnrollmentController::startCapture()
{
    if (m_phase == capture && canCapture()) {
        fireAndForget(_capture(), QString::fromLatin1(kComponent));
    }
}

void EnrollmentController::retake()
{
    if (m_phase != review || m_uploading || m_result) {
        return;
    }
    // Discarding the photo and the error returns to a clean capture page.
    m_photo.reset();
    m_error.clear();
    m_phase = capture;
    emit changed();
}

void EnrollmentController::usePhoto()
{
    if (m_phase == review) {
        fireAndForget(_upload(), QString::fromLatin1(kComponent));
    }
}

QCoro::Task<> EnrollmentController::_capture()
{
    if (m_capturing || m_result) {
        co_return;
    }
    QPointer<EnrollmentController> self(this);
    m_capturing = true;
    m_error.clear();
    emit changed();

    CameraCaptureResult outcome;
    try {
        // An exception becomes a default outcome, which reaches the last branch below and shows
        // kCaptureFailedMessage.
        auto captured = m_camera.captureFrameDetailed();
        outcome = co_await std::move(captured);
    } catch (const std::exception& e) {
        // For example the capture folder cannot be made: a failure without text.
        if (self) {
            log::warning(kComponent, QStringLiteral("Capture failed: ") + QString::fromUtf8(e.what()));
        }
        outcome = CameraCaptureResult {};
    }
    if (!self) {
        co_return;
    }
    m_capturing = false;
    // Finished meanwhile: the outcome is dropped, but the cleared capturing flag still needs a
    // change signal.
    if (m_result) {
        emit changed();
        co_return;
    }
    if (outcome.ok()) {
        m_photo = *outcome.bytes;
        m_phase = review;
    } else if (outcome.permissionDenied) {
        m_error = kDeniedMessage;
    } else if (outcome.noDevice) {
        m_error = kNoDeviceMessage;
    } else {
        // The device's own error text wins unless it is absent or empty.
        m_error = outcome.error && !outcome.error->isEmpty() ? *outcome.error : kCaptureFailedMessage;
    }
    emit changed();
}

QCoro::Task<> EnrollmentController::_upload()
{
    if (!m_photo || m_uploading || m_result) {
        co_return;
    }
    QPointer<EnrollmentController> self(this);
    m_uploading = true;
    m_error.clear();
    emit changed();

    // The bytes and the enroll function are copied before the wait, so the upload does not read
    // members while it runs.
    const QByteArray bytes = *m_photo;
    // The name uses milliseconds since the epoch: 5,000,123 µs gives "enrollment_5000.jpg".
    const QString filename
        = QStringLiteral("enrollment_") + QString::number(nowFrom(m_clock).microsecondsSinceEpoch() / 1000) + QStringLiteral(".jpg");
    const EnrollFace enroll = m_enroll;
    bool uploaded = false;
    try {
        auto sent = enroll(bytes, filename);
        co_await std::move(sent);
        uploaded = true;
    } catch (...) {
        // The photo stays in memory only; it is never queued or written out.
        log::warning(kComponent, QStringLiteral("Face enrollment upload failed: ") + describeException(std::current_exception()));
    }
    if (!self) {
        co_return;
    }
    // On success the uploading flag is left set, since the controller has finished.
    if (uploaded) {
        finish({ true, false });
        co_return;
    }
    // On failure the photo and review page stay, so usePhoto can send the same photo again.
    m_uploading = false;
    m_error = kUploadFailedMessage;
    emit changed();
}

} // namespace rododav
