/*
 * Routes a session's entry commands. `attempt` asks the queue first and sends to the API only when
 * the entry has nothing waiting. `goesToQueue` judges the outcome. `queue` stores a command and
 * starts a replay, and `clearAhead` delivers the backlog before a command that cannot wait. Every
 * question to the queue goes through `askQueue`, which turns a missing queue or a read failure
 * into false.
 */
#include "core/tracking/entry_command_route.h"

#include "core/services/api/rododav_api.h"
#include "core/services/tracking/session_rules.h"
#include "core/tracking/command_queue.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

namespace rododav {

namespace {
    constexpr const char* kComponent = "Rododav";

    // The queue's answer; false when it cannot be read. `queue` outlives the
    // route's owner, so nothing of the route is touched after the wait.
    template <class Ask> QCoro::Task<bool> askQueue(CommandQueue* queue, Ask ask)
    {
        // Without a queue, nothing can be queued, so the answer is false.
        if (!queue) {
            co_return false;
        }
        try {
            auto asking = ask(*queue);
            co_return co_await std::move(asking);
        } catch (...) {
            log::warning(kComponent, QStringLiteral("Could not read the offline queue: ") + describeException(std::current_exception()));
            co_return false;
        }
    }
} // namespace

bool EntryCommandRoute::Attempt::goesToQueue() const
{
    // A command held behind queued ones, or one whose failure was a network error, goes to the
    // queue. Other failures do not.
    return behindQueued || session_rules::_isNetworkError(failure);
}

QCoro::Task<EntryCommandRoute::Attempt> EntryCommandRoute::attempt(EntryCommand command)
{
    // The owner guard and the API pointer are copied before the first wait, so no member is read
    // afterwards.
    const QPointer<QObject> owner = m_owner;
    RododavApi* api = m_api;
    auto asking = hasQueuedCommands(command.entryId);
    Attempt attempt;
    attempt.behindQueued = co_await std::move(asking);
    // Held behind queued commands, it returns unsent with neither answer nor failure set.
    if (!owner || attempt.behindQueued) {
        co_return attempt;
    }
    try {
        auto call = api->apply(std::move(command));
        attempt.answer = co_await std::move(call);
    } catch (...) {
        // The failure is kept, not thrown, so that the caller can decide through `goesToQueue`.
        attempt.failure = std::current_exception();
    }
    co_return attempt;
}

QCoro::Task<bool> EntryCommandRoute::queue(EntryCommand command, Instant decidedAt)
{
    // Local copies, because the queue is still used after the wait even if the owner is gone.
    CommandQueue* queue = m_queue;
    const QPointer<QObject> owner = m_owner;
    if (!queue) {
        co_return false;
    }
    auto queueing = queue->queue(command.decidedAt(decidedAt));
    co_await std::move(queueing);
    // The replay starts only while the owner lives. The command is stored either way.
    if (owner) {
        queue->replayNow(); // at once while the server answers; else when it is back
    }
    co_return true;
}

QCoro::Task<bool> EntryCommandRoute::clearAhead(QString entryId)
{
    CommandQueue* queue = m_queue;
    const QPointer<QObject> owner = m_owner;
    auto asking = hasQueuedCommands(entryId);
    // Nothing queued, or a queue that cannot be read, counts as clear.
    if (!co_await std::move(asking)) {
        co_return true;
    }
    // Commands wait, but there is no owner or queue to deliver them.
    if (!owner || !queue) {
        co_return false;
    }
    auto delivering = queue->deliverQueued(std::move(entryId));
    co_return co_await std::move(delivering);
}

QCoro::Task<bool> EntryCommandRoute::hasQueuedCommands(QString entryId)
{
    // `entryId` is captured by value, since the task can outlive this call.
    return askQueue(m_queue, [entryId](CommandQueue& queue) { return queue.hasQueuedCommands(entryId); });
}

QCoro::Task<bool> EntryCommandRoute::hasQueuedStop(QString entryId)
{
    return askQueue(m_queue, [entryId](CommandQueue& queue) { return queue.hasQueuedStop(entryId); });
}

void EntryCommandRoute::replayNow()
{
    if (m_queue) {
        m_queue->replayNow();
    }
}

} // namespace rododav
