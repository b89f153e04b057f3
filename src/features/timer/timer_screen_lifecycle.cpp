/*
 * Wires a TimerScreenStartupChecks to the container's shared objects and passes the view's first
 * frame on to it. startupCheckLinksFor reads the API and the consent service once. Its callbacks
 * reach the container only through a QPointer, so once the container is gone each one falls back
 * to an empty owner, an already-finished task, nullopt or no toast. The constructor hands these
 * links and the optional timers to the checks object it owns.
 */
#include "features/timer/timer_screen_lifecycle.h"

#include "core/container/container.h"
#include "core/platform/webcam/webcam.h"
#include "core/services/api/rododav_api.h"
#include "core/services/camera/camera_service.h"
#include "core/services/consent/consent_service.h"
#include "core/signin/auth_provider.h"
#include "core/signin/sign_in_steps.h"
#include "core/toasts/toast_notifier.h"
#include "features/consent/consent_wizard.h"
#include "features/consent/enrollment_screen.h"

namespace rododav {

namespace {
    // Probes through a new CameraService over the container's webcam on every call. With the
    // container gone, the answer is false and nothing is probed.
    QCoro::Task<bool> cameraPresent(QPointer<Container> container)
    {
        if (!container) {
            co_return false;
        }
        CameraService camera(container->read(webcamProvider));
        auto probe = camera.isCameraAvailable();
        co_return co_await std::move(probe);
    }

    QCoro::Task<std::optional<ConsentState>> consentWizard(QPointer<Container> container)
    {
        if (!container) {
            co_return std::nullopt;
        }
        auto wizard = ConsentWizard::show(*container);
        co_return co_await std::move(wizard);
    }

    // A nullopt result, like the wizard's above, tells the caller that no page was shown.
    QCoro::Task<std::optional<EnrollmentResult>> enrollmentPage(QPointer<Container> container)
    {
        if (!container) {
            co_return std::nullopt;
        }
        auto page = EnrollmentScreen::show(*container);
        co_return co_await std::move(page);
    }

} // namespace

StartupCheckLinks TimerScreenLifecycle::startupCheckLinksFor(Container& container, std::function<QCoro::Task<bool>()> isCameraAvailable)
{
    QPointer<Container> c(&container);
    StartupCheckLinks links;
    links.api = &container.read(rododavApiProvider);
    links.consent = &container.read(consentServiceProvider);
    // The owner is the signed-in user and organisation from the auth state, or an empty owner
    // while no state is held.
    links.signedIn = [c]() -> ConsentOwner {
        if (!c) {
            return {};
        }
        const auto& state = c->read(authStateProvider).state().value();
        return state ? ConsentOwner { state->userId(), state->orgId() } : ConsentOwner {};
    };
    links.untilSignInSettled = [c]() -> QCoro::Task<> {
        if (!c) {
            // An already-finished task, so the caller's co_await goes on at once instead of
            // waiting on a destroyed container.
            return []() -> QCoro::Task<> { co_return; }();
        }
        return c->read(signInStepsProvider).settled();
    };
    links.showConsentWizard = [c] { return consentWizard(c); };
    // A test's probe replaces the default, which builds a fresh CameraService for each call.
    links.isCameraAvailable
        = isCameraAvailable ? std::move(isCameraAvailable) : std::function<QCoro::Task<bool>()>([c] { return cameraPresent(c); });
    links.showEnrollment = [c] { return enrollmentPage(c); };
    links.toast = [c](const QString& message, ToastType type, std::chrono::milliseconds duration) {
        if (c) {
            c->read(toastProvider).show(message, type, duration);
        }
    };
    return links;
}

TimerScreenLifecycle::TimerScreenLifecycle(Container& container, Options options, QObject* parent)
    : QObject(parent), m_checks(std::make_unique<TimerScreenStartupChecks>(
                           startupCheckLinksFor(container, std::move(options.isCameraAvailable)), options.timers))
{
}

TimerScreenLifecycle::~TimerScreenLifecycle() = default;

void TimerScreenLifecycle::firstFrameShown()
{
    m_checks->scheduleAfterFirstFrame();
}

} // namespace rododav
