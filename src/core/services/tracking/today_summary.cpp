/*
 * Computes today's totals on the device. Each entry's counted seconds and break seconds are worked
 * out by status-specific rules and summed. The seconds are then grouped by project name and by
 * description into breakdowns sorted largest first. An active entry missing from the list is
 * placed at the front, so it is counted once and found first as the running entry.
 */
#include "core/services/tracking/today_summary.h"

#include "core/models/denormalized_project.h"
#include "core/services/tracking/session_rules.h"

#include <QJsonArray>

#include <algorithm>

namespace rododav {

namespace {
    // Sums in first-seen order, then sorted largest first (a stable sort keeps
    // equal sums in first-seen order).
    class Breakdown {
    public:
        void add(const QString& name, qint64 seconds)
        {
            // Rows are matched by exact name; the linear search keeps first-seen order for new
            // names.
            const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const SummaryRow& row) { return row.name == name; });
            if (it == m_rows.end()) {
                m_rows.append(SummaryRow { name, seconds });
            } else {
                it->seconds += seconds;
            }
        }
        QList<SummaryRow> sorted() const
        {
            QList<SummaryRow> rows = m_rows;
            // For example, adding A 60, B 120 and C 60 gives B 120, A 60, C 60.
            std::stable_sort(rows.begin(), rows.end(), [](const SummaryRow& a, const SummaryRow& b) { return a.seconds > b.seconds; });
            return rows;
        }

    private:
        QList<SummaryRow> m_rows;
    };

    QJsonArray rowsJson(const QList<SummaryRow>& rows)
    {
        QJsonArray array;
        for (const SummaryRow& row : rows) {
            array.append(QJsonObject { { QStringLiteral("name"), row.name }, { QStringLiteral("seconds"), row.seconds } });
        }
        return array;
    }
} // namespace

qint64 summarySecondsOf(const TimeEntry& entry, const Instant& now)
{
    // A running entry counts wall time from its start to now, less paused time, and never below 0.
    // For example, started 3600 s ago with 600 s paused gives 3000.
    if (entry.status() == QStringLiteral("active")) {
        return std::max<qint64>(0, session_rules::wholeSecondsBetween(entry.startTime(), now) - entry.totalPausedTime());
    }
    if (entry.status() == QStringLiteral("paused")) {
        // A paused entry counts its frozen durationAtPause, or its duration when durationAtPause
        // is below 1.
        return entry.durationAtPause() >= 1 ? entry.durationAtPause() : entry.duration();
    }
    // Any other status counts a stored duration of at least 1. Failing that, it counts start to
    // end less pauses, or the stored duration as it is when there is no end time.
    if (entry.duration() >= 1) {
        return entry.duration();
    }
    if (entry.endTime()) {
        return std::max<qint64>(0, session_rules::wholeSecondsBetween(entry.startTime(), *entry.endTime()) - entry.totalPausedTime());
    }
    return entry.duration();
}

qint64 summaryBreakSecondsOf(const TimeEntry& entry)
{
    // The entry's own paused total wins when it is at least 1. Otherwise each pause adds its
    // duration, or, when that is below 1 and both ends are known, the span between the ends. Open
    // pauses add nothing.
    if (entry.totalPausedTime() >= 1) {
        return entry.totalPausedTime();
    }
    qint64 seconds = 0;
    for (const PauseEntry& pause : entry.pauseHistory()) {
        if (pause.duration() >= 1) {
            seconds += pause.duration();
        } else if (pause.pausedAt() && pause.resumedAt()) {
            seconds += session_rules::wholeSecondsBetween(*pause.pausedAt(), *pause.resumedAt());
        }
    }
    return seconds;
}

TodaySummary _computeTodaySummary(const QList<TimeEntry>& entries, const std::optional<TimeEntry>& activeEntry, const Instant& now)
{
    QList<TimeEntry> all = entries;
    // Matching by id keeps an active entry that is already in the list from being counted twice;
    // prepending makes it the first running candidate.
    if (activeEntry && std::none_of(all.begin(), all.end(), [&](const TimeEntry& entry) { return entry.id() == activeEntry->id(); })) {
        all.prepend(*activeEntry);
    }
    TodaySummary summary;
    Breakdown projects;
    Breakdown tasks;
    for (const TimeEntry& entry : std::as_const(all)) {
        const qint64 seconds = summarySecondsOf(entry, now);
        summary.totalSeconds += seconds;
        // Only the first active or paused entry becomes the running one; any later ones still add
        // to every total.
        if (!summary.runningEntryId && (entry.status() == QStringLiteral("active") || entry.status() == QStringLiteral("paused"))) {
            summary.runningEntryId = entry.id();
            summary.runningSeconds = seconds;
        }
        summary.totalBreakSeconds += summaryBreakSecondsOf(entry);
        projects.add(projectDisplayName(entry.denormalizedProject()), seconds);
        // Entries with no description, or an empty one, are left out of the task breakdown but
        // still count in the totals and the project breakdown.
        if (entry.description() && !entry.description()->isEmpty()) {
            tasks.add(*entry.description(), seconds);
        }
    }
    // Includes a prepended active entry.
    summary.entryCount = all.size();
    summary.projectBreakdown = projects.sorted();
    summary.taskBreakdown = tasks.sorted();
    return summary;
}

QJsonObject TodaySummary::toJson() const
{
    // runningEntryId and runningSeconds are not written.
    return QJsonObject { { QStringLiteral("totalSeconds"), totalSeconds }, { QStringLiteral("totalBreakSeconds"), totalBreakSeconds },
        { QStringLiteral("entryCount"), entryCount }, { QStringLiteral("projectBreakdown"), rowsJson(projectBreakdown) },
        { QStringLiteral("taskBreakdown"), rowsJson(taskBreakdown) } };
}

} // namespace rododav
