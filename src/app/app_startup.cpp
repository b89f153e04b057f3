#include "app/app_startup.h"

#include "app/attach_to_engine.h"
#include "app/main_window.h"
#include "app/qml_singletons.h"
#include "app/root_app.h"
#include "app/tray_window_binding.h"
#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/providers/service_wiring.h"
#include "core/services/crash/crash_reporter.h"
#include "core/services/device/device_identity_service.h"
#include "core/services/sync/sync_service.h"
#include "core/services/updates/auto_update_service.h"
#include "core/session/session_hooks.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/util/stack_trace.h"
#include "features/rododav/idle_resume_dialog.h"
#include "features/shell/window_control.h"

#include <QCoroQml>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

void qml_register_types_TalvoRododav();

namespace rododav {

namespace {
    constexpr const char* kComponent = "Startup";

    QCoro::Task<> nothing()
    {
        co_return;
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

void installAppContainer(Container& container)
{
    installServiceWiring(container);
    installSessionDialogs(container);
    connectSessionHooks(container);
    QmlSingletons::setContainer(&container);
}

void registerAppQmlTypes()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qml_register_types_TalvoRododav();
    QCoro::Qml::registerTypes();
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine)
{
    // Without it the module's singletons are not found.
    engine.addImportPath(qmlModuleImportPath());
    attachToEngine(engine, CrashReporter::instance());
    engine.load(qmlModuleUrl(QStringLiteral("Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        return nullptr;
    }
    return qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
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
    detached(steps.startTray, "TrayService");
    detached(steps.startSync, "SyncService");
    {
        auto t = awaited("reconnect hook", steps.wireReconnect);
        co_await std::move(t);
    }
    detached(steps.startUpdates, "AutoUpdate");
    {
        auto t = awaited("root view", steps.mountRootView);
        co_await std::move(t);
    }
}

} // namespace rododav
