/*
 * Runs Punch In as one coroutine over the session. It waits on the consent gate and checks the
 * server for a running entry, then either adopts that entry or starts a new one. If the start is
 * refused, it looks again and either adopts the entry or explains why it cannot. After every await
 * it checks through a QPointer that the session still exists, and mostly also that no other
 * command has begun tracking in the meantime. A BusyFlag on m_isStarting lives from the check
 * until the coroutine ends.
 */
#include "core/tracking/start_command.h"

#include "core/network/failure_message.h"
#include "core/network/http_error.h"
#include "core/services/api/rododav_api.h"
#include "core/services/tracking/session_rules.h"
#include "core/tracking/tracking_session.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/util/stack_trace.h"

namespace rododav {

using namespace session_rules;

namespace {
    constexpr const char* kComponent = "Rododav";
} // namespace

QCoro::Task<> StartCommand::run(TrackingSession* s)
{
    QPointer<TrackingSession> self(s);
    auto gate = s->m_consentGate.pass();
    const bool allowed = co_await std::move(gate);
    // A refused gate or a destroyed session ends quietly, without a toast.
    if (!self || !allowed) {
        co_return;
    }
    // The entry begins when the person asked, however long the check takes.
    const Instant askedAt = s->now();
    TrackingSession::BusyFlag busy(s, &TrackingSession::m_isStarting);
    // This is cleared at the start of each attempt, so an earlier failure does not carry over into
    // a new try.
    s->setStartCheckFailed(false);
    // Nothing starts while it is unknown whether an entry runs already: a
    // check that fails or times out says so, and the button offers it again.
    std::optional<TimeEntry> active;
    std::exception_ptr failure;
    try {
        auto read = s->m_links.api->getActiveEntry();
        active = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || s->isTracking()) {
        co_return; // gone, or another command began a session meanwhile
    }
    if (failure) {
        log::warning(kComponent, QStringLiteral("Running-entry check before a start failed: ") + describeException(failure));
        s->setStartCheckFailed(true);
        s->toast(QStringLiteral("Failed to start: could not check for a running entry (") + failureText(failure) + QLatin1Char(')'),
            ToastType::error);
        co_return;
    }
    try {
        if (active) {
            // An entry the server still runs, but which this app already ended, is not taken up; a
            // new start is tried instead.
            auto asking = s->isEndedHere(active->id());
            const bool endedHere = co_await std::move(asking);
            if (!self || s->isTracking()) {
                co_return;
            }
            if (!endedHere) {
                s->adopt(*active, TrackingSession::Adoption::takenUp);
                s->toast(QStringLiteral("Synced to active session"), ToastType::info);
                co_return;
            }
        }
        const QString trimmed = s->m_description.trimmed();
        RododavApi::StartTimer options;
        // A description that is blank after trimming is sent as absent.
        options.description = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
        options.projectId = s->m_selectedProjectId;
        options.taskId = s->m_selectedTaskId;
        options.startedAt = askedAt;
        auto start = s->m_links.api->startTimer(options, s->makeKey(QStringLiteral("start"), QString()));
        const TimeEntry entry = co_await std::move(start);
        if (!self) {
            co_return;
        }
        s->adopt(entry, TrackingSession::Adoption::takenUp);
        s->toast(QStringLiteral("Timer started — ") + s->projectName().value_or(QStringLiteral("Work session")), ToastType::success);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Rethrowing sorts the failure by type. An HttpError other than the active-entry conflict ends
    // with the server's message. Any other error is logged, with a stack trace when it is a
    // std::exception. Only the conflict falls through to the recovery below.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        if (!isActiveEntryExists(error)) {
            s->toast(QStringLiteral("Failed to start: ") + _extractServerError(error), ToastType::error);
            co_return;
        }
    } catch (const std::exception& error) {
        log::error(kComponent,
            QStringLiteral("startTimer unexpected error: ") + QString::fromUtf8(error.what()) + QLatin1Char('\n') + currentStackTrace());
        s->toast(QStringLiteral("Failed to start: ") + userFacingMessage(std::current_exception()), ToastType::error);
        co_return;
    } catch (...) {
        log::error(kComponent, QStringLiteral("startTimer failed: ") + describeException(failure));
        s->toast(QStringLiteral("Failed to start: ") + userFacingMessage(failure), ToastType::error);
        co_return;
    }
    // An entry already runs on the server: take it.
    std::optional<TimeEntry> existing;
    try {
        auto read = s->m_links.api->getActiveEntry();
        existing = co_await std::move(read);
    } catch (...) {
        // A failed second read counts as no entry found, which ends in the plain "stop it first"
        // warning.
        existing.reset();
    }
    if (!self) {
        co_return;
    }
    bool endedHere = false;
    if (existing) {
        auto asking = s->isEndedHere(existing->id());
        endedHere = co_await std::move(asking);
        if (!self) {
            co_return;
        }
    }
    // This is checked once after both awaits, since another command may have started tracking
    // during either of them.
    if (s->isTracking()) {
        co_return;
    }
    // Example: the server refuses the start because an entry runs that this app did not end, so
    // that entry is adopted just as if the first check had found it.
    if (existing && !endedHere) {
        s->adopt(*existing, TrackingSession::Adoption::takenUp);
        s->toast(QStringLiteral("Synced to active session"), ToastType::info);
    } else if (existing && !s->isJustStopped(existing->id())) {
        // Its stop is still in the offline queue: the server runs it until then.
        s->m_route.replayNow();
        s->toast(QStringLiteral("Your last stop has not reached the server yet — try again once it has synced"), ToastType::warning);
    } else {
        // This branch is reached when no entry was found, or when the entry was both ended here
        // and just stopped according to isJustStopped.
        s->toast(QStringLiteral("Active session exists — please stop it first"), ToastType::warning);
    }
}

} // namespace rododav
