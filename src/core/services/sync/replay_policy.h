#pragma once

#include "core/database/app_database.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace rododav {

// What a queue pass does with one queue: where its rows come from, how a
// row is sent and finished, its retry limit and what is said on the way.
// The lane engine runs it; the queue's policy fills it in.
template <class Row> struct ReplayPolicy {
    // A log line (empty: none) and a message to publish with it (none: nothing published).
    struct Said {
        QString line;
        std::optional<QString> message;
    };

    QString noun; // "Syncing n/m pending <noun>..."
    int maxRetries = 0;
    int inFlight = 1;
    std::function<QCoro::Task<QList<Row>>(DueRowFilter)> fetch;
    std::function<QCoro::Task<qint64>(DueRowFilter)> count;
    std::function<QCoro::Task<>(Row)> send;
    // Rows of one lane are sent one after the other, in order; lanes go
    // out side by side.
    std::function<QString(const Row&)> lane;
    // Called with the first rows of the next lanes when a lane is taken, so
    // that what they need is read while others are on the wire.
    std::function<void(const Row&)> readAhead;
    int readAheadLanes = 0;
    std::function<QCoro::Task<>(QList<qint64>)> doneAll; // sent: marked (images: deleted) in one transaction
    std::function<QCoro::Task<>(qint64)> dead; // the limit reached, or refused by the server
    std::function<QCoro::Task<>(qint64, std::chrono::seconds)> retry; // a counted failure
    // An uncounted transient failure: the row backs off and keeps its place.
    std::function<QCoro::Task<>(qint64, std::chrono::seconds)> defer;

    std::function<QString(const Row&)> named; // "Op stop for <entry id>", "Screenshot 12"
    std::function<Said(const Row&)> givenUp;
    std::function<Said(const Row&)> sent;
    std::function<Said(const Row&, const QString& error)> refused;
    std::function<QString(const Row&, qint64 retryCount, const QString& error)> retried;
    std::function<QString(const Row&, std::chrono::seconds delay, const QString& error)> deferred;
};

} // namespace rododav
