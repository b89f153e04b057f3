#include "core/services/camera/verification_scheduler.h"

#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QRandomGenerator>

#include <algorithm>

namespace rododav {

VerificationScheduler::VerificationScheduler(std::function<void()> onDue, OneShotTimers* timers, Random random)
    : m_onDue(std::move(onDue)), m_timers(timers), m_random(std::move(random))
{
    if (!m_timers) {
        m_ownTimers = std::make_unique<QtOneShotTimers>();
        m_timers = m_ownTimers.get();
    }
    if (!m_random) {
        m_random = [](quint32 bound) { return QRandomGenerator::global()->bounded(bound); };
    }
}

VerificationScheduler::~VerificationScheduler()
{
    if (m_pending) {
        m_timers->cancel(*m_pending);
    }
}

std::chrono::milliseconds VerificationScheduler::_computeDelay()
{
    const qint64 r = m_random(static_cast<quint32>(2 * kJitterMs));
    return std::chrono::milliseconds(std::clamp(kAverageMs - kJitterMs + r, kMinMs, kMaxMs));
}

void VerificationScheduler::start()
{
    if (m_running) {
        return;
    }
    m_running = true;
    scheduleNext();
    log::info("VerificationScheduler", QStringLiteral("Started (avg 30m)"));
}

void VerificationScheduler::stop()
{
    if (m_pending) {
        m_timers->cancel(*m_pending);
        m_pending.reset();
    }
    m_running = false;
    log::info("VerificationScheduler", QStringLiteral("Stopped"));
}

void VerificationScheduler::scheduleNext()
{
    if (!m_running) {
        return;
    }
    const std::chrono::milliseconds delay = _computeDelay();
    if (m_pending) {
        m_timers->cancel(*m_pending);
    }
    m_pending = m_timers->start(delay, [this] { fire(); });
}

void VerificationScheduler::fire()
{
    m_pending.reset();
    if (!m_running) {
        return;
    }
    log::info("VerificationScheduler", QStringLiteral("Verification due"));
    try {
        if (m_onDue) {
            m_onDue();
        }
    } catch (...) {
        log::warning("VerificationScheduler", QStringLiteral("Callback error: ") + describeException(std::current_exception()));
    }
    scheduleNext();
}

} // namespace rododav
