#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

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
    bool startCheckFailed = false; // the last Punch In could not check for a running entry
};

// What every control of the timer screen shows in one session state. The
// busy flags never change the state; they only disable controls and change
// labels. Colours are decided here so the view only paints them.
struct TimerControls {
    Q_GADGET
    QML_VALUE_TYPE(timerControls)
    QML_UNCREATABLE("Made by the timer screen's controller")
    Q_PROPERTY(QString screenState MEMBER screenState)
    Q_PROPERTY(bool showPunchIn MEMBER showPunchIn)
    Q_PROPERTY(QString punchInLabel MEMBER punchInLabel)
    Q_PROPERTY(bool punchInEnabled MEMBER punchInEnabled)
    Q_PROPERTY(bool punchInBusy MEMBER punchInBusy)
    Q_PROPERTY(bool showSessionButtons MEMBER showSessionButtons)
    Q_PROPERTY(QString breakLabel MEMBER breakLabel)
    Q_PROPERTY(QString breakIcon MEMBER breakIcon)
    Q_PROPERTY(QColor breakColor MEMBER breakColor)
    Q_PROPERTY(bool breakEnabled MEMBER breakEnabled)
    Q_PROPERTY(QString stopLabel MEMBER stopLabel)
    Q_PROPERTY(bool stopEnabled MEMBER stopEnabled)
    Q_PROPERTY(bool stopBusy MEMBER stopBusy)
    Q_PROPERTY(bool projectPickerEnabled MEMBER projectPickerEnabled)
    Q_PROPERTY(bool showDescription MEMBER showDescription)
    Q_PROPERTY(bool showTemplatesBar MEMBER showTemplatesBar)
    Q_PROPERTY(bool showNotes MEMBER showNotes)
    Q_PROPERTY(bool showPrivacyLine MEMBER showPrivacyLine)
    Q_PROPERTY(bool showPausedBadge MEMBER showPausedBadge)
    Q_PROPERTY(QColor clockColor MEMBER clockColor)
    Q_PROPERTY(bool clockGlow MEMBER clockGlow)
    Q_PROPERTY(QColor miniClockColor MEMBER miniClockColor)
    Q_PROPERTY(QString footerStateText MEMBER footerStateText)
    Q_PROPERTY(QColor footerStateColor MEMBER footerStateColor)

public:
    QString screenState; // "idle", "running", "paused"
    // Idle: the one wide button.
    bool showPunchIn = false;
    QString punchInLabel;
    bool punchInEnabled = false;
    bool punchInBusy = false; // starting: the button's spinner
    // Running or on break: the break and the stop button.
    bool showSessionButtons = false;
    QString breakLabel; // "Take Break" / "End Break"
    QString breakIcon; // "pause" / "play"
    QColor breakColor; // warning / accent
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
    QColor clockColor; // secondary text idle, warning on break, accent running
    bool clockGlow = false; // the soft glow behind a running clock
    QColor miniClockColor; // mini mode: primary text, warning on break
    QString footerStateText; // "Idle", "Tracking", "On Break"
    QColor footerStateColor; // muted, accent, warning

    bool operator==(const TimerControls&) const = default;
};

TimerControls timerControlsFor(const TimerSessionFlags& flags);

} // namespace rododav
