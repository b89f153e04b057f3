/*
 * Repeats a callback by arming a fresh one-shot timer from OneShotTimers at each tick. A
 * generation counter, raised by cancel and so by every start, makes callbacks left from an earlier
 * run return without acting.
 */
#include "core/util/repeating_timer.h"

namespace rododav {

void RepeatingTimer::start(std::chrono::milliseconds every, std::function<void()> onTick)
{
    cancel();
    m_every = every;
    m_onTick = std::move(onTick);
    arm(m_generation);
}

void RepeatingTimer::cancel()
{
    ++m_generation;
    if (m_pending) {
        m_timers.cancel(*m_pending);
        m_pending.reset();
    }
}

void RepeatingTimer::arm(quint64 generation)
{
    m_pending = m_timers.start(m_every, [this, generation] {
        if (generation != m_generation) {
            return;
        }
        m_pending.reset();
        // Re-armed before onTick runs, so a callback that cancels or restarts finds m_pending set
        // and stops the new timer.
        arm(generation);
        // A copy: the callback may restart this timer and replace m_onTick.
        const std::function<void()> onTick = m_onTick;
        onTick();
    });
}

} // namespace rododav
