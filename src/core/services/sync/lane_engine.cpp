#include "core/services/sync/lane_engine.h"

#include "core/services/sync/replay_verdict.h"
#include "core/util/log.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <list>
#include <utility>

namespace rododav {

namespace {
    constexpr const char* kComponent = "SyncService";
} // namespace

bool HeldRows::note(const QString& queue, qint64 id)
{
    const QString key = queue + QLatin1Char(':') + QString::number(id);
    if (m_rows.contains(key)) {
        return false;
    }
    m_rows.insert(key);
    return true;
}

void HeldRows::forget(const QString& queue, qint64 id)
{
    m_rows.remove(queue + QLatin1Char(':') + QString::number(id));
}

LaneEngine::LaneEngine(ReplayHost& host, QObject* guard) : m_host(host), m_guard(guard)
{
}

// One queue pass while it runs: its rows in lanes (an entry's commands in
// one lane, in their order; every screenshot and verification a lane of its
// own), the workers that take the lanes one by one, and what they found.
template <class Row> struct LaneEngine::Run {
    ReplayPolicy<Row> policy;
    DueRowFilter filter;
    QList<QList<Row>> lanes;
    qsizetype nextLane = 0;
    bool stopping = false; // no further row starts
    bool unauthorized = false;
    bool widened = false;
    std::list<QCoro::Task<>> workers;
    // Answered rows are marked as their answers arrive: the rows answered
    // while one transaction runs go together in the next (a small group
    // commit), so a process killed mid-pass resends only what was not yet
    // marked. A worker goes on once its row's transaction has committed.
    struct Marks {
        QList<qint64> queued; // answered, not yet in a transaction
        quint64 nextTicket = 0; // one per answered row, in order
        quint64 committed = 0; // every ticket up to this one is marked
        bool running = false;
        std::exception_ptr failure;
        QList<QPair<quint64, std::coroutine_handle<>>> waiting;
    } marks;
    std::exception_ptr error;
};

namespace {
    // Waits until the transaction holding one answered row has committed.
    // A trivially copyable handle on purpose: g++ 12 copies awaiters.
    template <class Marks> struct UntilMarked {
        Marks* marks;
        quint64 ticket;

        bool await_ready() const noexcept { return marks->committed >= ticket || marks->failure; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { marks->waiting.append({ ticket, handle }); }
        void await_resume() const noexcept { }
    };

    // Resumes the workers whose rows are marked, from the event loop rather
    // than from inside the committing worker.
    template <class Marks> void wakeMarked(Marks& marks)
    {
        QList<QPair<quint64, std::coroutine_handle<>>> ready;
        marks.waiting.removeIf([&](const QPair<quint64, std::coroutine_handle<>>& waiter) {
            if (marks.committed >= waiter.first || marks.failure) {
                ready.append(waiter);
                return true;
            }
            return false;
        });
        for (const auto& waiter : ready) {
            QTimer::singleShot(0, [handle = waiter.second] { handle.resume(); });
        }
    }
} // namespace

template <class Row> QCoro::Task<> LaneEngine::replay(ReplayPolicy<Row> policy)
{
    QPointer<QObject> self(m_guard);
    const std::optional<DueRowFilter> filter = m_host.replayFilter();
    if (!filter) {
        co_return;
    }
    auto fetch = policy.fetch(*filter);
    const QList<Row> rows = co_await std::move(fetch);
    if (!self || rows.isEmpty()) {
        co_return;
    }
    DueRowFilter everyDue = *filter;
    everyDue.limit.reset();
    auto count = policy.count(everyDue);
    const qint64 due = co_await std::move(count);
    if (!self) {
        co_return;
    }
    log::info(kComponent, QStringLiteral("Syncing %1/%2 pending %3...").arg(rows.size()).arg(due).arg(policy.noun));

    auto run = std::make_shared<Run<Row>>();
    run->filter = *filter;
    QHash<QString, qsizetype> laneOf;
    for (const Row& row : rows) {
        const QString lane = policy.lane(row);
        const auto found = laneOf.constFind(lane);
        if (found == laneOf.constEnd()) {
            laneOf.insert(lane, run->lanes.size());
            run->lanes.append(QList<Row> { row });
        } else {
            run->lanes[*found].append(row);
        }
    }
    run->policy = std::move(policy);
    // One worker until the first answer has come back well; then the rest
    // join (see _replayLanes).
    run->workers.push_back(takeLanes(run));
    for (auto worker = run->workers.begin(); worker != run->workers.end(); ++worker) {
        co_await std::move(*worker);
    }
    // Each ended worker's frame holds the run: let go of both.
    run->workers.clear();
    if (!self) {
        co_return;
    }
    if (run->error) {
        std::rethrow_exception(run->error);
    }
}

template <class Row> QCoro::Task<> LaneEngine::takeLanes(std::shared_ptr<Run<Row>> run)
{
    QPointer<QObject> self(m_guard);
    const ReplayPolicy<Row>& policy = run->policy;
    auto say = [this](const typename ReplayPolicy<Row>::Said& said) {
        if (!said.line.isEmpty()) {
            log::warning(kComponent, said.line);
        }
        if (said.message) {
            m_host.publishStatus(said.message);
        }
    };
    try {
        while (!run->stopping && run->nextLane < run->lanes.size()) {
            const qsizetype taken = run->nextLane++;
            const QList<Row> lane = run->lanes[taken];
            if (policy.readAhead) {
                for (qsizetype next = taken + 1; next <= taken + policy.readAheadLanes && next < run->lanes.size(); ++next) {
                    policy.readAhead(run->lanes[next].first());
                }
            }
            for (const Row& row : lane) {
                if (run->stopping) {
                    co_return;
                }
                if (m_host.replayFilter() != run->filter) {
                    run->stopping = true; // the session changed: the rest waits for its owner
                    co_return;
                }
                if (row.retryCount >= policy.maxRetries) {
                    auto giveUp = policy.dead(row.id);
                    co_await std::move(giveUp);
                    if (!self) {
                        co_return;
                    }
                    m_host.heldRows().forget(policy.noun, row.id);
                    say(policy.givenUp(row));
                    continue;
                }
                std::optional<ReplayVerdict> failure;
                try {
                    auto send = policy.send(row);
                    co_await std::move(send);
                } catch (...) {
                    failure = ReplayVerdict::of(std::current_exception());
                }
                if (!self) {
                    co_return;
                }
                if (!failure) {
                    if (!run->widened) {
                        // The server answers: independent lanes go out side
                        // by side from now on.
                        run->widened = true;
                        for (int i = 1; i < policy.inFlight && !run->stopping; ++i) {
                            run->workers.push_back(takeLanes(run));
                        }
                    }
                    auto marking = markAnswered(run, row.id);
                    co_await std::move(marking);
                    if (!self) {
                        co_return;
                    }
                    m_host.heldRows().forget(policy.noun, row.id);
                    // Said once the mark is in the file, never before.
                    const auto said = policy.sent(row);
                    if (!said.line.isEmpty()) {
                        log::info(kComponent, said.line);
                    }
                    continue;
                }
                if (failure->kind == ReplayVerdict::Kind::permanent) {
                    auto refuse = policy.dead(row.id);
                    co_await std::move(refuse);
                    if (!self) {
                        co_return;
                    }
                    m_host.heldRows().forget(policy.noun, row.id);
                    say(policy.refused(row, failure->text));
                    continue;
                }
                if (failure->kind == ReplayVerdict::Kind::unauthorized) {
                    run->stopping = true;
                    if (!std::exchange(run->unauthorized, true)) {
                        log::warning(kComponent,
                            QStringLiteral("Not signed in — pending %1 wait for a session: %2").arg(policy.noun, failure->text));
                    }
                    co_return;
                }
                if (failure->kind == ReplayVerdict::Kind::offline) {
                    // Said before the first wait, so no other row starts.
                    run->stopping = true;
                    m_host.wentOffline();
                }
                if (failure->noVerdict() && policy.defer) {
                    const std::chrono::seconds delay
                        = ReplayVerdict::transientBackoffFor(row.retryCount, row.lastAttempt, row.nextAttemptAt);
                    auto defer = policy.defer(row.id, delay);
                    co_await std::move(defer);
                    if (!self) {
                        co_return;
                    }
                    log::warning(kComponent, policy.deferred(row, delay, failure->text));
                    if (!failure->unreadable) {
                        m_host.heldRows().forget(policy.noun, row.id);
                    } else if (m_host.heldRows().note(policy.noun, row.id)) {
                        // Told once, when the row is first held, not at every
                        // retry; the status says so until it goes through.
                        log::warning(kComponent,
                            QStringLiteral("%1 held, with what queues behind it, until its answer can be read: %2")
                                .arg(policy.named(row), failure->text));
                        m_host.publishStatus(std::nullopt);
                    }
                } else {
                    auto retry = policy.retry(row.id, ReplayVerdict::backoffFor(row.retryCount));
                    co_await std::move(retry);
                    if (!self) {
                        co_return;
                    }
                    m_host.heldRows().forget(policy.noun, row.id);
                    log::warning(kComponent, policy.retried(row, row.retryCount + 1, failure->text));
                }
                break; // the rest of this lane waits for the next pass
            }
        }
    } catch (...) {
        // A statement failed: no further row starts; the pass reports it
        // once every worker has ended.
        run->stopping = true;
        if (!run->error) {
            run->error = std::current_exception();
        }
    }
}

template <class Row> QCoro::Task<> LaneEngine::markAnswered(std::shared_ptr<Run<Row>> run, qint64 id)
{
    auto& marks = run->marks;
    marks.queued.append(id);
    const quint64 ticket = ++marks.nextTicket;
    if (!marks.running) {
        // This worker commits for everyone answered meanwhile, until none is left.
        marks.running = true;
        while (!marks.queued.isEmpty() && !marks.failure) {
            const QList<qint64> batch = std::exchange(marks.queued, {});
            const quint64 upTo = marks.nextTicket;
            try {
                auto done = run->policy.doneAll(batch);
                co_await std::move(done);
                marks.committed = upTo;
            } catch (...) {
                marks.failure = std::current_exception();
            }
            wakeMarked(marks);
        }
        marks.running = false;
    } else {
        co_await UntilMarked<typename Run<Row>::Marks> { &marks, ticket };
    }
    if (marks.failure && marks.committed < ticket) {
        std::rethrow_exception(marks.failure);
    }
}

template QCoro::Task<> LaneEngine::replay<PendingOperation>(ReplayPolicy<PendingOperation>);
template QCoro::Task<> LaneEngine::replay<PendingScreenshot>(ReplayPolicy<PendingScreenshot>);
template QCoro::Task<> LaneEngine::replay<PendingVerification>(ReplayPolicy<PendingVerification>);

} // namespace rododav
