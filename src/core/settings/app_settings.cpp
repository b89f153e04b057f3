/*
 * Builds a changed copy of AppSettings: it starts from a full copy of the current value, and each
 * field takes the change's value when one is set and keeps its own otherwise.
 */
#include "core/settings/app_settings.h"

namespace rododav {

AppSettings AppSettings::copyWith(const AppSettingsChanges& c) const
{
    // Copying *this first also carries over endOfDaySummaryEnabled, which AppSettingsChanges has
    // no slot for. For example, changes holding only pomodoroWorkMinutes = 50 give a copy equal to
    // this value except in that one field.
    AppSettings next = *this;
    next.dailyGoalHours = c.dailyGoalHours.value_or(dailyGoalHours);
    next.weeklyTargetHours = c.weeklyTargetHours.value_or(weeklyTargetHours);
    next.idleTimeoutMinutes = c.idleTimeoutMinutes.value_or(idleTimeoutMinutes);
    next.idleAction = c.idleAction.value_or(idleAction);
    next.screenshotIntervalMinutes = c.screenshotIntervalMinutes.value_or(screenshotIntervalMinutes);
    next.pomodoroWorkMinutes = c.pomodoroWorkMinutes.value_or(pomodoroWorkMinutes);
    next.pomodoroShortBreakMinutes = c.pomodoroShortBreakMinutes.value_or(pomodoroShortBreakMinutes);
    next.pomodoroLongBreakMinutes = c.pomodoroLongBreakMinutes.value_or(pomodoroLongBreakMinutes);
    next.pomodorosBeforeLongBreak = c.pomodorosBeforeLongBreak.value_or(pomodorosBeforeLongBreak);
    next.breakReminderEnabled = c.breakReminderEnabled.value_or(breakReminderEnabled);
    next.breakReminderIntervalMinutes = c.breakReminderIntervalMinutes.value_or(breakReminderIntervalMinutes);
    next.appUsageEnabled = c.appUsageEnabled.value_or(appUsageEnabled);
    next.urlTrackingEnabled = c.urlTrackingEnabled.value_or(urlTrackingEnabled);
    return next;
}

} // namespace rododav
