/*
 * Declares the user's settings as a value type with built-in defaults, together with a set of
 * optional changes to it. Every field is exposed as a constant Q_PROPERTY, so views can read it
 * but not write it. A change is made by filling AppSettingsChanges with the fields to set and
 * calling copyWith, which returns a new value. Equality is member-wise, which lets a holder detect
 * and skip a change that alters nothing.
 */
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace rododav {

// The fields copyWith may change. endOfDaySummaryEnabled is not among them:
// it changes only through a stored value or clearAll.
struct AppSettingsChanges {
    // A field left as nullopt keeps the current value in copyWith; only fields that are set
    // overwrite it.
    std::optional<double> dailyGoalHours = std::nullopt;
    std::optional<double> weeklyTargetHours = std::nullopt;
    std::optional<int> idleTimeoutMinutes = std::nullopt;
    std::optional<QString> idleAction = std::nullopt;
    std::optional<int> screenshotIntervalMinutes = std::nullopt;
    std::optional<int> pomodoroWorkMinutes = std::nullopt;
    std::optional<int> pomodoroShortBreakMinutes = std::nullopt;
    std::optional<int> pomodoroLongBreakMinutes = std::nullopt;
    std::optional<int> pomodorosBeforeLongBreak = std::nullopt;
    std::optional<bool> breakReminderEnabled = std::nullopt;
    std::optional<int> breakReminderIntervalMinutes = std::nullopt;
    std::optional<bool> appUsageEnabled = std::nullopt;
    std::optional<bool> urlTrackingEnabled = std::nullopt;
};

// The user's settings, an immutable value (readable from QML as a gadget).
class AppSettings {
    // Q_GADGET gives meta-object properties without deriving from QObject, so the type stays
    // copyable and can be carried in a QVariant.
    Q_GADGET
    Q_PROPERTY(double dailyGoalHours MEMBER dailyGoalHours CONSTANT)
    Q_PROPERTY(double weeklyTargetHours MEMBER weeklyTargetHours CONSTANT)
    Q_PROPERTY(int idleTimeoutMinutes MEMBER idleTimeoutMinutes CONSTANT)
    Q_PROPERTY(QString idleAction MEMBER idleAction CONSTANT)
    Q_PROPERTY(int screenshotIntervalMinutes MEMBER screenshotIntervalMinutes CONSTANT)
    Q_PROPERTY(int pomodoroWorkMinutes MEMBER pomodoroWorkMinutes CONSTANT)
    Q_PROPERTY(int pomodoroShortBreakMinutes MEMBER pomodoroShortBreakMinutes CONSTANT)
    Q_PROPERTY(int pomodoroLongBreakMinutes MEMBER pomodoroLongBreakMinutes CONSTANT)
    Q_PROPERTY(int pomodorosBeforeLongBreak MEMBER pomodorosBeforeLongBreak CONSTANT)
    Q_PROPERTY(bool breakReminderEnabled MEMBER breakReminderEnabled CONSTANT)
    Q_PROPERTY(int breakReminderIntervalMinutes MEMBER breakReminderIntervalMinutes CONSTANT)
    Q_PROPERTY(bool endOfDaySummaryEnabled MEMBER endOfDaySummaryEnabled CONSTANT)
    Q_PROPERTY(bool appUsageEnabled MEMBER appUsageEnabled CONSTANT)
    Q_PROPERTY(bool urlTrackingEnabled MEMBER urlTrackingEnabled CONSTANT)

public:
    // These defaults are what a default-constructed AppSettings holds. SettingsNotifier::load uses
    // them as fallbacks for missing stored keys, and clearAll resets the state to them.
    double dailyGoalHours = 8.0;
    double weeklyTargetHours = 40.0;
    int idleTimeoutMinutes = 5;
    QString idleAction = QStringLiteral("pause"); // "pause", "stop" or "ask"
    int screenshotIntervalMinutes = 5;
    int pomodoroWorkMinutes = 25;
    int pomodoroShortBreakMinutes = 5;
    int pomodoroLongBreakMinutes = 15;
    int pomodorosBeforeLongBreak = 4;
    bool breakReminderEnabled = false;
    int breakReminderIntervalMinutes = 60;
    bool endOfDaySummaryEnabled = false;
    bool appUsageEnabled = false;
    bool urlTrackingEnabled = false;

    // Returns a new value and leaves this one untouched; endOfDaySummaryEnabled is always copied
    // unchanged.
    AppSettings copyWith(const AppSettingsChanges& changes) const;

    // Defaulted, so it compares every member, including any field added later.
    // SettingsNotifier::setState relies on it to skip states that did not change.
    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

} // namespace rododav

// Registers the type with the meta-type system so it can be held in a QVariant, as the settings
// property of SettingsNotifier requires.
Q_DECLARE_METATYPE(rododav::AppSettings)
