#include "core/services/socket/socket_event_stream.h"

#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <exception>

namespace rododav {

namespace {
    constexpr const char* kComponent = "SocketService";

    void logFailure(const SocketEvent& event)
    {
        log::warning(
            kComponent, QStringLiteral("A handler of %1 failed: %2").arg(event.event, describeException(std::current_exception())));
    }
} // namespace

bool SocketEventStream::publish(const SocketEvent& event)
{
    if (m_closed) {
        return false;
    }
    try {
        emit received(event);
    } catch (...) {
        logFailure(event);
    }
    return true;
}

void SocketEventStream::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    emit closed();
}

QMetaObject::Connection SocketEventStream::subscribe(QObject* context, Handler handler)
{
    return connect(this, &SocketEventStream::received, context, [handler = std::move(handler)](const SocketEvent& event) {
        try {
            handler(event);
        } catch (...) {
            logFailure(event);
        }
    });
}

} // namespace rododav
