#pragma once

#include "core/container/provider.h"
#include "core/container/state_cell.h"
#include "core/platform/tray/tray_icon.h"
#include "core/util/one_shot_timers.h"
#include "core/util/repeating_timer.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace rododav {

class TrayHost;

enum class TrayState { idle, tracking, paused };

// What the tray's menu entries and the click on the icon do. The window
// actions come from the root view once the window exists; the session
// actions raise request counters that the timer screen answers.
struct TrayActions {
    std::function<void()> showWindow; // show, then focus
    std::function<void()> openSettings; // the window on the settings route
    std::function<void()> quit; // the window's close flow (a running session is asked about)
    std::function<void()> toggleTimer; // "Start Timer" / "Stop Timer"
    std::function<void()> togglePause; // "Pause" / "Resume"
};

// The system tray icon: picture, tooltip and context menu follow the
// tracking state that the timer screen reports; a left click brings the
// window back. The timer screen reports changes only, while the session's
// clock moves on: given the clock (elapsedNow), the tracking text is brought
// up to date whenever the menu opens, and the tooltip every
// `tooltipRefresh` while a tray host shows the icon.
class TrayService : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTooltipRefresh { std::chrono::seconds(10) };

    // `host`: the tooltip is refreshed only while it is available (nullptr:
    // always). `timers`: nullptr takes real ones.
    TrayService(TrayIcon& icon, TrayActions actions, QString executableFolder = {}, const TrayHost* host = nullptr,
        OneShotTimers* timers = nullptr, std::chrono::milliseconds tooltipRefresh = kTooltipRefresh, QObject* parent = nullptr);

    void init();
    // `elapsedNow`: the session's clock text now, read while tracking
    // (empty: `elapsed` stays until the next change).
    void updateState(TrayState state, std::optional<QString> projectName = std::nullopt, std::optional<QString> elapsed = std::nullopt,
        std::function<QString()> elapsedNow = {});

    // Fills in the actions that were not known at construction (the window's).
    void setWindowActions(std::function<void()> showWindow, std::function<void()> openSettings, std::function<void()> quit);

    TrayState state() const { return m_state; }
    const QString& statusText() const { return m_statusText; }
    QString toolTip() const;
    QList<TrayMenuEntry> menuEntries() const;
    bool isRefreshingToolTip() const { return m_tooltipTimer.isRunning(); }

    void _showWindow();
    QString _iconPathForState(TrayState state) const;
    void _updateContextMenu();

    static QString statusTextFor(TrayState state, const std::optional<QString>& projectName, const std::optional<QString>& elapsed);
    static QString stateName(TrayState state);

private:
    void onActivated(TrayActivation how);
    void onMenuAboutToShow();
    // Takes the clock's text into the status text; true when it changed.
    bool takeElapsedNow();
    void refreshToolTip();
    // The tooltip timer runs only while there is a moving clock to show.
    void followClock();

    TrayIcon& m_icon;
    TrayActions m_actions;
    QString m_executableFolder;
    const TrayHost* m_host = nullptr;
    std::unique_ptr<OneShotTimers> m_ownTimers;
    RepeatingTimer m_tooltipTimer;
    std::chrono::milliseconds m_tooltipRefresh;
    TrayState m_state = TrayState::idle;
    std::optional<QString> m_projectName;
    std::function<QString()> m_elapsedNow;
    QString m_statusText = QStringLiteral("Not tracking");
    QString m_statusInMenu; // the status text the menu was built with
    QString m_statusInToolTip;
};

} // namespace rododav
