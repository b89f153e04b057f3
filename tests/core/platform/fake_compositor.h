#pragma once

// A stand-in Wayland compositor in the suite's own process (libwayland-server),
// offering only the globals a case asks for, on a socket in a private runtime
// folder. Its events go out when the case says so (flush), and it can go away
// at any moment, as a crashed compositor does.

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include <wayland-server-protocol.h>

struct wl_client;
struct wl_display;
struct wl_event_loop;
struct wl_resource;

namespace rododav::test {

class FakeCompositor : public QObject {
    Q_OBJECT

public:
    struct Globals {
        bool seat = true;
        bool extIdle = false;
        bool kdeIdle = false;
        bool toplevels = false;
        bool screencopy = false;
        int outputs = 1;
    };

    explicit FakeCompositor(Globals globals);
    ~FakeCompositor() override;

    bool isValid() const { return m_display != nullptr; }
    const QString& socketName() const { return m_socketName; }
    // Sends what is queued for the clients.
    void flush();
    // Ends every client's connection and the compositor.
    void goAway();
    // Held, it reads nothing its clients send (a compositor busy at login);
    // let go, it answers everything that waited.
    void hold(bool held);

    // ext-idle-notify's notifications and KDE's idle timeouts, as asked for.
    QList<wl_resource*> idleNotifications;
    QList<wl_resource*> kdeTimeouts;
    quint32 lastIdleTimeout = 0;
    void sendIdled();
    void sendResumed();

    // The window list's managers, one per client that bound it.
    QList<wl_resource*> toplevelManagers;
    // A new window on every manager; its handle per manager.
    QList<wl_resource*> openWindow(const QString& appId, const QString& title, bool activated);
    static void setActivated(const QList<wl_resource*>& handles, bool activated);
    static void close(const QList<wl_resource*>& handles);

    // Screen copies: every capture is answered with a buffer of this size and
    // format; a copy fills it through `paint` (x, y -> the pixel's 32-bit
    // word, 0xRRGGBB in XRGB8888) and says ready, or says failed when
    // `paint` is empty.
    int frameWidth = 64;
    int frameHeight = 32;
    wl_shm_format format = WL_SHM_FORMAT_XRGB8888;
    bool yInverted = false;
    std::function<quint32(int, int)> paint;
    int captures = 0;

    // The protocol's request handlers (file-local tables in the .cpp) reach
    // the compositor through this.
    static FakeCompositor* of(wl_resource* resource);
    void onCopy(wl_resource* frame, wl_resource* buffer);

private:
    QTemporaryDir m_runtime;
    wl_display* m_display = nullptr;
    wl_event_loop* m_loop = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QString m_socketName;
};

} // namespace rododav::test
