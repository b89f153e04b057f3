/*
 * Resolves the app's endpoints from environment variables with build-time fallbacks, and returns
 * further build constants as QStrings.
 */
#include "core/config/endpoints.h"

#include "build_constants.h"

#include <QByteArray>
#include <QtGlobal>

namespace rododav {

namespace {
    QString fromEnvironment(const char* variable, const char* fallback)
    {
        QString value = qEnvironmentVariable(variable);
        // An empty variable counts as unset, so the build default applies.
        if (value.isEmpty()) {
            value = QString::fromUtf8(fallback);
        }
        // Every trailing slash goes, so a value ending in two slashes loses both, and the "/api"
        // that apiBaseUrl appends never follows a slash.
        while (value.endsWith(QLatin1Char('/'))) {
            value.chop(1);
        }
        return value;
    }
} // namespace

namespace endpoints {
    QString apiOrigin()
    {
        return fromEnvironment("RODODAV_API_ENDPOINT", build::kApiEndpoint);
    }
    QString apiBaseUrl()
    {
        return apiOrigin() + QStringLiteral("/api");
    }
    QString socketOrigin()
    {
        return fromEnvironment("RODODAV_SOCKET_ENDPOINT", build::kSocketEndpoint);
    }
    QString updateOrigin()
    {
        return fromEnvironment("RODODAV_UPDATE_ENDPOINT", build::kUpdateEndpoint);
    }
    QString portalUrl()
    {
        return fromEnvironment("RODODAV_PORTAL_URL", build::kPortalUrl);
    }
    QString ipEchoUrl()
    {
        return fromEnvironment("RODODAV_IP_ECHO_URL", build::kIpEchoUrl);
    }
} // namespace endpoints

QString updatePublicKey()
{
    // Unlike the endpoints, no environment variable is consulted.
    return QString::fromUtf8(build::kUpdatePublicKey);
}
QString updateCaFile()
{
    // With the setting off the environment is never read and the result is empty.
    if constexpr (!build::kUpdateCaFileSetting) {
        return {};
    }
    // Empty when the variable is unset.
    return qEnvironmentVariable("RODODAV_UPDATE_CA_FILE");
}
QString appVersion()
{
    return QString::fromUtf8(build::kAppVersion);
}
QString desktopFileName()
{
    return QString::fromUtf8(build::kAppId);
}
QString platformLabel()
{
    return QString::fromUtf8(build::kPlatformLabel);
}
QString deviceNamePrefix()
{
    return QString::fromUtf8(build::kDeviceNamePrefix);
}

} // namespace rododav
