#pragma once

#include "core/container/async_list_model.h"
#include "core/container/container_link.h"
#include "core/models/time_entry.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class Container;
class WeekEntries;

// One row of "This Week": an entry and its local day.
struct WeekEntryRow {
    TimeEntry entry;
    QString dayKey; // yyyy-MM-dd
    bool operator==(const WeekEntryRow&) const = default;
};

// The rows of "This Week": the loaded entries, filtered by project and
// grouped by local day (newest day first, the list's order within a day).
// Days and clock times are local. Roles are named after the fields; each row
// also carries its day's key (the ListView's section), label and total. The
// edit and delete actions are WeekEntriesController's.
//
// QML sets `container` (the AppContainer singleton); tests use the second
// constructor.
class WeekEntriesModel : public AsyncListModel<WeekEntryRow, TimeEntry> {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* container READ containerObject WRITE setContainerObject NOTIFY containerChanged)
    // The first load runs: nothing to show yet.
    Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
    // The load failed and nothing was loaded before.
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY stateChanged)
    Q_PROPERTY(QStringList chipNames READ chipNames NOTIFY weekChanged)
    Q_PROPERTY(QString filter READ filter NOTIFY weekChanged)
    Q_PROPERTY(bool hasFilter READ hasFilter NOTIFY weekChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY weekChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        DescriptionRole,
        ProjectNameRole,
        ProjectColorRole,
        StartTimeRole,
        EndTimeRole,
        DurationRole,
        TitleRole,
        SubtitleRole,
        DurationTextRole,
        DayKeyRole,
        DayLabelRole,
        DayTotalRole,
        IsRunningRole,
    };

    explicit WeekEntriesModel(QObject* parent = nullptr);
    explicit WeekEntriesModel(WeekEntries& week, QObject* parent = nullptr);

    QObject* containerObject() const;
    void setContainerObject(QObject* container);
    void setWeek(WeekEntries* week);

    bool waiting() const { return loading() && !loaded() && !hasError(); }
    bool failed() const { return hasError() && !loaded(); }
    bool refreshing() const { return loading(); }
    QStringList chipNames() const; // empty: no chip row; else "All" is drawn first
    QString filter() const;
    bool hasFilter() const;
    QString emptyText() const;

    void refresh() override;
    // "" for "All".
    Q_INVOKABLE void selectFilter(const QString& projectName);
    Q_INVOKABLE QString descriptionOf(const QString& entryId) const;
    // The day header of a section: "Today" or "EEEE, MMM d", and the total.
    Q_INVOKABLE QString dayLabelOf(const QString& dayKey) const { return dayLabel(dayKey); }
    Q_INVOKABLE QString dayTotalOf(const QString& dayKey) const;

    // ARGB colour text "#AARRGGBB" of a project colour; the accent when unreadable.
    static QString _parseColor(const std::optional<QString>& text);

signals:
    void containerChanged();
    void weekChanged();

protected:
    void follow() override;
    void rowsReplaced() override;

private:
    QList<WeekEntryRow> select(const QList<TimeEntry>& entries) const;
    QString dayLabel(const QString& key) const;

    ContainerLink m_container { ContainerRule::ignoresNone };
    QPointer<WeekEntries> m_week;
    QHash<QString, qint64> m_dayTotals;
};

} // namespace rododav
