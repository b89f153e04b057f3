#pragma once

#include "core/container/provider.h"
#include "core/container/state_cell.h"
#include "core/platform/tray/tray_icon.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace rododav {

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
// window back.
class TrayService : public QObject {
    Q_OBJECT

public:
    TrayService(TrayIcon& icon, TrayActions actions, QString executableFolder = {}, QObject* parent = nullptr);

    void init();
    void updateState(TrayState state, std::optional<QString> projectName = std::nullopt, std::optional<QString> elapsed = std::nullopt);

    // Fills in the actions that were not known at construction (the window's).
    void setWindowActions(std::function<void()> showWindow, std::function<void()> openSettings, std::function<void()> quit);

    TrayState state() const { return m_state; }
    const QString& statusText() const { return m_statusText; }
    QString toolTip() const;
    QList<TrayMenuEntry> menuEntries() const;

    void _showWindow();
    QString _iconPathForState(TrayState state) const;
    void _updateContextMenu();

    static QString statusTextFor(TrayState state, const std::optional<QString>& projectName, const std::optional<QString>& elapsed);
    static QString stateName(TrayState state);

private:
    void onActivated(TrayActivation how);

    TrayIcon& m_icon;
    TrayActions m_actions;
    QString m_executableFolder;
    TrayState m_state = TrayState::idle;
    QString m_statusText = QStringLiteral("Not tracking");
};

} // namespace rododav
