#include "core/platform/backends.h"

#include "core/providers/container.h"

#ifdef Q_OS_LINUX
#include "core/platform/system_info/linux/linux_system_info.h"
#endif

namespace rododav {

void installPlatformBackends(Container& container)
{
    // One line per facility, choosing the backend for this platform.
#ifdef Q_OS_LINUX
    container.overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new LinuxSystemInfo); });
#endif
    Q_UNUSED(container);
}

} // namespace rododav
