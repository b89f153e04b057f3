/*
 * Turns the pomodoro service's state and the user's four pomodoro settings into the strip's texts,
 * colour and dot counts, and passes the strip's buttons on to the service. The free functions in
 * pomodoro_view do the formatting and comparing without any object state. The controller keeps
 * only guarded pointers to the service and the settings notifier and reads them again on every
 * property read. Attaching, whether from the container or from the test constructor, connects both
 * notifiers to stateChanged and at once pushes the settings to the service, but only when a value
 * actually differs.
 */
#include "features/timer/panels/pomodoro_indicator_controller.h"

#include "core/container/container.h"
#include "core/services/pomodoro/pomodoro_service.h"
#include "core/settings/settings_notifier.h"
#include "features/timer/panels/panel_palette.h"

#include <algorithm>

namespace rododav {

namespace pomodoro_view {
    QString phaseText(PomodoroPhase phase)
    {
        switch (phase) {
        case PomodoroPhase::work:
            return QStringLiteral("Focus");
        case PomodoroPhase::shortBreak:
            return QStringLiteral("Short Break");
        case PomodoroPhase::longBreak:
            return QStringLiteral("Long Break");
        }
        // An enum value outside the three cases falls through the switch and gives an empty text.
        return {};
    }

    QColor phaseColor(PomodoroPhase phase)
    {
        switch (phase) {
        case PomodoroPhase::work:
            return panel_palette::accent();
        case PomodoroPhase::shortBreak:
            return panel_palette::info();
        case PomodoroPhase::longBreak:
            return panel_palette::warning();
        }
        // An unknown phase gets the same colour as a work phase.
        return panel_palette::accent();
    }

    QString _formatRemaining(std::chrono::milliseconds remaining)
    {
        // A negative remainder is clamped to zero, and duration_cast truncates. For example,
        // 5,400,000 ms gives 5400 s, shown as "90:00", and 65,500 ms gives 65 s, shown as "01:05".
        const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(remaining).count());
        return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }

    int dotCount(int pomodorosBeforeLongBreak)
    {
        // A setting of 0 or below shows one dot, and a setting of 12 shows eight.
        return std::clamp(pomodorosBeforeLongBreak, 1, 8);
    }

    int filledDots(int completedPomodoros, int dots)
    {
        if (dots <= 0 || completedPomodoros <= 0) {
            return 0;
        }
        // With 4 dots: 0 completed fills none, 3 fills 3, 4 fills all 4 (a finished cycle), and 5
        // starts over at 1.
        const int remainder = completedPomodoros % dots;
        return remainder == 0 ? dots : remainder;
    }

    bool settingsDiffer(const AppSettings& settings, const PomodoroService& service)
    {
        using std::chrono::minutes;
        // A setting of zero or below counts as unset and never differs. Service lengths are cut to
        // whole minutes before comparing, so a 25m30s phase matches a setting of 25.
        const auto differs = [](int value, auto current) { return value > 0 && value != current; };
        return differs(settings.pomodoroWorkMinutes, std::chrono::duration_cast<minutes>(service.lengthOf(PomodoroPhase::work)).count())
            || differs(settings.pomodoroShortBreakMinutes,
                std::chrono::duration_cast<minutes>(service.lengthOf(PomodoroPhase::shortBreak)).count())
            || differs(
                settings.pomodoroLongBreakMinutes, std::chrono::duration_cast<minutes>(service.lengthOf(PomodoroPhase::longBreak)).count())
            || differs(settings.pomodorosBeforeLongBreak, service.pomodorosBeforeLongBreak());
    }
} // namespace pomodoro_view

PomodoroIndicatorController::PomodoroIndicatorController(QObject* parent) : ContainerController(ContainerRule::keepsTheFirst, parent)
{
}

PomodoroIndicatorController::PomodoroIndicatorController(PomodoroService& pomodoro, SettingsNotifier& settings, QObject* parent)
    : PomodoroIndicatorController(parent)
{
    attach(pomodoro, settings);
}

void PomodoroIndicatorController::attach(Container* container)
{
    // Both the service and the settings are read from the container.
    attach(container->read(pomodoroProvider), container->read(settingsProvider));
}

void PomodoroIndicatorController::attach(PomodoroService& pomodoro, SettingsNotifier& settings)
{
    m_pomodoro = &pomodoro;
    m_settings = &settings;
    // Every property notifies through stateChanged, so any service change makes QML read them all
    // again.
    connect(&pomodoro, &PomodoroService::changed, this, &PomodoroIndicatorController::stateChanged);
    connect(&settings, &SettingsNotifier::changed, this, [this] {
        // Settings unrelated to the pomodoro leave the service untouched, because settingsDiffer
        // finds no difference.
        applySettingsIfChanged();
        emit stateChanged(); // the dot count
    });
    // The values are applied once at attach, so a service still running with other values takes
    // the user's.
    applySettingsIfChanged();
    emit stateChanged();
}

void PomodoroIndicatorController::applySettingsIfChanged()
{
    // Either pointer is null before attach, or after its object was destroyed.
    if (!m_pomodoro || !m_settings) {
        return;
    }
    const AppSettings& s = m_settings->state();
    if (pomodoro_view::settingsDiffer(s, *m_pomodoro)) {
        // All four values are sent together even when only one of them differed.
        m_pomodoro->applySettings(
            s.pomodoroLongBreakMinutes, s.pomodorosBeforeLongBreak, s.pomodoroShortBreakMinutes, s.pomodoroWorkMinutes);
    }
}

bool PomodoroIndicatorController::active() const
{
    return m_pomodoro && m_pomodoro->state().isActive;
}

bool PomodoroIndicatorController::running() const
{
    return m_pomodoro && m_pomodoro->state().isRunning;
}

QString PomodoroIndicatorController::phaseText() const
{
    // Without a service the strip reads as a work phase, "Focus" in the accent colour.
    return pomodoro_view::phaseText(m_pomodoro ? m_pomodoro->state().phase : PomodoroPhase::work);
}

QColor PomodoroIndicatorController::phaseColor() const
{
    return pomodoro_view::phaseColor(m_pomodoro ? m_pomodoro->state().phase : PomodoroPhase::work);
}

QString PomodoroIndicatorController::remainingText() const
{
    // Without a service the remaining time of a default-constructed state is shown.
    return pomodoro_view::_formatRemaining(m_pomodoro ? m_pomodoro->state().remaining : PomodoroState {}.remaining);
}

int PomodoroIndicatorController::dotCount() const
{
    // Without a notifier the default AppSettings count is used, still clamped to 1..8.
    return pomodoro_view::dotCount(m_settings ? m_settings->state().pomodorosBeforeLongBreak : AppSettings {}.pomodorosBeforeLongBreak);
}

int PomodoroIndicatorController::filledDots() const
{
    // The clamped count is used here: a setting of 12 with 9 completed gives 9 % 8, one filled
    // dot.
    return pomodoro_view::filledDots(m_pomodoro ? m_pomodoro->state().completedPomodoros : 0, dotCount());
}

QString PomodoroIndicatorController::toggleTip() const
{
    return active() ? QStringLiteral("Disable Pomodoro (Ctrl+Alt+P)") : QStringLiteral("Enable Pomodoro (Ctrl+Alt+P)");
}

void PomodoroIndicatorController::toggle()
{
    if (!m_pomodoro) {
        return;
    }
    // Turning the timer on both enables and starts it, so one press begins a work phase.
    if (m_pomodoro->state().isActive) {
        m_pomodoro->disable();
    } else {
        m_pomodoro->enable();
        m_pomodoro->start();
    }
}

void PomodoroIndicatorController::playPause()
{
    if (!m_pomodoro) {
        return;
    }
    // Paused and never-started states both lead to start.
    if (m_pomodoro->state().isRunning) {
        m_pomodoro->pause();
    } else {
        m_pomodoro->start();
    }
}

void PomodoroIndicatorController::skip()
{
    if (m_pomodoro) {
        m_pomodoro->skip();
    }
}

} // namespace rododav
