#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace rododav {

// The header under which every request that changes something on the server
// carries its idempotency key: the server applies one request per key and
// answers a repeat (the transport's own resend on a closed keep-alive connection, the
// repeat after a token refresh, a queued replay) with its first answer.
inline constexpr char idempotencyKeyHeader[] = "X-Idempotency-Key";

// Where keys come from; tests inject their own.
using IdempotencyKeySource = std::function<QString()>;

// A fresh random key (a lower-case UUID v4).
QString newIdempotencyKey();

// POST, PUT, PATCH and DELETE.
bool changesServerState(const QByteArray& method);

} // namespace rododav
