#pragma once

#include <QtGlobal>

#include <functional>

namespace rododav {

// Settings of the automatic reconnection, at the values the live-events
// channel uses. Tests shrink the delays; the arithmetic stays the same.
struct ReconnectPolicy {
    qint64 minDelayMs = 1000;
    qint64 maxDelayMs = 30000;
    double randomizationFactor = 0.5;
    qint64 maxAttempts = qint64(1) << 30;
};

// Delay before each reconnection attempt, computed as the Socket.IO reference
// client does: the first delay doubled once per earlier attempt, moved by up
// to `randomizationFactor` of itself (one random draw picks both the amount
// and the direction), then capped. Unlike the reference, the doubling cannot
// overflow: past a few attempts every delay is the cap, for any count.
class ReconnectBackoff {
public:
    // Uniform in [0, 1).
    using RandomSource = std::function<double()>;

    ReconnectBackoff(ReconnectPolicy policy, RandomSource random);

    // The delay for the next attempt; counts the attempt.
    qint64 nextDelayMs();
    void reset() { m_attempts = 0; }
    qint64 attempts() const { return m_attempts; }
    const ReconnectPolicy& policy() const { return m_policy; }

    static qint64 delayFor(const ReconnectPolicy& policy, qint64 attempt, double random);

private:
    ReconnectPolicy m_policy;
    RandomSource m_random;
    qint64 m_attempts = 0;
};

} // namespace rododav
