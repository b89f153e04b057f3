/*
 * Flips the mini-mode flag kept in the container, then sizes the window to match.
 */
#include "features/shell/mini_mode_toggle.h"

#include "core/container/container.h"
#include "core/wiring/window_state.h"
#include "features/shell/window_control.h"

namespace rododav {

void toggleMiniMode(Container& container, WindowControl* window)
{
    StateCell<bool>& mini = container.read(miniModeProvider);
    const bool wasOn = mini.value();
    mini.set(!wasOn);
    // The flag flips even with no window, so the view still follows.
    if (!window) {
        return;
    }
    if (wasOn) {
        window->resize(container.read(normalWindowSizeProvider).value());
        window->setMinimumSize(kNormalMinimumSize);
    } else {
        window->setMinimumSize(kMiniWindowSize);
        window->resize(kMiniWindowSize);
    }
}

} // namespace rododav
