#pragma once

#include "core/container/async_value.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <concepts>
#include <functional>

namespace rododav {

// The part of a list model over an async list that QML sees: the rows, and
// `loading` / `errorMessage` of the source. Templates cannot carry Q_OBJECT.
class AsyncListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    bool loading() const { return m_loading; }
    bool hasError() const { return !m_errorMessage.isEmpty(); }
    const QString& errorMessage() const { return m_errorMessage; }
    int count() const { return rowCount(); }
    QHash<int, QByteArray> roleNames() const override { return m_roleNames; }

    // Fetches the source again; the rows stay until the new ones arrive.
    Q_INVOKABLE virtual void refresh() = 0;

signals:
    void stateChanged();
    void countChanged();

protected:
    void setState(bool loading, QString errorMessage);

    QHash<int, QByteArray> m_roleNames;

private:
    bool m_loading = false;
    QString m_errorMessage;
};

// A list model over an AsyncValue<QList<T>>: one row per element, each role
// a named reading of the element (roles from Qt::UserRole + 1, in the given
// order). While the source refreshes the previous rows stay; the rows are
// replaced only when a new value differs from them, and an error keeps the
// rows of the last success.
template <class T> class AsyncListModel : public AsyncListModelBase {
public:
    struct Role {
        QByteArray name;
        std::function<QVariant(const T&)> read;
    };

    explicit AsyncListModel(QList<Role> roles, AsyncValue<QList<T>>* source = nullptr, QObject* parent = nullptr)
        : AsyncListModelBase(parent), m_roles(std::move(roles))
    {
        for (int i = 0; i < m_roles.size(); ++i) {
            m_roleNames.insert(Qt::UserRole + 1 + i, m_roles[i].name);
        }
        setSource(source);
    }

    void setSource(AsyncValue<QList<T>>* source)
    {
        if (m_source == source) {
            return;
        }
        if (m_source) {
            QObject::disconnect(m_source, nullptr, this, nullptr);
        }
        m_source = source;
        if (m_source) {
            QObject::connect(m_source, &AsyncValueBase::changed, this, [this] { follow(); });
        }
        follow();
    }

    AsyncValue<QList<T>>* source() const { return m_source; }
    const QList<T>& rows() const { return m_rows; }

    void refresh() override
    {
        if (m_source) {
            m_source->invalidate();
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const int column = role - Qt::UserRole - 1;
        if (!index.isValid() || index.row() >= m_rows.size() || column < 0 || column >= m_roles.size()) {
            return {};
        }
        return m_roles[column].read(m_rows[index.row()]);
    }

private:
    void follow()
    {
        if (!m_source) {
            replaceRows({});
            setState(false, {});
            return;
        }
        if (m_source->value()) {
            replaceRows(*m_source->value());
        }
        setState(m_source->isLoading(), m_source->errorMessage());
    }

    void replaceRows(const QList<T>& rows)
    {
        if constexpr (std::equality_comparable<T>) {
            if (rows == m_rows) {
                return;
            }
        }
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = rows;
        endResetModel();
        if (countChanges) {
            emit countChanged();
        }
    }

    QList<Role> m_roles;
    QPointer<AsyncValue<QList<T>>> m_source;
    QList<T> m_rows;
};

} // namespace rododav
