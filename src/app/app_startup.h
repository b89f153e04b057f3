#pragma once

#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QString>

#include <functional>
#include <memory>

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
    // Awaited, at most a moment: the stored sign-in's restore, so a restore
    // that answers at once goes straight to its page instead of flashing the
    // loading screen for a few frames.
    Step settleSignIn;
    Step mountRootView; // the root view at "/loading"
    // Awaited: the first frame with the root view on screen. What the first
    // page does not show waits for it, so it never delays that page.
    Step firstFrame;
    Step setWindowIcon; // the desktop's icon of the app (a lookup through the icon theme)
    Step startTray; // started: TrayService.init()
    Step startSync; // started: SyncService.start()
    Step wireReconnect; // SocketService.onReconnect = SyncService.syncAll
    Step startUpdates; // started: the update service's creation and first check
};

// The view toolkit's style and the module's QML types; once per process,
// before the first engine.
void registerAppQmlTypes();

// How a run differs from the executable's.
struct StartOptions {
    // The run is its process's only one, the executable: it claims the user
    // session (a later launch hands over to the running one and leaves),
    // records fatal signals for the next start's crash report,
    // quits on SIGTERM and SIGINT, picks Qt Quick's renderer and registers
    // the QML types. The window suites start many runs in one process and
    // one session, and register the types once themselves.
    bool ownsProcess = true;
    // Called once the services are wired, before the window is loaded:
    // what a suite replaces (what the desktop under test lacks) and watches
    // from the start. A provider read already cannot be replaced (it throws).
    std::function<void(Container&)> beforeWindow;
    // Changes the start-up steps before they run.
    std::function<void(StartupSteps&)> adjustSteps;
};

// What startApp did.
struct AppStart {
    enum class Outcome { started, handedOver, noWindow };
    Outcome outcome = Outcome::noWindow;
    // Made once the user session is claimed; keep it after the container, so
    // it is destroyed first.
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr; // the main window, once started
    // The start-up steps, started; they run on until the root view is drawn
    // and the steps after its first frame have started.
    QCoro::Task<> startup;
};

// The app's start, one function for main() and the window suites
// (tests/support/app_window.h), so they cannot drift apart. In order: the
// platform backends; the claim of the user session; the services tied
// together (the device identity behind the configured client, the dialogs
// of the session, the sign-in state with the live-events link and the
// owner of queued rows, the container as the QML singletons' source);
// Main.qml loaded as a hidden window; the start-up steps
// (defaultStartupSteps), started. Once per container.
AppStart startApp(Container& container, StartOptions options = {});

// The app's steps over `container` and the loaded main window.
StartupSteps defaultStartupSteps(Container& container, QQuickWindow& window);

// Runs the steps in order inside the guarded zone; completes once the steps
// after the first frame have started. Never throws.
QCoro::Task<> runStartup(StartupSteps steps);

} // namespace rododav
