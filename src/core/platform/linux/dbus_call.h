#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>

class QObject;

namespace rododav {

// Sends `call` on `bus` and awaits its answer (a reply or an error message;
// D-Bus itself answers NoReply when `timeout` passes first). Throws
// AwaitAbandoned when `owner` is destroyed while it waits, so a backend that
// goes with its container leaves no wait behind.
QCoro::Task<QDBusMessage> callDBus(QDBusConnection bus, QDBusMessage call, std::chrono::milliseconds timeout, const QObject* owner);

// Whether an error answer means that nobody owns the called name (the
// service is not running, or the extension is not enabled).
bool isNoOwnerError(const QDBusMessage& answer);

} // namespace rododav
