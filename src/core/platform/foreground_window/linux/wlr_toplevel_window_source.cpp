#include "core/platform/foreground_window/linux/wlr_toplevel_window_source.h"

#include "core/platform/linux/wayland/wayland_connection.h"

#include "wlr-foreign-toplevel-client-protocol.h"

namespace rododav {

WlrToplevelWindowSource::WlrToplevelWindowSource(std::shared_ptr<WaylandConnection> connection) : m_connection(std::move(connection))
{
    status().setUnchecked(QStringLiteral("waiting for the compositor's list of interfaces"));
    m_connection->follow(
        this, [this] { setUp(); }, [this](const QString& reason) { status().setNotAvailable(reason); });
}

WlrToplevelWindowSource::~WlrToplevelWindowSource()
{
    release();
}

void WlrToplevelWindowSource::release()
{
    for (const std::shared_ptr<Toplevel>& toplevel : m_toplevels) {
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    }
    m_toplevels.clear();
    if (m_manager) {
        // No destructor request in version 1: stop, then let the proxy go.
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
        m_manager = nullptr;
        m_connection->flush();
    }
}

void WlrToplevelWindowSource::setUp()
{
    const std::optional<WaylandConnection::Global> global = m_connection->global(zwlr_foreign_toplevel_manager_v1_interface.name);
    if (!global) {
        status().setNotAvailable(QStringLiteral("the compositor does not tell apps which window is in front"));
        return;
    }
    static const zwlr_foreign_toplevel_manager_v1_listener listener { &WlrToplevelWindowSource::onToplevel,
        &WlrToplevelWindowSource::onFinished };
    m_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(m_connection->bind(*global, &zwlr_foreign_toplevel_manager_v1_interface, 1));
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &listener, this);
    m_connection->flush();
    status().setWorking(QStringLiteral("wlroots window list (foreign-toplevel)"));
}

WlrToplevelWindowSource::Toplevel* WlrToplevelWindowSource::find(zwlr_foreign_toplevel_handle_v1* handle)
{
    for (const std::shared_ptr<Toplevel>& toplevel : m_toplevels) {
        if (toplevel->handle == handle) {
            return toplevel.get();
        }
    }
    return nullptr;
}

void WlrToplevelWindowSource::onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<WlrToplevelWindowSource*>(data);
    static const zwlr_foreign_toplevel_handle_v1_listener listener {
        .title = &WlrToplevelWindowSource::onTitle,
        .app_id = &WlrToplevelWindowSource::onAppId,
        .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .state = &WlrToplevelWindowSource::onState,
        .done = &WlrToplevelWindowSource::onDone,
        .closed = &WlrToplevelWindowSource::onClosed,
    };
    auto toplevel = std::make_shared<Toplevel>();
    toplevel->handle = handle;
    self->m_toplevels.append(toplevel);
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, self);
}

void WlrToplevelWindowSource::onFinished(void* data, zwlr_foreign_toplevel_manager_v1*)
{
    auto* self = static_cast<WlrToplevelWindowSource*>(data);
    // The compositor destroyed the manager; only the proxy is left to free.
    zwlr_foreign_toplevel_manager_v1_destroy(self->m_manager);
    self->m_manager = nullptr;
    self->status().setNotAvailable(QStringLiteral("the compositor stopped telling apps about its windows"));
}

void WlrToplevelWindowSource::onTitle(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title)
{
    if (Toplevel* toplevel = static_cast<WlrToplevelWindowSource*>(data)->find(handle)) {
        toplevel->pendingTitle = QString::fromUtf8(title);
    }
}

void WlrToplevelWindowSource::onAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId)
{
    if (Toplevel* toplevel = static_cast<WlrToplevelWindowSource*>(data)->find(handle)) {
        toplevel->pendingAppId = QString::fromUtf8(appId);
    }
}

void WlrToplevelWindowSource::onState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states)
{
    Toplevel* toplevel = static_cast<WlrToplevelWindowSource*>(data)->find(handle);
    if (!toplevel) {
        return;
    }
    toplevel->pendingActivated = false;
    const auto* values = static_cast<const quint32*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(quint32); ++i) {
        if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) {
            toplevel->pendingActivated = true;
        }
    }
}

void WlrToplevelWindowSource::onDone(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    if (Toplevel* toplevel = static_cast<WlrToplevelWindowSource*>(data)->find(handle)) {
        toplevel->title = toplevel->pendingTitle;
        toplevel->appId = toplevel->pendingAppId;
        toplevel->activated = toplevel->pendingActivated;
    }
}

void WlrToplevelWindowSource::onClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<WlrToplevelWindowSource*>(data);
    self->m_toplevels.removeIf([handle](const std::shared_ptr<Toplevel>& toplevel) { return toplevel->handle == handle; });
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

QCoro::Task<std::optional<ForegroundWindow>> WlrToplevelWindowSource::foregroundWindow()
{
    if (!status().isWorking()) {
        co_return std::nullopt;
    }
    ForegroundWindow window;
    for (const std::shared_ptr<Toplevel>& toplevel : m_toplevels) {
        if (toplevel->activated) {
            window.processName = toplevel->appId;
            window.title = toplevel->title;
            break;
        }
    }
    co_return window;
}

QCoro::Task<> WlrToplevelWindowSource::check()
{
    const std::shared_ptr<WaylandConnection> connection = m_connection;
    co_await connection->settle();
}

} // namespace rododav
