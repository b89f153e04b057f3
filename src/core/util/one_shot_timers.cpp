/*
 * Runs each pending callback through its own single-shot QTimer, owned in a map under an
 * increasing id. Cancelling erases the map entry, which destroys the QTimer so it never fires.
 */
#include "core/util/one_shot_timers.h"

#include <QTimer>

namespace rododav {

QtOneShotTimers::QtOneShotTimers() = default;
QtOneShotTimers::~QtOneShotTimers() = default;

OneShotTimers::Id QtOneShotTimers::start(std::chrono::milliseconds delay, std::function<void()> callback)
{
    // Ids count up from 1 and are never handed out again, so a stale id passed to cancel matches
    // nothing.
    const Id id = m_next++;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [this, id, callback = std::move(callback)]() {
        // Drop the timer first: the callback may start or cancel others.
        auto it = m_timers.find(id);
        if (it == m_timers.end()) {
            return;
        }
        std::unique_ptr<QTimer> finished = std::move(it->second);
        m_timers.erase(it);
        // deleteLater, not delete: this lambda runs inside the timer's timeout emission and holds
        // `callback`, so the QTimer, and with it this connection, must live until the call
        // returns.
        finished.release()->deleteLater();
        callback();
    });
    timer->start(delay);
    m_timers.emplace(id, std::move(timer));
    return id;
}

void QtOneShotTimers::cancel(Id id)
{
    m_timers.erase(id);
}

} // namespace rododav
