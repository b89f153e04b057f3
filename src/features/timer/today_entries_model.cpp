#include "features/timer/today_entries_model.h"

#include "core/util/duration_format.h"
#include "features/timer/timer_format.h"

namespace rododav {

TodayEntriesModel::TodayEntriesModel(AsyncValue<QList<TimeEntry>>* source, QObject* parent) : QAbstractListModel(parent)
{
    setSource(source);
}

void TodayEntriesModel::setSource(AsyncValue<QList<TimeEntry>>* source)
{
    if (m_source == source) {
        return;
    }
    if (m_source) {
        disconnect(m_source, nullptr, this, nullptr);
    }
    m_source = source;
    if (m_source) {
        connect(m_source, &AsyncValueBase::changed, this, &TodayEntriesModel::follow);
    }
    // Rows of another source (another person's day) never stay, also while
    // the window is hidden: the new source's rows come when it has them.
    if (!m_rows.isEmpty()) {
        beginResetModel();
        m_rows.clear();
        endResetModel();
        m_state = QStringLiteral("loading");
        emit stateChanged();
    }
    follow();
}

void TodayEntriesModel::setLive(bool live)
{
    m_live = live;
    if (m_live && m_stale) {
        follow();
    }
}

void TodayEntriesModel::refresh()
{
    if (m_source) {
        m_source->invalidate();
    }
}

void TodayEntriesModel::follow()
{
    if (!m_live) {
        m_stale = true;
        return;
    }
    m_stale = false;
    QList<TimeEntry> rows = m_rows;
    QString state = m_state;
    if (!m_source) {
        rows.clear();
        state = QStringLiteral("loading");
    } else if (m_source->hasError()) {
        state = QStringLiteral("error");
    } else if (m_source->value()) {
        rows.clear();
        for (const TimeEntry& e : *m_source->value()) {
            if (e.status() == QLatin1String("completed")) {
                rows << e;
            }
        }
        state = rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
    } else {
        state = QStringLiteral("loading");
    }
    // Rows are replaced only when they differ, so a periodic refresh keeps
    // the delegates (and the scroll position) as they are.
    bool same = rows.size() == m_rows.size();
    for (qsizetype i = 0; same && i < rows.size(); ++i) {
        same = rows[i] == m_rows[i];
    }
    if (!same) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    if (!same || state != m_state) {
        m_state = state;
        emit stateChanged();
    }
}

QString TodayEntriesModel::totalText() const
{
    qint64 total = 0;
    for (const TimeEntry& e : m_rows) {
        total += e.duration();
    }
    return formatDuration(total);
}

const TimeEntry* TodayEntriesModel::entry(const QString& id) const
{
    for (const TimeEntry& e : m_rows) {
        if (e.id() == id) {
            return &e;
        }
    }
    return nullptr;
}

QVariant TodayEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) {
        return {};
    }
    const TimeEntry& e = m_rows[index.row()];
    const auto& project = e.denormalizedProject();
    switch (role) {
    case EntryIdRole:
        return e.id();
    case TimeRangeRole:
        return timer_format::entryTimeRange(e.startTime(), e.endTime());
    case ProjectNameRole:
        return project && project->name() && !project->name()->isEmpty() ? *project->name() : QStringLiteral("No project");
    case ProjectIdRole:
        return e.projectId().value_or(QString());
    case BarColorRole:
        return timer_format::_parseColor(project ? project->color() : std::nullopt);
    case BreakTextRole:
        return timer_format::breakBadge(e.pauseHistory().size());
    case DurationTextRole:
        return formatDuration(e.duration());
    case DescriptionRole:
        return e.description().value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> TodayEntriesModel::roleNames() const
{
    return {
        { EntryIdRole, "entryId" },
        { TimeRangeRole, "timeRange" },
        { ProjectNameRole, "projectName" },
        { ProjectIdRole, "projectId" },
        { BarColorRole, "barColor" },
        { BreakTextRole, "breakText" },
        { DurationTextRole, "durationText" },
        { DescriptionRole, "description" },
    };
}

} // namespace rododav
