#include "core/platform/linux/wayland/wayland_connection.h"

#include "core/util/log.h"
#include "core/util/next_signal.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rododav {

namespace {
    constexpr char kComponent[] = "Wayland";
} // namespace

void WaylandConnection::onGlobal(void* data, wl_registry*, quint32 name, const char* interface, quint32 version)
{
    auto* self = static_cast<WaylandConnection*>(data);
    Global global { name, QByteArray(interface), version };
    self->m_globals.append(global);
    if (self->m_state == State::Ready) {
        emit self->globalAdded(global);
    }
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, quint32 name)
{
    auto* self = static_cast<WaylandConnection*>(data);
    self->m_globals.removeIf([name](const Global& global) { return global.name == name; });
    emit self->globalRemoved(name);
}

void WaylandConnection::onSyncDone(void* data, wl_callback* callback, quint32)
{
    auto* self = static_cast<WaylandConnection*>(data);
    wl_callback_destroy(callback);
    self->m_sync = nullptr;
    self->m_answerTimer.stop();
    if (self->m_state != State::Connecting && self->m_state != State::Late) {
        return;
    }
    const bool late = self->m_state == State::Late;
    self->m_state = State::Ready;
    self->m_reason.clear();
    if (late) {
        log::info(kComponent, QStringLiteral("The compositor answered late; its evidence interfaces are in use now"));
    }
    // The backends set up before anyone who waited for the answer goes on.
    emit self->ready();
    if (!late) {
        emit self->settled();
    }
}

WaylandConnection::WaylandConnection(const QString& displayName, std::chrono::milliseconds answerTimeout)
{
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &WaylandConnection::answerLate);
    const QByteArray name = displayName.toLocal8Bit();
    m_display = wl_display_connect(name.constData());
    if (!m_display) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        // Said once the loop runs, so that whoever made the connection hears it.
        QTimer::singleShot(0, this, [this, displayName, error] {
            fail(QStringLiteral("the compositor's socket \"%1\" could not be opened (%2)").arg(displayName, error));
        });
        return;
    }
    static const wl_registry_listener registryListener { &WaylandConnection::onGlobal, &WaylandConnection::onGlobalRemove };
    static const wl_callback_listener syncListener { &WaylandConnection::onSyncDone };
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    // The compositor names all its globals before it answers this.
    m_sync = wl_display_sync(m_display);
    wl_callback_add_listener(m_sync, &syncListener, this);

    const int fd = wl_display_get_fd(m_display);
    m_readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
    m_writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &WaylandConnection::flush);
    m_answerTimer.start(answerTimeout);
    flush();
}

WaylandConnection::~WaylandConnection()
{
    delete m_readable;
    delete m_writable;
    if (m_sync) {
        wl_callback_destroy(m_sync);
    }
    if (m_registry) {
        wl_registry_destroy(m_registry);
    }
    if (m_display) {
        wl_display_disconnect(m_display);
    }
}

std::shared_ptr<WaylandConnection> WaylandConnection::ofSession()
{
    static std::weak_ptr<WaylandConnection> shared;
    std::shared_ptr<WaylandConnection> connection = shared.lock();
    if (!connection) {
        QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (name.isEmpty()) {
            name = QStringLiteral("wayland-0");
        }
        connection = std::make_shared<WaylandConnection>(name);
        shared = connection;
    }
    return connection;
}

std::optional<WaylandConnection::Global> WaylandConnection::global(const char* interface) const
{
    for (const Global& global : m_globals) {
        if (global.interface == interface) {
            return global;
        }
    }
    return std::nullopt;
}

QList<WaylandConnection::Global> WaylandConnection::globals(const char* interface) const
{
    QList<Global> found;
    for (const Global& global : m_globals) {
        if (global.interface == interface) {
            found.append(global);
        }
    }
    return found;
}

void* WaylandConnection::bind(const Global& global, const wl_interface* interface, quint32 version)
{
    if (!m_registry || m_state == State::Failed) {
        return nullptr;
    }
    return wl_registry_bind(m_registry, global.name, interface, std::min(version, global.version));
}

void WaylandConnection::flush()
{
    if (!m_display || m_state == State::Failed) {
        return;
    }
    if (wl_display_flush(m_display) >= 0) {
        if (m_writable) {
            m_writable->setEnabled(false);
        }
        return;
    }
    if (errno == EAGAIN) {
        // The socket is full: the rest goes once it can take more.
        if (m_writable) {
            m_writable->setEnabled(true);
        }
        return;
    }
    fail(lostReason());
}

void WaylandConnection::readEvents()
{
    if (!m_display || m_state == State::Failed) {
        return;
    }
    // Events already queued are handled first; the read itself never waits
    // (the socket said it has data, and libwayland reads without blocking).
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) {
            fail(lostReason());
            return;
        }
    }
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) {
        fail(lostReason());
        return;
    }
    flush();
}

QString WaylandConnection::lostReason() const
{
    const int error = m_display ? wl_display_get_error(m_display) : 0;
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        quint32 id = 0;
        const quint32 code = wl_display_get_protocol_error(m_display, &interface, &id);
        return QStringLiteral("the compositor ended the connection over a protocol error (%1, code %2)")
            .arg(interface ? QString::fromLatin1(interface->name) : QStringLiteral("unknown interface"))
            .arg(code);
    }
    if (error != 0) {
        return QStringLiteral("the connection to the compositor ended (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
    return QStringLiteral("the connection to the compositor ended");
}

void WaylandConnection::fail(const QString& reason)
{
    if (m_state == State::Failed) {
        return;
    }
    const bool wasConnecting = m_state == State::Connecting;
    m_state = State::Failed;
    m_reason = reason;
    m_answerTimer.stop();
    if (m_readable) {
        m_readable->setEnabled(false);
    }
    if (m_writable) {
        m_writable->setEnabled(false);
    }
    log::warning(kComponent, QStringLiteral("No Wayland evidence interfaces: ") + reason);
    emit failed(reason);
    if (wasConnecting) {
        emit settled();
    }
}

void WaylandConnection::answerLate()
{
    if (m_state != State::Connecting) {
        return;
    }
    // A busy login: the answer may still come, and is still read when it does.
    m_state = State::Late;
    m_reason = QStringLiteral("the compositor has not answered yet (still waiting for it)");
    log::warning(kComponent, QStringLiteral("The compositor did not answer in time; its evidence interfaces are used once it does"));
    emit settled();
}

void WaylandConnection::follow(QObject* context, std::function<void()> setUp, std::function<void(const QString&)> unavailable)
{
    connect(this, &WaylandConnection::failed, context, unavailable);
    switch (m_state) {
    case State::Ready:
        setUp();
        return;
    case State::Failed:
        unavailable(m_reason);
        return;
    case State::Late:
        unavailable(m_reason);
        break;
    case State::Connecting:
        connect(this, &WaylandConnection::settled, context, [this, unavailable] {
            if (m_state == State::Late) {
                unavailable(m_reason);
            }
        });
        break;
    }
    connect(this, &WaylandConnection::ready, context, setUp);
}

QCoro::Task<> WaylandConnection::settle()
{
    if (m_state != State::Connecting) {
        co_return;
    }
    co_await nextSignal(this, &WaylandConnection::settled);
}

} // namespace rododav
