/*
 * Runs a project switch on a tracking session as one coroutine. It first clears the entry's queued
 * commands, then stops the entry through the API, ends the session locally and starts a timer for
 * the new project. On any failure before the stop succeeds, it restores the previous project and
 * task selection and shows an error toast.
 */
#include "core/tracking/project_switch.h"

#include "core/services/api/rododav_api.h"
#include "core/services/tracking/session_rules.h"
#include "core/tracking/tracking_session.h"

namespace rododav {

using namespace session_rules;

// Reaches into the session's private members directly, so every read after a wait is guarded by
// `self`.
QCoro::Task<> ProjectSwitch::run(TrackingSession* s, QString projectId)
{
    // With no running entry there is nothing to switch.
    if (!s->m_activeEntryId) {
        co_return;
    }
    QPointer<TrackingSession> self(s);
    const std::optional<QString> previousProject = s->m_selectedProjectId;
    const std::optional<QString> previousTask = s->m_selectedTaskId;
    const QString entryId = *s->m_activeEntryId;
    // Marks the session as switching for the whole coroutine.
    TrackingSession::BusyFlag busy(s, &TrackingSession::m_isSwitchingProject);
    std::exception_ptr failure;
    bool heldBack = false;
    try {
        // The stop goes behind the entry's queued commands, as every command
        // does; the start that follows needs it answered, so they go first.
        auto clearing = s->m_route.clearAhead(entryId);
        heldBack = !co_await std::move(clearing);
        // Both gone and a different running entry end the switch silently, with nothing restored.
        if (!self || s->m_activeEntryId != entryId) {
            co_return; // gone, or the session changed meanwhile
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // The selection is put back, since the session still runs the old entry.
    if (heldBack || failure) {
        s->m_selectedProjectId = previousProject;
        s->m_selectedTaskId = previousTask;
        emit s->changed();
        s->toast(QStringLiteral("Failed to switch project: ")
                + (heldBack ? QStringLiteral("earlier changes to this entry have not reached the server yet.") : failureText(failure)),
            ToastType::error);
        co_return;
    }
    // Clears any earlier failure before it is reused for the stop call.
    failure = nullptr;
    try {
        // A live stop with no end time given and an idempotency key built from "stop" and the
        // entry id.
        auto call = s->m_links.api->apply(EntryCommand::stop(entryId, std::nullopt, s->makeKey(QStringLiteral("stop"), entryId)));
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        s->m_selectedProjectId = previousProject;
        s->m_selectedTaskId = previousTask;
        emit s->changed();
        s->toast(QStringLiteral("Failed to switch project: ") + failureText(failure), ToastType::error);
        // An entry the server no longer has is settled locally, but only if it is still the
        // running one.
        if (isEntryGoneError(failure) && s->m_activeEntryId == entryId) {
            auto settle = s->settleGoneEntry(entryId, QString());
            co_await std::move(settle);
        }
        co_return;
    }
    // The new selection and the local end apply only when the stopped entry is still the running
    // one.
    if (s->m_activeEntryId == entryId) {
        s->m_selectedProjectId = projectId;
        s->m_selectedTaskId.reset();
        s->endSessionLocally(TrackingSession::Ending::switched);
    }
    // The start follows the successful stop whether or not the local end ran.
    auto start = s->_startTimer();
    co_await std::move(start);
}

} // namespace rododav
