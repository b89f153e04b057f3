/*
 * Marks the token cancelled and emits cancelled on the first call only.
 */
#include "core/network/http_cancel_token.h"

namespace rododav {

void HttpCancelToken::cancel()
{
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    emit cancelled();
}

} // namespace rododav
