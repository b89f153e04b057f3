#pragma once

#include "core/container/provider.h"
#include "core/settings/app_settings.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>

#include <functional>

namespace rododav {

class PreferenceStore;

// Holds the user's AppSettings and keeps them in the preference store under
// the fourteen "settings_" keys. The stored values are read when the notifier
// is created (the store serves reads from memory), so update() and clearAll()
// always act on the loaded settings.
class SettingsNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(rododav::AppSettings settings READ state NOTIFY changed)

public:
    explicit SettingsNotifier(PreferenceStore& store, QObject* parent = nullptr);

    const AppSettings& state() const { return m_state; }

    // Replaces the state at once, then writes every key.
    QCoro::Task<> update(std::function<AppSettings(const AppSettings&)> change);
    // Removes every "settings_" key, then restores the defaults.
    QCoro::Task<> clearAll();

    // For views: applies the named fields (AppSettings property names) like
    // update(); a failed save is logged.
    Q_INVOKABLE void change(const QVariantMap& fields);

signals:
    void changed();

private:
    void load();
    QCoro::Task<> save();
    QCoro::Task<> writeKey(int index);
    void setState(AppSettings state);

    PreferenceStore& m_store;
    AppSettings m_state;
};

extern const Provider<SettingsNotifier> settingsProvider;

} // namespace rododav
