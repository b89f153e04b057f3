#include "core/network/socketio/reconnect_backoff.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rododav {

namespace {
    // 2^62 times any sane first delay is still a finite double, and far past the
    // point where even the largest downward move stays above the cap.
    constexpr qint64 kLargestExponent = 62;
} // namespace

ReconnectBackoff::ReconnectBackoff(ReconnectPolicy policy, RandomSource random) : m_policy(policy), m_random(std::move(random))
{
    if (!m_random) {
        m_random = [] { return QRandomGenerator::global()->generateDouble(); };
    }
}

qint64 ReconnectBackoff::nextDelayMs()
{
    const qint64 delay = delayFor(m_policy, m_attempts, m_random());
    if (m_attempts < std::numeric_limits<qint64>::max()) {
        ++m_attempts;
    }
    return delay;
}

qint64 ReconnectBackoff::delayFor(const ReconnectPolicy& policy, qint64 attempt, double random)
{
    random = std::clamp(random, 0.0, std::nextafter(1.0, 0.0));
    const qint64 exponent = std::clamp<qint64>(attempt, 0, kLargestExponent);
    double delay = double(policy.minDelayMs) * std::ldexp(1.0, int(exponent));
    if (policy.randomizationFactor > 0) {
        const double deviation = std::floor(random * policy.randomizationFactor * delay);
        const bool downwards = (qint64(std::floor(random * 10)) & 1) == 0;
        delay = downwards ? delay - deviation : delay + deviation;
    }
    delay = std::min(delay, double(policy.maxDelayMs));
    return std::max<qint64>(0, qint64(delay));
}

} // namespace rododav
