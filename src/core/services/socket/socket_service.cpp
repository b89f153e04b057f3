#include "core/services/socket/socket_service.h"

#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/network/token_storage.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QJsonObject>

#include <exception>
#include <optional>
#include <utility>

namespace rododav {

namespace {
    constexpr const char* kComponent = "SocketService";

    QCoro::Task<std::optional<QString>> storedAccessToken()
    {
        return TokenStorage::instance().getAccessToken();
    }
} // namespace

const QStringList& SocketService::eventNames()
{
    static const QStringList names {
        QStringLiteral("project:created"),
        QStringLiteral("project:updated"),
        QStringLiteral("project:deleted"),
        QStringLiteral("task:created"),
        QStringLiteral("task:updated"),
        QStringLiteral("task:deleted"),
        QStringLiteral("task:assigned"),
        QStringLiteral("timeEntry:started"),
        QStringLiteral("timeEntry:stopped"),
        QStringLiteral("timeEntry:deleted"),
        QStringLiteral("screenshot:settings"),
        QStringLiteral("org:updated"),
        QStringLiteral("org:member:removed"),
        QStringLiteral("verification:required"),
    };
    return names;
}

SocketIoClient::Options SocketService::defaultOptions()
{
    SocketIoClient::Options options;
    options.url = SocketIoClient::endpointFor(endpoints::socketOrigin());
    return options; // reconnection 1 s to 30 s, factor 0.5, 2^30 attempts, 20 s time-out
}

SocketService::SocketService(AccessTokenSource tokens, SocketIoClient::Options options, QObject* parent)
    : QObject(parent), m_tokens(std::move(tokens)), m_options(std::move(options))
{
}

SocketService::~SocketService()
{
    if (!m_disposed) {
        dispose();
    }
}

QCoro::Task<> SocketService::connect()
{
    if (m_disposed || m_state == SocketState::connected || m_state == SocketState::connecting) {
        co_return;
    }
    _setState(SocketState::connecting);
    const quint64 generation = ++m_connectGeneration;

    QPointer<SocketService> self(this);
    std::optional<QString> token;
    QString failure;
    try {
        auto read = m_tokens();
        token = co_await std::move(read);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self || m_disposed || generation != m_connectGeneration || m_state != SocketState::connecting) {
        co_return; // disconnected or disposed while the token was read
    }
    if (!failure.isEmpty()) {
        log::error(kComponent, QStringLiteral("Could not read the auth token: ") + failure);
        _setState(SocketState::disconnected);
        co_return;
    }
    if (!token || token->isEmpty()) {
        log::info(kComponent, QStringLiteral("No auth token, cannot connect"));
        _setState(SocketState::disconnected);
        co_return;
    }

    forgetSocket();
    m_socket = new SocketIoClient(m_options, m_tokens, this);
    _setupListeners();
    m_socket->open(*token);
}

void SocketService::_setupListeners()
{
    QObject::connect(m_socket, &SocketIoClient::connected, this, &SocketService::onConnected);
    QObject::connect(m_socket, &SocketIoClient::disconnected, this, [this](const QString& reason) {
        log::info(kComponent, QStringLiteral("Disconnected: ") + reason);
        _setState(SocketState::disconnected);
    });
    QObject::connect(m_socket, &SocketIoClient::connectError, this, [this](const QString& error) {
        log::warning(kComponent, QStringLiteral("Connection error: ") + error);
        _setState(SocketState::error);
    });
    QObject::connect(m_socket, &SocketIoClient::managerError, this,
        [](const QString& error) { log::warning(kComponent, QStringLiteral("Error: ") + error); });
    QObject::connect(m_socket, &SocketIoClient::event, this, [this](const QString& name, const QJsonValue& payload) {
        if (eventNames().contains(name)) {
            _handleEvent(name, payload);
        }
    });
}

void SocketService::onConnected()
{
    log::info(kComponent, QStringLiteral("Connected"));
    const SocketState before = m_state;
    _setState(SocketState::connected);
    // The first connection after connect() finds the state connecting; any
    // other follows a loss.
    if (before == SocketState::connecting || !onReconnect) {
        return;
    }
    const auto callback = onReconnect;
    try {
        callback();
    } catch (...) {
        log::error(kComponent, QStringLiteral("onReconnect handler failed: ") + describeException(std::current_exception()));
    }
}

void SocketService::_handleEvent(const QString& event, const QJsonValue& payload)
{
    if (m_events.isClosed()) {
        return;
    }
    const SocketEvent incoming { event, payload.isObject() ? payload.toObject() : QJsonObject() };
    // Checked once here, so no handler meets a field of the wrong type; the
    // log names the field, never the payload.
    if (const std::optional<QString> problem = incoming.payloadProblem()) {
        log::warning(kComponent, QStringLiteral("Dropped %1: %2").arg(event, *problem));
        return;
    }
    log::info(kComponent, QStringLiteral("Event: ") + event);
    m_events.publish(incoming);
}

void SocketService::_setState(SocketState state)
{
    if (m_state == state) {
        return;
    }
    m_state = state;
    emit stateChanged(state);
}

void SocketService::disconnect()
{
    ++m_connectGeneration;
    forgetSocket();
    _setState(SocketState::disconnected);
}

void SocketService::dispose()
{
    m_disposed = true;
    onReconnect = nullptr;
    disconnect();
    m_events.close();
}

void SocketService::forgetSocket()
{
    if (!m_socket) {
        return;
    }
    SocketIoClient* socket = std::exchange(m_socket, nullptr);
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->close();
    socket->deleteLater(); // we may be inside one of its signals
}

const Provider<SocketService> socketServiceProvider { "socketServiceProvider",
    [](Container&) { return std::make_unique<SocketService>([] { return storedAccessToken(); }); } };

} // namespace rododav
