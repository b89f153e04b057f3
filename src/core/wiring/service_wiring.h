#pragma once

#include "core/container/provider.h"
#include "core/container/state_cell.h"

#include <QString>

#include <optional>

namespace rododav {

class Container;
class ScreenshotService;
class TrayService;

// The recipes that tie one shared service to another, or to the window state.
// A service's own folder knows only what lies below it; what it is connected
// to is decided here.

// The shared services, each created on its first read and kept until the
// process ends. Those that need nothing but their own folder's collaborators
// are declared with their service:
//   databaseProvider         core/database/app_database.h (AppDatabase::instance())
//   syncServiceProvider      core/services/sync/sync_service.h (database, configured client, health URL:
//                            SyncService::healthUrlFor(resolveApiBaseUrl()))
//   syncStatusProvider       core/services/sync/sync_status_stream.h
//   activeEntryIdProvider    below
//   trayServiceProvider      below
//   idleServiceProvider      core/services/activity/idle_service.h (300 s, 5000 ms, enabled, autoPause)
//   activityServiceProvider  core/services/activity/activity_service.h (usage counted under the privacy switches)
//   screenshotServiceProvider below

// The id of the running time entry, written by the timer screen whenever it
// publishes its tracking state; none while no entry runs.
extern const Provider<StateCell<std::optional<QString>>> activeEntryIdProvider;

// The tray's menu entries raise the timer toggle and the pause toggle counters.
extern const Provider<TrayService> trayServiceProvider;

// Default settings and the hooks of core/wiring/screenshot_hooks.h over the
// API, sync, activity and consent services, the running entry and the
// privacy switches of the settings (read at each capture).
extern const Provider<ScreenshotService> screenshotServiceProvider;

// Connects the shared services of `container` that are wired by override
// rather than by recipe (today: the device identity behind the configured
// HTTP client). The app's start (startApp) calls it once, before the first
// read, after the platform backends; suites that use the real clients call
// it too.
void installServiceWiring(Container& container);

// The live-events socket's reconnect hook runs a sync pass on the shared
// sync service (start-up calls it once).
void connectReconnectToSync(Container& container);

} // namespace rododav
