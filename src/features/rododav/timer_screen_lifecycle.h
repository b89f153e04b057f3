#pragma once

#include "core/session/timer_screen_listeners.h"
#include "core/util/one_shot_timers.h"
#include "features/rododav/timer_screen_startup_checks.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace rododav {

class Container;
class TrackingSession;

struct TimerScreenLifecycleOptions {
    OneShotTimers* timers = nullptr; // the first-frame check and the adoption
    std::function<void()> hideWindow; // default: the app window (windowControlProvider)
    // Default: a new CameraService over webcamProvider each time.
    std::function<QCoro::Task<bool>()> isCameraAvailable;
};

// What a timer screen's controller keeps beside its tracking session: the
// start-up checks and the listeners, wired to the container's shared
// objects, and the screen's place among the timer screens that exist
// (TimerScreenSessions: the session control, the close dialog's "Stop &
// Close"). When the last timer screen goes, the tray and the shared tracking
// cells go idle: nothing local tracks any more (the server's entry runs on
// and the next timer screen adopts it).
class TimerScreenLifecycle : public QObject {
    Q_OBJECT

public:
    using Options = TimerScreenLifecycleOptions;

    TimerScreenLifecycle(Container& container, TrackingSession& session, Options options = {}, QObject* parent = nullptr);
    ~TimerScreenLifecycle() override;

    // The view has drawn its first frame: the consent check follows once.
    void firstFrameShown();

    TimerScreenStartupChecks& checks() { return *m_checks; }
    TimerScreenListeners& listeners() { return *m_listeners; }

    static StartupCheckLinks startupCheckLinksFor(Container& container, std::function<QCoro::Task<bool>()> isCameraAvailable = {});
    static ScreenListenerLinks listenerLinksFor(Container& container, std::function<void()> hideWindow = {});

private:
    QPointer<Container> m_container;
    QPointer<TrackingSession> m_session;
    std::unique_ptr<TimerScreenStartupChecks> m_checks;
    std::unique_ptr<TimerScreenListeners> m_listeners;
};

} // namespace rododav
