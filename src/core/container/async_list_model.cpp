/*
 * The non-template half of the async list model. setState emits stateChanged only when loading,
 * error or loaded actually differ. mayFollow and setLive hold back follow() while the list is
 * hidden. get() turns one row into a role-name map for QML.
 */
#include "core/container/async_list_model.h"

namespace rododav {

void AsyncListModelBase::setState(bool loading, QString errorMessage, bool loaded)
{
    if (loading == m_loading && errorMessage == m_errorMessage && loaded == m_loaded) {
        return;
    }
    m_loading = loading;
    m_errorMessage = std::move(errorMessage);
    m_loaded = loaded;
    emit stateChanged();
}

void AsyncListModelBase::setLive(bool live)
{
    m_live = live;
    if (m_live && m_stale) {
        follow();
    }
}

bool AsyncListModelBase::mayFollow()
{
    // A follow refused while hidden marks the rows stale, so that setLive(true) runs the follow it
    // missed.
    m_stale = !m_live;
    return m_live;
}

QVariantMap AsyncListModelBase::get(int row) const
{
    QVariantMap values;
    const QModelIndex at = index(row);
    if (!at.isValid()) {
        return values;
    }
    for (auto role = m_roleNames.cbegin(); role != m_roleNames.cend(); ++role) {
        values.insert(QString::fromUtf8(role.value()), data(at, role.key()));
    }
    return values;
}

} // namespace rododav
