/*
 * Keeps one identity scope's current-week time entries and its project filter. The provider wires
 * a fetch that asks the API for entries from a start date, and the AsyncValue's loader passes it
 * the Monday of today's local week each time it runs. Nothing loads until ensureLoaded or
 * invalidate is called.
 */
#include "core/identity/week_entries.h"

#include "core/container/container.h"
#include "core/services/api/rododav_api.h"
#include "core/tracking/rododav_data_sources.h"

namespace rododav {

const Provider<WeekEntries> entriesProvider { "entriesProvider",
    [](Container& container) {
        RododavApi* api = &container.read(rododavApiProvider);
        return std::make_unique<WeekEntries>(
            [api](QString startDate) { return api->getTimeEntries(200, startDate); }, container.read(dataSourceClockProvider));
    },
    ProviderScope::identity };

WeekEntries::WeekEntries(Fetch fetch, Clock clock, QObject* parent) : QObject(parent), m_fetch(std::move(fetch)), m_clock(std::move(clock))
{
    WeekEntries* self = this;
    m_entries = new AsyncValue<QList<TimeEntry>>(
        [self]() {
            // The Monday is computed when the load starts.
            return self->m_fetch(mondayOf(self->today()));
        },
        false, this);
    // Re-emitting the AsyncValue's changed as this object's changed lets listeners watch
    // WeekEntries alone.
    connect(m_entries, &AsyncValueBase::changed, this, &WeekEntries::changed);
}

QString WeekEntries::mondayOf(const QDate& day)
{
    // dayOfWeek is 1 for Monday through 7 for Sunday, so a Thursday steps back 3 days, a Sunday
    // steps back 6 and a Monday stays put.
    return day.addDays(-(day.dayOfWeek() - 1)).toString(QStringLiteral("yyyy-MM-dd"));
}

void WeekEntries::ensureLoaded()
{
    // Only the first call loads, because invalidate sets m_started; later calls leave a loaded or
    // loading value alone.
    if (!m_started) {
        invalidate();
    }
}

void WeekEntries::invalidate()
{
    m_started = true;
    m_entries->invalidate();
}

void WeekEntries::setFilter(std::optional<QString> projectName)
{
    // Only a real change emits filterChanged; an absent filter and an empty name count as
    // different values.
    if (projectName != m_filter) {
        m_filter = std::move(projectName);
        emit filterChanged();
    }
}

} // namespace rododav
