#include "app/allocator_tuning.h"
#include "app/app_quitter.h"
#include "app/app_startup.h"
#include "app/bundled_fonts.h"
#include "app/guarded_application.h"
#include "app/scene_graph_backend.h"
#include "app/termination_signal.h"
#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/platform/backends.h"
#include "core/platform/single_instance/single_instance.h"
#include "core/util/fire_and_forget.h"

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char* argv[])
{
    rododav::tuneAllocator(); // before any thread or large block exists
    rododav::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvo Rododav"));
    QApplication::setOrganizationName(QStringLiteral("Talvo"));
    QApplication::setApplicationVersion(rododav::appVersion());
    // The installed desktop entry's name: a desktop takes the name and icon
    // of the window, the tray and the notifications from it and groups them.
    QGuiApplication::setDesktopFileName(rododav::desktopFileName());
    QGuiApplication::setWindowIcon(QIcon::fromTheme(rododav::desktopFileName(), QIcon(QStringLiteral(":/assets/talvo-app-icon.png"))));
    QApplication::setQuitOnLastWindowClosed(false);
    rododav::loadBundledFonts();

    // The shared container goes before the engine, so the engine is destroyed
    // first; its objects are created lazily, in the start-up order below.
    rododav::Container container;
    rododav::installPlatformBackends(container);
    // One instance per user session: a later launch shows the running one's
    // window and leaves before it makes a window of its own.
    if (container.read(rododav::singleInstanceProvider).claim() == rododav::SingleInstance::Claim::handedOver) {
        return 0;
    }
    rododav::installAppContainer(container);
    rododav::quitOnTerminationSignal([&container] { rododav::quitApp(container); });

    // The view toolkit's bindings.
    rododav::chooseSceneGraphBackend();
    rododav::registerAppQmlTypes();
    QQmlApplicationEngine engine;
    // The window is created hidden; start-up configures it before showing it.
    QQuickWindow* window = rododav::loadMainWindow(engine);
    if (!window) {
        return 1;
    }
    rododav::fireAndForget(rododav::runStartup(rododav::defaultStartupSteps(container, *window)), QStringLiteral("Startup"));
    return app.exec();
}
