#pragma once

#include "core/util/one_shot_timers.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace rododav {

// A periodic timer over one-shot timers, so tests step it with the fake
// timers. Starting again replaces the earlier period; the callback may cancel
// or restart its own timer.
class RepeatingTimer {
public:
    explicit RepeatingTimer(OneShotTimers& timers) : m_timers(timers) { }
    ~RepeatingTimer() { cancel(); }
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void start(std::chrono::milliseconds every, std::function<void()> onTick);
    void cancel();
    bool isRunning() const { return m_pending.has_value(); }

private:
    void arm(quint64 generation);

    OneShotTimers& m_timers;
    std::chrono::milliseconds m_every { 0 };
    std::function<void()> m_onTick;
    std::optional<OneShotTimers::Id> m_pending;
    quint64 m_generation = 0;
};

} // namespace rododav
