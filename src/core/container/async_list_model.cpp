#include "core/container/async_list_model.h"

namespace rododav {

void AsyncListModelBase::setState(bool loading, QString errorMessage)
{
    if (loading == m_loading && errorMessage == m_errorMessage) {
        return;
    }
    m_loading = loading;
    m_errorMessage = std::move(errorMessage);
    emit stateChanged();
}

} // namespace rododav
