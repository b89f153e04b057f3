/*
 * Keeps the user's AppSettings in memory and mirrors them to the preference store, one key per
 * field. The constructor reads every key once through load. update and change replace the state,
 * emitting changed only when it differs, and then write all fourteen keys one after another
 * through save and writeKey. clearAll removes every stored key that has the settings prefix and
 * then resets to the defaults. Each asynchronous loop stops as soon as the notifier is destroyed
 * while suspended.
 */
#include "core/settings/settings_notifier.h"

#include "core/container/container.h"
#include "core/storage/preference_store.h"
#include "core/util/fire_and_forget.h"

#include <QPointer>

#include <limits>

namespace rododav {

namespace {
    // clearAll matches keys by this prefix, so any stored key starting with it is removed, even
    // one that is not among the fourteen below.
    const QString kPrefix = QStringLiteral("settings_");
    const QString kDailyGoal = QStringLiteral("settings_dailyGoal");
    const QString kWeeklyTarget = QStringLiteral("settings_weeklyTarget");
    const QString kIdleTimeout = QStringLiteral("settings_idleTimeout");
    const QString kIdleAction = QStringLiteral("settings_idleAction");
    const QString kScreenshotInterval = QStringLiteral("settings_screenshotInterval");
    const QString kPomodoroWork = QStringLiteral("settings_pomodoroWork");
    const QString kPomodoroShort = QStringLiteral("settings_pomodoroShort");
    const QString kPomodoroLong = QStringLiteral("settings_pomodoroLong");
    const QString kPomodoroCount = QStringLiteral("settings_pomodoroCount");
    const QString kBreakReminder = QStringLiteral("settings_breakReminder");
    const QString kBreakInterval = QStringLiteral("settings_breakInterval");
    const QString kEndOfDay = QStringLiteral("settings_endOfDay");
    const QString kAppUsage = QStringLiteral("settings_appUsage");
    const QString kUrlTracking = QStringLiteral("settings_urlTracking");
    // Must equal the number of keys writeKey handles: cases 0 to 12 plus the default, which is 14.
    // save writes indexes 0 through kKeyCount - 1.
    constexpr int kKeyCount = 14;

    // A stored value of the wrong type (or out of range) gives that key's default.
    int intOr(const PreferenceStore& store, const QString& key, int fallback)
    {
        const auto value = store.getInt(key);
        // The stored value is checked against int's range before the cast below. For example, a
        // stored 3000000000 exceeds the int maximum and gives the fallback.
        if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
            return fallback;
        }
        return int(*value);
    }
} // namespace

SettingsNotifier::SettingsNotifier(PreferenceStore& store, QObject* parent) : QObject(parent), m_store(store)
{
    load();
}

void SettingsNotifier::load()
{
    // d is only a source of defaults. s is built field by field and assigned once at the end, so
    // m_state never holds a half-filled value.
    const AppSettings d;
    AppSettings s;
    s.dailyGoalHours = m_store.getDouble(kDailyGoal).value_or(d.dailyGoalHours); // any JSON number
    s.weeklyTargetHours = m_store.getDouble(kWeeklyTarget).value_or(d.weeklyTargetHours);
    s.idleTimeoutMinutes = intOr(m_store, kIdleTimeout, d.idleTimeoutMinutes);
    s.idleAction = m_store.getString(kIdleAction).value_or(d.idleAction);
    // Any other stored text, for example "halt", becomes "pause".
    if (s.idleAction != QLatin1String("pause") && s.idleAction != QLatin1String("stop") && s.idleAction != QLatin1String("ask")) {
        s.idleAction = QStringLiteral("pause");
    }
    s.screenshotIntervalMinutes = intOr(m_store, kScreenshotInterval, d.screenshotIntervalMinutes);
    s.pomodoroWorkMinutes = intOr(m_store, kPomodoroWork, d.pomodoroWorkMinutes);
    s.pomodoroShortBreakMinutes = intOr(m_store, kPomodoroShort, d.pomodoroShortBreakMinutes);
    s.pomodoroLongBreakMinutes = intOr(m_store, kPomodoroLong, d.pomodoroLongBreakMinutes);
    s.pomodorosBeforeLongBreak = intOr(m_store, kPomodoroCount, d.pomodorosBeforeLongBreak);
    s.breakReminderEnabled = m_store.getBool(kBreakReminder).value_or(d.breakReminderEnabled);
    s.breakReminderIntervalMinutes = intOr(m_store, kBreakInterval, d.breakReminderIntervalMinutes);
    s.endOfDaySummaryEnabled = m_store.getBool(kEndOfDay).value_or(d.endOfDaySummaryEnabled);
    s.appUsageEnabled = m_store.getBool(kAppUsage).value_or(d.appUsageEnabled);
    s.urlTrackingEnabled = m_store.getBool(kUrlTracking).value_or(d.urlTrackingEnabled);
    // Assigned without emitting changed, because load runs only from the constructor, before
    // anything can be connected.
    m_state = s;
}

void SettingsNotifier::setState(AppSettings state)
{
    // Equal states return without a signal, so an update that changes nothing does not refresh the
    // views; update still calls save afterwards.
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    emit changed();
}

QCoro::Task<> SettingsNotifier::update(std::function<AppSettings(const AppSettings&)> change)
{
    // The state is replaced and changed is emitted synchronously before any write starts, so
    // readers see the new value at once; the returned task does the writing.
    setState(change(m_state));
    return save();
}

QCoro::Task<> SettingsNotifier::writeKey(int index)
{
    // Takes the value current at this moment, so overlapping saves (a slider
    // being dragged) leave the latest state on disk.
    const AppSettings& s = m_state;
    // The indexes follow the AppSettings field order. Any index outside 0 to 12 writes
    // urlTrackingEnabled.
    switch (index) {
    case 0:
        return m_store.setDouble(kDailyGoal, s.dailyGoalHours);
    case 1:
        return m_store.setDouble(kWeeklyTarget, s.weeklyTargetHours);
    case 2:
        return m_store.setInt(kIdleTimeout, s.idleTimeoutMinutes);
    case 3:
        return m_store.setString(kIdleAction, s.idleAction);
    case 4:
        return m_store.setInt(kScreenshotInterval, s.screenshotIntervalMinutes);
    case 5:
        return m_store.setInt(kPomodoroWork, s.pomodoroWorkMinutes);
    case 6:
        return m_store.setInt(kPomodoroShort, s.pomodoroShortBreakMinutes);
    case 7:
        return m_store.setInt(kPomodoroLong, s.pomodoroLongBreakMinutes);
    case 8:
        return m_store.setInt(kPomodoroCount, s.pomodorosBeforeLongBreak);
    case 9:
        return m_store.setBool(kBreakReminder, s.breakReminderEnabled);
    case 10:
        return m_store.setInt(kBreakInterval, s.breakReminderIntervalMinutes);
    case 11:
        return m_store.setBool(kEndOfDay, s.endOfDaySummaryEnabled);
    case 12:
        return m_store.setBool(kAppUsage, s.appUsageEnabled);
    default:
        return m_store.setBool(kUrlTracking, s.urlTrackingEnabled);
    }
}

QCoro::Task<> SettingsNotifier::save()
{
    // The QPointer detects destruction while the coroutine is suspended, so after each awaited
    // write a deleted notifier ends the loop instead of reading m_state.
    QPointer<SettingsNotifier> self(this);
    for (int index = 0; index < kKeyCount; ++index) {
        QCoro::Task<> written = writeKey(index);
        // Writes run one at a time. A store error thrown here ends the loop with later keys
        // unwritten and propagates to whoever awaits save.
        co_await written;
        if (!self) {
            co_return;
        }
    }
}

QCoro::Task<> SettingsNotifier::clearAll()
{
    QPointer<SettingsNotifier> self(this);
    // The key list is taken once before any removal, so removing keys does not disturb the
    // iteration.
    const QStringList keys = m_store.keys();
    for (const QString& key : keys) {
        if (!key.startsWith(kPrefix)) {
            continue;
        }
        QCoro::Task<> removed = m_store.remove(key);
        co_await removed;
        if (!self) {
            co_return;
        }
    }
    // Reached only after every removal has finished; if the notifier is destroyed partway, the
    // defaults are never set. Unlike update, nothing is written, so the store holds no settings
    // keys and a later load falls back to the defaults.
    setState(AppSettings {});
}

void SettingsNotifier::change(const QVariantMap& fields)
{
    AppSettingsChanges c;
    // Each helper fills its slot only when the map has the name, so absent fields stay nullopt and
    // keep their value. A present value of another type is converted by QVariant, for example the
    // string "abc" becomes 0.0.
    auto number = [&](const char* name, std::optional<double>& slot) {
        if (fields.contains(QLatin1String(name)))
            slot = fields.value(QLatin1String(name)).toDouble();
    };
    auto integer = [&](const char* name, std::optional<int>& slot) {
        if (fields.contains(QLatin1String(name)))
            slot = fields.value(QLatin1String(name)).toInt();
    };
    auto flag = [&](const char* name, std::optional<bool>& slot) {
        if (fields.contains(QLatin1String(name)))
            slot = fields.value(QLatin1String(name)).toBool();
    };
    number("dailyGoalHours", c.dailyGoalHours);
    number("weeklyTargetHours", c.weeklyTargetHours);
    integer("idleTimeoutMinutes", c.idleTimeoutMinutes);
    if (fields.contains(QStringLiteral("idleAction")))
        c.idleAction = fields.value(QStringLiteral("idleAction")).toString();
    integer("screenshotIntervalMinutes", c.screenshotIntervalMinutes);
    integer("pomodoroWorkMinutes", c.pomodoroWorkMinutes);
    integer("pomodoroShortBreakMinutes", c.pomodoroShortBreakMinutes);
    integer("pomodoroLongBreakMinutes", c.pomodoroLongBreakMinutes);
    integer("pomodorosBeforeLongBreak", c.pomodorosBeforeLongBreak);
    flag("breakReminderEnabled", c.breakReminderEnabled);
    integer("breakReminderIntervalMinutes", c.breakReminderIntervalMinutes);
    flag("appUsageEnabled", c.appUsageEnabled);
    flag("urlTrackingEnabled", c.urlTrackingEnabled);
    // The change set is captured by value because the lambda runs later inside update.
    // fireAndForget receives the task so a failed save does not reach the calling view.
    fireAndForget(update([c](const AppSettings& s) { return s.copyWith(c); }), QStringLiteral("SettingsNotifier"));
}

// The container builds one notifier over the shared preference store. The notifier holds the store
// by reference and does not own it.
const Provider<SettingsNotifier> settingsProvider { "settingsProvider",
    [](Container& c) { return std::make_unique<SettingsNotifier>(c.read(preferenceStoreProvider)); } };

} // namespace rododav
