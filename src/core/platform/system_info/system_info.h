#pragma once

#include "core/container/provider.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace rododav {

// One network interface with its usable addresses (loopback and link-local
// addresses are left out).
struct NetworkInterfaceInfo {
    QString name;
    QStringList addresses;

    bool operator==(const NetworkInterfaceInfo&) const = default;
};

// Facts about the machine and the process, for device identity, device
// information and crash reports. Each build installs its backend in
// core/platform/backends.cpp; tests use FakeSystemInfo.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    // The local host name; nothing when it cannot be read.
    virtual std::optional<QString> hostName() const = 0;
    // The operating system's version text, for people and the server.
    virtual QString osVersion() const = 0;
    // A variable of the process environment; nothing when unset or empty.
    virtual std::optional<QString> environmentVariable(const QString& name) const = 0;
    virtual int logicalCpuCores() const = 0;
    // A description of the processor target this build runs on (e.g. the ABI
    // "x86_64-little_endian-lp64"); cpuFamily() turns it into a family name.
    virtual QString cpuArchitectureDescription() const = 0;
    // The system locale name as the platform reports it (e.g. "en_US").
    virtual QString localeName() const = 0;
    // The IANA id of the local time zone (e.g. "Europe/Berlin").
    virtual QString timeZoneId() const = 0;
    // The machine's id as it may leave the machine: an app-specific keyed
    // hash of the OS id (see appSpecificMachineId), never the raw id.
    // Nothing when the OS id cannot be read.
    virtual std::optional<QString> machineId() const = 0;
    virtual std::optional<qint64> totalMemoryBytes() const = 0;
    virtual std::optional<qint64> processResidentMemoryBytes() const = 0;
    // The interfaces in the order the system lists them, only those with at
    // least one usable address; nothing when listing failed.
    virtual std::optional<QList<NetworkInterfaceInfo>> networkInterfaces() const = 0;

    // The first of `variables` that is set, else `fallback`. Callers differ in
    // the order (USER first for the device identity, USERNAME first for the
    // information rows and crash reports).
    QString userName(const QStringList& variables, const QString& fallback) const;

    // "arm64", "arm", "x64", "x86" or "unknown", tested in that order on the
    // lower-cased description (so one naming both arm64 and x64 is "arm64").
    static QString cpuFamily(const QString& description);
    QString cpuFamily() const { return cpuFamily(cpuArchitectureDescription()); }

    // HMAC-SHA256 of the application's id keyed with the OS machine id, as
    // lower-case hex: stable per machine and per application, and the OS id
    // (which the OS documents as confidential) cannot be recovered from it.
    static QString appSpecificMachineId(const QByteArray& osMachineId);
};

// The default factory throws: main() installs the backend of this build.
extern const Provider<SystemInfo> systemInfoProvider;

} // namespace rododav
