#pragma once

#include "core/platform/system_info/system_info.h"

namespace rododav {

// System information from Qt, the environment and /proc on Linux.
class LinuxSystemInfo : public SystemInfo {
public:
    std::optional<QString> hostName() const override;
    QString osVersion() const override;
    std::optional<QString> environmentVariable(const QString& name) const override;
    int logicalCpuCores() const override;
    QString cpuArchitectureDescription() const override;
    QString localeName() const override;
    QString timeZoneId() const override;
    std::optional<QString> machineId() const override;
    std::optional<qint64> totalMemoryBytes() const override;
    std::optional<qint64> processResidentMemoryBytes() const override;
    std::optional<QList<NetworkInterfaceInfo>> networkInterfaces() const override;
};

} // namespace rododav
