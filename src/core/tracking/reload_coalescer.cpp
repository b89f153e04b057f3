/*
 * Throttles reloads per key. The first request runs at once and opens a single-shot window timer.
 * Requests during the window only replace the stored `again` callback. At the window's end, a
 * stored callback runs and opens a fresh window. Otherwise the window and its timer go away.
 * Timers are children of the coalescer and die with it.
 */
#include "core/tracking/reload_coalescer.h"

#include "core/container/container.h"

#include <QTimer>

#include <utility>

namespace rododav {

ReloadCoalescer::ReloadCoalescer(std::chrono::milliseconds window, QObject* parent) : QObject(parent), m_window(window)
{
}

ReloadCoalescer::~ReloadCoalescer() = default; // the timers are children

void ReloadCoalescer::request(const QString& key, std::function<void()> reload)
{
    // An empty callback is ignored and opens no window.
    if (!reload) {
        return;
    }
    // Inside an open window, only the latest callback is kept, so for example three requests there
    // run one reload at its end.
    if (auto open = m_windows.find(key); open != m_windows.end()) {
        open->again = std::move(reload);
        return;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_window);
    // Captures the key, not the map entry, because the map may rehash before the timer fires.
    connect(timer, &QTimer::timeout, this, [this, key] { windowEnded(key); });
    m_windows.insert(key, Window { timer, {} });
    timer->start();
    // The window opens before the reload runs, so a request made from inside `reload` is held for
    // the window's end.
    reload();
}

void ReloadCoalescer::windowEnded(const QString& key)
{
    auto open = m_windows.find(key);
    if (open == m_windows.end()) {
        return;
    }
    if (std::function<void()> again = std::exchange(open->again, {})) {
        // Restarting the same timer keeps the key's window open while requests keep coming.
        open->timer->start(); // a window of its own: a burst still going on stays coalesced
        again();
        return;
    }
    // `deleteLater` because this runs inside that timer's own timeout signal.
    open->timer->deleteLater();
    m_windows.erase(open);
}

const Provider<ReloadWindow> reloadWindowProvider { "reloadWindowProvider", [](Container&) { return std::make_unique<ReloadWindow>(); } };

// Scoped per identity and sized from the `ReloadWindow` provider, 500 ms unless overridden.
const Provider<ReloadCoalescer> reloadCoalescerProvider { "reloadCoalescerProvider",
    [](Container& c) { return std::make_unique<ReloadCoalescer>(c.read(reloadWindowProvider).length); }, ProviderScope::identity };

} // namespace rododav
