#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

namespace rododav {

// The idle time of a desktop that tells only when the input stopped and
// started again: compositors send "idled" once no input came for the
// threshold they were asked to watch, and "resumed" at the next input. So
// the idle time is 0 until "idled", then the threshold plus the time since;
// "resumed" sets it to 0 again. With a threshold of one second (the
// activity sampler's step) the readings mean what a polled idle time means:
// within a second of the truth, falling to 0 at each return after a quiet
// second.
class IdleClock {
public:
    // Steady time, never set back.
    using SteadyNow = std::function<std::chrono::milliseconds()>;

    static constexpr std::chrono::milliseconds kThreshold { 1000 };

    explicit IdleClock(std::chrono::milliseconds threshold = kThreshold, SteadyNow now = steadyNow());

    void idled();
    void resumed();
    // From the start of watching until the first "idled", there was input
    // within the threshold or there is no telling: 0.
    quint64 idleMilliseconds() const;
    bool isIdle() const { return m_idledAt.has_value(); }
    std::chrono::milliseconds threshold() const { return m_threshold; }

    static SteadyNow steadyNow();

private:
    std::chrono::milliseconds m_threshold;
    SteadyNow m_now;
    std::optional<std::chrono::milliseconds> m_idledAt;
};

} // namespace rododav
