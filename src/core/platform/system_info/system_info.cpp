#include "core/platform/system_info/system_info.h"

#include <QMessageAuthenticationCode>

#include <stdexcept>

namespace rododav {

namespace {
    // Names this application in the machine-id hash, so that our id cannot be
    // correlated with the ids other programs derive from the same OS id.
    constexpr char kMachineIdApplication[] = "talvo-rododav.device-id.v1";
} // namespace

const Provider<SystemInfo> systemInfoProvider { "systemInfoProvider",
    [](Container&) -> std::unique_ptr<SystemInfo> { throw std::logic_error("systemInfoProvider: no backend installed"); } };

QString SystemInfo::userName(const QStringList& variables, const QString& fallback) const
{
    for (const QString& variable : variables) {
        if (auto value = environmentVariable(variable)) {
            return *value;
        }
    }
    return fallback;
}

QString SystemInfo::cpuFamily(const QString& description)
{
    const QString text = description.toLower();
    if (text.contains(QLatin1String("arm64")) || text.contains(QLatin1String("aarch64"))) {
        return QStringLiteral("arm64");
    }
    if (text.contains(QLatin1String("arm"))) {
        return QStringLiteral("arm");
    }
    if (text.contains(QLatin1String("x64")) || text.contains(QLatin1String("x86_64"))) {
        return QStringLiteral("x64");
    }
    if (text.contains(QLatin1String("ia32")) || text.contains(QLatin1String("x86"))) {
        return QStringLiteral("x86");
    }
    return QStringLiteral("unknown");
}

QString SystemInfo::appSpecificMachineId(const QByteArray& osMachineId)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(QByteArray(kMachineIdApplication), osMachineId.trimmed(), QCryptographicHash::Sha256).toHex());
}

} // namespace rododav
