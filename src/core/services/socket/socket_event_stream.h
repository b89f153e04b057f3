#pragma once

#include "core/services/socket/socket_event.h"

#include <QObject>

namespace rododav {

// A broadcast stream of live events: each event goes to whoever is connected
// to received() at that moment. Once closed it publishes nothing more.
class SocketEventStream : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isClosed() const { return m_closed; }
    // Returns false (and publishes nothing) once the stream is closed.
    bool publish(const SocketEvent& event);
    void close();

signals:
    void received(const rododav::SocketEvent& event);
    void closed();

private:
    bool m_closed = false;
};

} // namespace rododav
