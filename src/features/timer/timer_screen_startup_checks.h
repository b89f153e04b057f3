#pragma once

#include "core/services/consent/consent_state.h"
#include "core/toasts/toast.h"
#include "core/util/one_shot_timers.h"
#include "features/consent/enrollment_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace rododav {

class ConsentService;
class RododavApi;

// What the start-up checks talk to; `api` and `consent` are required.
struct StartupCheckLinks {
    RododavApi* api = nullptr;
    ConsentService* consent = nullptr;
    std::function<ConsentOwner()> signedIn; // whose consent counts; an empty user when signed out
    // Resolves once the sign-in's own questions (the organisation, the new
    // device) are answered, so the consent is asked and sent under the
    // organisation chosen; none: nothing to wait for.
    std::function<QCoro::Task<>()> untilSignInSettled;
    // The consent wizard; its answer is not used here (a start asks again).
    std::function<QCoro::Task<std::optional<ConsentState>>()> showConsentWizard;
    // Whether the machine has a camera (a new CameraService each time).
    std::function<QCoro::Task<bool>()> isCameraAvailable;
    // The face enrollment page: its result, nothing when it went away.
    std::function<QCoro::Task<std::optional<EnrollmentResult>>()> showEnrollment;
    std::function<void(const QString& message, ToastType type, std::chrono::milliseconds duration)> toast;
};

// The timer screen's checks after its first frame, each at most once per
// screen and only once the sign-in is settled: the consent (recorded when
// the server needs none and the person has made no choice of their own,
// else the wizard; a consent the server asks for again is sent again), then,
// with webcam consent only, the webcam presence report and the offer of
// face enrollment.
class TimerScreenStartupChecks : public QObject {
    Q_OBJECT

public:
    explicit TimerScreenStartupChecks(StartupCheckLinks links, OneShotTimers* timers = nullptr, QObject* parent = nullptr);
    ~TimerScreenStartupChecks() override;

    // The screen's first frame: schedules _checkConsentEarly for the next
    // turn of the event loop, once; later calls do nothing.
    void scheduleAfterFirstFrame();

    QCoro::Task<> _checkConsentEarly();
    QCoro::Task<> _checkCameraAndEnroll();

    bool consentCheckScheduled() const { return m_consentCheckScheduled; }
    bool cameraChecked() const { return m_cameraChecked; }

signals:
    void consentCheckFinished(); // after every _checkConsentEarly, for tests and views

private:
    QCoro::Task<> loadConsent();
    void toast(const QString& message, ToastType type, std::chrono::milliseconds duration);

    StartupCheckLinks m_links;
    std::unique_ptr<OneShotTimers> m_ownTimers;
    OneShotTimers& m_timers;
    std::optional<OneShotTimers::Id> m_scheduled;
    bool m_consentCheckScheduled = false;
    bool m_cameraChecked = false;
};

} // namespace rododav
