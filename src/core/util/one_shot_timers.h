#pragma once

#include <QObject>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace rododav {

// Starts and cancels one-shot event-loop timers. Services take it instead of
// QTimer so tests can move time forward by hand (tests/support has a fake).
class OneShotTimers {
public:
    using Id = quint64;
    virtual ~OneShotTimers() = default;

    // Runs `callback` once after `delay`, on the event loop, unless cancelled.
    virtual Id start(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    virtual void cancel(Id id) = 0;
};

// The real timers: one QTimer per pending callback.
class QtOneShotTimers : public OneShotTimers {
public:
    QtOneShotTimers();
    ~QtOneShotTimers() override;

    Id start(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel(Id id) override;

private:
    Id m_next = 1;
    std::map<Id, std::unique_ptr<QTimer>> m_timers;
};

} // namespace rododav
