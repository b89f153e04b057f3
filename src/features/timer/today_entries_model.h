#pragma once

#include "core/container/async_value.h"
#include "core/models/time_entry.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace rododav {

// Today's finished sessions for the timer screen: the completed entries of
// today's list in the server's order, with their texts (local clock times,
// durations, the break badge) made here. A refresh keeps what is shown (the
// previous rows, or the failure) until its own result arrives. While not
// live (the window cannot be seen) changes of the source wait and are taken
// over when it is live again.
class TodayEntriesModel : public QAbstractListModel {
    Q_OBJECT
    // "loading" (first load), "error", "empty" (no completed entry), "list"
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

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

    void setSource(AsyncValue<QList<TimeEntry>>* source);
    void setLive(bool live);
    bool isLive() const { return m_live; }

    QString state() const { return m_state; }
    QString totalText() const;
    int count() const { return int(m_rows.size()); }
    const QList<TimeEntry>& rows() const { return m_rows; }
    // The listed entry with that id, if any.
    const TimeEntry* entry(const QString& id) const;

    // Fetches the list again (the "Refresh" button and "Tap to retry").
    Q_INVOKABLE void refresh();

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void stateChanged();

private:
    void follow();

    QPointer<AsyncValue<QList<TimeEntry>>> m_source;
    QList<TimeEntry> m_rows;
    QString m_state = QStringLiteral("loading");
    bool m_live = true;
    bool m_stale = false; // the source changed while not live
};

} // namespace rododav
