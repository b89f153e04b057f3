#pragma once

#include "core/container/provider.h"
#include "core/util/clock.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace rododav {

class NativeIdleTime;

enum class IdleBehavior { autoPause };

struct IdleEvent {
    IdleBehavior behavior = IdleBehavior::autoPause;
    qint64 idleSinceMs = 0; // when the quiet time began, ms since the epoch
};

struct ResumeEvent {
    int idleSeconds = 0;
};

// Checks the idle time every few seconds and reports the start of an idle
// period (threshold seconds without input) and its end, once each.
class IdleService : public QObject {
    Q_OBJECT

public:
    explicit IdleService(NativeIdleTime& idleTime, int thresholdSeconds = 300, int checkInterval = 5000, bool enabled = true,
        IdleBehavior behavior = IdleBehavior::autoPause, Clock clock = {}, QObject* parent = nullptr);

    std::function<void(IdleEvent)> onIdle;
    std::function<void(ResumeEvent)> onResume;

    void start();
    void stop();
    // One check, as the timer runs it.
    void check();

    // Takes effect at the next check, also while monitoring (at least 1 s).
    void setThresholdSeconds(int seconds);
    int thresholdSeconds() const { return m_thresholdSeconds; }
    int checkInterval() const { return m_checkInterval; }
    bool enabled() const { return m_enabled; }
    IdleBehavior behavior() const { return m_behavior; }
    bool isIdle() const { return _isIdle; }
    int totalIdleSeconds() const { return _totalIdleSeconds; }
    bool isMonitoring() const { return m_timer.isActive(); }

private:
    NativeIdleTime& m_idleTime;
    int m_thresholdSeconds;
    int m_checkInterval;
    bool m_enabled;
    IdleBehavior m_behavior;
    Clock m_clock;
    QTimer m_timer;
    bool _isIdle = false;
    std::optional<qint64> _idleSince; // ms since the epoch
    int _totalIdleSeconds = 0;
};

extern const Provider<IdleService> idleServiceProvider;

} // namespace rododav
