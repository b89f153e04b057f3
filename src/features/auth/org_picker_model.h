#pragma once

#include "core/container/container_link.h"
#include "features/auth/org_picker_row.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class AuthNotifier;
class Container;

// The organisation picker's list and state: loading (at first), switching,
// error. Rows read "_id" else "id", "name" else "Unknown", "role" else
// "userRole"; the current row is the one whose non-empty id is the sign-in
// state's organisation.
class OrgPickerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* container READ containerObject WRITE setContainerObject NOTIFY containerChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { OrgIdRole = Qt::UserRole + 1, NameRole, InitialRole, UserRoleRole, IsCurrentRole };
    Q_ENUM(Role)

    using Row = OrgPickerRow;
    static Row rowFrom(const QJsonObject& organization) { return OrgPickerRow::from(organization); }
    static QString initialOf(const QString& name) { return OrgPickerRow::initialOf(name); }

    explicit OrgPickerModel(QObject* parent = nullptr);
    explicit OrgPickerModel(Container& container, QObject* parent = nullptr);
    ~OrgPickerModel() override;

    QObject* containerObject() const;
    void setContainerObject(QObject* container);

    bool loading() const { return m_loading; }
    bool switching() const { return m_switching; }
    QString error() const { return m_error; }
    int count() const { return int(m_rows.size()); }
    bool isCurrent(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // On opening and on "Retry".
    Q_INVOKABLE void load();
    QCoro::Task<> loadNow();
    // A tap on a row: starts a switch unless the row is the current one or a
    // switch already runs. True when a switch started.
    Q_INVOKABLE bool select(int row);
    QCoro::Task<> switchTo(int row);
    // The dialog is gone (close button or a tap outside): a switch that
    // ends later changes nothing here and reports nothing.
    Q_INVOKABLE void dismiss();
    bool isDismissed() const { return m_dismissed; }

signals:
    void containerChanged();
    void loadingChanged();
    void switchingChanged();
    void errorChanged();
    void countChanged();
    // A switch succeeded while the dialog was still shown.
    void switched();

private:
    void attach(Container* container);
    void setLoading(bool loading);
    void setSwitching(bool switching);
    void setError(QString error);
    void refreshCurrent();

    ContainerLink m_container { ContainerRule::followsEveryChange };
    AuthNotifier* m_auth = nullptr;
    QList<Row> m_rows;
    QString m_currentId;
    bool m_loading = true;
    bool m_switching = false;
    bool m_dismissed = false;
    QString m_error;
    quint64 m_loadGeneration = 0;
};

} // namespace rododav
