#pragma once

#include <QMetaType>
#include <QString>

namespace rododav {

enum class SocketState { disconnected, connecting, connected, error };

// "SocketState." followed by the value's name.
QString toText(SocketState state);

} // namespace rododav

Q_DECLARE_METATYPE(rododav::SocketState)
