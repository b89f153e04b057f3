#include "core/services/pomodoro/pomodoro_state.h"

namespace rododav {

QString pomodoroPhaseName(PomodoroPhase phase)
{
    switch (phase) {
    case PomodoroPhase::work:
        return QStringLiteral("work");
    case PomodoroPhase::shortBreak:
        return QStringLiteral("shortBreak");
    case PomodoroPhase::longBreak:
        return QStringLiteral("longBreak");
    }
    return QStringLiteral("work");
}

std::optional<PomodoroPhase> pomodoroPhaseFromName(const QString& name)
{
    for (const PomodoroPhase phase : { PomodoroPhase::work, PomodoroPhase::shortBreak, PomodoroPhase::longBreak }) {
        if (pomodoroPhaseName(phase) == name) {
            return phase;
        }
    }
    return std::nullopt;
}

QString pomodoroPhaseText(PomodoroPhase phase)
{
    return QStringLiteral("PomodoroPhase.") + pomodoroPhaseName(phase);
}

PomodoroState PomodoroState::copyWith(const PomodoroStateChanges& changes) const
{
    PomodoroState next = *this;
    next.phase = changes.phase.value_or(phase);
    next.remaining = changes.remaining.value_or(remaining);
    next.total = changes.total.value_or(total);
    next.completedPomodoros = changes.completedPomodoros.value_or(completedPomodoros);
    next.isRunning = changes.isRunning.value_or(isRunning);
    return next;
}

} // namespace rododav
