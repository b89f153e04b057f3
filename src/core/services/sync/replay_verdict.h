#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace rododav {

// What a failed replay attempt means for its row, and how long the row waits.
struct ReplayVerdict {
    // offline and transient leave no verdict on the row; offline also ends
    // the queue pass and the service counts as offline.
    enum class Kind { permanent, unauthorized, offline, transient, retry };

    Kind kind;
    QString text;
    bool unreadable = false; // a success whose body is not the expected answer

    static ReplayVerdict of(std::exception_ptr error);

    // Whether the row keeps its retry count and its place.
    bool noVerdict() const { return kind == Kind::offline || kind == Kind::transient; }

    // 2 s shifted left by the retry count (0..8), at most 300 s.
    static std::chrono::seconds backoffFor(qint64 retryCount);
    // The wait after a transient failure, which leaves the retry count as it
    // is: twice the row's previous wait (its next attempt minus its last),
    // at least backoffFor(retryCount), at most 300 s.
    static std::chrono::seconds transientBackoffFor(
        qint64 retryCount, const std::optional<QDateTime>& lastAttempt, const std::optional<QDateTime>& nextAttemptAt);
};

} // namespace rododav
