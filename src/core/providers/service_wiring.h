#pragma once

#include "core/container/provider.h"

namespace rododav {

class Container;
class TrayService;

// The recipes that tie one shared service to another, or to the window state.
// A service's own folder knows only what lies below it; what it is connected
// to is decided here.

// The tray's menu entries raise the timer toggle and the pause toggle counters.
extern const Provider<TrayService> trayServiceProvider;

// Connects the shared services of `container` that are wired by override
// rather than by recipe (today: the device identity behind the configured
// HTTP client). main() calls it once, before the first read, as it installs
// the platform backends; suites that use the real clients call it too.
void installServiceWiring(Container& container);

} // namespace rododav
