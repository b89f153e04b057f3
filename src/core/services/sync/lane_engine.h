#pragma once

#include "core/database/app_database.h"
#include "core/services/sync/replay_policy.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace rododav {

// Rows whose last answer was a success the app cannot read, by queue and
// id: the person is told once, while any is held (SyncStatus::held).
class HeldRows {
public:
    // True when the row was not held yet.
    bool note(const QString& queue, qint64 id);
    void forget(const QString& queue, qint64 id);
    void clear() { m_rows.clear(); }
    bool isEmpty() const { return m_rows.isEmpty(); }

private:
    QSet<QString> m_rows; // "<queue>:<row id>"
};

// What a queue pass needs of the service that runs it.
class ReplayHost {
public:
    // Which rows a pass may replay now; nothing while nobody is signed in.
    // A change while the pass runs stops it: the rest waits for its owner.
    virtual std::optional<DueRowFilter> replayFilter() const = 0;
    // A replay found the server gone; said with the pass's next status.
    virtual void wentOffline() = 0;
    // A status now, with a message for the person or without.
    virtual void publishStatus(std::optional<QString> message) = 0;
    virtual HeldRows& heldRows() = 0;

protected:
    ~ReplayHost() = default;
};

// Runs one queue pass with a queue's policy: its due rows in lanes (an
// entry's commands in one lane, in their order; every image a lane of its
// own), one lane after the other per worker, more workers side by side once
// the server has answered one row well, each answer marked as it arrives.
// A failed attempt is judged by ReplayVerdict and the row counted, deferred,
// given up or refused as the policy says.
class LaneEngine {
public:
    // `guard` is the host's object: once it is gone, a pass under way ends
    // at its next wait without touching anything.
    LaneEngine(ReplayHost& host, QObject* guard);

    // Completes when every worker has ended; a failed statement reaches the
    // caller once they have.
    template <class Row> QCoro::Task<> replay(ReplayPolicy<Row> policy);

private:
    template <class Row> struct Run;
    template <class Row> QCoro::Task<> takeLanes(std::shared_ptr<Run<Row>> run);
    // Marks one answered row (with the others answered meanwhile) and
    // completes once that transaction has committed.
    template <class Row> QCoro::Task<> markAnswered(std::shared_ptr<Run<Row>> run, qint64 id);

    ReplayHost& m_host;
    QObject* m_guard;
};

} // namespace rododav
