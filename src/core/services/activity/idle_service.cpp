#include "core/services/activity/idle_service.h"

#include "core/container/container.h"
#include "core/services/activity/native_idle_time.h"
#include "core/settings/settings_notifier.h"
#include "core/util/log.h"

#include <algorithm>

namespace rododav {

IdleService::IdleService(
    NativeIdleTime& idleTime, int thresholdSeconds, int checkInterval, bool enabled, IdleBehavior behavior, Clock clock, QObject* parent)
    : QObject(parent), m_idleTime(idleTime), m_thresholdSeconds(thresholdSeconds), m_checkInterval(checkInterval), m_enabled(enabled),
      m_behavior(behavior), m_clock(std::move(clock))
{
    m_timer.setInterval(m_checkInterval);
    connect(&m_timer, &QTimer::timeout, this, &IdleService::check);
}

void IdleService::start()
{
    m_timer.stop();
    _isIdle = false;
    _idleSince.reset();
    _totalIdleSeconds = 0;
    m_timer.start();
    log::info("IdleService", QStringLiteral("Monitoring started (timeout: %1s)").arg(m_thresholdSeconds));
}

void IdleService::setThresholdSeconds(int seconds)
{
    seconds = std::max(1, seconds);
    if (seconds != m_thresholdSeconds) {
        m_thresholdSeconds = seconds;
        log::info("IdleService", QStringLiteral("Timeout set to %1s").arg(seconds));
    }
}

void IdleService::stop()
{
    m_timer.stop();
}

void IdleService::check()
{
    const std::optional<int> reading = m_idleTime.idleSeconds();
    if (!reading) {
        // Unknown is neither quiet nor input: no idle period starts or ends on it.
        return;
    }
    const int idle = *reading;
    if (idle >= m_thresholdSeconds && !_isIdle) {
        _isIdle = true;
        _idleSince = nowFrom(m_clock).millisecondsSinceEpoch() - qint64(idle) * 1000;
        log::info("IdleService", QStringLiteral("System went idle (%1s of inactivity)").arg(idle));
        if (onIdle) {
            onIdle(IdleEvent { m_behavior, *_idleSince });
        }
    } else if (idle < m_thresholdSeconds && _isIdle) {
        // The whole quiet time, the threshold's part included.
        const qint64 now = nowFrom(m_clock).millisecondsSinceEpoch();
        const int length = static_cast<int>((now - _idleSince.value_or(now)) / 1000);
        _totalIdleSeconds += length;
        _isIdle = false;
        _idleSince.reset();
        log::info("IdleService", QStringLiteral("Activity resumed (was idle for %1s)").arg(length));
        if (onResume) {
            onResume(ResumeEvent { length });
        }
    }
}

const Provider<IdleService> idleServiceProvider { "idleServiceProvider",
    [](Container& c) {
        // The person's idle timeout, followed at once, also while monitoring.
        SettingsNotifier& settings = c.read(settingsProvider);
        auto idle = std::make_unique<IdleService>(
            c.read(nativeIdleTimeProvider), settings.state().idleTimeoutMinutes * 60, 5000, true, IdleBehavior::autoPause);
        QObject::connect(&settings, &SettingsNotifier::changed, idle.get(),
            [&settings, target = idle.get()] { target->setThresholdSeconds(settings.state().idleTimeoutMinutes * 60); });
        return idle;
    } };

} // namespace rododav
