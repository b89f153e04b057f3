#pragma once

#include "core/container/async_value.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>

#include <concepts>
#include <functional>

namespace rododav {

// The part of a list model over an async list that QML sees: the rows, and
// `loading` / `errorMessage` of the source. Templates cannot carry Q_OBJECT.
class AsyncListModelBase : public QAbstractListModel {
    Q_OBJECT
    // The source is fetching (a first load or a refresh).
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // The source has had a value: the rows are a result, not a placeholder.
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    bool loading() const { return m_loading; }
    bool hasError() const { return !m_errorMessage.isEmpty(); }
    const QString& errorMessage() const { return m_errorMessage; }
    bool loaded() const { return m_loaded; }
    int count() const { return rowCount(); }
    QHash<int, QByteArray> roleNames() const override { return m_roleNames; }

    // While not live (nobody can see the list) changes of the source wait
    // and are taken over at once when it is live again.
    void setLive(bool live);
    bool isLive() const { return m_live; }

    // Fetches the source again; the rows stay until the new ones arrive.
    Q_INVOKABLE virtual void refresh() = 0;
    // One row with every role, as QML reads a ListModel's get().
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void stateChanged();
    void countChanged();
    void rowsChanged(); // after the rows were replaced

protected:
    // The rows again from the source (also when an input of the row
    // selection other than the source changed).
    virtual void follow() = 0;
    // Called after the rows were replaced, before the change signals.
    virtual void rowsReplaced() { }
    void setState(bool loading, QString errorMessage, bool loaded);
    // False while not live: the caller is to wait for the next follow().
    bool mayFollow();

    QHash<int, QByteArray> m_roleNames;

private:
    bool m_loading = false;
    bool m_loaded = false;
    QString m_errorMessage;
    bool m_live = true;
    bool m_stale = false; // the source changed while not live
};

// A list model over an AsyncValue<QList<Item>>: the rows are `select` of the
// source's value (every element by default), each role a named reading of a
// row (roles from Qt::UserRole + 1, in the given order). While the source
// refreshes the previous rows stay; the rows are replaced only when new ones
// differ from them, and an error keeps the rows of the last success. Rows of
// another source never stay: a new source shows `select` of nothing until
// it has a value.
template <class Row, class Item = Row> class AsyncListModel : public AsyncListModelBase {
public:
    using Select = std::function<QList<Row>(const QList<Item>&)>;
    struct Role {
        QByteArray name;
        std::function<QVariant(const Row&)> read;
    };

    explicit AsyncListModel(QList<Role> roles, AsyncValue<QList<Item>>* source = nullptr, QObject* parent = nullptr)
        : AsyncListModel(std::move(roles), Select {}, source, parent)
    {
    }

    AsyncListModel(QList<Role> roles, Select select, AsyncValue<QList<Item>>* source = nullptr, QObject* parent = nullptr)
        : AsyncListModelBase(parent), m_roles(std::move(roles)), m_select(std::move(select))
    {
        if (!m_select) {
            if constexpr (std::is_same_v<Row, Item>) {
                m_select = [](const QList<Item>& items) { return items; };
            }
        }
        for (int i = 0; i < m_roles.size(); ++i) {
            m_roleNames.insert(Qt::UserRole + 1 + i, m_roles[i].name);
        }
        m_rows = m_select({});
        setSource(source);
    }

    void setSource(AsyncValue<QList<Item>>* source)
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
        // Another source's rows (another person's, another project's) never
        // stay, also while not live.
        replaceRows(m_select({}));
        setState(false, {}, false);
        follow();
    }

    AsyncValue<QList<Item>>* source() const { return m_source; }
    const QList<Row>& rows() const { return m_rows; }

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

protected:
    void follow() override
    {
        if (!mayFollow()) {
            return;
        }
        if (!m_source) {
            replaceRows(m_select({}));
            setState(false, {}, false);
            return;
        }
        if (m_source->value()) {
            replaceRows(m_select(*m_source->value()));
        }
        setState(m_source->isLoading(), m_source->errorMessage(), m_source->hasValue());
    }

private:
    void replaceRows(const QList<Row>& rows)
    {
        if constexpr (std::equality_comparable<Row>) {
            if (rows == m_rows) {
                return;
            }
        }
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = rows;
        rowsReplaced();
        endResetModel();
        if (countChanges) {
            emit countChanged();
        }
        emit rowsChanged();
    }

    QList<Role> m_roles;
    Select m_select;
    QPointer<AsyncValue<QList<Item>>> m_source;
    QList<Row> m_rows;
};

} // namespace rododav
