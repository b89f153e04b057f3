#include "app/app_startup.h"

#include "app/app_quitter.h"
#include "app/attach_to_engine.h"
#include "app/main_window.h"
#include "app/qml_singletons.h"
#include "app/root_app.h"
#include "app/scene_graph_backend.h"
#include "app/termination_signal.h"
#include "app/tray_window_binding.h"
#include "core/config/endpoints.h"
#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/platform/backends.h"
#include "core/platform/single_instance/single_instance.h"
#include "core/services/crash/crash_reporter.h"
#include "core/services/device/device_identity_service.h"
#include "core/services/sync/sync_service.h"
#include "core/services/updates/auto_update_service.h"
#include "core/signin/auth_provider.h"
#include "core/signin/session_hooks.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/util/stack_trace.h"
#include "core/util/wakeup.h"
#include "core/wiring/service_wiring.h"
#include "features/shell/window_control.h"
#include "features/timer/session_dialogs_install.h"

#include <QCoroQml>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>

void qml_register_types_TalvoRododav();

namespace rododav {

namespace {
    constexpr const char* kComponent = "Startup";

    // How long the mount waits for the stored sign-in: a restore that
    // answers within it never shows the loading screen; a slower one shows
    // it as before.
    constexpr std::chrono::milliseconds kSignInSettle(200);
    // A window that is never drawn (never mapped) still gets its tray, sync
    // and update check this long after the mount.
    constexpr std::chrono::milliseconds kFirstFrameBound(2000);

    QCoro::Task<> nothing()
    {
        co_return;
    }

    // Goes on after `signal` of `sender` (from the event loop, never inside
    // the emission: a frame's signal comes from the middle of drawing it) or
    // after `bound`, whichever comes first; at once when `sender` goes.
    template <class Sender, class Signal> QCoro::Task<> signalOrBound(Sender* sender, Signal signal, std::chrono::milliseconds bound)
    {
        std::shared_ptr<Wakeup> wakeup = Wakeup::watching({ sender });
        const auto wake = [weak = std::weak_ptr<Wakeup>(wakeup)] {
            if (const std::shared_ptr<Wakeup> held = weak.lock()) {
                held->wake();
            }
        };
        if (!wakeup->isOver()) {
            wakeup->hold(QObject::connect(sender, signal, sender, wake, Qt::QueuedConnection));
            QTimer::singleShot(bound, sender, wake);
        }
        try {
            co_await *wakeup;
        } catch (const AwaitAbandoned&) {
        }
    }

    // Runs a step that may fail before its first wait as a task, so every
    // failure takes the same road.
    QCoro::Task<> started(StartupSteps::Step step)
    {
        if (step) {
            auto task = step();
            co_await std::move(task);
        }
    }
} // namespace

void registerAppQmlTypes()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qml_register_types_TalvoRododav();
    QCoro::Qml::registerTypes();
}

AppStart startApp(Container& container, StartOptions options)
{
    AppStart start;
    // The desktop's facilities. Each object of the container is created on
    // its first read, in the order below, and destroyed in reverse.
    installPlatformBackends(container);
    if (options.ownsProcess) {
        // One instance per user session: a later launch shows the running
        // one's window and leaves before it makes a window of its own.
        if (container.read(singleInstanceProvider).claim() == SingleInstance::Claim::handedOver) {
            start.outcome = AppStart::Outcome::handedOver;
            return start;
        }
        // Before any of the app's own work: from here on a segmentation
        // fault or an abort leaves a record that the next start reports.
        CrashReporter::instance().catchFatalSignals();
    }

    // The services tied together: the device identity behind the configured
    // client's headers; the dialogs the session opens; the sign-in state,
    // then the live-events link that closes with its session and the sync
    // service that stamps queued rows with it; the container as the source
    // of the QML singletons.
    installServiceWiring(container);
    installSessionDialogs(container);
    connectSessionHooks(container);
    QmlSingletons::setContainer(&container);
    if (options.ownsProcess) {
        Container* c = &container;
        quitOnTerminationSignal([c] { quitApp(*c); });
        chooseSceneGraphBackend();
        registerAppQmlTypes();
    }
    if (options.beforeWindow) {
        options.beforeWindow(container);
    }

    // The window, created hidden: start-up configures it before showing it.
    start.engine = std::make_unique<QQmlApplicationEngine>();
    // Without it the module's singletons are not found.
    start.engine->addImportPath(qmlModuleImportPath());
    attachToEngine(*start.engine, CrashReporter::instance());
    start.engine->load(qmlModuleUrl(QStringLiteral("Main.qml")));
    const QList<QObject*> roots = start.engine->rootObjects();
    start.window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
    if (!start.window) {
        return start;
    }

    StartupSteps steps = defaultStartupSteps(container, *start.window);
    if (options.adjustSteps) {
        options.adjustSteps(steps);
    }
    start.outcome = AppStart::Outcome::started;
    start.startup = runStartup(std::move(steps));
    return start;
}

StartupSteps defaultStartupSteps(Container& container, QQuickWindow& window)
{
    StartupSteps steps;
    QPointer<QQuickWindow> target(&window);
    Container* c = &container;
    steps.capture = [](const QString& error, const QString& stack) { CrashReporter::instance().captureException(error, stack); };
    steps.prepareWindow = [c, target]() -> QCoro::Task<> {
        if (!target) {
            co_return;
        }
        configureMainWindow(*target);
        auto& control = static_cast<QtWindowControl&>(c->read(windowControlProvider));
        control.setWindow(target);
        // The ready action: closing intercepted, then shown, then focused.
        control.interceptClose();
        target->show();
        target->requestActivate();
    };
    // Linux desktop notifications need no registration: the notifier names the
    // app on every notification ("Talvo Rododav").
    steps.registerNotifications = [] { return nothing(); };
    steps.loadIdentity = [c]() -> QCoro::Task<> {
        auto loading = c->read(deviceIdentityServiceProvider).load();
        co_await std::move(loading);
    };
    steps.initCrashReporter = [c]() -> QCoro::Task<> {
        auto initializing = CrashReporter::instance().initialize(*c);
        co_await std::move(initializing);
    };
    steps.settleSignIn = [c]() -> QCoro::Task<> {
        AsyncValueBase& state = c->read(authStateProvider).state();
        if (state.isLoading()) {
            auto settled = signalOrBound(&state, &AsyncValueBase::changed, kSignInSettle);
            co_await std::move(settled);
        }
    };
    steps.firstFrame = [target]() -> QCoro::Task<> {
        if (target && target->isVisible()) {
            auto drawn = signalOrBound(target.data(), &QQuickWindow::frameSwapped, kFirstFrameBound);
            co_await std::move(drawn);
        }
    };
    steps.setWindowIcon = []() -> QCoro::Task<> {
        QGuiApplication::setWindowIcon(QIcon::fromTheme(desktopFileName(), QIcon(QStringLiteral(":/assets/talvo-app-icon.png"))));
        co_return;
    };
    steps.startTray = [c, target]() -> QCoro::Task<> {
        if (target) {
            startTray(*c, *target);
        }
        co_return;
    };
    steps.startSync = [c]() -> QCoro::Task<> {
        c->read(syncServiceProvider).start();
        co_return;
    };
    steps.wireReconnect = [c]() -> QCoro::Task<> {
        connectReconnectToSync(*c);
        co_return;
    };
    steps.startUpdates = [c]() -> QCoro::Task<> {
        // The first check runs without being awaited; then one every 6 hours.
        c->read(autoUpdateProvider).start();
        co_return;
    };
    steps.mountRootView = [c]() -> QCoro::Task<> {
        c->read(rootAppProvider).mount();
        co_return;
    };
    return steps;
}

QCoro::Task<> runStartup(StartupSteps steps)
{
    auto capture = steps.capture;
    auto report = [capture](std::exception_ptr error, const QString& stack) {
        if (capture) {
            try {
                capture(describeException(error), stack);
            } catch (...) {
            }
        }
    };
    // The guarded zone: errors of tasks nobody awaits reach the crash reporter
    // also before it is initialised (it then installs the same hook itself).
    setUnhandledErrorHook([report](std::exception_ptr error, const QString&) { report(error, currentStackTrace(2)); });

    auto awaited = [&report](const char* name, StartupSteps::Step step) -> QCoro::Task<> {
        try {
            auto task = started(step);
            co_await std::move(task);
        } catch (...) {
            const auto error = std::current_exception();
            log::error(kComponent, QStringLiteral("Start-up step failed (%1): ").arg(QLatin1String(name)) + describeException(error));
            report(error, currentStackTrace(1));
        }
    };
    auto detached = [](StartupSteps::Step step, const char* component) { fireAndForget(started(step), QString::fromLatin1(component)); };

    {
        auto t = awaited("window", steps.prepareWindow);
        co_await std::move(t);
    }
    {
        auto t = awaited("notifications", steps.registerNotifications);
        co_await std::move(t);
    }
    {
        auto t = awaited("device identity", steps.loadIdentity);
        co_await std::move(t);
    }
    {
        auto t = awaited("crash reporter", steps.initCrashReporter);
        co_await std::move(t);
    }
    {
        auto t = awaited("sign-in restore", steps.settleSignIn);
        co_await std::move(t);
    }
    {
        auto t = awaited("root view", steps.mountRootView);
        co_await std::move(t);
    }
    // Nothing below shows on the first page: it waits until that page is on
    // screen instead of delaying it.
    {
        auto t = awaited("first frame", steps.firstFrame);
        co_await std::move(t);
    }
    {
        auto t = awaited("window icon", steps.setWindowIcon);
        co_await std::move(t);
    }
    detached(steps.startTray, "TrayService");
    detached(steps.startSync, "SyncService");
    {
        auto t = awaited("reconnect hook", steps.wireReconnect);
        co_await std::move(t);
    }
    detached(steps.startUpdates, "AutoUpdate");
}

} // namespace rododav
