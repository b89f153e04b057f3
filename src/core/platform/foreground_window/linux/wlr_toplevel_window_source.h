#pragma once

#include "core/platform/foreground_window/foreground_window_source.h"

#include <QList>
#include <QObject>

#include <memory>

struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct wl_array;

namespace rododav {

class WaylandConnection;

// The window in front on wlroots compositors (sway and others), from their
// list of every client's windows (zwlr_foreign_toplevel_manager_v1): the
// activated one's application id and title. The list names no process, so
// the window has no process id, and its name is the application id.
class WlrToplevelWindowSource : public QObject, public ForegroundWindowSource {
    Q_OBJECT

public:
    explicit WlrToplevelWindowSource(std::shared_ptr<WaylandConnection> connection);
    ~WlrToplevelWindowSource() override;

    QCoro::Task<std::optional<ForegroundWindow>> foregroundWindow() override;
    QCoro::Task<> check() override;

private:
    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        QString title;
        QString appId;
        bool activated = false;
        // Changes since the last "done", applied together.
        QString pendingTitle;
        QString pendingAppId;
        bool pendingActivated = false;
    };

    static void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void onFinished(void* data, zwlr_foreign_toplevel_manager_v1*);
    static void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title);
    static void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId);
    static void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states);
    static void onDone(void* data, zwlr_foreign_toplevel_handle_v1*);
    static void onClosed(void* data, zwlr_foreign_toplevel_handle_v1*);

    void setUp();
    Toplevel* find(zwlr_foreign_toplevel_handle_v1* handle);
    void release();

    // Declared first: the protocol objects below go before the connection.
    std::shared_ptr<WaylandConnection> m_connection;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    QList<std::shared_ptr<Toplevel>> m_toplevels;
};

} // namespace rododav
