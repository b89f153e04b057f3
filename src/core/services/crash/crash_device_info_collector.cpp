/*
 * Builds the device description attached to every crash report by reading one SystemInfo source
 * and storing each value as text under a fixed key, in the order set here. Values that can be
 * missing (host name, machine id, total memory) are added only when present. Only a missing host
 * name is logged.
 */
#include "core/services/crash/crash_device_info_collector.h"

#include "core/config/endpoints.h"
#include "core/platform/system_info/system_info.h"
#include "core/util/log.h"

#include <QLibraryInfo>

#include <cmath>

namespace rododav {

namespace {
    // GiB with one decimal, halves rounded away from zero: "15.6 GB".
    QString memoryText(qint64 bytes)
    {
        // Binary gigabytes, rounded to one decimal: 16,750,000,000 bytes is 15.5996 GiB, which
        // becomes 155.996 × 10, rounds to 156 and prints as "15.6 GB".
        const double gib = double(bytes) / (1024.0 * 1024.0 * 1024.0);
        return QString::number(std::round(gib * 10.0) / 10.0, 'f', 1) + QStringLiteral(" GB");
    }
} // namespace

CrashDeviceInfo collectCrashDeviceInfo(const SystemInfo& system)
{
    CrashDeviceInfo info;
    info.set(QStringLiteral("platform"), platformLabel());
    info.set(QStringLiteral("platformVersion"), system.osVersion());
    info.set(QStringLiteral("arch"), system.cpuFamily());
    info.set(QStringLiteral("locale"), system.localeName());
    // The full description of the Qt build the process runs on, e.g.
    // "Qt 6.4.2 (x86_64-little_endian-lp64 shared (dynamic) release build; by GCC 12.2.0)".
    info.set(QStringLiteral("qtVersion"), QString::fromLatin1(QLibraryInfo::build()));
    // With no host name the key is left out rather than stored empty, and the collection goes on.
    if (const auto host = system.hostName()) {
        info.set(QStringLiteral("hostname"), *host);
    } else {
        log::error("CrashReporter", QStringLiteral("Device info collection error: the host name cannot be read"));
    }
    info.set(QStringLiteral("cpuCores"), QString::number(system.logicalCpuCores()));
    info.set(QStringLiteral("timezone"), system.timeZoneId());
    info.set(
        QStringLiteral("username"), system.userName({ QStringLiteral("USERNAME"), QStringLiteral("USER") }, QStringLiteral("unknown")));
    // An unreadable machine id is left out without a log line, unlike the host name.
    if (const auto machine = system.machineId()) {
        info.set(QStringLiteral("deviceId"), *machine);
    }
    if (const auto memory = system.totalMemoryBytes()) {
        info.set(QStringLiteral("totalMemory"), memoryText(*memory));
    }
    return info;
}

} // namespace rododav
