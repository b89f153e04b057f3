#pragma once

#include "core/container/provider.h"
#include "core/services/pomodoro/pomodoro_state.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace rododav {

class DesktopNotifier;
class PreferenceStore;

// The pomodoro timer: work phases with short breaks between them and a long
// break after every few. A phase that runs out moves to the next one, which
// waits to be started, and shows a silent desktop notification. The state is
// kept under the six "pomodoro_" keys; a running phase keeps running against
// its stored end time across a restart.
class PomodoroService : public QObject {
    Q_OBJECT

public:
    // Restores the stored timer at once (the store serves reads from memory),
    // so a user action can never be overwritten by a restore under way.
    PomodoroService(PreferenceStore& store, DesktopNotifier& notifier, Clock clock = {},
        std::chrono::milliseconds tickInterval = std::chrono::seconds(1), QObject* parent = nullptr);

    const PomodoroState& state() const { return m_state; }
    std::optional<Instant> phaseEndsAt() const { return m_phaseEndsAt; }
    bool isTicking() const { return m_tickTimer.isActive(); }

    void enable();
    void disable();
    void start();
    void pause();
    void skip();
    // Minutes and a count; values of zero or below are ignored.
    void applySettings(int longBreakMinutes, int pomodorosBeforeLongBreak, int shortBreakMinutes, int workMinutes);
    void dispose();

    // One tick of the countdown, as the timer runs it.
    void _tick();

    std::chrono::milliseconds lengthOf(PomodoroPhase phase) const;
    int pomodorosBeforeLongBreak() const { return m_pomodorosBeforeLongBreak; }

signals:
    void changed();

private:
    void publish(PomodoroState state);
    void stopTicking();
    void startTicking();
    void _advancePhase();
    void _fireNotification(PomodoroPhase ended, PomodoroPhase next);
    void _restore();
    void persistLater();
    QCoro::Task<> _persist();

    PreferenceStore& m_store;
    DesktopNotifier& m_notifier;
    Clock m_clock;
    PomodoroState m_state;
    std::chrono::milliseconds m_workLength { std::chrono::minutes(25) };
    std::chrono::milliseconds m_shortBreakLength { std::chrono::minutes(5) };
    std::chrono::milliseconds m_longBreakLength { std::chrono::minutes(15) };
    int m_pomodorosBeforeLongBreak = 4;
    std::optional<Instant> m_phaseEndsAt; // UTC
    QTimer m_tickTimer;
};

extern const Provider<PomodoroService> pomodoroProvider;

} // namespace rododav
