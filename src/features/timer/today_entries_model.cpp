/*
 * Lists today's completed time entries on AsyncListModel: completedOf filters the source's list
 * before it becomes the rows, and each role is a lambda turning one TimeEntry into display text or
 * a value. state and totalText are derived from the rows and the load status, and both notify
 * through stateChanged, which the constructor ties to rowsChanged.
 */
#include "features/timer/today_entries_model.h"

#include "core/models/denormalized_project.h"
#include "core/util/duration_format.h"
#include "features/timer/timer_format.h"

namespace rododav {

namespace {
    QString projectNameOf(const TimeEntry& e)
    {
        return projectDisplayName(e.denormalizedProject());
    }

    QList<TimeEntry> completedOf(const QList<TimeEntry>& entries)
    {
        QList<TimeEntry> rows;
        for (const TimeEntry& e : entries) {
            // An exact string match: entries with any other status are left out, and the rest keep
            // the source's order.
            if (e.status() == QLatin1String("completed")) {
                rows << e;
            }
        }
        return rows;
    }
} // namespace

// The roles in the order of TodayEntriesModel::Role.
TodayEntriesModel::TodayEntriesModel(AsyncValue<QList<TimeEntry>>* source, QObject* parent)
    : AsyncListModel<TimeEntry>(
        {
            { "entryId", [](const TimeEntry& e) { return QVariant(e.id()); } },
            { "timeRange", [](const TimeEntry& e) { return QVariant(timer_format::entryTimeRange(e.startTime(), e.endTime())); } },
            { "projectName", [](const TimeEntry& e) { return QVariant(projectNameOf(e)); } },
            { "projectId", [](const TimeEntry& e) { return QVariant(e.projectId().value_or(QString())); } },
            { "barColor",
                [](const TimeEntry& e) {
                    const auto& project = e.denormalizedProject();
                    // An entry without a project passes no colour to _parseColor.
                    return QVariant(timer_format::_parseColor(project ? project->color() : std::nullopt));
                } },
            { "breakText", [](const TimeEntry& e) { return QVariant(timer_format::breakBadge(e.pauseHistory().size())); } },
            { "durationText", [](const TimeEntry& e) { return QVariant(formatDuration(e.duration())); } },
            { "description", [](const TimeEntry& e) { return QVariant(e.description().value_or(QString())); } },
        },
        completedOf, nullptr, parent)
{
    // "empty" and "list" and the total follow the rows.
    connect(this, &AsyncListModelBase::rowsChanged, this, &AsyncListModelBase::stateChanged);
    setSource(source);
}

QString TodayEntriesModel::state() const
{
    // No source yet, or a load that has neither finished nor failed, counts as "loading".
    if (!source() || (!hasError() && !loaded())) {
        return QStringLiteral("loading");
    }
    // Checked before the rows, so an error shows as "error" even while rows are held.
    if (hasError()) {
        return QStringLiteral("error");
    }
    return rows().isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QString TodayEntriesModel::totalText() const
{
    // The sum of the listed entries' durations, formatted once; no rows gives the formatted zero.
    qint64 total = 0;
    for (const TimeEntry& e : rows()) {
        total += e.duration();
    }
    return formatDuration(total);
}

const TimeEntry* TodayEntriesModel::entry(const QString& id) const
{
    for (const TimeEntry& e : rows()) {
        if (e.id() == id) {
            // Points into the model's rows, so it is only valid until the rows next change.
            return &e;
        }
    }
    return nullptr;
}

} // namespace rododav
