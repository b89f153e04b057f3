#pragma once

#include "core/util/one_shot_timers.h"
#include "features/timer/timer_screen_startup_checks.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace rododav {

class Container;

struct TimerScreenLifecycleOptions {
    OneShotTimers* timers = nullptr; // the first-frame check
    // Default: a new CameraService over webcamProvider each time.
    std::function<QCoro::Task<bool>()> isCameraAvailable;
};

// What a timer screen made by QML keeps beside the session it shows: the
// start-up checks, wired to the container's shared objects. The session,
// its background work and its listeners belong to the identity scope
// (core/identity), not to the screen.
class TimerScreenLifecycle : public QObject {
    Q_OBJECT

public:
    using Options = TimerScreenLifecycleOptions;

    explicit TimerScreenLifecycle(Container& container, Options options = {}, QObject* parent = nullptr);
    ~TimerScreenLifecycle() override;

    // The view has drawn its first frame: the consent check follows once.
    void firstFrameShown();

    TimerScreenStartupChecks& checks() { return *m_checks; }

    static StartupCheckLinks startupCheckLinksFor(Container& container, std::function<QCoro::Task<bool>()> isCameraAvailable = {});

private:
    std::unique_ptr<TimerScreenStartupChecks> m_checks;
};

} // namespace rododav
