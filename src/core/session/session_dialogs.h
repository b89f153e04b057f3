#pragma once

#include "core/container/provider.h"

#include <QCoroTask>

#include <functional>

namespace rododav {

// What the person chose in the idle-return dialog; `none` when it went
// away without an answer.
enum class IdleReturnChoice { none, excludeAndResume, includeAndResume, discard };

// The dialogs the session's background work opens. They are views, so the
// view layer fills them in (installSessionDialogs in features/rododav);
// until then each does nothing and completes at once.
struct SessionDialogs {
    // The webcam identity check; completes when it has closed.
    std::function<QCoro::Task<>(bool urgent)> showVerification;
    // The idle-return dialog for a quiet time of `idleSeconds`.
    std::function<QCoro::Task<IdleReturnChoice>(int idleSeconds)> showIdleReturn;
};

extern const Provider<SessionDialogs> sessionDialogsProvider;

} // namespace rododav
