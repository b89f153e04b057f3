#pragma once

#include "core/services/crash/crash_report.h"

namespace rododav {

class SystemInfo;

// The device information every crash report carries, keys in this order:
// platform, platformVersion, arch, locale, qtVersion, hostname, cpuCores,
// timezone, username, then deviceId and totalMemory when they could be read.
// A host name that cannot be read is logged and left out.
CrashDeviceInfo collectCrashDeviceInfo(const SystemInfo& system);

} // namespace rododav
