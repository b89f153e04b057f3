#pragma once

#include "core/util/wakeup.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <initializer_list>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace rododav {

namespace detail {
    // What a signal's emission gives its waiter: nothing, its one argument,
    // or a tuple of them (as QCoro's signal awaiter gives them).
    template <class... Args> struct SignalValue {
        using type = std::tuple<std::remove_cvref_t<Args>...>;
    };
    template <class Arg> struct SignalValue<Arg> {
        using type = std::remove_cvref_t<Arg>;
    };
} // namespace detail

namespace detail {
    template <class Value> QCoro::Task<Value> awaitEmission(std::shared_ptr<Wakeup> wakeup, std::shared_ptr<std::optional<Value>> value)
    {
        co_await *wakeup;
        co_return std::move(**value);
    }
} // namespace detail

// Awaits the next emission of `signal` by `sender` and gives its arguments.
// Throws AwaitAbandoned when `sender`, or any of `owners` (objects whose end
// makes the wait pointless, such as the service that runs it), is destroyed
// first; QCoro's own signal awaiter never resumes then. The waiter goes on
// from the event loop, never inside the emission, as with QCoro's awaiter;
// an emission that arrives after the wait has ended is let go.
template <class Sender, class Owner, class R, class... Args>
QCoro::Task<typename detail::SignalValue<Args...>::type> nextSignal(
    Sender* sender, R (Owner::*signal)(Args...), std::initializer_list<const QObject*> owners = {})
{
    static_assert(std::is_base_of_v<Owner, Sender>, "the signal is not the sender's");
    using Value = typename detail::SignalValue<Args...>::type;
    QList<const QObject*> watched { sender };
    for (const QObject* owner : owners) {
        watched.append(owner);
    }
    std::shared_ptr<Wakeup> wakeup = Wakeup::watching(watched);
    auto value = std::make_shared<std::optional<Value>>();
    if (!wakeup->isOver()) {
        wakeup->hold(QObject::connect(
            sender, signal, sender,
            [weak = std::weak_ptr<Wakeup>(wakeup), value](const std::remove_cvref_t<Args>&... args) {
                const std::shared_ptr<Wakeup> held = weak.lock();
                if (!held || held->isOver()) {
                    return;
                }
                value->emplace(args...);
                held->wake();
            },
            Qt::QueuedConnection));
    }
    // Not a coroutine itself, so the braced list of owners never enters a frame.
    return detail::awaitEmission<Value>(std::move(wakeup), std::move(value));
}

} // namespace rododav
