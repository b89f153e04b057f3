#pragma once

#include "core/container/provider.h"
#include "core/container/state_cell.h"

#include <QSize>

namespace rododav {

// The window's shared state and the request counters through which views ask
// each other for actions. Each cell is created on first read and lives as long
// as the container. A writer of a counter calls request(); a listener acts
// once on every change and ignores the value.

extern const Provider<StateCell<bool>> miniModeProvider; // false
extern const Provider<StateCell<QSize>> normalWindowSizeProvider; // 380 x 680, the size outside mini mode
extern const Provider<StateCell<int>> viewIndexProvider; // 0 timer, 1 analytics, 2 calendar
extern const Provider<StateCell<bool>> isTrackingActiveProvider; // false
// A session exists and is on a break (false; the close questions word themselves by it).
extern const Provider<StateCell<bool>> isTrackingPausedProvider;
// The main window is shown and not minimised (true; the root view follows the window).
extern const Provider<StateCell<bool>> windowShownProvider;

extern const Provider<RequestCounter> windowFocusCountProvider; // +1 on every window focus event
extern const Provider<RequestCounter> timerToggleRequestProvider; // start or stop the timer
extern const Provider<RequestCounter> commandPaletteRequestProvider; // open the command palette
extern const Provider<RequestCounter> stopRequestProvider; // stop the session, then quit
extern const Provider<RequestCounter> pauseAndHideRequestProvider; // pause the session, then hide the window
extern const Provider<RequestCounter> pauseToggleRequestProvider; // the tray's "Pause" / "Resume"
extern const Provider<RequestCounter> settingsRouteRequestProvider; // the tray's "Settings": show the settings route
extern const Provider<RequestCounter> quitRequestProvider; // end the app (the root view runs quitApp)

} // namespace rododav
