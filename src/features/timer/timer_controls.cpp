#include "features/timer/timer_controls.h"

namespace rododav {

TimerControls timerControlsFor(const TimerSessionFlags& f)
{
    TimerControls c;
    c.projectPickerEnabled = !f.isSwitchingProject;
    if (!f.isTracking) {
        c.screenState = QStringLiteral("idle");
        c.showPunchIn = true;
        c.punchInLabel = f.isStarting ? QStringLiteral("Starting...") : QStringLiteral("Punch In");
        c.punchInEnabled = !f.isStarting;
        c.showDescription = true;
        c.showTemplatesBar = true;
        c.clockColor = QStringLiteral("idle");
        c.footerStateText = QStringLiteral("Idle");
        c.footerStateColor = QStringLiteral("muted");
        return c;
    }
    c.screenState = f.isPaused ? QStringLiteral("paused") : QStringLiteral("running");
    c.showSessionButtons = true;
    c.breakLabel = f.isPaused ? QStringLiteral("End Break") : QStringLiteral("Take Break");
    c.breakIcon = f.isPaused ? QStringLiteral("play") : QStringLiteral("pause");
    c.breakColor = f.isPaused ? QStringLiteral("accent") : QStringLiteral("warning");
    c.breakEnabled = !f.isPausing && !f.isResuming;
    c.stopBusy = f.isStopping;
    c.stopLabel = f.isStopping ? QStringLiteral("Stopping...") : QStringLiteral("Punch Out");
    c.stopEnabled = !f.isStopping;
    c.showNotes = true;
    c.showPrivacyLine = f.isPaused;
    c.showPausedBadge = f.isPaused;
    c.clockColor = f.isPaused ? QStringLiteral("warning") : QStringLiteral("accent");
    c.footerStateText = f.isPaused ? QStringLiteral("On Break") : QStringLiteral("Tracking");
    c.footerStateColor = f.isPaused ? QStringLiteral("warning") : QStringLiteral("accent");
    return c;
}

QVariantMap TimerControls::toVariantMap() const
{
    return {
        { QStringLiteral("screenState"), screenState },
        { QStringLiteral("showPunchIn"), showPunchIn },
        { QStringLiteral("punchInLabel"), punchInLabel },
        { QStringLiteral("punchInEnabled"), punchInEnabled },
        { QStringLiteral("showSessionButtons"), showSessionButtons },
        { QStringLiteral("breakLabel"), breakLabel },
        { QStringLiteral("breakIcon"), breakIcon },
        { QStringLiteral("breakColor"), breakColor },
        { QStringLiteral("breakEnabled"), breakEnabled },
        { QStringLiteral("stopLabel"), stopLabel },
        { QStringLiteral("stopEnabled"), stopEnabled },
        { QStringLiteral("stopBusy"), stopBusy },
        { QStringLiteral("projectPickerEnabled"), projectPickerEnabled },
        { QStringLiteral("showDescription"), showDescription },
        { QStringLiteral("showTemplatesBar"), showTemplatesBar },
        { QStringLiteral("showNotes"), showNotes },
        { QStringLiteral("showPrivacyLine"), showPrivacyLine },
        { QStringLiteral("showPausedBadge"), showPausedBadge },
        { QStringLiteral("clockColor"), clockColor },
        { QStringLiteral("footerStateText"), footerStateText },
        { QStringLiteral("footerStateColor"), footerStateColor },
    };
}

} // namespace rododav
