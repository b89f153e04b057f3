#include "core/services/socket/socket_event_stream.h"

namespace rododav {

bool SocketEventStream::publish(const SocketEvent& event)
{
    if (m_closed) {
        return false;
    }
    emit received(event);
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

} // namespace rododav
