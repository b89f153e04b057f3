/*
 * Builds the words of the two close prompts from where the session stands and whether a tray host
 * exists: closePopoverQuestion fills the title bar's popover, and trackingCloseQuestion fills the
 * dialog for a system close request, which properties() turns into a map. Both use hideLabel, so
 * the hide button reads the same in either prompt.
 */
#include "features/shell/close_questions.h"

namespace rododav {

namespace {
    QString hideLabel(bool trayAvailable)
    {
        // Without a tray host nothing could bring a hidden window back.
        return trayAvailable ? QStringLiteral("Hide to tray") : QStringLiteral("Minimize");
    }
} // namespace

// With none, and with any value outside the three listed, the switch falls out to the quit
// question below it.
ClosePopoverQuestion closePopoverQuestion(SessionStanding session, bool trayAvailable)
{
    switch (session) {
    case SessionStanding::running:
        return { QStringLiteral("Timer is running"), QStringLiteral("What would you like to do?"), hideLabel(trayAvailable),
            QStringLiteral("Stop & Close") };
    case SessionStanding::paused:
        // Hiding leaves the break as it is; there is nothing to pause.
        return { QStringLiteral("Timer is paused"), QStringLiteral("What would you like to do?"), hideLabel(trayAvailable),
            QStringLiteral("Stop & Close") };
    case SessionStanding::none:
        break;
    }
    // Without a session the neutral button only cancels, since no running clock needs a hidden
    // window.
    return { QStringLiteral("Quit Talvo Rododav?"), QStringLiteral("Are you sure you want to quit?"), QStringLiteral("Cancel"),
        QStringLiteral("Quit") };
}

TrackingCloseQuestion trackingCloseQuestion(bool paused, bool trayAvailable)
{
    TrackingCloseQuestion question;
    if (paused) {
        // "Keep tracking" would promise a clock that is not running.
        question.title = QStringLiteral("Timer is paused");
        question.text = QStringLiteral("You have a paused time entry. What would you like to do?");
        question.keepLabel = QStringLiteral("Cancel");
    } else {
        question.title = QStringLiteral("Timer is running");
        question.text = QStringLiteral("You have an active time entry. What would you like to do?");
        question.keepLabel = QStringLiteral("Keep tracking");
    }
    question.hideLabel = hideLabel(trayAvailable);
    // This is the answer word, not a label: it follows the same tray check as the label, so
    // "Minimize" always pairs with "minimize".
    question.hideAnswer = trayAvailable ? QStringLiteral("hide") : QStringLiteral("minimize");
    return question;
}

// The keys are exactly the field names, one for each of the five fields.
QVariantMap TrackingCloseQuestion::properties() const
{
    return { { QStringLiteral("title"), title }, { QStringLiteral("text"), text }, { QStringLiteral("keepLabel"), keepLabel },
        { QStringLiteral("hideLabel"), hideLabel }, { QStringLiteral("hideAnswer"), hideAnswer } };
}

} // namespace rododav
