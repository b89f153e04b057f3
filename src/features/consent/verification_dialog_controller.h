#pragma once

#include "core/services/camera/camera_service.h"
#include "core/util/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace rododav {

class AppDatabase;
class Webcam;

// The marker the verification dialog closes with once an answer is queued.
struct VerificationResult { };

// The webcam identity check: one photo or a skip with a reason, queued as one
// row of pending_verifications (the sync service sends it). One answering
// flag, set by Submit or Confirm Skip, holds both buttons until the row is
// stored, so one answer is queued and the dialog finishes once.
class VerificationDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by VerificationModal::show")
    Q_PROPERTY(bool urgent READ urgent CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList skipReasons READ skipReasons CONSTANT)
    Q_PROPERTY(bool checkingCamera READ checkingCamera NOTIFY changed)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY changed)
    Q_PROPERTY(bool capturing READ capturing NOTIFY changed)
    Q_PROPERTY(bool answering READ answering NOTIFY changed)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed)
    Q_PROPERTY(QByteArray photo READ photo NOTIFY changed)
    Q_PROPERTY(bool skipPanelShown READ skipPanelShown NOTIFY changed)
    Q_PROPERTY(QString skipReason READ skipReason NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(QString leftLabel READ leftLabel NOTIFY changed)
    Q_PROPERTY(bool leftEnabled READ leftEnabled NOTIFY changed)
    Q_PROPERTY(bool leftDimmed READ leftDimmed NOTIFY changed)
    Q_PROPERTY(QString rightLabel READ rightLabel NOTIFY changed)
    Q_PROPERTY(QString rightIcon READ rightIcon NOTIFY changed)
    Q_PROPERTY(bool rightEnabled READ rightEnabled NOTIFY changed)
    Q_PROPERTY(bool rightBusy READ rightBusy NOTIFY changed)
    Q_PROPERTY(bool canClose READ canClose NOTIFY changed)

public:
    static const QStringList kSkipReasons;

    VerificationDialogController(
        Webcam& webcam, std::shared_ptr<AppDatabase> database, bool urgent, Clock clock = {}, QObject* parent = nullptr);

    bool urgent() const { return m_urgent; }
    QString title() const;
    QStringList skipReasons() const { return kSkipReasons; }
    bool checkingCamera() const { return m_checkingCamera; }
    bool cameraAvailable() const { return m_cameraAvailable; }
    bool capturing() const { return m_capturing; }
    bool answering() const { return m_answering; }
    bool hasPhoto() const { return m_photo.has_value(); }
    QByteArray photo() const { return m_photo.value_or(QByteArray()); }
    bool skipPanelShown() const { return m_skipPanelShown; }
    QString skipReason() const { return m_skipReason.value_or(QString()); }

    // "checking", "ready", "captured" or "noCamera".
    QString statusTone() const;
    QString statusText() const;
    QString leftLabel() const;
    bool leftEnabled() const { return !m_answering && !m_finished; }
    bool leftDimmed() const { return m_skipPanelShown && !m_skipReason; }
    QString rightLabel() const;
    QString rightIcon() const;
    bool rightEnabled() const;
    bool rightBusy() const { return hasPhoto() ? m_answering && m_answerIsPhoto : m_capturing; }
    // Only the normal form can be closed, and not while an answer is stored.
    bool canClose() const { return !m_urgent && !m_answering && !m_finished; }

    // Set once the dialog has finished: true when an answer was queued.
    std::optional<bool> answered() const { return m_finished ? std::optional<bool>(m_answered) : std::nullopt; }

    // Starts the camera check (when the dialog opens).
    void start();
    QCoro::Task<> _checkCamera();

    // "Skip" (shows the reasons), "Select a reason" (hides them) or "Confirm Skip".
    Q_INVOKABLE void pressLeft();
    // "Capture" or "Submit".
    Q_INVOKABLE void pressRight();
    Q_INVOKABLE void chooseReason(const QString& reason);
    // The refresh button on the photo: back to the capture step.
    Q_INVOKABLE void discardPhoto();
    // The close button of the normal form: finishes without an answer.
    Q_INVOKABLE void closeDialog();

    QCoro::Task<> capture();
    QCoro::Task<> submit();
    // A failure to store the skip is rethrown (the dialog stays open).
    QCoro::Task<> skip();
    // Builds and inserts the row: the photo's bytes, or none with the reason.
    QCoro::Task<> _queueVerification(std::optional<QByteArray> bytes, std::optional<QString> skipReason = std::nullopt);

signals:
    void changed();
    // Once: answered is true after a queued photo or skip, false when closed.
    void finished(bool answered);

private:
    void finish(bool answered);

    CameraService m_camera;
    std::shared_ptr<AppDatabase> m_database;
    bool m_urgent = false;
    Clock m_clock;
    bool m_checkingCamera = true;
    bool m_cameraAvailable = false;
    bool m_capturing = false;
    bool m_answering = false;
    bool m_answerIsPhoto = false; // what the answering flag is storing, for the button's label
    std::optional<QByteArray> m_photo;
    std::optional<QString> m_skipReason;
    bool m_skipPanelShown = false;
    bool m_finished = false;
    bool m_answered = false;
};

} // namespace rododav
