/*
 * Answers every SystemInfo query from a public field that the test can overwrite before or between
 * calls. Each getter returns its field unchanged, except environmentVariable(), which looks the
 * name up in the environment map.
 */
#pragma once

#include "core/platform/system_info/system_info.h"

#include <QMap>

namespace rododav::test {

// System information with every answer set by the test.
class FakeSystemInfo : public SystemInfo {
public:
    std::optional<QString> host = QStringLiteral("test-host");
    QString os = QStringLiteral("Test OS 1.0");
    QMap<QString, QString> environment { { QStringLiteral("USER"), QStringLiteral("tester") } };
    int cores = 4;
    QString architecture = QStringLiteral("x86_64-little_endian-lp64");
    QString locale = QStringLiteral("en_US");
    QString timeZone = QStringLiteral("Europe/Berlin");
    // Built through appSpecificMachineId(), so the faked value is what that function gives for
    // this fixed input, not the input itself.
    std::optional<QString> machine = appSpecificMachineId("0123456789abcdef0123456789abcdef");
    // 16 GiB is 16 × 1024³ = 17179869184 bytes, computed in qint64 so the product does not
    // overflow int.
    std::optional<qint64> totalMemory = qint64(16) * 1024 * 1024 * 1024;
    std::optional<qint64> residentMemory = qint64(150) * 1024 * 1024;
    std::optional<QList<NetworkInterfaceInfo>> interfaces
        = QList<NetworkInterfaceInfo> { { QStringLiteral("eth0"), { QStringLiteral("192.168.1.20") } } };

    std::optional<QString> hostName() const override { return host; }
    QString osVersion() const override { return os; }
    std::optional<QString> environmentVariable(const QString& name) const override
    {
        // A name that is missing and a name mapped to an empty string both give nullopt, so a test
        // cannot fake a variable that is set but empty.
        const QString value = environment.value(name);
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    int logicalCpuCores() const override { return cores; }
    QString cpuArchitectureDescription() const override { return architecture; }
    QString localeName() const override { return locale; }
    QString timeZoneId() const override { return timeZone; }
    std::optional<QString> machineId() const override { return machine; }
    std::optional<qint64> totalMemoryBytes() const override { return totalMemory; }
    std::optional<qint64> processResidentMemoryBytes() const override { return residentMemory; }
    std::optional<QList<NetworkInterfaceInfo>> networkInterfaces() const override { return interfaces; }
};

} // namespace rododav::test
