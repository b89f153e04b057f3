#pragma once

#include "core/network/direct_http_connection.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

namespace rododav {

// The idle keep-alive connections of our own HTTP client, per origin: at
// most six each, dropped as soon as the peer closes (or speaks on) one, and
// closed after `idleLimit` unused. One timer for the whole pool.
//
//   DirectHttpConnectionPtr connection = pool.take(origin);  // null: open a fresh one
//   ... one complete answer with keep-alive semantics ...
//   pool.giveBack(std::move(connection));
class DirectHttpPool : public QObject {
public:
    static constexpr int maxIdlePerOrigin = 6;

    explicit DirectHttpPool(std::chrono::milliseconds idleLimit = std::chrono::seconds(30), QObject* parent = nullptr);
    ~DirectHttpPool() override;

    // The most recently used idle connection to `origin` that is still up, or null.
    DirectHttpConnectionPtr take(const DirectHttpOrigin& origin);
    // Keeps a connection that may carry another request; closes it when
    // it cannot or its origin has six idle already.
    void giveBack(DirectHttpConnectionPtr connection);

    int idleCount() const { return int(m_idle.size()); }

private:
    struct Idle {
        DirectHttpConnection* connection;
        qint64 since;
    };

    void drop(DirectHttpConnection* connection);
    void closeExpired();
    void schedule();

    std::chrono::milliseconds m_idleLimit;
    std::vector<Idle> m_idle; // oldest first
    QElapsedTimer m_clock;
    QTimer m_timer;
};

} // namespace rododav
