#pragma once

#include "app/talvo_rododav_app.h"
#include "core/container/provider.h"

namespace rododav {

// The process's root view controller, over the main window's control.
extern const Provider<TalvoRododavApp> rootAppProvider;

} // namespace rododav
