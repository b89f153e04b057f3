#pragma once

#include "core/models/time_entry.h"
#include "core/session/week_entries.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class Container;
class DialogOpener;
class RododavApi;
class SessionControl;
class ToastNotifier;
class WeekEntries;

// The rows of "This Week": the loaded entries, filtered by project and
// grouped by local day (newest day first, the list's order within a day).
// Days and clock times are local. Roles are named after the fields; each row
// also carries its day's key (the ListView's section), label and total. The
// edit and delete dialogs open on the window's dialog host.
//
// QML sets `container` (the AppContainer singleton); tests use the second
// constructor.
class WeekEntriesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* container READ containerObject WRITE setContainerObject NOTIFY containerChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY stateChanged)
    Q_PROPERTY(QStringList chipNames READ chipNames NOTIFY stateChanged)
    Q_PROPERTY(QString filter READ filter NOTIFY stateChanged)
    Q_PROPERTY(bool hasFilter READ hasFilter NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)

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
    WeekEntriesModel(WeekEntries& week, RododavApi& api, ToastNotifier& toasts, SessionControl& session, DialogOpener& dialogs,
        QObject* parent = nullptr);

    QObject* containerObject() const;
    void setContainerObject(QObject* container);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool loading() const;
    bool failed() const;
    bool refreshing() const;
    QStringList chipNames() const; // empty: no chip row; else "All" is drawn first
    QString filter() const;
    bool hasFilter() const;
    QString emptyText() const;
    int count() const { return m_rows.size(); }

    Q_INVOKABLE void refresh();
    // "" for "All".
    Q_INVOKABLE void selectFilter(const QString& projectName);
    Q_INVOKABLE QString descriptionOf(const QString& entryId) const;
    // The day header of a section: "Today" or "EEEE, MMM d", and the total.
    Q_INVOKABLE QString dayLabelOf(const QString& dayKey) const { return dayLabel(dayKey); }
    Q_INVOKABLE QString dayTotalOf(const QString& dayKey) const;
    // The pencil and the bin: "Edit Entry" and "Delete Entry?" on the dialog
    // host, then the change when confirmed.
    Q_INVOKABLE void edit(const QString& entryId);
    Q_INVOKABLE void remove(const QString& entryId);
    QCoro::Task<> _openEdit(QString entryId);
    QCoro::Task<> _openDelete(QString entryId);
    // The dialogs' answers: only exactly true goes on.
    Q_INVOKABLE void editEntry(const QString& entryId, const QVariant& dialogResult, const QString& description);
    Q_INVOKABLE void deleteEntry(const QString& entryId, const QVariant& dialogResult);
    QCoro::Task<> _editEntry(QString entryId, QVariant dialogResult, QString description);
    QCoro::Task<> _deleteEntry(QString entryId, QVariant dialogResult);

    // ARGB colour text "#AARRGGBB" of a project colour; the accent when unreadable.
    static QString _parseColor(const std::optional<QString>& text);

signals:
    void containerChanged();
    void stateChanged();
    void actionFinished();

private:
    struct Row {
        TimeEntry entry;
        QString dayKey;
    };
    void attach(WeekEntries& week, RododavApi& api, ToastNotifier& toasts, SessionControl& session, DialogOpener& dialogs);
    void rebuild();
    QString dayLabel(const QString& key) const;

    QPointer<Container> m_container;
    QPointer<Container> m_scope; // the signed-in person's identity scope
    QPointer<WeekEntries> m_week;
    RododavApi* m_api = nullptr;
    ToastNotifier* m_toasts = nullptr;
    SessionControl* m_session = nullptr;
    QPointer<DialogOpener> m_dialogs;
    QList<Row> m_rows;
    QHash<QString, qint64> m_dayTotals;
};

} // namespace rododav
