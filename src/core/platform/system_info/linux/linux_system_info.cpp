#include "core/platform/system_info/linux/linux_system_info.h"

#include <QFile>
#include <QLocale>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>

#include <unistd.h>

namespace rododav {

namespace {
    std::optional<QByteArray> readSmallFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.read(64 * 1024);
    }
} // namespace

std::optional<QString> LinuxSystemInfo::hostName() const
{
    QString name = QSysInfo::machineHostName().trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name;
}

QString LinuxSystemInfo::osVersion() const
{
    // "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"
    return QSysInfo::prettyProductName() + QStringLiteral(", ") + QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

std::optional<QString> LinuxSystemInfo::environmentVariable(const QString& name) const
{
    QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return value;
}

int LinuxSystemInfo::logicalCpuCores() const
{
    return qMax(1, QThread::idealThreadCount());
}

QString LinuxSystemInfo::cpuArchitectureDescription() const
{
    return QSysInfo::buildAbi();
}

QString LinuxSystemInfo::localeName() const
{
    return QLocale::system().name();
}

QString LinuxSystemInfo::timeZoneId() const
{
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

std::optional<QString> LinuxSystemInfo::machineId() const
{
    for (const QString& path : { QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id") }) {
        const auto id = readSmallFile(path);
        if (id && !id->trimmed().isEmpty()) {
            return appSpecificMachineId(*id);
        }
    }
    return std::nullopt;
}

std::optional<qint64> LinuxSystemInfo::totalMemoryBytes() const
{
    const auto meminfo = readSmallFile(QStringLiteral("/proc/meminfo"));
    if (!meminfo) {
        return std::nullopt;
    }
    for (const QByteArray& line : meminfo->split('\n')) {
        if (line.startsWith("MemTotal:")) {
            // "MemTotal:       16318412 kB"
            const QList<QByteArray> parts = line.simplified().split(' ');
            bool ok = false;
            const qint64 kib = parts.value(1).toLongLong(&ok);
            if (ok) {
                return kib * 1024;
            }
        }
    }
    return std::nullopt;
}

std::optional<qint64> LinuxSystemInfo::processResidentMemoryBytes() const
{
    // statm: size resident shared text lib data dt, in pages.
    const auto statm = readSmallFile(QStringLiteral("/proc/self/statm"));
    if (!statm) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = statm->simplified().split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0) {
        return std::nullopt;
    }
    return pages * pageSize;
}

std::optional<QList<NetworkInterfaceInfo>> LinuxSystemInfo::networkInterfaces() const
{
    QList<NetworkInterfaceInfo> result;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        NetworkInterfaceInfo info { interface.name(), {} };
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.isNull() || address.isLoopback() || address.isLinkLocal()) {
                continue;
            }
            QHostAddress plain = address;
            plain.setScopeId(QString());
            info.addresses.append(plain.toString());
        }
        if (!info.addresses.isEmpty()) {
            result.append(info);
        }
    }
    return result;
}

} // namespace rododav
