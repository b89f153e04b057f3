#include "core/platform/backends.h"

#include "core/providers/container.h"

namespace rododav {

void installPlatformBackends(Container& container)
{
    // One line per facility, choosing the backend for this platform.
    Q_UNUSED(container);
}

} // namespace rododav
