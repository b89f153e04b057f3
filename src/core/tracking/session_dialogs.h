#pragma once

#include "core/container/provider.h"
#include "core/services/consent/consent_state.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace rododav {

// What the person chose in the idle-return dialog; `none` when it went
// away without an answer.
enum class IdleReturnChoice { none, excludeAndResume, includeAndResume, discard };

// The dialogs the session and its background work open, and the window's
// hide. They are views, so the view layer fills them in
// (installSessionDialogs in features/timer); until then each does nothing
// and completes at once.
struct SessionDialogs {
    // The webcam identity check; completes when it has closed.
    std::function<QCoro::Task<>(bool urgent)> showVerification;
    // The idle-return dialog for a quiet time of `idleSeconds`.
    std::function<QCoro::Task<IdleReturnChoice>(int idleSeconds)> showIdleReturn;
    // The consent wizard: the stored consent when finished, nothing when dismissed.
    std::function<QCoro::Task<std::optional<ConsentState>>()> showConsentWizard;
    // Hides the app window (pause and hide).
    std::function<void()> hideWindow;
};

extern const Provider<SessionDialogs> sessionDialogsProvider;

} // namespace rododav
