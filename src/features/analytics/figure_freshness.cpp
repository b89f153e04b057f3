/*
 * Marks the scope's figures built from entries stale on every entry change, and fetches again
 * those the current screen shows. Three sources feed entryChanged: changes made here, commands
 * replayed from the offline queue, and live socket events. entryChanged pairs a change made here
 * with its live event when both come within 30 s, and counts the pair once. followScreen runs
 * after each change and on every tab or route change; it fetches only the figures that are both
 * stale and shown, and clears their marks. refresh hands each fetch to the reload coalescer under
 * a fixed key, so a burst of changes ends in one fetch per figure.
 */
#include "features/analytics/figure_freshness.h"

#include "core/container/container.h"
#include "core/identity/month_entries_source.h"
#include "core/identity/week_entries.h"
#include "core/router/app_router.h"
#include "core/services/socket/socket_service.h"
#include "core/services/sync/sync_service.h"
#include "core/tracking/reload_coalescer.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/util/log.h"
#include "core/wiring/entry_changes.h"
#include "core/wiring/window_state.h"

namespace rododav {

namespace {
    // An unmatched change older than this is forgotten, so a later change of the same entry counts
    // as a new change.
    constexpr qint64 kEchoWindowMs = 30'000; // our change and its live event come this close together

} // namespace

FigureFreshness::FigureFreshness(Container& container, Clock clock, QObject* parent)
    : QObject(parent), m_container(&container), m_clock(std::move(clock))
{
    connect(&container.read(entryChangesProvider), &EntryChanges::changed, this, [this](const QString& id) { entryChanged(id); });
    // A command replayed from the offline queue changed the entry at the server.
    connect(&container.read(syncServiceProvider), &SyncService::operationReplayed, this,
        [this](const QString&, const QString& entryId) { entryChanged(entryId); });
    container.read(socketServiceProvider).events().subscribe(this, [this](const SocketEvent& event) {
        // Every live time-entry event counts. One without an entry id marks everything stale and
        // is never paired.
        if (event.event.startsWith(QStringLiteral("timeEntry:"))) {
            entryChanged(event.entryId().value_or(QString()), true);
        }
    });
    // A switch of tab or route may bring a stale figure on screen, and that figure is fetched
    // then.
    connect(&container.read(viewIndexProvider), &StateCellBase::changed, this, &FigureFreshness::followScreen);
    connect(&container.read(routerProvider), &AppRouter::locationChanged, this, &FigureFreshness::followScreen);
}

int FigureFreshness::shownFigures() const
{
    if (!m_container) {
        return 0;
    }
    // Only two routes show figures: the entries page, and the root route, where the tab picks
    // them. Any other route shows none, so the stale marks wait.
    const QString location = m_container->read(routerProvider).location();
    if (location == QStringLiteral("/entries")) {
        return weekEntries;
    }
    if (location != QStringLiteral("/")) {
        return 0;
    }
    switch (m_container->read(viewIndexProvider).value()) {
    case 0:
        return weeklyReport; // "This Week" on the timer
    case 1:
        return weeklyReport | dashboard;
    case 2:
        return months;
    default:
        return 0;
    }
}

void FigureFreshness::entryChanged(const QString& entryId, bool fromEvent)
{
    const qint64 now = nowFrom(m_clock).millisecondsSinceEpoch();
    // Expires unmatched changes first, so the matching below sees only the last 30 s. A change
    // counted at 10 000 ms is dropped when a change comes at 40 001 ms.
    for (auto it = m_recent.begin(); it != m_recent.end();) {
        it = now - it->atMs > kEchoWindowMs ? m_recent.erase(it) : std::next(it);
    }
    if (!entryId.isEmpty()) {
        const auto recent = m_recent.find(entryId);
        // The same side again (two changes made here, or two events) is a new change. Only the
        // opposite side within the window is the echo.
        if (recent != m_recent.end() && recent->fromEvent != fromEvent) {
            // Our change and the server's word of it: counted already.
            m_recent.erase(recent);
            return;
        }
        // Replaces an earlier record of the same entry with the new time and side.
        m_recent.insert(entryId, Recent { now, fromEvent });
    }
    // Any change marks all four figures, whichever entry it touched.
    m_stale = weeklyReport | dashboard | months | weekEntries;
    followScreen();
}

void FigureFreshness::followScreen()
{
    // All four stale on the analytics tab (shown 1|2) gives a due of 3. Those two are fetched, and
    // months and week entries stay marked.
    const int due = m_stale & shownFigures();
    if (due) {
        m_stale &= ~due;
        refresh(due);
    }
}

void FigureFreshness::refresh(int figures)
{
    if (!m_container) {
        return;
    }
    // A burst of changes (live events) is one fetch of each figure, not one per change.
    ReloadCoalescer& reloads = m_container->read(reloadCoalescerProvider);
    // The tasks run later through the coalescer; the guarded pointer lets each one skip its work
    // if the scope is gone by then.
    const QPointer<Container> scope = m_container;
    // Only what has been fetched before: a figure never read is fetched by its first view anyway.
    if (figures & weeklyReport) {
        reloads.request(QStringLiteral("weeklyReport"), [scope] {
            if (scope) {
                refreshDataSource(*scope, weeklySummaryProvider);
            }
        });
    }
    if (figures & dashboard) {
        reloads.request(QStringLiteral("dashboard"), [scope] {
            if (scope) {
                refreshDataSource(*scope, dashboardSummaryProvider);
            }
        });
    }
    if (figures & months) {
        // Every kept month is stale; each is fetched again as the calendar watches it.
        reloads.request(QStringLiteral("months"), [scope] {
            const MonthQueryKeys* keys = scope ? scope->peek(monthQueryKeysProvider) : nullptr;
            for (const QString& key : keys ? keys->keys : QSet<QString>()) {
                // A month that is still idle was never fetched and is left alone; every other kept
                // month is invalidated.
                if (auto* month = scope->peek(_monthEntriesProvider, key); month && !month->isIdle()) {
                    month->invalidate();
                }
            }
        });
    }
    if (figures & weekEntries) {
        reloads.request(QStringLiteral("weekEntries"), [scope] {
            if (WeekEntries* week = scope ? scope->peek(entriesProvider) : nullptr) {
                week->invalidate();
            }
        });
    }
}

// Created once per identity scope, and given that scope's data-source clock.
const Provider<FigureFreshness> figureFreshnessProvider { "figureFreshnessProvider",
    [](Container& c) { return std::make_unique<FigureFreshness>(c, c.read(dataSourceClockProvider)); }, ProviderScope::identity };

} // namespace rododav
