/*
 * Runs a small Wayland server inside the test process, on an automatically named socket in a
 * private runtime folder, and offers only the globals that `Globals` turns on. Each bind and each
 * created resource carries the compositor as user data, and the file-local request tables get it
 * back through `of`. Client requests are read only when the socket notifier fires on the Qt event
 * loop, and every batch of replies is then flushed. Idle notifications, KDE timeouts and toplevel
 * managers are kept in public lists, which destroy callbacks prune. The test drives events through
 * `sendIdled`, `openWindow` or `paint` until `goAway` tears everything down.
 */
#include "fake_compositor.h"

#include <wayland-server.h>

#include "ext-idle-notify-v1-server-protocol.h"
#include "idle-server-protocol.h"
#include "wlr-foreign-toplevel-server-protocol.h"
#include "wlr-screencopy-server-protocol.h"

#include <cstring>

namespace rododav::test {

namespace {

    // Serves as the destroy request for every interface here. `wl_resource_destroy` runs the
    // resource's destroy callback, and that callback takes the resource out of its tracking list.
    void destroyResource(wl_client*, wl_resource* resource)
    {
        wl_resource_destroy(resource);
    }

    // `removeAll` also drops duplicates. It is called only from destroy callbacks, so a later send
    // never writes to a freed resource.
    void forget(QList<wl_resource*>& list, wl_resource* resource)
    {
        list.removeAll(resource);
    }

    // ext-idle-notify
    const struct ext_idle_notification_v1_interface kNotification {
        &destroyResource
    };
    // Each request creates its own notification resource. The timeout goes into `lastIdleTimeout`,
    // where the latest request from either idle protocol overwrites it; the seat argument is
    // ignored.
    void getIdleNotification(wl_client* client, wl_resource* notifier, uint32_t id, uint32_t timeout, wl_resource*)
    {
        FakeCompositor* self = FakeCompositor::of(notifier);
        wl_resource* resource = wl_resource_create(client, &ext_idle_notification_v1_interface, 1, id);
        wl_resource_set_implementation(resource, &kNotification, self, [](wl_resource* r) {
            if (FakeCompositor* owner = FakeCompositor::of(r)) {
                forget(owner->idleNotifications, r);
            }
        });
        self->idleNotifications.append(resource);
        self->lastIdleTimeout = timeout;
    }
    const struct ext_idle_notifier_v1_interface kNotifier {
        &destroyResource, &getIdleNotification
    };

    // KDE's idle protocol
    const struct org_kde_kwin_idle_timeout_interface kKdeTimeout {
        &destroyResource, [](wl_client*, wl_resource*) {}
    };
    // KDE's request puts the seat before the timeout, which is the reverse of ext-idle-notify's
    // order. The timeout still lands in the same `lastIdleTimeout`.
    void getIdleTimeout(wl_client* client, wl_resource* idle, uint32_t id, wl_resource*, uint32_t timeout)
    {
        FakeCompositor* self = FakeCompositor::of(idle);
        wl_resource* resource = wl_resource_create(client, &org_kde_kwin_idle_timeout_interface, 1, id);
        wl_resource_set_implementation(resource, &kKdeTimeout, self, [](wl_resource* r) {
            if (FakeCompositor* owner = FakeCompositor::of(r)) {
                forget(owner->kdeTimeouts, r);
            }
        });
        self->kdeTimeouts.append(resource);
        self->lastIdleTimeout = timeout;
    }
    const struct org_kde_kwin_idle_interface kKdeIdle {
        &getIdleTimeout
    };

    // The window list
    void noop(wl_client*, wl_resource*)
    {
    }
    // Every handle request is accepted and ignored, except destroy. The two lambdas fill the
    // entries that take extra arguments. Handles get no destroy callback and are not tracked.
    const struct zwlr_foreign_toplevel_handle_v1_interface kHandle {
        &noop, &noop, &noop, &noop, [](wl_client*, wl_resource*, wl_resource*) {}, &noop,
            [](wl_client*, wl_resource*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}, &destroyResource,
    };
    // Sends `finished` before destroying the manager. The destroy callback then removes the
    // manager from `toplevelManagers`, so `openWindow` skips it from then on.
    void stopManager(wl_client*, wl_resource* manager)
    {
        zwlr_foreign_toplevel_manager_v1_send_finished(manager);
        wl_resource_destroy(manager);
    }
    const struct zwlr_foreign_toplevel_manager_v1_interface kManager {
        &stopManager
    };

    // Screen copies
    void copyFrame(wl_client*, wl_resource* frame, wl_resource* buffer)
    {
        FakeCompositor::of(frame)->onCopy(frame, buffer);
    }
    const struct zwlr_screencopy_frame_v1_interface kFrame {
        &copyFrame, &destroyResource
    };
    // Every whole-output capture is counted and answered at once with the buffer's format and
    // size. The stride is width × 4 bytes, so the default 64×32 gives 256. Region captures do
    // nothing here and are not counted.
    void captureOutput(wl_client* client, wl_resource* manager, uint32_t id, int32_t, wl_resource*)
    {
        FakeCompositor* self = FakeCompositor::of(manager);
        ++self->captures;
        wl_resource* frame = wl_resource_create(client, &zwlr_screencopy_frame_v1_interface, 1, id);
        wl_resource_set_implementation(frame, &kFrame, self, nullptr);
        zwlr_screencopy_frame_v1_send_buffer(
            frame, self->format, uint32_t(self->frameWidth), uint32_t(self->frameHeight), uint32_t(self->frameWidth * 4));
    }
    const struct zwlr_screencopy_manager_v1_interface kScreencopy {
        &captureOutput, [](wl_client*, wl_resource*, uint32_t, int32_t, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
            &destroyResource,
    };

} // namespace

FakeCompositor* FakeCompositor::of(wl_resource* resource)
{
    return static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
}

FakeCompositor::FakeCompositor(Globals globals)
{
    // libwayland creates the auto socket under `XDG_RUNTIME_DIR`. This changes that variable for
    // the whole process, including any client in it that connects later.
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    m_display = wl_display_create();
    const char* name = wl_display_add_socket_auto(m_display);
    // On failure the display stays null, so `isValid` is false. `flush`, `hold` and `goAway` then
    // do nothing, because no globals or notifier exist.
    if (!name) {
        wl_display_destroy(m_display);
        m_display = nullptr;
        return;
    }
    m_socketName = QString::fromLatin1(name);
    // `wl_display_init_shm` always offers ARGB8888 and XRGB8888. The two added formats let a case
    // pick a byte order other than the default for `format`.
    wl_display_init_shm(m_display);
    wl_display_add_shm_format(m_display, WL_SHM_FORMAT_XBGR8888);
    wl_display_add_shm_format(m_display, WL_SHM_FORMAT_ABGR8888);
    if (globals.seat) {
        // Seat and output resources accept no requests and carry only the compositor pointer. Each
        // global is created at version 1, so a bind never asks for more.
        wl_global_create(m_display, &wl_seat_interface, 1, this, [](wl_client* client, void* data, uint32_t version, uint32_t id) {
            wl_resource_set_implementation(wl_resource_create(client, &wl_seat_interface, int(version), id), nullptr, data, nullptr);
        });
    }
    // Creates one output global per count, so zero outputs gives no output global at all.
    for (int i = 0; i < globals.outputs; ++i) {
        wl_global_create(m_display, &wl_output_interface, 1, this, [](wl_client* client, void* data, uint32_t version, uint32_t id) {
            wl_resource_set_implementation(wl_resource_create(client, &wl_output_interface, int(version), id), nullptr, data, nullptr);
        });
    }
    if (globals.extIdle) {
        wl_global_create(
            m_display, &ext_idle_notifier_v1_interface, 1, this, [](wl_client* client, void* data, uint32_t version, uint32_t id) {
                wl_resource_set_implementation(
                    wl_resource_create(client, &ext_idle_notifier_v1_interface, int(version), id), &kNotifier, data, nullptr);
            });
    }
    if (globals.kdeIdle) {
        wl_global_create(
            m_display, &org_kde_kwin_idle_interface, 1, this, [](wl_client* client, void* data, uint32_t version, uint32_t id) {
                wl_resource_set_implementation(
                    wl_resource_create(client, &org_kde_kwin_idle_interface, int(version), id), &kKdeIdle, data, nullptr);
            });
    }
    if (globals.toplevels) {
        wl_global_create(m_display, &zwlr_foreign_toplevel_manager_v1_interface, 1, this,
            [](wl_client* client, void* data, uint32_t version, uint32_t id) {
                wl_resource* manager = wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface, int(version), id);
                wl_resource_set_implementation(manager, &kManager, data, [](wl_resource* r) {
                    if (FakeCompositor* owner = FakeCompositor::of(r)) {
                        forget(owner->toplevelManagers, r);
                    }
                });
                // Every client that binds the manager is tracked, so `openWindow` announces a
                // window to each of them.
                static_cast<FakeCompositor*>(data)->toplevelManagers.append(manager);
            });
    }
    if (globals.screencopy) {
        wl_global_create(
            m_display, &zwlr_screencopy_manager_v1_interface, 1, this, [](wl_client* client, void* data, uint32_t version, uint32_t id) {
                wl_resource_set_implementation(
                    wl_resource_create(client, &zwlr_screencopy_manager_v1_interface, int(version), id), &kScreencopy, data, nullptr);
            });
    }
    m_loop = wl_display_get_event_loop(m_display);
    m_notifier = new QSocketNotifier(wl_event_loop_get_fd(m_loop), QSocketNotifier::Read, this);
    // Dispatch with a timeout of 0 never blocks, and the flush that follows sends the replies.
    // Requests are therefore handled only while the Qt event loop runs.
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        wl_event_loop_dispatch(m_loop, 0);
        flush();
    });
}

FakeCompositor::~FakeCompositor()
{
    // `goAway` runs before the members are destroyed, so the display is gone before `m_runtime`
    // deletes the folder that holds its socket.
    goAway();
}

void FakeCompositor::flush()
{
    if (m_display) {
        wl_display_flush_clients(m_display);
    }
}

void FakeCompositor::goAway()
{
    if (!m_display) {
        return;
    }
    // The notifier goes first, so no late activation can dispatch on a destroyed display. The
    // lists are cleared before the clients are destroyed, which makes later `send*` calls write
    // nothing; the destroy callbacks then call `forget` on empty lists without effect.
    delete m_notifier;
    m_notifier = nullptr;
    idleNotifications.clear();
    kdeTimeouts.clear();
    toplevelManagers.clear();
    wl_display_destroy_clients(m_display);
    wl_display_destroy(m_display);
    m_display = nullptr;
}

void FakeCompositor::hold(bool held)
{
    if (!m_notifier) {
        return;
    }
    // While the notifier is disabled, requests wait in the sockets. Letting go dispatches them
    // right away and answers everything that arrived while held.
    m_notifier->setEnabled(!held);
    if (!held) {
        wl_event_loop_dispatch(m_loop, 0);
        flush();
    }
}

void FakeCompositor::sendIdled()
{
    // Sends the event to every notification and timeout still alive, with a single flush after
    // both loops.
    for (wl_resource* notification : idleNotifications) {
        ext_idle_notification_v1_send_idled(notification);
    }
    for (wl_resource* timeout : kdeTimeouts) {
        org_kde_kwin_idle_timeout_send_idle(timeout);
    }
    flush();
}

void FakeCompositor::sendResumed()
{
    for (wl_resource* notification : idleNotifications) {
        ext_idle_notification_v1_send_resumed(notification);
    }
    for (wl_resource* timeout : kdeTimeouts) {
        org_kde_kwin_idle_timeout_send_resumed(timeout);
    }
    flush();
}

// For each manager, creates a handle in that manager's client and announces it, then sends the app
// id and title, then the state and done through `setActivated`. The result holds one handle per
// manager, in list order; with no managers it is empty.
QList<wl_resource*> FakeCompositor::openWindow(const QString& appId, const QString& title, bool activated)
{
    QList<wl_resource*> handles;
    for (wl_resource* manager : toplevelManagers) {
        // A new_id of 0 lets libwayland pick a server-side object id.
        wl_resource* handle = wl_resource_create(wl_resource_get_client(manager), &zwlr_foreign_toplevel_handle_v1_interface, 1, 0);
        wl_resource_set_implementation(handle, &kHandle, this, nullptr);
        zwlr_foreign_toplevel_manager_v1_send_toplevel(manager, handle);
        zwlr_foreign_toplevel_handle_v1_send_app_id(handle, appId.toUtf8().constData());
        zwlr_foreign_toplevel_handle_v1_send_title(handle, title.toUtf8().constData());
        handles.append(handle);
    }
    setActivated(handles, activated);
    flush();
    return handles;
}

// Sends nothing to flush. `openWindow` flushes after calling it, while a direct caller's events
// wait for the next `flush`.
void FakeCompositor::setActivated(const QList<wl_resource*>& handles, bool activated)
{
    for (wl_resource* handle : handles) {
        wl_array states;
        wl_array_init(&states);
        // An empty state array means not activated, and one `uint32` marks it activated. `done`
        // closes the batch so the client applies it.
        if (activated) {
            *static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t))) = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        }
        zwlr_foreign_toplevel_handle_v1_send_state(handle, &states);
        zwlr_foreign_toplevel_handle_v1_send_done(handle);
        wl_array_release(&states);
    }
}

// Only sends `closed`. The handles are not destroyed here, and nothing is flushed.
void FakeCompositor::close(const QList<wl_resource*>& handles)
{
    for (wl_resource* handle : handles) {
        zwlr_foreign_toplevel_handle_v1_send_closed(handle);
    }
}

// The copy uses the client buffer's own width, height and stride, not `frameWidth` or
// `frameHeight`. A buffer that is not shm, or an empty `paint`, gets `failed` instead.
void FakeCompositor::onCopy(wl_resource* frame, wl_resource* buffer)
{
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    if (!paint || !shm) {
        zwlr_screencopy_frame_v1_send_failed(frame);
        flush();
        return;
    }
    // The begin and end access calls bracket the writes into client memory, which is how
    // libwayland guards against a pool the client has shrunk.
    wl_shm_buffer_begin_access(shm);
    auto* pixels = static_cast<uint8_t*>(wl_shm_buffer_get_data(shm));
    const int stride = wl_shm_buffer_get_stride(shm);
    for (int y = 0; y < wl_shm_buffer_get_height(shm); ++y) {
        // Each row starts at `y × stride` bytes, so row 2 with stride 256 starts at byte 512. Each
        // pixel takes `paint`'s 32-bit word in native byte order.
        auto* row = reinterpret_cast<uint32_t*>(pixels + y * stride);
        for (int x = 0; x < wl_shm_buffer_get_width(shm); ++x) {
            row[x] = paint(x, y);
        }
    }
    wl_shm_buffer_end_access(shm);
    zwlr_screencopy_frame_v1_send_flags(frame, yInverted ? ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT : 0);
    // The flags go out before `ready`. Its timestamp parts (seconds high, seconds low,
    // nanoseconds) are all zero.
    zwlr_screencopy_frame_v1_send_ready(frame, 0, 0, 0);
    flush();
}

} // namespace rododav::test
