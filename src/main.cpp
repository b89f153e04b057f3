#include "app/bundled_fonts.h"
#include "app/guarded_application.h"
#include "app/main_window.h"
#include "app/qml_singletons.h"
#include "app/tray_window_binding.h"
#include "core/platform/backends.h"
#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/providers/service_wiring.h"
#include "core/providers/session_hooks.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

void qml_register_types_TalvoRododav();

int main(int argc, char* argv[])
{
    rododav::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvo Rododav"));
    QApplication::setOrganizationName(QStringLiteral("Talvo"));
    QApplication::setApplicationVersion(rododav::appVersion());
    QApplication::setQuitOnLastWindowClosed(false);
    rododav::loadBundledFonts();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qml_register_types_TalvoRododav();

    // The container goes before the engine, so the engine is destroyed first.
    rododav::Container container;
    rododav::installPlatformBackends(container);
    rododav::installServiceWiring(container);
    rododav::connectSessionHooks(container);
    rododav::QmlSingletons::setContainer(&container);

    QQmlApplicationEngine engine;
    // Qt 6.4 puts the module under qrc:/TalvoRododav/, which the default import
    // path does not cover; without it the module's singletons are not found.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/TalvoRododav/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window) {
        return 1;
    }
    rododav::configureMainWindow(*window);
    window->show();
    window->requestActivate();
    rododav::startTray(container, *window);
    return app.exec();
}
