#pragma once

#include "core/services/camera/camera_service.h"
#include "core/util/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace rododav {

class Webcam;

// How the face enrollment page ended: uploaded, or skipped by the user.
struct EnrollmentResult {
    bool enrolled = false;
    bool skipped = false;
    friend bool operator==(const EnrollmentResult&, const EnrollmentResult&) = default;
};

// The face enrollment page: the camera check, one capture, the review and the
// upload of the reference photo. The photo is held in memory only.
class EnrollmentController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by EnrollmentScreen::show")
    Q_PROPERTY(int phase READ phase NOTIFY changed)
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY changed)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY changed)
    Q_PROPERTY(bool capturing READ capturing NOTIFY changed)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed)
    Q_PROPERTY(QByteArray photo READ photo NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool canCapture READ canCapture NOTIFY changed)
    Q_PROPERTY(QString captureLabel READ captureLabel NOTIFY changed)
    Q_PROPERTY(QString uploadLabel READ uploadLabel NOTIFY changed)

public:
    enum Phase { instructions, capture, review };
    Q_ENUM(Phase)

    // RododavApi::enrollFace: a multipart upload; any failure throws.
    using EnrollFace = std::function<QCoro::Task<>(QByteArray imageBytes, QString filename)>;

    static const QString kDeniedMessage;
    static const QString kNoDeviceMessage;
    static const QString kCaptureFailedMessage;
    static const QString kUploadFailedMessage;

    EnrollmentController(Webcam& webcam, EnrollFace enroll, Clock clock = {}, QObject* parent = nullptr);

    Phase phase() const { return m_phase; }
    // "instructions", "capture" or "review" (QML reads no lower-case enum keys).
    QString phaseName() const;
    bool cameraAvailable() const { return m_cameraAvailable; }
    bool capturing() const { return m_capturing; }
    bool uploading() const { return m_uploading; }
    bool hasPhoto() const { return m_photo.has_value(); }
    QByteArray photo() const { return m_photo.value_or(QByteArray()); }
    QString error() const { return m_error; }
    bool canCapture() const { return m_cameraAvailable && !m_capturing; }
    QString captureLabel() const;
    QString uploadLabel() const;

    // Set once the page has ended; nothing before.
    const std::optional<EnrollmentResult>& result() const { return m_result; }

    // Starts the camera check (when the page opens).
    void start();
    QCoro::Task<> _checkCamera();

    Q_INVOKABLE void skip();
    Q_INVOKABLE void takeReferencePhoto();
    Q_INVOKABLE void back();
    Q_INVOKABLE void startCapture();
    Q_INVOKABLE void retake();
    Q_INVOKABLE void usePhoto();

    QCoro::Task<> _capture();
    QCoro::Task<> _upload();

signals:
    void changed();
    // Once, when the page ends with a result.
    void finished();

private:
    void finish(EnrollmentResult result);

    CameraService m_camera;
    EnrollFace m_enroll;
    Clock m_clock;
    Phase m_phase = instructions;
    bool m_cameraAvailable = false;
    bool m_capturing = false;
    bool m_uploading = false;
    std::optional<QByteArray> m_photo;
    QString m_error;
    std::optional<EnrollmentResult> m_result;
};

} // namespace rododav
