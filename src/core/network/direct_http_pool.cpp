/*
 * Keeps idle connections in a vector, oldest first, each stamped with the pool clock's time of
 * return. take() searches from the newest end and hands ownership out; giveBack() takes ownership,
 * parents the connection to the pool and watches lost() so a peer close drops it. A single timer,
 * set by schedule(), aims at the front entry's expiry.
 */
#include "core/network/direct_http_pool.h"

#include <algorithm>
#include <limits>

namespace rododav {

DirectHttpPool::DirectHttpPool(std::chrono::milliseconds idleLimit, QObject* parent) : QObject(parent), m_idleLimit(idleLimit)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DirectHttpPool::closeExpired);
}

DirectHttpPool::~DirectHttpPool()
{
    // The idle connections are children of the pool and go with it.
    for (const Idle& idle : m_idle) {
        idle.connection->abort();
    }
}

DirectHttpConnectionPtr DirectHttpPool::take(const DirectHttpOrigin& origin)
{
    // Searching backwards returns the most recently returned match; unusable entries are skipped
    // but left for lost() or expiry to remove.
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
        DirectHttpConnection* connection = it->connection;
        if (connection->origin() != origin || !connection->isUsable()) {
            continue;
        }
        // std::next(it).base() is the forward iterator to the same element.
        m_idle.erase(std::next(it).base());
        // Cutting the pool's connections keeps the lost() handler from dropping a connection the
        // caller now owns.
        connection->disconnect(this);
        connection->setParent(nullptr);
        return DirectHttpConnectionPtr(connection);
    }
    return nullptr;
}

void DirectHttpPool::giveBack(DirectHttpConnectionPtr connection)
{
    if (!connection || !connection->isUsable()) {
        return; // the deleter closes it
    }
    const auto sameOrigin = [&](const Idle& idle) { return idle.connection->origin() == connection->origin(); };
    // With maxIdlePerOrigin already idle for this origin, returning lets the deleter close the
    // incoming one.
    if (std::count_if(m_idle.begin(), m_idle.end(), sameOrigin) >= maxIdlePerOrigin) {
        return;
    }
    DirectHttpConnection* kept = connection.release();
    kept->setParent(this);
    connect(kept, &DirectHttpConnection::lost, this, [this, kept] { drop(kept); });
    m_idle.push_back({ kept, m_clock.elapsed() });
    schedule();
}

void DirectHttpPool::drop(DirectHttpConnection* connection)
{
    const auto it = std::find_if(m_idle.begin(), m_idle.end(), [connection](const Idle& idle) { return idle.connection == connection; });
    if (it != m_idle.end()) {
        m_idle.erase(it);
        DirectHttpConnectionDeleter()(connection);
    }
}

void DirectHttpPool::closeExpired()
{
    const qint64 now = m_clock.elapsed();
    std::erase_if(m_idle, [&](const Idle& idle) {
        // With a 30000 ms limit, an entry returned 29000 ms ago stays, and schedule() aims the
        // timer at its expiry.
        if (now - idle.since < m_idleLimit.count()) {
            return false;
        }
        DirectHttpConnectionDeleter()(idle.connection);
        return true;
    });
    schedule();
}

void DirectHttpPool::schedule()
{
    if (m_idle.empty()) {
        m_timer.stop();
        return;
    }
    // The oldest idle connection is the first to expire.
    const qint64 due = m_idle.front().since + m_idleLimit.count() - m_clock.elapsed();
    m_timer.start(static_cast<int>(std::clamp<qint64>(due, 0, std::numeric_limits<int>::max())));
}

} // namespace rododav
