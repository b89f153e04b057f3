#pragma once

#include "core/container/provider.h"
#include "core/network/socketio/socket_io_client.h"
#include "core/services/socket/socket_event.h"
#include "core/services/socket/socket_event_stream.h"
#include "core/services/socket/socket_state.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace rododav {

// The one live-events connection to the organisation's server. It forwards
// the server's events on `events()`, keeps a connection state and calls
// `onReconnect` whenever the connection comes back after a loss (start-up
// points it at the sync pass). Nothing is ever sent over it but the join.
//
// Every connection attempt, automatic reconnections included, reads the
// current access token, so a renewed token is picked up without a new
// `connect`.
class SocketService : public QObject {
    Q_OBJECT

public:
    using AccessTokenSource = SocketIoClient::TokenSource;

    // The event names the server pushes, in listener order.
    static const QStringList& eventNames();
    // The live-events endpoint and the reference client's timing.
    static SocketIoClient::Options defaultOptions();

    explicit SocketService(AccessTokenSource tokens, SocketIoClient::Options options = defaultOptions(), QObject* parent = nullptr);
    ~SocketService() override;

    // Opens the connection; completes once the socket exists and listens,
    // without waiting for it to connect. Does nothing when disposed, connected
    // or already connecting, and gives up (state disconnected) without a token.
    QCoro::Task<> connect();
    // Closes the connection and forgets the socket; the state becomes disconnected.
    void disconnect();
    // For good: clears onReconnect, disconnects and closes the events stream.
    void dispose();

    SocketEventStream& events() { return m_events; }
    SocketState state() const { return m_state; }
    bool isDisposed() const { return m_disposed; }
    // The socket of the current connect, if any (for tests and diagnostics).
    const SocketIoClient* socket() const { return m_socket; }

    // Called, without arguments, on every connection that follows a loss;
    // its result is ignored and an exception it throws is logged.
    std::function<void()> onReconnect;

signals:
    void stateChanged(rododav::SocketState state);

private:
    void _setupListeners();
    void _handleEvent(const QString& event, const QJsonValue& payload);
    void _setState(SocketState state);
    void onConnected();
    void forgetSocket();

    AccessTokenSource m_tokens;
    SocketIoClient::Options m_options;
    SocketIoClient* m_socket = nullptr;
    SocketState m_state = SocketState::disconnected;
    bool m_disposed = false;
    quint64 m_connectGeneration = 0; // a disconnect during the token read cancels that connect
    SocketEventStream m_events;
};

// The shared live-events service; the container disposes of it at the end.
extern const Provider<SocketService> socketServiceProvider;

} // namespace rododav
