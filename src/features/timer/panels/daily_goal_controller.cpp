/*
 * Computes the daily goal bar's figures and colours and keeps them current. dailyGoalView is a
 * pure function of today's seconds and the goal hours. The controller stores its result and emits
 * viewChanged from recompute. recompute runs on construction, on each settings change, and
 * whenever the ready flag or the seconds change, whether they come from today's summary or from
 * setTodaySeconds.
 */
#include "features/timer/panels/daily_goal_controller.h"

#include "core/container/async_value.h"
#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/settings/settings_notifier.h"
#include "core/tracking/rododav_data_sources.h"
#include "features/timer/panels/panel_palette.h"

#include <algorithm>
#include <cmath>

namespace rododav {

namespace pp = panel_palette;

DailyGoalView dailyGoalView(qint64 todaySeconds, double dailyGoalHours)
{
    const double goalSeconds = dailyGoalHours * 3600.0;
    const double progress = goalSeconds > 0 ? static_cast<double>(todaySeconds) / goalSeconds : 0.0;

    DailyGoalView view;
    view.fill = std::clamp(progress, 0.0, 1.0);
    // 6.5 hours against a goal of 8 gives progress 0.8125, fill 0.8125 and percent 81; 23400 / 360
    // = 65, which shows as "6.5h".
    view.percent = std::llround(progress * 100.0);
    // One decimal, rounded half away from zero (QString::number alone does not).
    view.hoursText = QString::number(std::llround(static_cast<double>(todaySeconds) / 360.0) / 10.0, 'f', 1) + QLatin1Char('h');
    // The goal shows in whole hours, so 7.5 shows as "8h".
    view.goalText = QStringLiteral(" / ") + QString::number(std::llround(dailyGoalHours)) + QLatin1Char('h');
    view.reached = progress >= 1.0;
    // Overtime starts past 110%: 8.9 hours against 8 is 111%, while 8.5 hours is reached but not
    // overtime.
    view.overtime = progress > 1.1;
    view.percentText = QString::number(view.percent) + (view.overtime ? QStringLiteral("% (overtime)") : QStringLiteral("%"));

    const QColor faintBorder = pp::withOpacity(pp::border(), 0.5);
    if (view.overtime) {
        view.barColor = pp::info();
        view.figureColor = pp::info();
        view.borderColor = pp::withOpacity(view.barColor, 0.18);
    } else if (view.reached) {
        view.barColor = pp::accent();
        view.figureColor = pp::accent();
        view.borderColor = pp::withOpacity(view.barColor, 0.18);
    } else {
        // Below the goal the bar colour steps with progress: from 80% a strong accent, from 50%
        // the warning colour, below that a faint accent.
        view.barColor = progress >= 0.8 ? pp::withOpacity(pp::accent(), 0.85)
            : progress >= 0.5           ? pp::warning()
                                        : pp::withOpacity(pp::accent(), 0.55);
        view.figureColor = pp::textMuted();
        view.borderColor = faintBorder;
    }
    return view;
}

DailyGoalController::DailyGoalController(QObject* parent) : ContainerController(ContainerRule::ignoresNone, parent)
{
    // Builds a view from zero seconds and the default goal, so every property has a value before
    // any attach.
    recompute();
}

DailyGoalController::DailyGoalController(SettingsNotifier& settings, QObject* parent) : DailyGoalController(parent)
{
    attach(settings);
}

void DailyGoalController::attach(Container* container)
{
    followIdentityScope(*this, [this](IdentityScope* scope) {
        if (m_summary) {
            disconnect(m_summary, nullptr, this, nullptr);
        }
        m_summary = scope ? &scope->read(todaySummaryProvider) : nullptr;
        if (m_summary) {
            connect(m_summary, &AsyncValueBase::changed, this, &DailyGoalController::followSummary);
        }
        followSummary();
    });
    attach(container->read(settingsProvider));
}

void DailyGoalController::attach(SettingsNotifier& settings)
{
    // Drops any previous settings connection, so attaching again does not recompute twice per
    // change.
    disconnect(m_settingsConnection);
    m_settings = &settings;
    m_settingsConnection = connect(&settings, &SettingsNotifier::changed, this, &DailyGoalController::recompute);
    recompute();
}

void DailyGoalController::followSummary()
{
    // A summary that is loading or failed, or no scope at all, counts as not ready with zero
    // seconds, so the view is built from 0.
    const bool ready = m_summary && m_summary->hasValue() && !m_summary->hasError();
    show(ready, ready ? m_summary->value()->totalSeconds : 0);
}

void DailyGoalController::setTodaySeconds(qint64 seconds)
{
    show(true, seconds);
}

void DailyGoalController::show(bool ready, qint64 seconds)
{
    // Skipping an unchanged pair avoids a recompute and a viewChanged when the summary changes
    // without new figures.
    if (ready == m_ready && seconds == m_todaySeconds) {
        return;
    }
    m_ready = ready;
    m_todaySeconds = seconds;
    recompute();
}

void DailyGoalController::recompute()
{
    // Without a settings notifier the goal is AppSettings' default.
    const double goal = m_settings ? m_settings->state().dailyGoalHours : AppSettings {}.dailyGoalHours;
    m_view = dailyGoalView(m_todaySeconds, goal);
    emit viewChanged();
}

} // namespace rododav
