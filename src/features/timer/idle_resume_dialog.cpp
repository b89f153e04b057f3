/*
 * Builds the idle-return dialog and turns its answer into an IdleReturnChoice. show formats the
 * idle time into the dialog's idleLine property, opens the QML component through the container's
 * dialog opener, awaits the answer and maps it with choiceFrom.
 */
#include "features/timer/idle_resume_dialog.h"

#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"

#include <QVariant>

#include <cmath>

namespace rododav {

QUrl IdleResumeDialog::component()
{
    return qmlModuleUrl(QStringLiteral("features/timer/IdleResumeDialog.qml"));
}

QString IdleResumeDialog::lengthText(int seconds)
{
    const int hours = seconds / 3600;
    // 3725 seconds gives hours 1 and minutes 125 / 60 = 2, so "1h 2m"; 59 seconds gives hours 0
    // and "0m".
    const int minutes = (seconds % 3600) / 60;
    return hours == 0 ? QStringLiteral("%1m").arg(minutes) : QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

int IdleResumeDialog::roundedMinutes(int seconds)
{
    // Halves round away from zero: 90 seconds is 1.5 minutes, so 2, and the line reads "Idle for
    // 1m (~2 min)".
    return static_cast<int>(std::lround(seconds / 60.0));
}

QString IdleResumeDialog::idleLine(int seconds)
{
    return QStringLiteral("Idle for %1 (~%2 min)").arg(lengthText(seconds)).arg(roundedMinutes(seconds));
}

IdleReturnChoice IdleResumeDialog::choiceFrom(const QVariant& answer)
{
    // An answer that is not a string, such as an empty variant, maps to none.
    const QString text = answer.typeId() == QMetaType::QString ? answer.toString() : QString();
    if (text == QStringLiteral("exclude")) {
        return IdleReturnChoice::excludeAndResume;
    }
    if (text == QStringLiteral("include")) {
        return IdleReturnChoice::includeAndResume;
    }
    if (text == QStringLiteral("discard")) {
        return IdleReturnChoice::discard;
    }
    return IdleReturnChoice::none;
}

QCoro::Task<IdleReturnChoice> IdleResumeDialog::show(Container& container, int idleSeconds)
{
    QVariantMap properties { { QStringLiteral("idleLine"), idleLine(idleSeconds) } };
    auto shown = container.read(dialogOpenerProvider).open(component(), std::move(properties));
    const QVariant answer = co_await std::move(shown);
    co_return choiceFrom(answer);
}

} // namespace rododav
