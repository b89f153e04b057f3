#pragma once

#include "core/container/state_cell.h"
#include "core/models/time_entry.h"
#include "core/services/consent/consent_state.h"
#include "core/services/desktop/tray_service.h"
#include "core/toasts/toast.h"
#include "core/tracking/consent_gate.h"
#include "core/tracking/entry_command_route.h"
#include "core/tracking/notes_saver.h"
#include "core/tracking/session_clocks.h"
#include "core/tracking/session_outlets.h"
#include "core/tracking/session_prompts.h"
#include "core/tracking/worked_time.h"
#include "core/util/clock.h"
#include "core/util/one_shot_timers.h"
#include "core/util/ordered_json.h"
#include "core/util/repeating_timer.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace rododav {

class CommandQueue;
class ConsentService;
class RododavApi;

// Focus mode as the session drives it (pause with a break, resume, stop with
// the session).
class FocusControl {
public:
    virtual ~FocusControl() = default;
    virtual bool isActive() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
};

class TrackingSession;

// What runs beside a session (activity, idle monitor, screenshots,
// keep-awake, live events, verifications). start() does nothing while
// running; stop() may be called at any time, also twice. An implementation
// that needs the session's state follows its changed() signal.
class SessionBackgroundServices {
public:
    virtual ~SessionBackgroundServices() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Everything the session talks to. Only `api` and `consent` are required;
// an absent link does nothing (no queue: a command that would be queued fails).
struct TrackingSessionLinks {
    // What it sends: the server's API, and the offline queue for what cannot
    // be sent now.
    RododavApi* api = nullptr;
    CommandQueue* queue = nullptr;
    ConsentService* consent = nullptr;
    // What it asks the person, and what it tells the app.
    SessionPrompts* prompts = nullptr;
    SessionOutlets* outlets = nullptr;
    // What runs beside it: focus mode and the capture services.
    FocusControl* focus = nullptr;
    SessionBackgroundServices* services = nullptr;
    // Used when `services` is empty: builds the services of one session,
    // which the session then owns.
    std::function<std::unique_ptr<SessionBackgroundServices>(TrackingSession&)> makeServices;
    // Follow the session at every change: a session exists, is paused, its entry.
    StateCell<bool>* isTrackingActive = nullptr;
    StateCell<bool>* isTrackingPaused = nullptr;
    StateCell<std::optional<QString>>* activeEntryId = nullptr;
};

// One tracking session as the timer screen holds it: the running or paused
// entry's id, start and pause state, and the commands that change them. The
// server's entry is the truth; commands that fail because the server cannot
// be reached are queued (pause, resume, stop) and applied locally at once.
// Commands show their outcome as toasts and never throw. Destroying the
// session stops its timers and background services and sends nothing.
class TrackingSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString activeEntryId READ activeEntryIdText NOTIFY changed)
    Q_PROPERTY(bool isTracking READ isTracking NOTIFY changed)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY changed)
    Q_PROPERTY(qint64 elapsedSeconds READ elapsedSeconds NOTIFY elapsedChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(int screenshotCount READ screenshotCount NOTIFY changed)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY changed)
    Q_PROPERTY(bool isStopping READ isStopping NOTIFY changed)
    Q_PROPERTY(bool isPausing READ isPausing NOTIFY changed)
    Q_PROPERTY(bool isResuming READ isResuming NOTIFY changed)
    Q_PROPERTY(bool isSwitchingProject READ isSwitchingProject NOTIFY changed)
    Q_PROPERTY(bool startCheckFailed READ startCheckFailed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString selectedProjectId READ selectedProjectIdText WRITE setSelectedProjectId NOTIFY changed)
    Q_PROPERTY(QString selectedTaskId READ selectedTaskIdText WRITE setSelectedTaskId NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString projectName READ projectNameText NOTIFY changed)

public:
    TrackingSession(TrackingSessionLinks links, OneShotTimers* timers = nullptr, Clock clock = {}, TrackingIntervals intervals = {},
        QObject* parent = nullptr);
    ~TrackingSession() override;

    // The commands (coroutines for C++ callers and tests).
    QCoro::Task<> _startTimer();
    // An idle pause passes when the quiet time began; the resume after it
    // whether that time counts as work.
    QCoro::Task<> _pauseTimer(QString reason = QStringLiteral("Break"), std::optional<Instant> idleSince = std::nullopt);
    QCoro::Task<> _resumeTimer(std::optional<QString> successMessage = std::nullopt, std::optional<bool> includeIdle = std::nullopt);
    // `endedAt`: the moment the entry ends (an idle stop: when the quiet time began).
    QCoro::Task<> _stopTimer(std::optional<Instant> endedAt = std::nullopt);
    QCoro::Task<> _switchProjectWhileTracking(QString projectId);
    // Adopts an entry that runs or is paused on the server (start-up adoption).
    QCoro::Task<> _syncFromActive(TimeEntry entry);
    // Reads the server's entry again after the machine slept.
    QCoro::Task<> _handleSystemResume();
    // The server says `entryId` was stopped or deleted elsewhere: when it is
    // the running entry, reads the server's active entry again and follows
    // it (none: the session ends; another one: it is adopted).
    QCoro::Task<> _followEntryEndedElsewhere(QString entryId);
    // The server no longer holds the running entry (deleted elsewhere): ends
    // the local session as after a stop, without a request.
    void endRunningLocally();
    void _onNotesChanged(QString text);

    // The same for views: started without waiting.
    Q_INVOKABLE void punchIn();
    Q_INVOKABLE void punchOut();
    Q_INVOKABLE void takeBreak(const QString& reason = QStringLiteral("Break"));
    Q_INVOKABLE void endBreak(const QString& successMessage = {});
    Q_INVOKABLE void switchProject(const QString& projectId);
    Q_INVOKABLE void changeNotes(const QString& text) { _onNotesChanged(text); }
    // After an organisation change: no project, no task, an empty description.
    Q_INVOKABLE void clearSelection();
    // A capture of the screenshot service during this session.
    Q_INVOKABLE void noteScreenshotCaptured();

    const std::optional<QString>& activeEntryIdValue() const { return m_activeEntryId; }
    QString activeEntryIdText() const { return m_activeEntryId.value_or(QString()); }
    const std::optional<Instant>& startTime() const { return m_worked.start(); }
    bool isTracking() const { return m_activeEntryId.has_value(); }
    bool isPaused() const { return m_isPaused; }
    qint64 elapsedSeconds() const { return m_elapsed; }
    QString elapsedText() const;
    int screenshotCount() const { return m_screenshotCount; }
    bool isStarting() const { return m_isStarting; }
    bool isStopping() const { return m_isStopping; }
    bool isPausing() const { return m_isPausing; }
    bool isResuming() const { return m_isResuming; }
    bool isSwitchingProject() const { return m_isSwitchingProject; }
    // The last Punch In stopped because the check for a running entry failed.
    bool startCheckFailed() const { return m_startCheckFailed; }
    bool busy() const { return m_isStarting || m_isStopping || m_isPausing || m_isResuming || m_isSwitchingProject; }
    const std::optional<QString>& selectedProjectId() const { return m_selectedProjectId; }
    const std::optional<QString>& selectedTaskId() const { return m_selectedTaskId; }
    QString selectedProjectIdText() const { return m_selectedProjectId.value_or(QString()); }
    QString selectedTaskIdText() const { return m_selectedTaskId.value_or(QString()); }
    void setSelectedProjectId(const QString& id);
    void setSelectedTaskId(const QString& id);
    const QString& description() const { return m_description; }
    void setDescription(const QString& text);
    const QString& notes() const { return m_notes; }
    std::optional<QString> projectName() const;
    QString projectNameText() const { return projectName().value_or(QString()); }

    // Which clocks run (for the views' tests and the table tests).
    bool isTickRunning() const { return m_clocks.isTickRunning(); }
    bool isHeartbeatRunning() const { return m_clocks.isHeartbeatRunning(); }
    bool isStatsRefreshRunning() const { return m_clocks.isRefreshRunning(); }
    bool isNotesSavePending() const { return m_notesSaver.isPending(); }

signals:
    void changed(); // the session's state (not the clock)
    void elapsedChanged(); // every tick while running

private:
    // The two longer commands, each in its own place; they drive the
    // session through its private state like its own members.
    friend class StartCommand;
    friend class ProjectSwitch;
    class BusyFlag;

    Instant now() const { return nowFrom(m_clock); }
    QString makeKey(const QString& type, const QString& entryId) const;
    void toast(const QString& message, ToastType type, std::chrono::milliseconds duration = std::chrono::seconds(4));
    // Sets a piece of the state, telling views when it changed.
    template <class T> void assign(T& member, T value)
    {
        if (member != value) {
            member = std::move(value);
            emit changed();
        }
    }
    void setBusy(bool TrackingSession::*flag, bool on);
    void setStartCheckFailed(bool failed);
    void setElapsed(qint64 seconds);
    // How an entry becomes the session's: taken up (started here, found
    // running at Punch In, or followed after a refusal), at start-up (with
    // its project and description), or followed while running (after a
    // wake: only what changed at the server changes here).
    enum class Adoption { takenUp, atStartup, followed };
    void adopt(const TimeEntry& entry, Adoption how);
    void clearSession();
    // Why the local session ends: a stop the server has (or the server has
    // no entry), a stop waiting in the queue, an entry stopped while the
    // machine slept, a project switch (a start follows).
    enum class Ending { stopped, queuedStop, whileAsleep, switched };
    // Timers, background services, state, tray, shared cells, refreshes.
    void endSessionLocally(Ending why);
    // Starts the tick, showing the worked time at once, not a second later.
    void _startTicker();
    void onTick(const Instant& current, qint64 gapSeconds);
    void _updateTray();
    void _syncTrackingState();
    void focusPause();
    void focusResume();
    bool isJustStopped(const QString& entryId) const;
    // The person ended this entry here: just stopped by this session, or its
    // stop waits in the offline queue (a session before this one queued it).
    QCoro::Task<bool> isEndedHere(QString entryId);
    // After a refusal that says the entry is gone: re-reads the server's
    // active entry; clears the session when there is none, else takes it.
    QCoro::Task<> settleGoneEntry(QString entryId, QString failurePrefix);
    // The same, for news that the entry ended elsewhere when
    // `sameEntryRunsOn`: the server still running it changes nothing.
    QCoro::Task<> followServer(QString entryId, QString failurePrefix, bool sameEntryRunsOn);
    // One pause, resume or stop of the running entry, up to what it means
    // for the session: the server's answer, queued for the replay (behind
    // the entry's queued commands, or offline), or nothing to do (the
    // session changed or went, the entry was gone, or a refusal was shown).
    // It is decided now, on the running entry (none: nothing to do), and
    // keeps `busyFlag` set while the caller holds the outcome.
    struct EntryCommandOutcome {
        std::optional<TimeEntry> answer;
        bool queued = false;
        Instant decidedAt {};
        std::shared_ptr<BusyFlag> busy;
    };
    QCoro::Task<EntryCommandOutcome> sendEntryCommand(
        bool TrackingSession::*busyFlag, std::function<EntryCommand(const QString&)> commandFor);
    QCoro::Task<bool> queueCommand(EntryCommand command, Instant decidedAt, QString failurePrefix);
    QCoro::Task<> sendHeartbeat(QString entryId);

    TrackingSessionLinks m_links;
    SessionPrompts& m_prompts;
    SessionOutlets& m_outlets;
    EntryCommandRoute m_route;
    ConsentGate m_consentGate;
    std::unique_ptr<SessionBackgroundServices> m_ownServices;
    std::unique_ptr<OneShotTimers> m_ownTimers;
    OneShotTimers& m_timers;
    Clock m_clock;
    TrackingIntervals m_intervals;
    NotesSaver m_notesSaver;

    std::optional<QString> m_activeEntryId;
    WorkedTime m_worked;
    qint64 m_elapsed = 0;
    bool m_isPaused = false;
    std::optional<QString> m_selectedProjectId;
    std::optional<QString> m_selectedTaskId;
    QString m_description;
    QString m_notes;
    bool m_isStarting = false;
    bool m_isStopping = false;
    bool m_isPausing = false;
    bool m_isResuming = false;
    bool m_isSwitchingProject = false;
    bool m_startCheckFailed = false;
    int m_screenshotCount = 0;
    std::optional<QString> m_lastStoppedEntryId; // never adopted again
    // Entries found with a stop queued here (by an earlier run or sign-in):
    // never adopted by this session, after the stop went out as well.
    QSet<QString> m_endedHereIds;
    SessionClocks m_clocks;
};

// Sets a busy flag for the life of a command and clears it at its end, if the
// session still lives then.
class TrackingSession::BusyFlag {
public:
    BusyFlag(TrackingSession* session, bool TrackingSession::*flag) : m_session(session), m_flag(flag) { session->setBusy(flag, true); }
    ~BusyFlag()
    {
        if (m_session) {
            m_session->setBusy(m_flag, false);
        }
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    QPointer<TrackingSession> m_session;
    bool TrackingSession::*m_flag;
};

} // namespace rododav
