/*
 * Runs a pomodoro cycle of work phases and short or long breaks. While running, the phase end is
 * held as a UTC instant and each tick publishes the time left by the wall clock, so late or missed
 * ticks do not stretch a phase; at zero the phase advances and a desktop notification is shown.
 * Every change is published through changed and written to the preference store without being
 * awaited, and the constructor restores a stored cycle.
 */
#include "core/services/pomodoro/pomodoro_service.h"

#include "core/container/container.h"
#include "core/platform/notifications/desktop_notifier.h"
#include "core/storage/preference_store.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QPointer>

namespace rododav {

namespace {

    const QString kPhase = QStringLiteral("pomodoro_phase");
    const QString kCompleted = QStringLiteral("pomodoro_completed");
    const QString kIsActive = QStringLiteral("pomodoro_is_active");
    const QString kIsRunning = QStringLiteral("pomodoro_is_running");
    const QString kTotalSecs = QStringLiteral("pomodoro_total_secs");
    const QString kPhaseEndsAt = QStringLiteral("pomodoro_phase_ends_at");

    // Difference in whole milliseconds, truncated toward zero; negative once `to` has passed.
    std::chrono::milliseconds between(const Instant& from, const Instant& to)
    {
        return std::chrono::milliseconds((to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch()) / 1000);
    }

    Instant plus(const Instant& at, std::chrono::milliseconds by)
    {
        return Instant::fromMicroseconds(at.microsecondsSinceEpoch() + by.count() * 1000, true);
    }

    QString titleWhenEnded(PomodoroPhase phase)
    {
        switch (phase) {
        case PomodoroPhase::work:
            return QStringLiteral("Focus session complete");
        case PomodoroPhase::shortBreak:
            return QStringLiteral("Short break finished");
        case PomodoroPhase::longBreak:
            return QStringLiteral("Long break finished");
        }
        return {};
    }

    QString bodyWhenNext(PomodoroPhase phase)
    {
        switch (phase) {
        case PomodoroPhase::work:
            return QStringLiteral("Time to focus — back to work.");
        case PomodoroPhase::shortBreak:
            return QStringLiteral("Take a 5-minute break.");
        case PomodoroPhase::longBreak:
            return QStringLiteral("Take a longer break — well earned.");
        }
        return {};
    }

} // namespace

PomodoroService::PomodoroService(
    PreferenceStore& store, DesktopNotifier& notifier, Clock clock, std::chrono::milliseconds tickInterval, QObject* parent)
    : QObject(parent), m_store(store), m_notifier(notifier), m_clock(std::move(clock))
{
    m_tickTimer.setInterval(tickInterval);
    connect(&m_tickTimer, &QTimer::timeout, this, &PomodoroService::_tick);
    _restore();
}

std::chrono::milliseconds PomodoroService::lengthOf(PomodoroPhase phase) const
{
    switch (phase) {
    case PomodoroPhase::work:
        return m_workLength;
    case PomodoroPhase::shortBreak:
        return m_shortBreakLength;
    case PomodoroPhase::longBreak:
        return m_longBreakLength;
    }
    return m_workLength;
}

void PomodoroService::publish(PomodoroState state)
{
    m_state = state;
    emit changed();
}

void PomodoroService::stopTicking()
{
    m_tickTimer.stop();
}

void PomodoroService::startTicking()
{
    m_tickTimer.start();
}

// Each call starts its own unawaited write sequence; its failures are logged inside _persist.
void PomodoroService::persistLater()
{
    fireAndForget(_persist(), QStringLiteral("PomodoroService"));
}

// A fresh work phase at full length, not running and with the completed count back at 0.
void PomodoroService::enable()
{
    PomodoroState next;
    next.phase = PomodoroPhase::work;
    next.remaining = next.total = m_workLength;
    next.isActive = true;
    publish(next);
    persistLater();
}

void PomodoroService::disable()
{
    stopTicking();
    m_phaseEndsAt.reset();
    publish(PomodoroState {});
    persistLater();
}

// Turns the cycle on first if needed, so start works from an inactive state; the end is now plus
// the remaining time, and the timer restarts from this moment.
void PomodoroService::start()
{
    if (!m_state.isActive) {
        enable();
    }
    stopTicking();
    m_phaseEndsAt = plus(nowFrom(m_clock).toUtc(), m_state.remaining);
    publish(m_state.copyWith({ .isRunning = true }));
    startTicking();
    persistLater();
}

// The remaining time stays at the last ticked value and counts down again from the next start.
void PomodoroService::pause()
{
    stopTicking();
    m_phaseEndsAt.reset();
    publish(m_state.copyWith({ .isRunning = false }));
    persistLater();
}

void PomodoroService::skip()
{
    stopTicking();
    // The end belongs to the phase that is skipped.
    m_phaseEndsAt.reset();
    _advancePhase();
}

// Values not above zero leave their length unchanged. While stopped, the current phase is reset to
// its new full length, dropping any time already counted down; a running phase keeps its end.
void PomodoroService::applySettings(int longBreakMinutes, int pomodorosBeforeLongBreak, int shortBreakMinutes, int workMinutes)
{
    if (longBreakMinutes > 0) {
        m_longBreakLength = std::chrono::minutes(longBreakMinutes);
    }
    if (pomodorosBeforeLongBreak > 0) {
        m_pomodorosBeforeLongBreak = pomodorosBeforeLongBreak;
    }
    if (shortBreakMinutes > 0) {
        m_shortBreakLength = std::chrono::minutes(shortBreakMinutes);
    }
    if (workMinutes > 0) {
        m_workLength = std::chrono::minutes(workMinutes);
    }
    if (!m_state.isRunning) {
        const auto length = lengthOf(m_state.phase);
        publish(m_state.copyWith({ .remaining = length, .total = length }));
    }
}

void PomodoroService::dispose()
{
    stopTicking();
}

void PomodoroService::_tick()
{
    // With an end instant the time left comes from the wall clock, e.g. end 10:25:00 and now
    // 10:24:58.4 give 1,600 ms; without one a second is taken off per tick.
    const std::chrono::milliseconds remaining
        = m_phaseEndsAt ? between(nowFrom(m_clock), *m_phaseEndsAt) : m_state.remaining - std::chrono::seconds(1);
    if (remaining > std::chrono::milliseconds(0)) {
        publish(m_state.copyWith({ .remaining = remaining }));
        return;
    }
    // At zero or below: stop, clear the end, advance, then notify with the phase that ended and
    // the one that follows.
    stopTicking();
    m_phaseEndsAt.reset();
    const PomodoroPhase ended = m_state.phase;
    _advancePhase();
    _fireNotification(ended, m_state.phase);
}

void PomodoroService::_advancePhase()
{
    int completed = m_state.completedPomodoros;
    PomodoroPhase next = PomodoroPhase::work;
    if (m_state.phase == PomodoroPhase::work) {
        ++completed;
        // Only a finished work phase counts; with 4 before a long break, the 4th, 8th and so on
        // lead to a long break, the others to a short one, and breaks always return to work.
        next = completed % m_pomodorosBeforeLongBreak == 0 ? PomodoroPhase::longBreak : PomodoroPhase::shortBreak;
    }
    const auto length = lengthOf(next);
    publish(m_state.copyWith({ .phase = next, .remaining = length, .total = length, .completedPomodoros = completed, .isRunning = false }));
    persistLater();
}

void PomodoroService::_fireNotification(PomodoroPhase ended, PomodoroPhase next)
{
    // Notifier failures are logged and not rethrown, so the phase change already published stands.
    try {
        m_notifier.show(titleWhenEnded(ended), bodyWhenNext(next), true);
    } catch (...) {
        log::warning("PomodoroService", QStringLiteral("notification error: ") + describeException(std::current_exception()));
    }
}

void PomodoroService::_restore()
{
    try {
        // Only a stored true restores; a missing or false flag leaves the initial state.
        if (m_store.getBool(kIsActive) != true) {
            return;
        }
        // An unknown or missing phase name falls back to work, and a missing total to the phase's
        // current length.
        const PomodoroPhase phase
            = pomodoroPhaseFromName(m_store.getString(kPhase).value_or(QStringLiteral("work"))).value_or(PomodoroPhase::work);
        const int completed = static_cast<int>(m_store.getInt(kCompleted).value_or(0));
        bool running = m_store.getBool(kIsRunning).value_or(false);
        const std::optional<qint64> totalSecs = m_store.getInt(kTotalSecs);
        const std::chrono::milliseconds total = totalSecs ? std::chrono::seconds(*totalSecs) : lengthOf(phase);
        std::chrono::milliseconds remaining = total;
        std::optional<Instant> endsAt;
        // The end instant is read only for a cycle stored as running; a stopped one comes back
        // with its whole total as remaining.
        if (const std::optional<QString> text = m_store.getString(kPhaseEndsAt); running && text) {
            endsAt = Instant::parseIso8601(*text);
        }
        if (running && endsAt) {
            remaining = between(nowFrom(m_clock), *endsAt);
            // An end already passed gives 0 remaining and a stopped state, which the phase advance
            // below handles.
            if (remaining <= std::chrono::milliseconds(0)) {
                running = false;
                remaining = std::chrono::milliseconds(0);
            } else {
                m_phaseEndsAt = endsAt->toUtc();
            }
        } else {
            running = false;
        }
        PomodoroState restored;
        restored.phase = phase;
        restored.remaining = remaining;
        restored.total = total;
        restored.completedPomodoros = completed;
        restored.isRunning = running;
        restored.isActive = true;
        publish(restored);
        if (running) {
            startTicking();
        }
        if (!running && remaining == std::chrono::milliseconds(0)) {
            // Ended while the app was closed: no notification for it.
            _advancePhase();
        }
    } catch (...) {
        log::warning("PomodoroService", QStringLiteral("restore error: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<> PomodoroService::_persist()
{
    // The service may be destroyed during any await, so liveness is checked before each later read
    // of m_state.
    QPointer<PomodoroService> alive(this);
    PreferenceStore* store = &m_store;
    try {
        // Keys are written one at a time in this order, each taking m_state as it is when its
        // write begins.
        auto phase = store->setString(kPhase, pomodoroPhaseName(m_state.phase));
        co_await std::move(phase);
        if (!alive) {
            co_return;
        }
        auto completed = store->setInt(kCompleted, m_state.completedPomodoros);
        co_await std::move(completed);
        if (!alive) {
            co_return;
        }
        auto active = store->setBool(kIsActive, m_state.isActive);
        co_await std::move(active);
        if (!alive) {
            co_return;
        }
        auto running = store->setBool(kIsRunning, m_state.isRunning);
        co_await std::move(running);
        if (!alive) {
            co_return;
        }
        auto total = store->setInt(kTotalSecs, std::chrono::duration_cast<std::chrono::seconds>(m_state.total).count());
        co_await std::move(total);
        if (!alive) {
            co_return;
        }
        // A running phase stores its end as UTC ISO 8601; otherwise the stored end is removed.
        if (m_phaseEndsAt) {
            auto ends = store->setString(kPhaseEndsAt, m_phaseEndsAt->toUtc().toIso8601());
            co_await std::move(ends);
        } else {
            auto removed = store->remove(kPhaseEndsAt);
            co_await std::move(removed);
        }
    } catch (...) {
        if (alive) {
            log::warning("PomodoroService", QStringLiteral("persist error: ") + describeException(std::current_exception()));
        }
    }
}

// Built from the container's preference store and desktop notifier, with the clock and tick
// interval at their defaults.
const Provider<PomodoroService> pomodoroProvider { "pomodoroProvider",
    [](Container& c) { return std::make_unique<PomodoroService>(c.read(preferenceStoreProvider), c.read(desktopNotifierProvider)); } };

} // namespace rododav
