#include "core/platform/idle_time/idle_clock.h"

#include <algorithm>

namespace rododav {

IdleClock::IdleClock(std::chrono::milliseconds threshold, SteadyNow now) : m_threshold(threshold), m_now(std::move(now))
{
}

IdleClock::SteadyNow IdleClock::steadyNow()
{
    return [] { return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()); };
}

void IdleClock::idled()
{
    // A repeated "idled" (a protocol error of the compositor) keeps the first.
    if (!m_idledAt) {
        m_idledAt = m_now();
    }
}

void IdleClock::resumed()
{
    m_idledAt.reset();
}

quint64 IdleClock::idleMilliseconds() const
{
    if (!m_idledAt) {
        return 0;
    }
    const std::chrono::milliseconds since = std::max(std::chrono::milliseconds(0), m_now() - *m_idledAt);
    return static_cast<quint64>((m_threshold + since).count());
}

} // namespace rododav
