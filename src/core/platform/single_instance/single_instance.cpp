#include "core/platform/single_instance/single_instance.h"

#include "core/container/container.h"

namespace rododav {

const Provider<SingleInstance> singleInstanceProvider { "singleInstanceProvider",
    [](Container&) { return std::make_unique<UnclaimedInstance>(); } };

} // namespace rododav
