#include "core/providers/session_control.h"

namespace rododav {

const Provider<SessionControl> sessionControlProvider { "sessionControlProvider",
    [](Container&) -> std::unique_ptr<SessionControl> { return std::make_unique<NoSessionControl>(); } };

} // namespace rododav
