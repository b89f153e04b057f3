#include "app/allocator_tuning.h"
#include "app/app_startup.h"
#include "app/bundled_fonts.h"
#include "app/guarded_application.h"
#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/util/fire_and_forget.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    rododav::tuneAllocator(); // before any thread or large block exists
    rododav::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvo Rododav"));
    QApplication::setOrganizationName(QStringLiteral("Talvo"));
    QApplication::setApplicationVersion(rododav::appVersion());
    // The installed desktop entry's name: a desktop takes the name and icon
    // of the window, the tray and the notifications from it and groups them.
    // (The window's icon is set once the first page is drawn: looking it up
    // in the icon theme costs more than that page.)
    QGuiApplication::setDesktopFileName(rododav::desktopFileName());
    QApplication::setQuitOnLastWindowClosed(false);
    rododav::loadBundledFonts();

    // The shared container goes before the engine (held by `start`), so the
    // engine is destroyed first.
    rododav::Container container;
    rododav::AppStart start = rododav::startApp(container);
    switch (start.outcome) {
    case rododav::AppStart::Outcome::handedOver:
        return 0;
    case rododav::AppStart::Outcome::noWindow:
        return 1;
    case rododav::AppStart::Outcome::started:
        break;
    }
    rododav::fireAndForget(std::move(start.startup), QStringLiteral("Startup"));
    return app.exec();
}
