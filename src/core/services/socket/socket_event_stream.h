#pragma once

#include "core/services/socket/socket_event.h"

#include <QObject>

#include <functional>

namespace rododav {

// A broadcast stream of live events: each event goes to whoever is connected
// to received() at that moment. Once closed it publishes nothing more.
//
// Handlers subscribe(): each one runs apart from the others, so one that
// fails is logged (the event's name and the failure) and the next handlers
// and the connection go on. A failure in a handler connected to received()
// directly ends that event's delivery, but still never reaches the socket.
class SocketEventStream : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const SocketEvent&)>;

    using QObject::QObject;

    bool isClosed() const { return m_closed; }
    // Returns false (and publishes nothing) once the stream is closed.
    bool publish(const SocketEvent& event);
    void close();

    // `handler` on every event while `context` lives; disconnect the answer to stop.
    QMetaObject::Connection subscribe(QObject* context, Handler handler);

signals:
    void received(const rododav::SocketEvent& event);
    void closed();

private:
    bool m_closed = false;
};

} // namespace rododav
