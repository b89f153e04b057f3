#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace rododav {

enum class PomodoroPhase { work, shortBreak, longBreak };

// "work", "shortBreak", "longBreak" (the stored form); nothing for another text.
QString pomodoroPhaseName(PomodoroPhase phase);
std::optional<PomodoroPhase> pomodoroPhaseFromName(const QString& name);
// "PomodoroPhase.work" ...
QString pomodoroPhaseText(PomodoroPhase phase);

struct PomodoroStateChanges {
    std::optional<PomodoroPhase> phase = std::nullopt;
    std::optional<std::chrono::milliseconds> remaining = std::nullopt;
    std::optional<std::chrono::milliseconds> total = std::nullopt;
    std::optional<int> completedPomodoros = std::nullopt;
    std::optional<bool> isRunning = std::nullopt;
};

// The pomodoro timer as published.
struct PomodoroState {
    PomodoroPhase phase = PomodoroPhase::work;
    std::chrono::milliseconds remaining { std::chrono::seconds(1500) };
    std::chrono::milliseconds total { std::chrono::seconds(1500) };
    int completedPomodoros = 0; // work phases finished or skipped since the timer was turned on
    bool isRunning = false; // the phase counts down
    bool isActive = false; // the timer is turned on

    // isActive is carried over unchanged.
    PomodoroState copyWith(const PomodoroStateChanges& changes) const;

    friend bool operator==(const PomodoroState&, const PomodoroState&) = default;
};

} // namespace rododav
