#pragma once

#include "core/models/time_entry.h"
#include "core/util/instant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace rododav {

// One row of a breakdown: a project name or an entry description and its seconds.
struct SummaryRow {
    QString name;
    qint64 seconds = 0;
    friend bool operator==(const SummaryRow&, const SummaryRow&) = default;
};

// Today's time, computed on the device from today's entries and the running entry.
struct TodaySummary {
    qint64 totalSeconds = 0;
    qint64 totalBreakSeconds = 0;
    qint64 entryCount = 0;
    QList<SummaryRow> projectBreakdown; // largest first
    QList<SummaryRow> taskBreakdown; // by description, largest first
    // The running or paused entry and the seconds it counted in the totals,
    // so a view can replace them with the session's live clock.
    std::optional<QString> runningEntryId;
    qint64 runningSeconds = 0;

    // {"totalSeconds", "totalBreakSeconds", "entryCount", "projectBreakdown": [{name, seconds}], "taskBreakdown": [...]}
    QJsonObject toJson() const;
    friend bool operator==(const TodaySummary&, const TodaySummary&) = default;
};

// The active entry is counted at the front unless the list holds an entry
// with its id; a running entry counts up to `now`.
TodaySummary _computeTodaySummary(const QList<TimeEntry>& entries, const std::optional<TimeEntry>& activeEntry, const Instant& now);

// The seconds one entry counts and its break seconds, by the summary's rules.
qint64 summarySecondsOf(const TimeEntry& entry, const Instant& now);
qint64 summaryBreakSecondsOf(const TimeEntry& entry);

} // namespace rododav
