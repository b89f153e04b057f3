/*
 * Decides whether to show a banner for a time entry that is still running on the server while the
 * screen has none, and handles resuming or stopping that entry. `update` makes the banner alive or
 * dead based on component completion, the container and `hasActiveEntry`; whenever it changes
 * state, it bumps `m_generation` and starts `load`. `load` asks the server for the active entry,
 * drops it if a stop for it is waiting in the offline queue, and stores the rest in `m_found`.
 * Sync status, live entry events and window focus trigger `recheck` or a republish. Every
 * asynchronous step compares its captured generation with `m_generation` and discards its result
 * when a newer pass has begun.
 */
#include "features/timer/panels/orphaned_entry_banner_controller.h"

#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/models/denormalized_project.h"
#include "core/services/api/rododav_api.h"
#include "core/services/socket/socket_service.h"
#include "core/services/sync/sync_service.h"
#include "core/services/sync/sync_status_stream.h"
#include "core/services/tracking/session_rules.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/tracking/tracking_session.h"
#include "core/util/duration_format.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/wiring/entry_changes.h"
#include "core/wiring/window_state.h"

#include <algorithm>
#include <utility>

namespace rododav {

namespace {
    constexpr auto kComponent = "Banner";
} // namespace

OrphanedEntryBannerController::OrphanedEntryBannerController(QObject* parent)
    : ContainerController(ContainerRule::followsEveryChange, parent)
{
}

OrphanedEntryBannerController::OrphanedEntryBannerController(Container& container, Options options, bool hasActiveEntry, QObject* parent)
    : ContainerController(ContainerRule::followsEveryChange, parent), m_options(std::move(options)), m_hasActiveEntry(hasActiveEntry)
{
    setContainerObject(&container);
}

OrphanedEntryBannerController::~OrphanedEntryBannerController()
{
    // The timer callback captures `this`, so a pending tick must be cancelled before destruction.
    if (m_clockLook) {
        timers().cancel(*m_clockLook);
    }
}

// Uses the injected timers when the options provide them; otherwise it creates its own set on
// first use.
OneShotTimers& OrphanedEntryBannerController::timers()
{
    if (m_options.timers) {
        return *m_options.timers;
    }
    if (!m_ownTimers) {
        m_ownTimers = std::make_unique<QtOneShotTimers>();
    }
    return *m_ownTimers;
}

void OrphanedEntryBannerController::publish()
{
    // Keeps the text as published, so a clock tick can tell whether the banner's text has moved
    // on.
    m_detailShown = detailText();
    emit changed();
    followClock();
}

// Keeps at most one pending one-second tick. The tick runs only while the banner is shown and is
// cancelled once it is hidden.
void OrphanedEntryBannerController::followClock()
{
    if (!shown()) {
        if (m_clockLook) {
            timers().cancel(*m_clockLook);
            m_clockLook.reset();
        }
        return;
    }
    if (m_clockLook) {
        return;
    }
    // Each tick clears its handle first. A changed detail text is republished, and `publish`
    // starts the next tick; otherwise the tick simply rearms.
    m_clockLook = timers().start(std::chrono::seconds(1), [this] {
        m_clockLook.reset();
        if (shown() && detailText() != m_detailShown) {
            publish();
        } else {
            followClock();
        }
    });
}

void OrphanedEntryBannerController::classBegin()
{
    // While QML sets the bindings, `update` makes no decision, so that an early `hasActiveEntry`
    // of false cannot start a load that gets thrown away.
    m_complete = false; // the bindings first, then one decision
}

void OrphanedEntryBannerController::componentComplete()
{
    m_complete = true;
    update();
}

void OrphanedEntryBannerController::attach(Container* container)
{
    // The old container's connections are cut first; when the container is null, nothing is
    // reconnected.
    disconnect(m_focusConnection);
    disconnect(m_syncConnection);
    disconnect(m_eventsConnection);
    if (container) {
        // The server's state may change behind the card: a queued stop is
        // replayed (the sync pass publishes its status after the commands),
        // or the entry is stopped or deleted elsewhere (a live event).
        m_syncConnection
            = connect(&container->read(syncStatusProvider), &SyncStatusStream::published, this, [this](const SyncStatus& status) {
                  // The status counts as moved on the first status or when the online state or the
                  // pending count changes. Only moves that happen while online lead to a recheck.
                  const bool moved
                      = !m_lastSync || m_lastSync->isOnline != status.isOnline || m_lastSync->pendingCount != status.pendingCount;
                  m_lastSync = status;
                  if (moved && status.isOnline) {
                      recheck();
                  }
              });
        m_eventsConnection = container->read(socketServiceProvider).events().subscribe(this, [this](const SocketEvent& event) {
            if (event.event != QStringLiteral("timeEntry:stopped") && event.event != QStringLiteral("timeEntry:deleted")
                && event.event != QStringLiteral("timeEntry:started")) {
                return;
            }
            // A stop or a delete of the entry on screen hides it at once; the recheck that follows
            // confirms what is running now.
            if (m_found && event.event != QStringLiteral("timeEntry:started") && event.entryId() == m_found->id) {
                m_found.reset(); // gone on the server: off the screen at once
                publish();
            }
            recheck();
        });
        // A window focus is a rebuild: the time since the start is worked out again.
        m_focusConnection = connect(&container->read(windowFocusCountProvider), &StateCellBase::changed, this, [this] {
            // Republishing recomputes the elapsed time against the clock.
            if (shown()) {
                publish();
            }
        });
    }
    update();
}

QObject* OrphanedEntryBannerController::sessionObject() const
{
    return m_session.data();
}

void OrphanedEntryBannerController::setSessionObject(QObject* session)
{
    setSession(qobject_cast<TrackingSession*>(session));
}

void OrphanedEntryBannerController::setSession(TrackingSession* session)
{
    if (session != m_session) {
        // One session replacing another is another person's: what was found
        // for the previous one is not theirs.
        const bool replaced = std::exchange(m_hadSession, m_hadSession || session);
        m_session = session;
        emit sessionChanged();
        // Marking the banner dead makes the following `update` see a change, so it clears
        // `m_found` and loads again for the new person.
        if (replaced && m_alive) {
            m_alive = false;
            update();
        }
    }
}

void OrphanedEntryBannerController::setHasActiveEntry(bool on)
{
    if (m_hasActiveEntry == on) {
        return;
    }
    m_hasActiveEntry = on;
    emit hasActiveEntryChanged();
    update();
}

void OrphanedEntryBannerController::update()
{
    const bool wanted = m_complete && container() && !m_hasActiveEntry;
    // No change means no new generation, so a load already running is not disturbed.
    if (wanted == m_alive) {
        return;
    }
    // Either way the previous content is gone with everything it found.
    m_alive = wanted;
    // Bumping the generation makes every load or stop still in flight drop its result.
    ++m_generation;
    m_loading = wanted;
    m_stopping = false;
    m_found.reset();
    m_errorText.clear();
    publish();
    if (wanted) {
        fireAndForget(load(m_generation), QString::fromLatin1(kComponent));
    }
}

void OrphanedEntryBannerController::recheck()
{
    // Skipped while a load or a stop is running, and whenever the banner is dead.
    if (!m_alive || m_loading || m_stopping || !container()) {
        return;
    }
    // The card stays as it is until the answer.
    ++m_generation;
    fireAndForget(load(m_generation), QString::fromLatin1(kComponent));
}

QCoro::Task<> OrphanedEntryBannerController::load(quint64 generation)
{
    QPointer<OrphanedEntryBannerController> self(this);
    std::optional<TimeEntry> entry;
    bool failed = false;
    try {
        auto read = container()->read(rododavApiProvider).getActiveEntry();
        entry = co_await std::move(read);
    } catch (...) {
        // Silent for the user: the banner stays hidden (or as it was).
        failed = true;
        if (self) {
            log::info(kComponent, QStringLiteral("Active entry check failed: ") + session_rules::failureText(std::current_exception()));
        }
    }
    // The banner was destroyed or a newer pass began, so this answer is stale.
    if (!self || generation != m_generation) {
        co_return;
    }
    if (entry) {
        // Punched out here, its stop still waiting to be sent: not left over.
        bool stopQueued = false;
        try {
            auto asking = container()->read(syncServiceProvider).hasQueuedStop(entry->id());
            stopQueued = co_await std::move(asking);
        } catch (...) {
            if (self) {
                log::warning(
                    kComponent, QStringLiteral("Could not read the offline queue: ") + describeException(std::current_exception()));
            }
        }
        if (!self || generation != m_generation) {
            co_return;
        }
        if (stopQueued) {
            entry.reset();
            m_found.reset();
        }
    }
    // An empty answer clears the entry; a failed request leaves whatever was shown before.
    if (!entry && !failed) {
        m_found.reset();
    }
    if (entry) {
        m_found = Found { entry->id(), entry->startTime(), projectDisplayName(entry->denormalizedProject()) };
    }
    m_loading = false;
    publish();
}

QString OrphanedEntryBannerController::detailText() const
{
    if (!m_found) {
        return QString();
    }
    // Uses the clock from the options, so tests can fix "now".
    return detailLine(m_found->projectName, m_found->start, nowFrom(m_options.clock));
}

QString OrphanedEntryBannerController::detailLine(const QString& projectName, const Instant& start, const Instant& now)
{
    // A start time in the future counts as 0 seconds. The start is shown in local "HH:mm" before
    // the formatted duration.
    const qint64 since = std::max<qint64>(0, session_rules::wholeSecondsBetween(start, now));
    const QString clock = start.toLocal().toDateTime().toString(QStringLiteral("HH:mm"));
    return projectName + QStringLiteral(" · Started ") + clock + QStringLiteral(" · ") + formatDuration(since);
}

void OrphanedEntryBannerController::resume()
{
    if (!shown() || m_stopping) {
        return;
    }
    fireAndForget(_resume(), QString::fromLatin1(kComponent));
}

QCoro::Task<> OrphanedEntryBannerController::_resume()
{
    // An injected resume replaces the built-in adoption through the session.
    if (m_options.onResume) {
        auto resumed = m_options.onResume();
        co_await std::move(resumed);
        co_return;
    }
    auto adopted = adoptThroughSession();
    co_await std::move(adopted);
}

QCoro::Task<> OrphanedEntryBannerController::adoptThroughSession()
{
    if (!container()) {
        co_return;
    }
    QPointer<OrphanedEntryBannerController> self(this);
    QPointer<Container> container = this->container();
    std::optional<TimeEntry> entry;
    try {
        // Reads the active entry again instead of using `m_found`, so it adopts whatever is
        // running on the server now.
        auto read = container->read(rododavApiProvider).getActiveEntry();
        entry = co_await std::move(read);
    } catch (...) {
        if (self) {
            log::warning(kComponent, QStringLiteral("Resume failed: ") + session_rules::failureText(std::current_exception()));
        }
        // A failed read is only logged; the banner stays as it was.
        co_return;
    }
    if (!self || !container) {
        co_return;
    }
    // The session adopts it whatever the screen adopted before; the banner
    // goes when the screen reports the running session.
    if (entry && m_session) {
        QPointer<TrackingSession> session = m_session;
        auto adopt = session->_syncFromActive(*entry);
        co_await std::move(adopt);
        if (!self || !container) {
            co_return;
        }
    }
    // Refreshing the active entry in the person's scope lets the screen see the running entry; the
    // banner then leaves through `hasActiveEntry`.
    if (IdentityScope* scope = container->read(identityScopesProvider).held()) {
        refreshDataSource(*scope, activeEntryProvider);
    }
}

void OrphanedEntryBannerController::stop()
{
    if (!shown() || m_stopping) {
        return;
    }
    fireAndForget(_stop(), QString::fromLatin1(kComponent));
}

QCoro::Task<> OrphanedEntryBannerController::_stop()
{
    if (!m_found || m_stopping) {
        co_return;
    }
    QPointer<OrphanedEntryBannerController> self(this);
    // The generation and the id are captured before the await, because `m_found` and
    // `m_generation` can change while it is pending.
    const quint64 generation = m_generation;
    const QString id = m_found->id;
    // Set before awaiting, so that `resume`, `stop` and `recheck` are turned away until the stop
    // finishes.
    m_stopping = true;
    m_errorText.clear();
    publish();
    std::exception_ptr failure;
    try {
        if (m_options.onStop) {
            auto stopped = m_options.onStop(id);
            co_await std::move(stopped);
        } else {
            auto stopped = stopOnServer(id);
            co_await std::move(stopped);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The result is dropped if the banner was destroyed or reset in the meantime; `update` already
    // cleared `m_stopping` in that case.
    if (!self || generation != m_generation) {
        co_return;
    }
    m_stopping = false;
    if (failure) {
        // On failure the entry stays on screen together with the error, so the stop can be pressed
        // again.
        m_errorText = QStringLiteral("Failed to stop: ") + session_rules::failureText(failure);
        log::warning(kComponent, m_errorText);
    } else {
        m_found.reset();
    }
    publish();
}

QCoro::Task<> OrphanedEntryBannerController::stopOnServer(QString entryId)
{
    QPointer<Container> container = this->container();
    if (!container) {
        co_return;
    }
    // The entry is the person's who was signed in when the stop was asked:
    // their scope alone hears of it, and only while it lasts.
    QPointer<IdentityScope> scope = container->read(identityScopesProvider).held();
    auto stopped = container->read(rododavApiProvider).stopTimer(entryId);
    co_await std::move(stopped);
    if (scope) {
        refreshDataSource(*scope, todayEntriesProvider);
        // Reports the stopped entry's id to this scope's entry changes.
        scope->read(entryChangesProvider).note(entryId);
    }
}

} // namespace rododav
