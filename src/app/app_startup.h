#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class QQmlApplicationEngine;
class QQuickWindow;

namespace rododav {

class Container;

// The steps of start-up, in the order they run. Awaited steps finish before
// the next begins; the others are started without waiting. A failure of any
// step, also of a task a step started, reaches `capture` (the crash
// reporter's captureException) and start-up goes on, so the root view is
// always mounted. Tests replace steps; `defaultStartupSteps` gives the app's.
struct StartupSteps {
    using Step = std::function<QCoro::Task<>()>;

    std::function<void(const QString& error, const QString& stack)> capture;
    Step prepareWindow; // awaited: options set before the window is first shown; starts the ready action
    Step registerNotifications; // awaited
    Step loadIdentity; // awaited: DeviceIdentityService.load()
    Step initCrashReporter; // awaited: CrashReporter.initialize()
    Step startTray; // started: TrayService.init()
    Step startSync; // started: SyncService.start()
    Step wireReconnect; // SocketService.onReconnect = SyncService.syncAll
    Step startUpdates; // started: the update service's creation and first check
    Step mountRootView; // the root view at "/loading"
};

// What main() puts into the process's container after the platform
// backends: the service wiring, the session dialogs and hooks, and the
// container as the QML singletons' source. Tests override providers after
// it (fakes for what the desktop lacks), still before their first read.
void installAppContainer(Container& container);

// The view toolkit's style and the module's QML types; once per process,
// before the first engine.
void registerAppQmlTypes();

// Loads the module's Main.qml into `engine` as the executable does; gives the
// main window (created hidden), or null when it failed to load.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine);

// The app's steps over `container` and the loaded main window.
StartupSteps defaultStartupSteps(Container& container, QQuickWindow& window);

// Runs the steps in order inside the guarded zone; completes once the root
// view is mounted. Never throws.
QCoro::Task<> runStartup(StartupSteps steps);

} // namespace rododav
