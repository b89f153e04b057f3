/*
 * Supplies the calendar's per-month entry queries inside an identity scope. The factory splits a
 * member's key back into its two dates and records the key in the scope's MonthQueryKeys. It then
 * returns an AsyncValue that fetches that range from the API only once something watches it.
 */
#include "core/identity/month_entries_source.h"

#include "core/container/container.h"
#include "core/services/api/rododav_api.h"

#include <QPointer>

#include <stdexcept>

namespace rododav {

namespace {
    QCoro::Task<QList<TimeEntry>> fetchMonth(QPointer<Container> container, QString firstDay, QString lastDay)
    {
        if (!container) {
            // The fetch holds the scope weakly; once the scope is destroyed the value fails with
            // this error instead of using a deleted container.
            throw std::logic_error("the identity scope is gone");
        }
        RododavApi& api = container->read(rododavApiProvider);
        auto call = api.getTimeEntries(500, firstDay, lastDay);
        co_return co_await std::move(call);
    }
} // namespace

QString monthEntriesKey(const QDate& firstDay, const QDate& lastDay)
{
    // The "|" between the two dates is what the family's factory splits on with section().
    return RododavApi::_fmtDate(firstDay) + QLatin1Char('|') + RododavApi::_fmtDate(lastDay);
}

const Provider<MonthQueryKeys> monthQueryKeysProvider { "monthQueryKeysProvider",
    [](Container&) { return std::make_unique<MonthQueryKeys>(); }, ProviderScope::identity };

const ProviderFamily<AsyncValue<QList<TimeEntry>>> _monthEntriesProvider { "_monthEntriesProvider",
    [](Container& c, const QString& key) {
        const QString firstDay = key.section(QLatin1Char('|'), 0, 0);
        const QString lastDay = key.section(QLatin1Char('|'), 1, 1);
        // Recorded as the member is made, so a change to any entry can find every month kept so
        // far and mark it stale.
        c.read(monthQueryKeysProvider).keys.insert(key);
        QPointer<Container> container(&c);
        // Waits for its first watcher.
        return std::make_unique<AsyncValue<QList<TimeEntry>>>(
            [container, firstDay, lastDay] { return fetchMonth(container, firstDay, lastDay); }, false);
    },
    ProviderScope::identity };

} // namespace rododav
