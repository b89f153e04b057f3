#include "core/platform/color_scheme/linux/portal_color_scheme.h"

#include "core/util/log.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace rododav {

namespace {
    const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
    const QString kGroup = QStringLiteral("org.freedesktop.appearance");
    const QString kKey = QStringLiteral("color-scheme");
} // namespace

bool PortalColorScheme::isDark(const QVariant& value)
{
    QVariant inner = value;
    // Read() wraps the value in one variant more than SettingChanged does.
    while (inner.userType() == qMetaTypeId<QDBusVariant>()) {
        inner = inner.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    return !(ok && scheme == 2);
}

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QObject* parent) : ColorSchemeSource(parent)
{
    if (!bus.isConnected()) {
        setReady();
        return;
    }
    // Qt finds a slot's argument types by name, and QDBusVariant has no name
    // until it is registered: before that (early in a run nothing else has
    // used it) the connection fails without a word and no change arrives.
    qRegisterMetaType<QDBusVariant>();
    if (!bus.connect(
            kService, kPath, kInterface, QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QString, QString, QDBusVariant)))) {
        log::warning("ColorScheme", QStringLiteral("Cannot follow the desktop's colour changes: ") + bus.lastError().message());
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *finished;
        if (m_changeSeen) {
            return;
        }
        if (reply.isError()) {
            log::info("ColorScheme", QStringLiteral("No desktop colour preference; using dark"));
        } else {
            setPrefersDark(isDark(QVariant::fromValue(reply.value())));
        }
        setReady();
    });
}

void PortalColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == kGroup && key == kKey) {
        m_changeSeen = true;
        setPrefersDark(isDark(value.variant()));
        setReady();
    }
}

} // namespace rododav
