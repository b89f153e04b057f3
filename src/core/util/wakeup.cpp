#include "core/util/wakeup.h"

#include <QObject>

#include <utility>

namespace rododav {

AwaitAbandoned::AwaitAbandoned() : std::runtime_error("what it waited for went away first")
{
}

std::shared_ptr<Wakeup> Wakeup::watching(const QList<const QObject*>& watched)
{
    std::shared_ptr<Wakeup> wakeup(new Wakeup());
    for (const QObject* object : watched) {
        if (!object) {
            wakeup->end(State::abandoned);
            break;
        }
        // Weak: the watch must not keep the wait alive after its waiter's
        // frame is gone.
        wakeup->hold(QObject::connect(object, &QObject::destroyed, [weak = std::weak_ptr<Wakeup>(wakeup)] {
            if (const std::shared_ptr<Wakeup> held = weak.lock()) {
                held->end(State::abandoned);
            }
        }));
    }
    return wakeup;
}

Wakeup::~Wakeup()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections)) {
        QObject::disconnect(connection);
    }
}

void Wakeup::wake()
{
    // Held for the resume, which may end the frame holding the last reference.
    const std::shared_ptr<Wakeup> held = shared_from_this();
    end(State::woken);
}

void Wakeup::hold(QMetaObject::Connection connection)
{
    if (isOver()) {
        QObject::disconnect(connection);
        return;
    }
    m_connections.append(std::move(connection));
}

void Wakeup::end(State state)
{
    if (isOver()) {
        return;
    }
    m_state = state;
    for (const QMetaObject::Connection& connection : std::exchange(m_connections, {})) {
        QObject::disconnect(connection);
    }
    if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {})) {
        waiter.resume();
    }
}

void Wakeup::Awaiter::await_resume() const
{
    if (wakeup->isAbandoned()) {
        throw AwaitAbandoned();
    }
}

} // namespace rododav
