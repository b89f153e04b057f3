/*
 * Registers how the container builds the root controller: over the container itself and the window
 * control it reads.
 */
#include "app/root_app.h"

#include "core/container/container.h"
#include "features/shell/window_control.h"

namespace rododav {

const Provider<TalvoRododavApp> rootAppProvider { "rootAppProvider",
    [](Container& c) { return std::make_unique<TalvoRododavApp>(c, c.read(windowControlProvider)); } };

} // namespace rododav
