#pragma once

#include "core/util/clock.h"
#include "core/util/one_shot_timers.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace rododav {

// Reminds the person to take a break after the chosen minutes of
// uninterrupted tracking. The session's runner tells it when work begins
// (a start, the end of a break) and ends (a break, a stop); a change of the
// setting takes effect at once, counted from when work last began.
class BreakReminder {
public:
    struct Links {
        OneShotTimers* timers = nullptr; // real timers when empty
        Clock clock;
        // The minutes between reminders; nothing while reminders are off.
        std::function<std::optional<int>()> intervalMinutes;
        std::function<void(qint64 workedSeconds)> remind;
    };

    explicit BreakReminder(Links links);
    ~BreakReminder();
    BreakReminder(const BreakReminder&) = delete;
    BreakReminder& operator=(const BreakReminder&) = delete;

    void workBegan();
    void workEnded();
    void settingChanged();

    bool isPending() const { return m_pending.has_value(); }

private:
    void schedule();
    void cancel();

    Links m_links;
    std::unique_ptr<OneShotTimers> m_ownTimers;
    OneShotTimers& m_timers;
    std::optional<Instant> m_since; // uninterrupted work since
    std::optional<OneShotTimers::Id> m_pending;
};

} // namespace rododav
