/*
 * Maps the session's flags to the full set of values the timer screen binds to, as a pure function
 * with no state of its own. Not tracking picks the idle layout and returns early. Otherwise,
 * paused versus running picks the colours and labels, and the in-flight flags only disable buttons
 * or swap labels.
 */
#include "features/timer/timer_controls.h"

#include "features/timer/panels/panel_palette.h"

namespace rododav {

TimerControls timerControlsFor(const TimerSessionFlags& f)
{
    TimerControls c;
    // This applies in every state, so a project switch in progress locks the picker whether idle
    // or running.
    c.projectPickerEnabled = !f.isSwitchingProject;
    if (!f.isTracking) {
        c.screenState = QStringLiteral("idle");
        c.showPunchIn = true;
        // Starting takes precedence over startCheckFailed, so with both set the label reads
        // Starting... and not Try Again.
        c.punchInLabel = f.isStarting ? QStringLiteral("Starting...")
            : f.startCheckFailed      ? QStringLiteral("Try Again")
                                      : QStringLiteral("Punch In");
        c.punchInEnabled = !f.isStarting;
        c.punchInBusy = f.isStarting;
        c.showDescription = true;
        c.showTemplatesBar = true;
        c.clockColor = panel_palette::textSecondary();
        c.miniClockColor = panel_palette::textPrimary();
        c.footerStateText = QStringLiteral("Idle");
        c.footerStateColor = panel_palette::textMuted();
        return c;
    }
    const QColor stateColor = f.isPaused ? panel_palette::warning() : panel_palette::accent();
    c.screenState = f.isPaused ? QStringLiteral("paused") : QStringLiteral("running");
    c.showSessionButtons = true;
    c.breakLabel = f.isPaused ? QStringLiteral("End Break") : QStringLiteral("Take Break");
    c.breakIcon = f.isPaused ? QStringLiteral("play") : QStringLiteral("pause");
    // The button shows what it leads to: back to work, or a break.
    c.breakColor = f.isPaused ? panel_palette::accent() : panel_palette::warning();
    // One button serves both directions, so either a pause or a resume in flight disables it.
    c.breakEnabled = !f.isPausing && !f.isResuming;
    c.stopBusy = f.isStopping;
    c.stopLabel = f.isStopping ? QStringLiteral("Stopping...") : QStringLiteral("Punch Out");
    c.stopEnabled = !f.isStopping;
    c.showNotes = true;
    c.showPrivacyLine = f.isPaused;
    c.showPausedBadge = f.isPaused;
    c.clockColor = stateColor;
    c.clockGlow = !f.isPaused;
    c.miniClockColor = f.isPaused ? panel_palette::warning() : panel_palette::textPrimary();
    c.footerStateText = f.isPaused ? QStringLiteral("On Break") : QStringLiteral("Tracking");
    c.footerStateColor = stateColor;
    return c;
}

} // namespace rododav
