/*
 * Supplies the default tray icon provider: an AbsentTrayIcon whose create() only logs that no tray
 * backend exists and whose setters do nothing, so callers use the interface unchanged.
 */
#include "core/platform/tray/tray_icon.h"

#include "core/util/log.h"

namespace rododav {

namespace {

    class AbsentTrayIcon : public TrayIcon {
    public:
        void create(const QString&, const QString&, const QString&) override
        {
            log::warning("TrayService", QStringLiteral("No tray backend on this platform; the tray icon is not shown"));
        }
        void setIcon(const QString&) override { }
        void setToolTip(const QString&) override { }
        void setMenu(const QList<TrayMenuEntry>&) override { }
    };

} // namespace

const Provider<TrayIcon> trayIconProvider { "trayIconProvider",
    [](Container&) -> std::unique_ptr<TrayIcon> { return std::make_unique<AbsentTrayIcon>(); } };

} // namespace rododav
