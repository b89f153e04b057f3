/*
 * Builds a copy of a focus state in which each field set in the changes replaces its value, while
 * unset fields keep theirs.
 */
#include "core/services/focus/focus_state.h"

namespace rododav {

FocusState FocusState::copyWith(const FocusStateChanges& changes) const
{
    FocusState next = *this;
    next.isActive = changes.isActive.value_or(isActive);
    next.isPaused = changes.isPaused.value_or(isPaused);
    next.elapsed = changes.elapsed.value_or(elapsed);
    if (changes.distractingApps) {
        next.distractingApps = *changes.distractingApps;
    }
    return next;
}

} // namespace rododav
