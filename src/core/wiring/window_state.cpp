/*
 * Defines the window-state cells and request counters declared in the header. Each factory builds
 * a new cell from a fixed start value when the container first reads its provider.
 */
#include "core/wiring/window_state.h"

#include "core/container/container.h"

namespace rododav {

namespace {
    // Each call of the returned factory makes a new cell that holds a copy of `initial`, so no two
    // cells share their state.
    template <class T> auto cell(T initial)
    {
        return [initial](Container&) { return std::make_unique<StateCell<T>>(initial); };
    }

    auto counter()
    {
        // Every counter starts at 0. Listeners react to its changes, so 0 only means that no
        // request has been made yet.
        return [](Container&) { return std::make_unique<RequestCounter>(0); };
    }
} // namespace

const Provider<StateCell<bool>> miniModeProvider { "miniModeProvider", cell(false) };
const Provider<StateCell<QSize>> normalWindowSizeProvider { "normalWindowSizeProvider", cell(QSize(380, 680)) };
const Provider<StateCell<int>> viewIndexProvider { "viewIndexProvider", cell(0) };
const Provider<StateCell<bool>> isTrackingActiveProvider { "isTrackingActiveProvider", cell(false) };
const Provider<StateCell<bool>> isTrackingPausedProvider { "isTrackingPausedProvider", cell(false) };
const Provider<StateCell<bool>> windowShownProvider { "windowShownProvider", cell(true) };

const Provider<RequestCounter> windowFocusCountProvider { "windowFocusCountProvider", counter() };
const Provider<RequestCounter> timerToggleRequestProvider { "timerToggleRequestProvider", counter() };
const Provider<RequestCounter> commandPaletteRequestProvider { "commandPaletteRequestProvider", counter() };
const Provider<RequestCounter> stopRequestProvider { "stopRequestProvider", counter() };
const Provider<RequestCounter> pauseAndHideRequestProvider { "pauseAndHideRequestProvider", counter() };
const Provider<RequestCounter> pauseToggleRequestProvider { "pauseToggleRequestProvider", counter() };
const Provider<RequestCounter> settingsRouteRequestProvider { "settingsRouteRequestProvider", counter() };
const Provider<RequestCounter> quitRequestProvider { "quitRequestProvider", counter() };

} // namespace rododav
