#pragma once

#include "core/tracking/session_dialogs.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace rododav {

class Container;

// The dialog shown when the person is back after an idle period while the
// session is paused: what to do with the idle time. Opened through the
// window's dialog host; several may be open at once, none closes on a press
// outside or on Escape.
class IdleResumeDialog {
public:
    static QUrl component();

    // "1h 2m" from one hour on, else "2m" ("0m" under a minute).
    static QString lengthText(int seconds);
    // The idle time in minutes, rounded to the nearest whole one.
    static int roundedMinutes(int seconds);
    // "Idle for 1h 2m (~62 min)".
    static QString idleLine(int seconds);
    // The answer "exclude", "include" or "discard" as a choice; anything else is none.
    static IdleReturnChoice choiceFrom(const QVariant& answer);

    static QCoro::Task<IdleReturnChoice> show(Container& container, int idleSeconds);
};

} // namespace rododav
