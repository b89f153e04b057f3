/*
 * Supplies the default TrayHost: a FixedTrayHost reporting no host.
 */
#include "core/platform/tray/tray_host.h"

#include "core/container/container.h"

namespace rododav {

const Provider<TrayHost> trayHostProvider { "trayHostProvider", [](Container&) { return std::make_unique<FixedTrayHost>(false); } };

} // namespace rododav
