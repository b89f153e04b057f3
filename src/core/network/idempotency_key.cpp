/*
 * Makes random keys and tells which methods change server state; the method test ignores case, so
 * "post" counts.
 */
#include "core/network/idempotency_key.h"

#include <QUuid>

namespace rododav {

QString newIdempotencyKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool changesServerState(const QByteArray& method)
{
    const QByteArray upper = method.toUpper();
    return upper == "POST" || upper == "PUT" || upper == "PATCH" || upper == "DELETE";
}

} // namespace rododav
