#include "core/services/activity/activity_service.h"

#include "core/container/container.h"
#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/services/activity/native_idle_time.h"
#include "core/settings/settings_notifier.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace rododav {

namespace {

    template <class Usage> Usage& usageEntry(std::vector<std::pair<QString, Usage>>& usage, const QString& key, const QString& firstName)
    {
        for (auto& [existing, entry] : usage) {
            if (existing == key) {
                return entry;
            }
        }
        usage.emplace_back(key, Usage { firstName, 0 });
        return usage.back().second;
    }

    template <class Usage> QList<Usage> longestFirst(const std::vector<std::pair<QString, Usage>>& usage)
    {
        QList<Usage> list;
        list.reserve(static_cast<qsizetype>(usage.size()));
        for (const auto& entry : usage) {
            list.append(entry.second);
        }
        std::stable_sort(list.begin(), list.end(), [](const Usage& a, const Usage& b) { return a.duration > b.duration; });
        return list;
    }

} // namespace

ActivityService::ActivityService(NativeIdleTime& idleTime, ForegroundWindowSource& windows, Clock clock, QObject* parent)
    : QObject(parent), m_idleTime(idleTime), m_windows(windows), m_clock(std::move(clock))
{
    m_inputTimer.setInterval(1000);
    m_windowTimer.setInterval(kWindowPollSeconds * 1000);
    connect(&m_inputTimer, &QTimer::timeout, this, &ActivityService::sampleInput);
    connect(&m_windowTimer, &QTimer::timeout, this, [this] { fireAndForget(pollWindow(), QStringLiteral("ActivityService")); });
}

void ActivityService::start()
{
    if (_isRunning) {
        return;
    }
    _isRunning = true;
    _intervalStart = nowFrom(m_clock);
    _lastIdleSeconds = m_idleTime.idleSeconds();
    m_inputTimer.start();
    fireAndForget(pollWindow(), QStringLiteral("ActivityService"));
    m_windowTimer.start();
}

void ActivityService::stop()
{
    _isRunning = false;
    m_inputTimer.stop();
    m_windowTimer.stop();
}

void ActivityService::sampleInput()
{
    const std::optional<int> idle = m_idleTime.idleSeconds();
    // An unknown reading on either side tells nothing about input.
    if (idle && _lastIdleSeconds && *idle < *_lastIdleSeconds) {
        // Steady input keeps the idle time at 0; only a return after a quiet
        // second shows as a fall. A short fall reads as a click, a long one
        // as typing after a pause.
        if (*_lastIdleSeconds - *idle <= 2) {
            ++_clickEvents;
        } else {
            ++_keyboardEvents;
        }
        ++_moveEvents;
    }
    _lastIdleSeconds = idle;
}

int ActivityService::activityLevel(int idleSeconds)
{
    if (idleSeconds >= 300) {
        return 0;
    }
    const long level = std::lround((1.0 - idleSeconds / 300.0) * 100.0);
    return static_cast<int>(std::clamp(level, 0L, 100L));
}

bool ActivityService::isBrowser(const QString& appName)
{
    static const QStringList browsers = { QStringLiteral("chrome"), QStringLiteral("firefox"), QStringLiteral("msedge"),
        QStringLiteral("brave"), QStringLiteral("opera"), QStringLiteral("safari"), QStringLiteral("vivaldi"), QStringLiteral("arc"),
        QStringLiteral("iexplore"), QStringLiteral("chromium") };
    const QString lower = appName.toLower();
    return std::any_of(browsers.begin(), browsers.end(), [&](const QString& b) { return lower.contains(b); });
}

std::optional<QString> ActivityService::extractUrlFromTitle(const QString& title)
{
    static const QRegularExpression pattern(
        QStringLiteral("((?:[\\w-]+\\.)+(?:com|org|net|io|dev|co|ai|app|me|info|biz|edu|gov|mil)(?:/\\S*)?)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(title);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString url = match.captured(1);
    if (!url.startsWith(QLatin1String("http"))) {
        url.prepend(QStringLiteral("https://"));
    }
    return url;
}

QString ActivityService::cleanAppName(const QString& processName)
{
    QString name = processName;
    name.remove(QStringLiteral(".exe"));
    name.remove(QStringLiteral(".EXE"));
    return name;
}

ActiveWindowInfo ActivityService::windowInfoFrom(const ForegroundWindow& window)
{
    const QString name = cleanAppName(window.processName);
    ActiveWindowInfo info;
    if (isBrowser(name)) {
        info.url = extractUrlFromTitle(window.title);
        if (info.url) {
            const QString host = QUrl(*info.url).host();
            if (!host.isEmpty()) {
                info.host = host;
            }
        }
    }
    info.title = window.title.isEmpty() ? QStringLiteral("Unknown") : window.title;
    info.appName = name.isEmpty() ? QStringLiteral("Unknown") : name;
    info.processId = window.processId;
    return info;
}

QCoro::Task<std::optional<ForegroundWindow>> ActivityService::readWindow()
{
    QPointer<ActivityService> alive(this);
    std::optional<ForegroundWindow> window;
    try {
        window = co_await m_windows.foregroundWindow();
    } catch (...) {
        if (alive) {
            log::warning("ActivityService", QStringLiteral("Window poll error: ") + describeException(std::current_exception()));
        }
        co_return std::nullopt;
    }
    if (!alive) {
        co_return std::nullopt;
    }
    co_return window;
}

QCoro::Task<> ActivityService::pollWindow()
{
    QPointer<ActivityService> alive(this);
    const std::optional<ForegroundWindow> window = co_await readWindow();
    if (!alive || !window) {
        co_return;
    }
    _activeWindow = windowInfoFrom(*window);
    const UsageSwitches switches = m_switches ? m_switches() : UsageSwitches {};
    const QString name = cleanAppName(window->processName);
    if (switches.appUsage && !name.isEmpty()) {
        usageEntry(_appUsage, name.toLower(), name).duration += kWindowPollSeconds;
    }
    if (switches.urlTracking && _activeWindow.host && !_activeWindow.host->isEmpty()) {
        usageEntry(_urlUsage, *_activeWindow.host, *_activeWindow.host).duration += kWindowPollSeconds;
    }
}

QCoro::Task<> ActivityService::refreshActiveWindow()
{
    QPointer<ActivityService> alive(this);
    const std::optional<ForegroundWindow> window = co_await readWindow();
    if (alive && window) {
        _activeWindow = windowInfoFrom(*window);
    }
}

ActivitySnapshot ActivityService::snapshot(std::optional<int> idle) const
{
    const int interval = _intervalStart ? static_cast<int>(std::max<qint64>(
                             0, (nowFrom(m_clock).millisecondsSinceEpoch() - _intervalStart->millisecondsSinceEpoch()) / 1000))
                                        : 0;
    ActivitySnapshot s;
    // Without an idle time the level and the seconds are unknown, not "active".
    if (idle) {
        s.activityLevel = activityLevel(*idle);
        s.idleSeconds = std::clamp(*idle, 0, interval);
        // Up to 300 s without input still counts as work (reading, thinking).
        s.activeSeconds = interval - std::clamp(*idle > 300 ? *idle : 0, 0, interval);
    }
    if (m_idleTime.countsInput()) {
        s.clickEvents = _clickEvents;
        s.keyboardEvents = _keyboardEvents;
        s.moveEvents = _moveEvents;
    }
    s.window = _activeWindow;
    s.windowKnown = !m_windows.status().isNotAvailable();
    s.topApps = longestFirst(_appUsage);
    s.topUrls = longestFirst(_urlUsage);
    return s;
}

ActivitySnapshot ActivityService::peek() const
{
    return snapshot(m_idleTime.idleSeconds());
}

ActivitySnapshot ActivityService::snapshotAndReset()
{
    const ActivitySnapshot s = snapshot(m_idleTime.idleSeconds());
    _clickEvents = 0;
    _keyboardEvents = 0;
    _moveEvents = 0;
    _appUsage.clear();
    _urlUsage.clear();
    _intervalStart = nowFrom(m_clock);
    return s;
}

// Usage is counted only under the switches the user turned on (both are
// off by default).
const Provider<ActivityService> activityServiceProvider { "activityServiceProvider",
    [](Container& c) {
        auto service = std::make_unique<ActivityService>(c.read(nativeIdleTimeProvider), c.read(foregroundWindowSourceProvider));
        SettingsNotifier& settings = c.read(settingsProvider);
        service->setUsageSwitches([&settings] {
            return UsageSwitches { settings.state().appUsageEnabled, settings.state().urlTrackingEnabled };
        });
        return service;
    } };

} // namespace rododav
