#include "core/services/socket/socket_state.h"

namespace rododav {

QString toText(SocketState state)
{
    switch (state) {
    case SocketState::disconnected:
        return QStringLiteral("SocketState.disconnected");
    case SocketState::connecting:
        return QStringLiteral("SocketState.connecting");
    case SocketState::connected:
        return QStringLiteral("SocketState.connected");
    case SocketState::error:
        return QStringLiteral("SocketState.error");
    }
    return QStringLiteral("SocketState.disconnected");
}

} // namespace rododav
