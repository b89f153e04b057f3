#include "features/analytics/figure_freshness.h"

#include "core/container/container.h"
#include "core/router/app_router.h"
#include "core/services/socket/socket_service.h"
#include "core/services/sync/sync_service.h"
#include "core/session/month_entries_source.h"
#include "core/session/rododav_data_sources.h"
#include "core/session/week_entries.h"
#include "core/util/json_fields.h"
#include "core/util/log.h"
#include "core/wiring/entry_changes.h"
#include "core/wiring/window_state.h"

namespace rododav {

namespace {
    constexpr qint64 kEchoWindowMs = 30'000; // our change and its live event come this close together

    QString namedEntry(const QJsonObject& data)
    {
        if (std::optional<QString> id = json::optionalString(data, QStringLiteral("entryId"))) {
            return *id;
        }
        if (std::optional<QJsonObject> entry = json::optionalObject(data, QStringLiteral("timeEntry"))) {
            return json::optionalString(*entry, QStringLiteral("_id")).value_or(QString());
        }
        return json::optionalString(data, QStringLiteral("_id")).value_or(QString());
    }
} // namespace

FigureFreshness::FigureFreshness(Container& container, Clock clock, QObject* parent)
    : QObject(parent), m_container(&container), m_clock(std::move(clock))
{
    connect(&container.read(entryChangesProvider), &EntryChanges::changed, this, [this](const QString& id) { entryChanged(id); });
    // A command replayed from the offline queue changed the entry at the server.
    connect(&container.read(syncServiceProvider), &SyncService::operationReplayed, this,
        [this](const QString&, const QString& entryId) { entryChanged(entryId); });
    connect(&container.read(socketServiceProvider).events(), &SocketEventStream::received, this, [this](const SocketEvent& event) {
        if (event.event.startsWith(QStringLiteral("timeEntry:"))) {
            entryChanged(namedEntry(event.data), true);
        }
    });
    connect(&container.read(viewIndexProvider), &StateCellBase::changed, this, &FigureFreshness::followScreen);
    connect(&container.read(routerProvider), &AppRouter::locationChanged, this, &FigureFreshness::followScreen);
}

int FigureFreshness::shownFigures() const
{
    if (!m_container) {
        return 0;
    }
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
    for (auto it = m_recent.begin(); it != m_recent.end();) {
        it = now - it->atMs > kEchoWindowMs ? m_recent.erase(it) : std::next(it);
    }
    if (!entryId.isEmpty()) {
        const auto recent = m_recent.find(entryId);
        if (recent != m_recent.end() && recent->fromEvent != fromEvent) {
            // Our change and the server's word of it: counted already.
            m_recent.erase(recent);
            return;
        }
        m_recent.insert(entryId, Recent { now, fromEvent });
    }
    m_stale = weeklyReport | dashboard | months | weekEntries;
    followScreen();
}

void FigureFreshness::followScreen()
{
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
    Container& c = *m_container;
    // Only what has been fetched before: a figure never read is fetched by its first view anyway.
    if (figures & weeklyReport) {
        refreshDataSource(c, weeklySummaryProvider);
    }
    if (figures & dashboard) {
        refreshDataSource(c, dashboardSummaryProvider);
    }
    if (figures & months) {
        // Every kept month is stale; each is fetched again as the calendar watches it.
        if (const MonthQueryKeys* keys = c.peek(monthQueryKeysProvider)) {
            for (const QString& key : keys->keys) {
                if (auto* month = c.peek(_monthEntriesProvider, key); month && !month->isIdle()) {
                    month->invalidate();
                }
            }
        }
    }
    if (figures & weekEntries) {
        if (WeekEntries* week = c.peek(entriesProvider)) {
            week->invalidate();
        }
    }
}

const Provider<FigureFreshness> figureFreshnessProvider { "figureFreshnessProvider",
    [](Container& c) { return std::make_unique<FigureFreshness>(c, c.read(dataSourceClockProvider)); }, ProviderScope::identity };

} // namespace rododav
