/*
 * Runs the timer session: the active entry id, the pause state, worked time, selection and notes,
 * and the clocks and services that run beside an entry. Views call punchIn, punchOut, takeBreak,
 * endBreak and switchProject, which start coroutines. Pause, resume and stop go through
 * sendEntryCommand, which keys the command, tries it live, falls back to the offline queue when
 * told to, and re-reads the server when the entry is gone. adopt takes a server entry into local
 * state and starts clocks and services; endSessionLocally stops them, clears the state and tells
 * the outlets. After each await the coroutines return if the session object is gone, and most drop
 * an answer once the active entry id has changed.
 */
#include "core/tracking/tracking_session.h"

#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/services/tracking/session_rules.h"
#include "core/tracking/project_switch.h"
#include "core/tracking/start_command.h"
#include "core/util/duration_format.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QJsonObject>
#include <QUuid>

namespace rododav {

using namespace session_rules;
using namespace std::chrono_literals;

namespace {
    constexpr const char* kComponent = "Rododav";
} // namespace

// Prompts and outlets fall back to do-nothing versions when the links give none, and the session
// makes and owns its own timers when none are passed in.
TrackingSession::TrackingSession(
    TrackingSessionLinks links, OneShotTimers* timers, Clock clock, TrackingIntervals intervals, QObject* parent)
    : QObject(parent), m_links(std::move(links)), m_prompts(m_links.prompts ? *m_links.prompts : SessionPrompts::nobody()),
      m_outlets(m_links.outlets ? *m_links.outlets : SessionOutlets::none()), m_route(this, m_links.api, m_links.queue),
      m_consentGate(this, m_links.consent, m_links.api, m_links.prompts),
      m_ownTimers(timers ? nullptr : std::make_unique<QtOneShotTimers>()), m_timers(timers ? *timers : *m_ownTimers),
      m_clock(std::move(clock)), m_intervals(intervals), m_notesSaver(m_timers, m_intervals.notesDebounce, m_links.api,
                                                             [this]() -> std::optional<std::pair<QString, QString>> {
                                                                 // Nothing to save until an entry runs and notes
                                                                 // exist; notes of only spaces pass this check and
                                                                 // are sent trimmed, as an empty string.
                                                                 if (!m_activeEntryId || m_notes.isEmpty()) {
                                                                     return std::nullopt;
                                                                 }
                                                                 return std::pair { *m_activeEntryId, m_notes.trimmed() };
                                                             }),
      m_clocks(m_timers, m_intervals, m_clock,
          { [this](const Instant& current, qint64 gap) { onTick(current, gap); },
              [this] {
                  // The heartbeat clock fires even between sessions, so each beat checks that an
                  // entry id is still held.
                  if (m_activeEntryId) {
                      fireAndForget(sendHeartbeat(*m_activeEntryId), QStringLiteral("Rododav"));
                  }
              },
              [this] {
                  // The periodic refresh of today's entries is skipped while paused, because the
                  // worked total does not grow then.
                  if (isTracking() && !m_isPaused) {
                      m_outlets.refreshTodayEntries();
                  }
              } })
{
    // Both links are required: without the API or the consent service the constructor throws.
    if (!m_links.api || !m_links.consent) {
        throw std::invalid_argument("TrackingSession needs the API and the consent service");
    }
    // A factory is used only when no services were passed in; the services it makes are owned here
    // and live as long as the session.
    if (!m_links.services && m_links.makeServices) {
        m_ownServices = m_links.makeServices(*this);
        m_links.services = m_ownServices.get();
    }
    if (StateCell<bool>* paused = m_links.isTrackingPaused) {
        // The paused cell is recomputed on every changed signal, so it reads true only while an
        // entry runs and is paused.
        connect(this, &TrackingSession::changed, paused, [this, paused] { paused->set(isTracking() && m_isPaused); });
    }
}

TrackingSession::~TrackingSession()
{
    // Local only: the entry runs on at the server until a later session adopts it.
    m_clocks.stopAll();
    // Services are stopped here whether the session made them or they were passed in.
    if (m_links.services) {
        m_links.services->stop();
    }
}

// ---- small pieces --------------------------------------------------------------

QString TrackingSession::elapsedText() const
{
    return formatClock(m_elapsed);
}

QString TrackingSession::makeKey(const QString& type, const QString& entryId) const
{
    // The form the offline queue uses, so a replay carries the live request's key.
    const QString id = entryId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : entryId;
    return EntryCommand::keyFor(type, id, now());
}

void TrackingSession::toast(const QString& message, ToastType type, std::chrono::milliseconds duration)
{
    m_prompts.toast(message, type, duration);
}

void TrackingSession::setStartCheckFailed(bool failed)
{
    assign(m_startCheckFailed, failed);
}

void TrackingSession::setBusy(bool TrackingSession::*flag, bool on)
{
    // The pointer to member lets one helper set whichever busy flag (pausing, resuming, stopping)
    // the caller names.
    assign(this->*flag, on);
}

void TrackingSession::setElapsed(qint64 seconds)
{
    // elapsedChanged fires only on a real change, so ticks within the same second emit nothing.
    if (m_elapsed != seconds) {
        m_elapsed = seconds;
        emit elapsedChanged();
    }
}

void TrackingSession::setSelectedProjectId(const QString& id)
{
    // An empty id clears the selection instead of storing an empty string.
    assign(m_selectedProjectId, id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

void TrackingSession::setSelectedTaskId(const QString& id)
{
    assign(m_selectedTaskId, id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

void TrackingSession::setDescription(const QString& text)
{
    assign(m_description, text);
}

std::optional<QString> TrackingSession::projectName() const
{
    return m_selectedProjectId ? m_outlets.projectNameFor(*m_selectedProjectId) : std::nullopt;
}

bool TrackingSession::isJustStopped(const QString& entryId) const
{
    // Only the most recently stopped entry is remembered here; older ones are not.
    return m_lastStoppedEntryId && *m_lastStoppedEntryId == entryId;
}

QCoro::Task<bool> TrackingSession::isEndedHere(QString entryId)
{
    // True without asking the queue when the entry was the one just stopped or was earlier found
    // ended here; otherwise the answer is whether a stop for it still waits in the queue.
    if (isJustStopped(entryId) || m_endedHereIds.contains(entryId)) {
        co_return true;
    }
    auto asking = m_route.hasQueuedStop(std::move(entryId));
    co_return co_await std::move(asking);
}

void TrackingSession::endRunningLocally()
{
    if (isTracking()) {
        endSessionLocally(Ending::stopped);
    }
}

void TrackingSession::clearSelection()
{
    // changed is emitted even when nothing was selected.
    m_selectedProjectId.reset();
    m_selectedTaskId.reset();
    m_description.clear();
    emit changed();
}

void TrackingSession::noteScreenshotCaptured()
{
    ++m_screenshotCount;
    emit changed();
}

void TrackingSession::focusPause()
{
    // Focus mode is only paused or resumed when it is active, so these calls never start it.
    if (m_links.focus && m_links.focus->isActive()) {
        m_links.focus->pause();
    }
}

void TrackingSession::focusResume()
{
    if (m_links.focus && m_links.focus->isActive()) {
        m_links.focus->resume();
    }
}

// ---- views' entry points -------------------------------------------------------

void TrackingSession::punchIn()
{
    fireAndForget(_startTimer(), QStringLiteral("Rododav"));
}

void TrackingSession::punchOut()
{
    fireAndForget(_stopTimer(), QStringLiteral("Rododav"));
}

void TrackingSession::takeBreak(const QString& reason)
{
    // An empty reason becomes "Break", the same reason the screen's pause-and-hide uses.
    fireAndForget(_pauseTimer(reason.isEmpty() ? QStringLiteral("Break") : reason), QStringLiteral("Rododav"));
}

void TrackingSession::endBreak(const QString& successMessage)
{
    fireAndForget(
        _resumeTimer(successMessage.isEmpty() ? std::nullopt : std::optional<QString>(successMessage)), QStringLiteral("Rododav"));
}

void TrackingSession::switchProject(const QString& projectId)
{
    // An empty id is ignored; when nothing runs, or the project is already the selected one, only
    // the selection changes and no command is sent.
    if (projectId.isEmpty()) {
        return;
    }
    if (!isTracking() || m_selectedProjectId == projectId) {
        setSelectedProjectId(projectId);
        return;
    }
    fireAndForget(_switchProjectWhileTracking(projectId), QStringLiteral("Rododav"));
}

// ---- session state -------------------------------------------------------------

void TrackingSession::adopt(const TimeEntry& entry, Adoption how)
{
    // Both the old pause state and whether the entry differs are read before the fields are
    // overwritten, since the followed branch needs them.
    const bool wasPaused = m_isPaused;
    const bool otherEntry = m_activeEntryId != entry.id();
    m_activeEntryId = entry.id();
    m_worked.take(entry);
    m_isPaused = entry.status() == QStringLiteral("paused");
    // A taken-up entry keeps the person's selected project; an entry adopted at startup also
    // brings its description; a followed entry keeps the notes typed here.
    if (how != Adoption::takenUp) {
        m_selectedProjectId = entry.projectId();
    }
    if (how == Adoption::atStartup) {
        m_description = entry.description().value_or(QString());
    }
    if (how != Adoption::followed) {
        m_notes = entry.description().value_or(QString());
    }
    // Taking up a different entry forgets the last stopped id, while taking up that same entry
    // again keeps it.
    if (how == Adoption::takenUp && m_lastStoppedEntryId != entry.id()) {
        m_lastStoppedEntryId.reset();
    }
    if (how == Adoption::followed) {
        // The session ran on: only what changed at the server changes here.
        if (m_isPaused) {
            // The server paused it: the clocks stop and the shown time comes from the entry; focus
            // mode pauses only on the change from running to paused.
            m_clocks.stopTick();
            m_clocks.stopRefresh();
            setElapsed(elapsedFromEntry(entry));
            if (!wasPaused) {
                focusPause();
            }
        } else if (wasPaused) {
            // The server resumed it: the ticker and the refresh start again and focus mode
            // resumes.
            _startTicker();
            m_clocks.startRefresh();
            focusResume();
        } else {
            setElapsed(m_worked.secondsAt(now()));
        }
        emit changed();
        _updateTray();
        if (otherEntry) {
            // The shared tracking cells only need updating when the entry changed, because a
            // followed session was already tracking.
            _syncTrackingState();
        }
        return;
    }
    // A paused entry shows the server's elapsed time and gets no ticker; a running one starts
    // ticking from its start.
    if (m_isPaused) {
        m_clocks.stopTick();
        setElapsed(elapsedFromEntry(entry));
    } else {
        _startTicker();
    }
    emit changed();
    if (how == Adoption::takenUp) {
        setStartCheckFailed(false);
    }
    // Heartbeats and services start for paused entries too; only the refresh of today's entries
    // waits for running time.
    m_clocks.startHeartbeat();
    if (m_links.services) {
        m_links.services->start();
    }
    if (m_isPaused) {
        m_clocks.stopRefresh();
    } else {
        m_clocks.startRefresh();
    }
    _updateTray();
    _syncTrackingState();
    if (how == Adoption::takenUp) {
        // Only a taken-up entry refreshes today's list here, because it can be one started
        // elsewhere that the list has not seen yet.
        m_outlets.refreshTodayEntries();
    }
}

void TrackingSession::clearSession()
{
    // The selection and the last stopped id survive, so the next start reuses the project and a
    // re-read can still recognise the stopped entry.
    m_activeEntryId.reset();
    m_worked.clear();
    m_isPaused = false;
    m_screenshotCount = 0;
    m_notes.clear();
    setElapsed(0);
    emit changed();
}

void TrackingSession::endSessionLocally(Ending why)
{
    // The id is taken before clearSession resets it, and becomes the last stopped id afterwards.
    const std::optional<QString> ended = m_activeEntryId;
    m_clocks.stopAll();
    if (m_links.services) {
        m_links.services->stop();
    }
    // A stop the person gave ends focus mode with it; a wake or a switch does not.
    if ((why == Ending::stopped || why == Ending::queuedStop) && m_links.focus && m_links.focus->isActive()) {
        m_links.focus->stop();
    }
    clearSession();
    m_lastStoppedEntryId = ended;
    _updateTray();
    _syncTrackingState();
    // A stop still in the queue has not changed the server yet: its replay says so later.
    const bool serverChanged = why != Ending::queuedStop;
    // Stopped or ended while asleep: today's list refreshes and the entry is reported changed.
    // Switched: only reported changed, since a start follows. Queued stop: neither. In every case
    // the active entry is read again.
    if (serverChanged && why != Ending::switched) {
        m_outlets.refreshTodayEntries();
    }
    if (serverChanged && ended) {
        m_outlets.entryChanged(*ended);
    }
    m_outlets.refreshActiveEntry();
}

void TrackingSession::_updateTray()
{
    if (!isTracking()) {
        // Idle shows no project and no time; paused shows a fixed time; running also passes a
        // reader that returns an empty string once the session is gone.
        m_outlets.showInTray(TrayState::idle, std::nullopt, std::nullopt, {});
    } else if (m_isPaused) {
        m_outlets.showInTray(TrayState::paused, projectName(), formatClock(m_elapsed), {});
    } else {
        // The tray is told of changes only; it reads the clock when it is looked at.
        m_outlets.showInTray(TrayState::tracking, projectName(), formatClock(m_elapsed),
            [self = QPointer<TrackingSession>(this)] { return self ? self->elapsedText() : QString(); });
    }
}

void TrackingSession::_syncTrackingState()
{
    if (m_links.isTrackingActive) {
        // Either shared cell may be absent, and each is set on its own.
        m_links.isTrackingActive->set(isTracking());
    }
    if (m_links.activeEntryId) {
        m_links.activeEntryId->set(m_activeEntryId);
    }
}

// ---- clocks --------------------------------------------------------------------

void TrackingSession::_startTicker()
{
    // The tick clock reports the instant it started, and elapsed is taken at that same instant, so
    // the first shown value matches the first tick.
    const Instant at = m_clocks.startTick();
    if (m_worked.start() && !m_isPaused) {
        setElapsed(m_worked.secondsAt(at));
    }
}

void TrackingSession::onTick(const Instant& current, qint64 gapSeconds)
{
    // Ticks while paused or before any start are ignored.
    if (!m_worked.start() || m_isPaused) {
        return;
    }
    // A gap beyond the wake threshold counts as a sleep: with a 60-second threshold, a 300-second
    // gap logs, shows a toast and re-reads the entry.
    if (gapSeconds > m_intervals.wakeGapSeconds) {
        log::info(kComponent, QStringLiteral("System resume detected (drift: %1s) — re-syncing").arg(gapSeconds));
        toast(QStringLiteral("System resumed — re-syncing entry..."), ToastType::info, 3s);
        fireAndForget(_handleSystemResume(), QStringLiteral("Rododav"));
    }
    // Elapsed is still set from this tick, and the condition is checked again after the resume
    // handling has been started.
    if (m_worked.start() && !m_isPaused) {
        setElapsed(m_worked.secondsAt(current));
    }
}

QCoro::Task<> TrackingSession::sendHeartbeat(QString entryId)
{
    QPointer<TrackingSession> self(this);
    // The failure is kept outside the catch because a coroutine cannot co_await inside a handler.
    std::exception_ptr failure;
    try {
        auto call = m_links.api->send(EntryCommand::heartbeat(entryId));
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) {
        co_return;
    }
    log::warning(kComponent, QStringLiteral("Heartbeat failed: ") + describeException(failure));
    // Only an entry-gone error for the entry still active settles the session; other failures are
    // only logged. The empty prefix keeps a failed re-read silent.
    if (isEntryGoneError(failure) && m_activeEntryId == entryId) {
        // The server no longer runs this entry (stopped elsewhere).
        auto settle = settleGoneEntry(entryId, QString());
        co_await std::move(settle);
    }
}

// ---- notes ---------------------------------------------------------------------

void TrackingSession::_onNotesChanged(QString text)
{
    // Each change restarts the debounced save, so a burst of typing ends in one save after the
    // debounce interval.
    assign(m_notes, text);
    m_notesSaver.changed();
}

// ---- start ---------------------------------------------------------------------

QCoro::Task<> TrackingSession::_startTimer()
{
    // StartCommand holds the whole start sequence and works on this session.
    auto run = StartCommand::run(this);
    co_await std::move(run);
}

// ---- pause and resume ----------------------------------------------------------

QCoro::Task<bool> TrackingSession::queueCommand(EntryCommand command, Instant decidedAt, QString failurePrefix)
{
    // Returns true only when the route queued the command. A thrown error or no queue each show a
    // toast with the caller's prefix, and both give false.
    QPointer<TrackingSession> self(this);
    const QString type = command.type();
    bool queued = false;
    std::exception_ptr failure;
    try {
        auto queueing = m_route.queue(std::move(command), decidedAt);
        queued = co_await std::move(queueing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        log::error(kComponent, QStringLiteral("Could not queue %1: %2").arg(type, describeException(failure)));
        toast(failurePrefix + QStringLiteral("it could not be saved for later."), ToastType::error);
        co_return false;
    }
    if (!queued) {
        toast(failurePrefix + QStringLiteral("no offline queue"), ToastType::error);
    }
    co_return queued;
}

QCoro::Task<TrackingSession::EntryCommandOutcome> TrackingSession::sendEntryCommand(
    bool TrackingSession::*busyFlag, std::function<EntryCommand(const QString&)> commandFor)
{
    // No active entry: an empty outcome, meaning neither answered nor queued.
    if (!m_activeEntryId) {
        co_return {};
    }
    QPointer<TrackingSession> self(this);
    const Instant decidedAt = now();
    // The busy flag object is carried in the outcome, so it lives as long as the caller holds the
    // outcome.
    auto busy = std::make_shared<BusyFlag>(this, busyFlag);
    EntryCommand command = commandFor(*m_activeEntryId);
    const QString failurePrefix = QStringLiteral("Failed to %1: ").arg(command.type());
    // One key for the live attempt and, if it comes to that, every replay.
    command.idempotencyKey = makeKey(command.type(), command.entryId);
    auto sending = m_route.attempt(command);
    EntryCommandRoute::Attempt attempt = co_await std::move(sending);
    if (!self) {
        co_return {};
    }
    // The session moved on while the request was out, so the answer is dropped: a "pause" answer
    // is logged as "Pause answered after the session changed; ignored".
    if (m_activeEntryId != command.entryId) {
        QString type = command.type();
        type[0] = type[0].toUpper();
        log::info(kComponent, type + QStringLiteral(" answered after the session changed; ignored"));
        co_return {};
    }
    if (attempt.answer) {
        co_return EntryCommandOutcome { std::move(attempt.answer), false, decidedAt, std::move(busy) };
    }
    const QString entryId = command.entryId;
    // Queued counts only when the queue took the command and the same entry is still active;
    // otherwise the caller sees an empty outcome.
    if (attempt.goesToQueue()) {
        auto queue = queueCommand(std::move(command), decidedAt, failurePrefix);
        const bool queued = co_await std::move(queue);
        if (!self || !queued || m_activeEntryId != entryId) {
            co_return {};
        }
        co_return EntryCommandOutcome { std::nullopt, true, decidedAt, std::move(busy) };
    }
    // The server no longer has this entry, so the session re-reads it and follows what runs there.
    if (isEntryGoneError(attempt.failure)) {
        auto settle = settleGoneEntry(entryId, failurePrefix);
        co_await std::move(settle);
        co_return {};
    }
    // Any other failure only shows a toast; the session stays as it was.
    toast(failurePrefix + failureText(attempt.failure), ToastType::error);
    co_return {};
}

QCoro::Task<> TrackingSession::_pauseTimer(QString reason, std::optional<Instant> idleSince)
{
    auto sending
        = sendEntryCommand(&TrackingSession::m_isPausing, [&](const QString& id) { return EntryCommand::pause(id, reason, idleSince); });
    const EntryCommandOutcome outcome = co_await std::move(sending);
    // Neither answered nor queued: the pause did not happen and nothing local changes.
    if (!outcome.answer && !outcome.queued) {
        co_return;
    }
    const Instant commandTime = outcome.decidedAt;
    m_clocks.stopTick();
    m_clocks.stopRefresh();
    focusPause();
    if (outcome.answer) {
        m_isPaused = true;
        // With an answer, the pause starts at the server's paused time, or at the moment the
        // person decided when the answer gives none.
        m_worked.pauseStarted(outcome.answer->pausedAt().value_or(commandTime), idleSince);
        setElapsed(elapsedFromEntry(*outcome.answer));
    } else {
        // The replay pauses at the user's moment: the worked time then.
        setElapsed(m_worked.secondsAt(commandTime));
        m_isPaused = true;
        m_worked.pauseStarted(commandTime, idleSince);
    }
    emit changed();
    _updateTray();
    if (outcome.answer) {
        toast(QStringLiteral("Timer paused"), ToastType::info);
    } else {
        toast(QStringLiteral("Offline — pause queued for sync"), ToastType::warning);
    }
}

QCoro::Task<> TrackingSession::_resumeTimer(std::optional<QString> successMessage, std::optional<bool> includeIdle)
{
    // includeIdle is passed into the command and, when it is queued, into the local closing of the
    // pause.
    auto sending
        = sendEntryCommand(&TrackingSession::m_isResuming, [&](const QString& id) { return EntryCommand::resume(id, includeIdle); });
    const EntryCommandOutcome outcome = co_await std::move(sending);
    if (!outcome.answer && !outcome.queued) {
        co_return;
    }
    const Instant commandTime = outcome.decidedAt;
    if (outcome.answer) {
        // The server's start and paused time (breaks, excluded idle time).
        m_worked.take(*outcome.answer);
    } else {
        // The replay closes the pause at the user's moment, as counted here.
        m_worked.pauseClosed(commandTime, includeIdle);
    }
    m_isPaused = false;
    emit changed();
    // The ticker starts after the pause flag is cleared, because _startTicker only sets elapsed
    // when not paused.
    _startTicker();
    m_clocks.startRefresh();
    focusResume();
    _updateTray();
    if (outcome.answer) {
        toast(successMessage.value_or(QStringLiteral("Timer resumed")), ToastType::success);
    } else {
        toast(QStringLiteral("Offline — resume queued for sync"), ToastType::warning);
    }
}

// ---- stop ----------------------------------------------------------------------

QCoro::Task<> TrackingSession::_stopTimer(std::optional<Instant> endedAt)
{
    QPointer<TrackingSession> self(this);
    // The stop carries the optional end time given by the caller, such as an idle moment.
    auto sending = sendEntryCommand(&TrackingSession::m_isStopping, [&](const QString& id) { return EntryCommand::stop(id, endedAt); });
    const EntryCommandOutcome outcome = co_await std::move(sending);
    if (!outcome.answer && !outcome.queued) {
        co_return;
    }
    if (outcome.queued) {
        // A queued stop ends the session here at once; the server learns of it on replay.
        endSessionLocally(Ending::queuedStop);
        toast(QStringLiteral("Offline — stop queued for sync"), ToastType::warning);
        co_return;
    }
    // The stopped entry's worked seconds are the server's final word.
    const TimeEntry& answer = *outcome.answer;
    // A completed answer with 3600 seconds gives 3600 (1.0 hours recorded); any other status, or a
    // duration of 0, falls back to the local elapsed value.
    const qint64 seconds = answer.status() == QStringLiteral("completed") && answer.duration() >= 1 ? answer.duration() : m_elapsed;
    const QString shown = formatClock(seconds);
    // seconds and the shown text are taken before this call, which resets elapsed to 0.
    endSessionLocally(Ending::stopped);
    const double hours = double(seconds) / 3600.0;
    // Points are recorded only for positive time; a failure there is logged and the stop toast
    // still shows.
    if (hours > 0) {
        try {
            auto record = m_outlets.recordSession(hours);
            co_await std::move(record);
        } catch (...) {
            log::warning(kComponent, QStringLiteral("Recording points failed: ") + describeException(std::current_exception()));
        }
        if (!self) {
            co_return;
        }
    }
    toast(QStringLiteral("Timer stopped — ") + shown, ToastType::success);
}

QCoro::Task<> TrackingSession::settleGoneEntry(QString entryId, QString failurePrefix)
{
    // Without sameEntryRunsOn, a server that still runs this same entry gets it taken up again
    // instead of left alone.
    auto follow = followServer(std::move(entryId), std::move(failurePrefix), false);
    co_await std::move(follow);
}

QCoro::Task<> TrackingSession::followServer(QString entryId, QString failurePrefix, bool sameEntryRunsOn)
{
    QPointer<TrackingSession> self(this);
    std::optional<TimeEntry> active;
    std::exception_ptr failure;
    try {
        auto read = m_links.api->getActiveEntry();
        active = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // A failed read is logged even when the session moved on; the toast shows only when it has not
    // moved on and a prefix was given.
    if (failure) {
        log::warning(kComponent, QStringLiteral("Re-reading the active entry failed: ") + describeException(failure));
    }
    if (m_activeEntryId != entryId) {
        co_return;
    }
    if (failure) {
        if (!failurePrefix.isEmpty()) {
            toast(failurePrefix + failureText(failure), ToastType::error);
        }
        co_return;
    }
    // Only the wake-up and ended-elsewhere path passes true, so a server still running this id
    // means nothing ended.
    if (sameEntryRunsOn && active && active->id() == entryId) {
        co_return; // the server still runs it: nothing ended
    }
    // No running entry, or the one running is the entry just stopped here: the session ends
    // locally.
    if (!active || isJustStopped(active->id())) {
        log::info(kComponent, QStringLiteral("Entry %1 is no longer running on the server; clearing the session").arg(entryId));
        endSessionLocally(Ending::stopped);
        toast(QStringLiteral("This entry was already stopped"), ToastType::warning);
        co_return;
    }
    // The server runs an entry (this one in another state, or another one
    // started elsewhere): the session follows it, so it can be stopped.
    adopt(*active, Adoption::takenUp);
    // A different or changed entry was taken up as takenUp, keeping the selected project.
    toast(QStringLiteral("Synced to active session"), ToastType::info);
}

// ---- switch project ------------------------------------------------------------

QCoro::Task<> TrackingSession::_switchProjectWhileTracking(QString projectId)
{
    auto run = ProjectSwitch::run(this, std::move(projectId));
    co_await std::move(run);
}

// ---- adoption and wake ---------------------------------------------------------

QCoro::Task<> TrackingSession::_syncFromActive(TimeEntry entry)
{
    QPointer<TrackingSession> self(this);
    // Consent is loaded before any adoption, since adopting starts the services.
    auto load = m_consentGate.load();
    co_await std::move(load);
    if (!self) {
        co_return;
    }
    // Adopting a second time, or taking back the entry just stopped, is skipped.
    if (isTracking() || isJustStopped(entry.id())) {
        co_return; // a session exists already, or this is the entry just stopped
    }
    // Punched out here, its stop not sent yet (the server refused it, or a
    // run before this one queued it): the person is not working.
    auto asking = isEndedHere(entry.id());
    const bool endedHere = co_await std::move(asking);
    // The session may have started while the queue was asked, so tracking is checked again.
    if (!self || isTracking()) {
        co_return;
    }
    if (endedHere) {
        // Remembered: the answer that named it may be looked at again once
        // the stop has gone out and the queue no longer says so.
        m_endedHereIds.insert(entry.id());
        log::info(kComponent, QStringLiteral("Entry %1 has a stop waiting to be sent; not taken up").arg(entry.id()));
        co_return;
    }
    adopt(entry, Adoption::atStartup);
}

QCoro::Task<> TrackingSession::_handleSystemResume()
{
    // Nothing runs, so there is nothing to check after waking.
    if (!m_activeEntryId) {
        co_return;
    }
    QPointer<TrackingSession> self(this);
    const QString entryId = *m_activeEntryId;
    std::optional<TimeEntry> active;
    try {
        auto read = m_links.api->getActiveEntry();
        active = co_await std::move(read);
    } catch (...) {
        // A failed read is only logged; the session keeps running as it was.
        if (self) {
            log::warning(kComponent, QStringLiteral("Resume re-sync failed: ") + describeException(std::current_exception()));
        }
        co_return;
    }
    if (!self || m_activeEntryId != entryId) {
        co_return;
    }
    if (!active) {
        // Ending while asleep leaves focus mode on and refreshes today's list.
        endSessionLocally(Ending::whileAsleep);
        toast(QStringLiteral("Timer was stopped while system was suspended"), ToastType::warning);
        co_return;
    }
    // The session follows the server's state of the entry without resetting the selection or
    // notes.
    adopt(*active, Adoption::followed);
}

QCoro::Task<> TrackingSession::_followEntryEndedElsewhere(QString entryId)
{
    // The session moved on already, so the entry's end concerns nothing here.
    if (m_activeEntryId != entryId) {
        co_return;
    }
    auto follow = followServer(std::move(entryId), QString(), true);
    co_await std::move(follow);
}

} // namespace rododav
