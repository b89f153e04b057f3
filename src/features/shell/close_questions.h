#pragma once

#include <QString>
#include <QVariantMap>

namespace rododav {

// Where the session stands when a person closes the window.
enum class SessionStanding { none, running, paused };

// What the title bar's popover asks. `neutral` hides (or cancels, without a
// session), `destructive` stops and closes (or quits).
struct ClosePopoverQuestion {
    QString title;
    QString text;
    QString neutral;
    QString destructive;
};
ClosePopoverQuestion closePopoverQuestion(SessionStanding session, bool trayAvailable);

// What a close request from the system asks while a session exists. The
// answers are "cancel", `hideAnswer` ("hide" with a tray host to bring the
// window back, else "minimize") and "stop".
struct TrackingCloseQuestion {
    QString title;
    QString text;
    QString keepLabel;
    QString hideLabel;
    QString hideAnswer;

    // The dialog's properties.
    QVariantMap properties() const;
};
TrackingCloseQuestion trackingCloseQuestion(bool paused, bool trayAvailable);

} // namespace rododav
