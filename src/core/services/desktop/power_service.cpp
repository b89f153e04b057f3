/*
 * Serialises sleep-prevention requests to the desktop backend. `m_wanted` holds the latest wish,
 * `m_marked` holds what the backend confirmed, and `m_busy` is set while a request is on its way.
 * `preventSleep` and `allowSleep` change the wish and call `pump`. `pump` starts `apply` only when
 * nothing is in flight and the wish differs from the mark. When `apply` finishes it clears
 * `m_busy` and pumps again, so a wish that changed meanwhile is sent next.
 */
#include "core/services/desktop/power_service.h"

#include "core/container/container.h"
#include "core/platform/keep_awake/keep_awake.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QPointer>

namespace rododav {

PowerService::PowerService(KeepAwake& backend, QObject* parent) : QObject(parent), m_backend(backend)
{
}

void PowerService::preventSleep()
{
    if (m_wanted) {
        return;
    }
    m_wanted = true;
    pump();
}

void PowerService::allowSleep()
{
    if (!m_wanted) {
        return;
    }
    m_wanted = false;
    pump();
}

void PowerService::pump()
{
    // While a request is in flight, a changed wish waits for `apply` to call `pump` again.
    if (m_busy || m_wanted == m_marked) {
        return;
    }
    m_busy = true;
    fireAndForget(apply(m_wanted), QStringLiteral("PowerService"));
}

QCoro::Task<> PowerService::apply(bool prevent)
{
    // The coroutine may outlive the service, so every member access after an await is guarded by
    // this pointer.
    QPointer<PowerService> alive(this);
    try {
        if (prevent) {
            co_await m_backend.preventSleep();
        } else {
            co_await m_backend.allowSleep();
        }
        if (!alive) {
            co_return;
        }
        m_marked = prevent;
        log::info("PowerService", prevent ? QStringLiteral("Sleep prevention enabled") : QStringLiteral("Sleep prevention disabled"));
    } catch (...) {
        if (!alive) {
            co_return;
        }
        log::warning("PowerService",
            (prevent ? QStringLiteral("Failed to prevent sleep: ") : QStringLiteral("Failed to restore sleep: "))
                + describeException(std::current_exception()));
        // Back to what the desktop holds, unless a newer call changed the wish.
        if (m_wanted == prevent) {
            // For example, with the mark false, a failed prevent request resets the wish to false.
            // The `pump` below then does not retry in a loop, and the next `preventSleep` call
            // tries again.
            m_wanted = m_marked;
        }
    }
    // `m_busy` must be cleared first, or `pump` would return without sending a wish that changed
    // during the await.
    m_busy = false;
    pump();
}

const Provider<PowerService> powerServiceProvider { "powerServiceProvider",
    [](Container& c) { return std::make_unique<PowerService>(c.read(keepAwakeProvider)); } };

} // namespace rododav
