/*
 * Builds the month calendar from the signed-in scope's time entries. attach sets the shown month
 * to the clock's current month and follows the identity scope. watchMonth swaps the watched month
 * value whenever the month or scope changes, and rebuild turns that value into a state string,
 * grid cells and the selected day's entry list, then emits changed. Navigation can go back freely
 * but never forward past the current month. A tapped day toggles the selection, and only completed
 * entries count toward totals and the panel.
 */
#include "features/calendar/month_calendar_controller.h"

#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/identity/month_entries_source.h"
#include "core/models/denormalized_project.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/util/duration_format.h"

#include <QColor>
#include <QHash>
#include <QLocale>
#include <QVariantMap>

#include <algorithm>

namespace rododav {

namespace {
    // Cell and legend colours. fillColor combines one of these with an opacity.
    const QString green = QStringLiteral("#82de09");
    const QString darkGrey = QStringLiteral("#181818");
    const QString futureFill = QStringLiteral("#111111");
    const QString grey = QStringLiteral("#737373");
    const QString light = QStringLiteral("#ededed");

    // Example: opacity 0.55 sets alpha to 0.55 of full.
    QColor withOpacity(const QString& color, double opacity)
    {
        QColor c(color);
        c.setAlphaF(float(opacity));
        return c;
    }

    // Running or other statuses add nothing to totals or to the panel.
    bool completed(const TimeEntry& entry)
    {
        return entry.status() == QLatin1String("completed");
    }

    QString clockText(const Instant& instant)
    {
        // Local time, 24-hour hours and minutes.
        return instant.toLocal().toDateTime().toString(QStringLiteral("HH:mm"));
    }
} // namespace

MonthCalendarController::MonthCalendarController(QObject* parent) : ContainerController(ContainerRule::followsEveryChange, parent)
{
}

MonthCalendarController::MonthCalendarController(Container& container, QObject* parent) : MonthCalendarController(parent)
{
    setContainerObject(&container);
}

void MonthCalendarController::attach(Container* container)
{
    // The scope is dropped first. Without a container, watchMonth then finds no scope and the grid
    // shows loading with no cells.
    m_scope = nullptr;
    if (!container) {
        watchMonth();
        return;
    }
    const QDate now = today();
    // Every attach resets the view to the current month.
    m_currentMonth = QDate(now.year(), now.month(), 1);
    // The months belong to the signed-in person's scope.
    followIdentityScope(*this, [this](IdentityScope* scope) {
        m_scope = scope;
        watchMonth();
    });
}

QDate MonthCalendarController::today() const
{
    // The container's data-source clock when attached, else a default Clock. The day is taken in
    // local time.
    const Clock clock = container() ? container()->read(dataSourceClockProvider) : Clock();
    return nowFrom(clock).toLocal().toDateTime().date();
}

QDate MonthCalendarController::entryDay(const TimeEntry& entry)
{
    // An entry belongs to the local day it started, even when it runs past midnight.
    return entry.startTime().toLocal().toDateTime().date();
}

int MonthCalendarController::intensityLevel(qint64 seconds)
{
    // Example: 9000 s is 2.5 h, giving level 2. Exactly 2 h gives 2 and exactly 6 h gives 4. Zero
    // or negative gives 0.
    const double hours = double(seconds) / 3600.0;
    if (hours <= 0) {
        return 0;
    }
    return hours < 2 ? 1 : hours < 4 ? 2 : hours < 6 ? 3 : 4;
}

QVariantList MonthCalendarController::legend() const
{
    QVariantList swatches;
    for (int level = 0; level <= 4; ++level) {
        // Level 0 is darkGrey at 0.4, and levels 1 to 4 are green at 0.35, 0.55, 0.75 and 0.95.
        // The same formula is used for cell fills in rebuild, so the two must change together.
        swatches.append(withOpacity(level == 0 ? darkGrey : green, level == 0 ? 0.4 : 0.15 + 0.2 * level));
    }
    return swatches;
}

QString MonthCalendarController::monthTitle() const
{
    return m_currentMonth.isValid() ? QLocale().toString(m_currentMonth, QStringLiteral("MMMM yyyy")) : QString();
}

bool MonthCalendarController::canGoNext() const
{
    const QDate now = today();
    // True only for a month before the current month, so nextMonth stops at today's month.
    return m_currentMonth.isValid() && m_currentMonth < QDate(now.year(), now.month(), 1);
}

QString MonthCalendarController::selectedTitle() const
{
    return m_selected ? QLocale().toString(*m_selected, QStringLiteral("MMMM d, yyyy")) : QString();
}

void MonthCalendarController::previousMonth()
{
    // Going back has no lower bound.
    if (!m_currentMonth.isValid()) {
        return;
    }
    m_currentMonth = m_currentMonth.addMonths(-1);
    watchMonth();
}

void MonthCalendarController::nextMonth()
{
    if (!canGoNext()) {
        return;
    }
    m_currentMonth = m_currentMonth.addMonths(1);
    watchMonth();
}

void MonthCalendarController::tapDay(int day)
{
    // A day outside the month, such as 31 in a 30-day month, gives an invalid date and is ignored,
    // as is any day with no valid month shown.
    const QDate date(m_currentMonth.year(), m_currentMonth.month(), day);
    if (!date.isValid() || date > today()) {
        return; // a future day does nothing
    }
    // Tapping the selected day again clears the selection.
    if (m_selected == date) {
        m_selected.reset();
    } else {
        m_selected = date;
    }
    rebuild();
}

void MonthCalendarController::clearSelection()
{
    m_selected.reset();
    rebuild();
}

void MonthCalendarController::retry()
{
    // Invalidating the month value starts a new load, and its changed signal calls rebuild.
    if (m_month) {
        m_month->invalidate();
    }
}

void MonthCalendarController::watchMonth()
{
    if (m_month) {
        // The old month's signals are cut, so a late answer for a previous month cannot redraw
        // this one.
        disconnect(m_month, nullptr, this, nullptr);
    }
    m_month = nullptr;
    if (m_scope && m_currentMonth.isValid()) {
        // The key spans the first to the last day of the month: a 30-day month gives day 1 to day
        // 30.
        const QDate last = m_currentMonth.addMonths(1).addDays(-1);
        m_month = &m_scope->read(_monthEntriesProvider, monthEntriesKey(m_currentMonth, last));
        connect(m_month, &AsyncValueBase::changed, this, &MonthCalendarController::rebuild);
        // An idle value has never loaded, so it is started here.
        if (m_month->isIdle()) {
            m_month->invalidate();
        }
    }
    // Redraws at once, which shows the loading state until the new value answers.
    rebuild();
}

void MonthCalendarController::rebuild()
{
    m_cells.clear();
    // Loading or failed states leave the cells empty but keep m_lastShown, so the selection panel
    // still lists the previously loaded entries.
    if (!m_month || m_month->isLoading() || m_month->isIdle()) {
        m_state = QStringLiteral("loading");
    } else if (m_month->hasError()) {
        m_state = QStringLiteral("failed");
    } else {
        m_state = QStringLiteral("loaded");
        m_lastShown = m_month->value().value_or(QList<TimeEntry>());
        QHash<QDate, qint64> totals;
        for (const TimeEntry& entry : m_lastShown) {
            if (completed(entry)) {
                totals[entryDay(entry)] += entry.duration();
            }
        }
        const QDate now = today();
        // A Monday-first grid: dayOfWeek is 1 for Monday, so a month starting on a Thursday (4)
        // gets three blanks.
        for (int i = 1; i < m_currentMonth.dayOfWeek(); ++i) {
            m_cells.append(QVariantMap { { QStringLiteral("blank"), true } });
        }
        const QLocale locale;
        for (int day = 1; day <= m_currentMonth.daysInMonth(); ++day) {
            const QDate date(m_currentMonth.year(), m_currentMonth.month(), day);
            const qint64 total = totals.value(date);
            const bool isToday = date == now;
            const bool future = date > now;
            const bool selected = m_selected == date;
            const int level = intensityLevel(total);
            QString fill = level == 0 ? darkGrey : green;
            double fillOpacity = level == 0 ? 0.4 : 0.15 + 0.2 * level;
            // A future fill overrides the activity level, and a selection overrides both.
            if (future) {
                fill = futureFill;
                fillOpacity = 1.0;
            }
            if (selected) {
                fill = green;
                fillOpacity = 0.25;
            }
            QString numberColor = light;
            double numberOpacity = 1.0;
            if (future) {
                numberColor = grey;
                numberOpacity = 0.3;
            } else if (isToday || selected) {
                numberColor = green;
            } else if (total < 1) {
                numberColor = grey;
            }
            const QString number = QString::number(day);
            // Future days have no tooltip. Example: 5400 s on day 3 gives "3: " followed by
            // formatDuration(5400).
            const QString tooltip = future ? QString()
                : total < 1                ? number + QStringLiteral(": No activity")
                                           : number + QStringLiteral(": ") + formatDuration(total);
            m_cells.append(QVariantMap {
                { QStringLiteral("blank"), false },
                { QStringLiteral("day"), day },
                { QStringLiteral("fill"), fill },
                { QStringLiteral("fillOpacity"), fillOpacity },
                { QStringLiteral("fillColor"), withOpacity(fill, fillOpacity) },
                { QStringLiteral("border"), isToday || selected },
                { QStringLiteral("numberColor"), numberColor },
                { QStringLiteral("numberOpacity"), numberOpacity },
                { QStringLiteral("bold"), !future && (isToday || selected) },
                { QStringLiteral("tooltip"), tooltip },
                { QStringLiteral("future"), future },
            });
        }
    }

    // The panel lists the selected date's entries among those last shown.
    m_selectedEntries.clear();
    m_selectedTotal.clear();
    if (m_selected) {
        // Pointers into m_lastShown, which stays unchanged for the rest of this method.
        QList<const TimeEntry*> entries;
        for (const TimeEntry& entry : m_lastShown) {
            if (completed(entry) && entryDay(entry) == *m_selected) {
                entries.append(&entry);
            }
        }
        // A stable sort keeps the loaded order for entries with the same start.
        std::stable_sort(
            entries.begin(), entries.end(), [](const TimeEntry* a, const TimeEntry* b) { return a->startTime() < b->startTime(); });
        qint64 total = 0;
        for (const TimeEntry* entry : entries) {
            total += entry->duration();
            // An entry without an end time shows "..." in its place.
            const QString end = entry->endTime() ? clockText(*entry->endTime()) : QStringLiteral("...");
            m_selectedEntries.append(QVariantMap {
                { QStringLiteral("time"), clockText(entry->startTime()) + QStringLiteral(" – ") + end },
                { QStringLiteral("project"), projectDisplayName(entry->denormalizedProject()) },
                { QStringLiteral("duration"), formatDuration(entry->duration()) },
            });
        }
        // Sums only the listed entries, which are the completed ones of the selected day.
        m_selectedTotal = formatDuration(total);
    }
    emit changed();
}

} // namespace rododav
