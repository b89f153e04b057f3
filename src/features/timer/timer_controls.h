#pragma once

#include <QString>
#include <QVariantMap>

namespace rododav {

// The session's flags as the timer screen reads them.
struct TimerSessionFlags {
    bool isTracking = false; // an entry runs or is on break
    bool isPaused = false;
    bool isStarting = false;
    bool isStopping = false;
    bool isPausing = false;
    bool isResuming = false;
    bool isSwitchingProject = false;
};

// What every control of the timer screen shows in one session state. The
// busy flags never change the state; they only disable controls and change
// labels.
struct TimerControls {
    QString screenState; // "idle", "running", "paused"
    // Idle: the one wide button.
    bool showPunchIn = false;
    QString punchInLabel;
    bool punchInEnabled = false;
    // Running or on break: the break and the stop button.
    bool showSessionButtons = false;
    QString breakLabel; // "Take Break" / "End Break"
    QString breakIcon; // "pause" / "play"
    QString breakColor; // "warning" / "accent"
    bool breakEnabled = false;
    QString stopLabel;
    bool stopEnabled = false;
    bool stopBusy = false;
    bool projectPickerEnabled = true;
    bool showDescription = false;
    bool showTemplatesBar = false;
    bool showNotes = false;
    bool showPrivacyLine = false;
    bool showPausedBadge = false;
    QString clockColor; // "idle", "warning", "accent"
    QString footerStateText; // "Idle", "Tracking", "On Break"
    QString footerStateColor; // "muted", "accent", "warning"

    QVariantMap toVariantMap() const;
    bool operator==(const TimerControls&) const = default;
};

TimerControls timerControlsFor(const TimerSessionFlags& flags);

} // namespace rododav
