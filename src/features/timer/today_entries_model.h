#pragma once

#include "core/container/async_list_model.h"
#include "core/models/time_entry.h"

#include <QList>

namespace rododav {

// Today's finished sessions for the timer screen: the completed entries of
// today's list in the server's order, with their texts (local clock times,
// durations, the break badge) made here. A refresh keeps what is shown (the
// previous rows, or the failure) until its own result arrives. While not
// live (the window cannot be seen) changes of the source wait and are taken
// over when it is live again.
class TodayEntriesModel : public AsyncListModel<TimeEntry> {
    Q_OBJECT
    // "loading" (first load), "error", "empty" (no completed entry), "list"
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY stateChanged)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        TimeRangeRole,
        ProjectNameRole,
        ProjectIdRole,
        BarColorRole,
        BreakTextRole,
        DurationTextRole,
        DescriptionRole,
    };

    explicit TodayEntriesModel(AsyncValue<QList<TimeEntry>>* source = nullptr, QObject* parent = nullptr);

    QString state() const;
    QString totalText() const;
    // The listed entry with that id, if any.
    const TimeEntry* entry(const QString& id) const;
};

} // namespace rododav
