#pragma once

#include "core/platform/color_scheme/color_scheme_source.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QVariant>

namespace rododav {

// Reads "color-scheme" of the freedesktop settings portal over the session
// bus and follows its changes. 1 means dark, 2 light; no preference, no
// portal or no bus leaves the app dark.
class PortalColorScheme : public ColorSchemeSource {
    Q_OBJECT

public:
    explicit PortalColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // The portal's value (possibly wrapped in variants) to dark or light.
    static bool isDark(const QVariant& value);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    bool m_changeSeen = false; // a change announced before the first read answered wins
};

} // namespace rododav
