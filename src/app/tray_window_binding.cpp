/*
 * Hands the tray service three window actions built around a guarded pointer to the window, then
 * creates the tray icon, with init last so the icon starts with its actions set.
 */
#include "app/tray_window_binding.h"

#include "core/container/container.h"
#include "core/services/desktop/tray_service.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"

#include <QPointer>
#include <QWindow>

namespace rododav {

void startTray(Container& container, QWindow& window)
{
    TrayService& tray = container.read(trayServiceProvider);
    RequestCounter& settingsRoute = container.read(settingsRouteRequestProvider);
    // QPointer turns null if the window is destroyed, so a late tray click does nothing.
    QPointer<QWindow> target(&window);
    auto show = [target] {
        if (target) {
            target->show();
            target->raise();
            target->requestActivate();
        }
    };
    tray.setWindowActions(
        show,
        [show, &settingsRoute] {
            show();
            settingsRoute.request();
        },
        [show, target] {
            // The close request goes through the window's own close handling,
            // which asks about a running session.
            show();
            if (target) {
                target->close();
            }
        });
    tray.init();
}

} // namespace rododav
