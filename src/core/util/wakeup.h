#pragma once

#include <QList>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <stdexcept>

class QObject;

namespace rododav {

// Thrown into a coroutine whose wait ended because what it waited on went
// away first. The work is abandoned, not failed: nobody is left to answer
// it, so fireAndForget notes it without reporting an error.
class AwaitAbandoned : public std::runtime_error {
public:
    AwaitAbandoned();
};

// One coroutine's wait, ended once: by wake(), or by the destruction of any
// object it watches, which resumes the waiter at once with AwaitAbandoned.
// Without the second way a wait whose object is deleted (a reply with its
// manager, a service with its container, anything at exit) is never resumed,
// and its frames, with all they hold, are never freed.
//
// The waiter holds it (and co_awaits `*wakeup`); whoever ends the wait holds
// a second reference or a weak one. The abandoning resume runs from the
// watched object's `destroyed` signal, when QPointers to it already read
// null, so the checks coroutines make after each co_await hold.
class Wakeup : public std::enable_shared_from_this<Wakeup> {
public:
    // A null object among `watched` abandons the wait at once.
    static std::shared_ptr<Wakeup> watching(const QList<const QObject*>& watched);
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Resumes the waiter on this stack if it waits (else its co_await will
    // not suspend). Does nothing once the wait has ended.
    void wake();
    bool isOver() const { return m_state != State::waiting; }
    bool isAbandoned() const { return m_state == State::abandoned; }

    // A connection cut when the wait ends (or the wakeup goes): the one that
    // would wake it.
    void hold(QMetaObject::Connection connection);

    // Trivially copyable on purpose: g++ 12 copies awaiters, so the handle
    // lives in the wakeup, not here.
    struct Awaiter {
        Wakeup* wakeup;
        bool await_ready() const noexcept { return wakeup->isOver(); }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { wakeup->m_waiter = handle; }
        void await_resume() const;
    };
    Awaiter operator co_await() { return Awaiter { this }; }

private:
    enum class State { waiting, woken, abandoned };
    Wakeup() = default;
    void end(State state);

    State m_state = State::waiting;
    std::coroutine_handle<> m_waiter;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace rododav
