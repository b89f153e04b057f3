/*
 * Tracks when uninterrupted work began and keeps at most one pending timer that fires when the
 * chosen interval has passed since then. When it fires, it reports the seconds worked, restarts
 * the count from that moment and schedules the next reminder. `workEnded` and the destructor
 * cancel the timer. `settingChanged` reschedules against the unchanged start time.
 */
#include "core/tracking/break_reminder.h"

#include <algorithm>

namespace rododav {

// `m_links` is declared first, so `m_links.timers` is already the moved-in member when the other
// two are set up.
BreakReminder::BreakReminder(Links links)
    : m_links(std::move(links)), m_ownTimers(m_links.timers ? nullptr : std::make_unique<QtOneShotTimers>()),
      m_timers(m_links.timers ? *m_links.timers : *m_ownTimers)
{
}

BreakReminder::~BreakReminder()
{
    cancel();
}

void BreakReminder::workBegan()
{
    // A second `workBegan` keeps the earlier start, so the count is not reset.
    if (!m_since) {
        m_since = nowFrom(m_links.clock);
    }
    schedule();
}

void BreakReminder::workEnded()
{
    m_since.reset();
    cancel();
}

void BreakReminder::settingChanged()
{
    schedule();
}

void BreakReminder::cancel()
{
    if (m_pending) {
        m_timers.cancel(*m_pending);
        m_pending.reset();
    }
}

void BreakReminder::schedule()
{
    cancel();
    const std::optional<int> minutes = m_links.intervalMinutes ? m_links.intervalMinutes() : std::nullopt;
    // Off, unset or an interval below one minute leaves no timer.
    if (!m_since || !minutes || *minutes < 1) {
        return;
    }
    const qint64 dueMicros = m_since->microsecondsSinceEpoch() + qint64(*minutes) * 60'000'000;
    // For example, a 50-minute interval begun 20 minutes ago gives 1,800,000 ms. An interval
    // already past its due time clamps to 0 and fires as soon as the timers run it.
    const qint64 leftMs = std::max<qint64>(0, (dueMicros - nowFrom(m_links.clock).microsecondsSinceEpoch()) / 1000);
    m_pending = m_timers.start(std::chrono::milliseconds(leftMs), [this] {
        m_pending.reset();
        const Instant now = nowFrom(m_links.clock);
        const qint64 worked = m_since ? (now.microsecondsSinceEpoch() - m_since->microsecondsSinceEpoch()) / 1'000'000 : 0;
        m_since = now; // the next reminder after another stretch
        if (m_links.remind) {
            m_links.remind(worked);
        }
        schedule();
    });
}

} // namespace rododav
