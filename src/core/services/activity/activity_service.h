#pragma once

#include "core/container/provider.h"
#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/services/activity/activity_snapshot.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace rododav {

class NativeIdleTime;

// The user's privacy switches for usage counting: while one is off, the
// service counts nothing under it (no application names, or no hosts).
struct UsageSwitches {
    bool appUsage = true;
    bool urlTracking = true;
};

// Estimates input from the idle time once a second and follows the window
// in front every 10 s, adding the time to its application and, for
// browsers, to the visited host. Each screenshot takes the interval's summary.
class ActivityService : public QObject {
    Q_OBJECT

public:
    ActivityService(NativeIdleTime& idleTime, ForegroundWindowSource& windows, Clock clock = {}, QObject* parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return _isRunning; }

    ActivitySnapshot snapshotAndReset();
    ActivitySnapshot peek() const;

    // The two timer steps, callable directly.
    void sampleInput();
    QCoro::Task<> pollWindow();
    // Reads the window in front now, without counting usage: a capture is
    // judged by the window at the moment of the grab, not by the last poll.
    QCoro::Task<> refreshActiveWindow();

    const ActiveWindowInfo& activeWindow() const { return _activeWindow; }

    // Read at every window poll; without a source everything is counted.
    void setUsageSwitches(std::function<UsageSwitches()> source) { m_switches = std::move(source); }

    static int activityLevel(int idleSeconds);
    static bool isBrowser(const QString& appName);
    static std::optional<QString> extractUrlFromTitle(const QString& title);
    static QString cleanAppName(const QString& processName); // ".exe" and ".EXE" removed
    static ActiveWindowInfo windowInfoFrom(const ForegroundWindow& window);

    static constexpr int kWindowPollSeconds = 10;

private:
    QCoro::Task<std::optional<ForegroundWindow>> readWindow();
    ActivitySnapshot snapshot(std::optional<int> idleSeconds) const;

    NativeIdleTime& m_idleTime;
    ForegroundWindowSource& m_windows;
    Clock m_clock;
    std::function<UsageSwitches()> m_switches;

    bool _isRunning = false;
    std::optional<Instant> _intervalStart;
    std::optional<int> _lastIdleSeconds; // none while the idle time is unknown
    int _clickEvents = 0;
    int _keyboardEvents = 0;
    int _moveEvents = 0;
    ActiveWindowInfo _activeWindow;
    // Keyed by lower-case name / host, in first-seen order.
    std::vector<std::pair<QString, AppUsage>> _appUsage;
    std::vector<std::pair<QString, UrlUsage>> _urlUsage;
    QTimer m_inputTimer;
    QTimer m_windowTimer;
};

extern const Provider<ActivityService> activityServiceProvider;

} // namespace rododav
