/*
 * Shows the idle-return dialog through the container's dialog opener, with a line telling how long
 * the user was idle, and maps the string the dialog resolves with to an IdleReturnChoice.
 * installSessionDialogs fills the session's dialog hooks with lambdas that hold the container
 * through a QPointer. Each hook therefore does nothing, or gives an empty result, once the
 * container is gone.
 */
#include "features/rododav/idle_resume_dialog.h"

#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/platform/tray/tray_host.h"
#include "core/widgets/dialog_opener.h"
#include "features/consent/consent_wizard.h"
#include "features/consent/verification_modal.h"
#include "features/shell/window_control.h"

#include <QPointer>
#include <QVariant>

#include <cmath>

namespace rododav {

QUrl IdleResumeDialog::component()
{
    return qmlModuleUrl(QStringLiteral("features/rododav/IdleResumeDialog.qml"));
}

QString IdleResumeDialog::lengthText(int seconds)
{
    // Leftover seconds are dropped: 3725 s gives 1 h and 2 min, shown as "1h 2m", and 59 s gives
    // "0m".
    const int hours = seconds / 3600;
    const int minutes = (seconds % 3600) / 60;
    return hours == 0 ? QStringLiteral("%1m").arg(minutes) : QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

int IdleResumeDialog::roundedMinutes(int seconds)
{
    // Rounds to the nearest minute, halves away from zero: 90 s gives 2 and 89 s gives 1, so 3725
    // s reads "Idle for 1h 2m (~62 min)".
    return static_cast<int>(std::lround(seconds / 60.0));
}

QString IdleResumeDialog::idleLine(int seconds)
{
    return QStringLiteral("Idle for %1 (~%2 min)").arg(lengthText(seconds)).arg(roundedMinutes(seconds));
}

IdleReturnChoice IdleResumeDialog::choiceFrom(const QVariant& answer)
{
    // Any answer that is not a string, such as a dismissal, is treated as empty and falls through
    // to none, as does an unknown string.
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

namespace {
    QCoro::Task<> showVerification(QPointer<Container> container, bool urgent)
    {
        if (!container) {
            co_return;
        }
        auto shown = VerificationModal::show(*container, urgent);
        // The modal is awaited only so the returned task completes when the modal closes.
        co_await std::move(shown);
    }

    QCoro::Task<IdleReturnChoice> showIdleReturn(QPointer<Container> container, int idleSeconds)
    {
        if (!container) {
            co_return IdleReturnChoice::none;
        }
        auto shown = IdleResumeDialog::show(*container, idleSeconds);
        co_return co_await std::move(shown);
    }

    QCoro::Task<std::optional<ConsentState>> showConsentWizard(QPointer<Container> container)
    {
        if (!container) {
            co_return std::nullopt;
        }
        auto shown = ConsentWizard::show(*container);
        co_return co_await std::move(shown);
    }
} // namespace

void installSessionDialogs(Container& container)
{
    // Each lambda captures this guard rather than the reference, so a hook called after the
    // container is destroyed sees null.
    QPointer<Container> c(&container);
    SessionDialogs& dialogs = container.read(sessionDialogsProvider);
    dialogs.showVerification = [c](bool urgent) { return showVerification(c, urgent); };
    dialogs.showIdleReturn = [c](int idleSeconds) { return showIdleReturn(c, idleSeconds); };
    dialogs.showConsentWizard = [c] { return showConsentWizard(c); };
    dialogs.hideWindow = [c] {
        if (!c) {
            return;
        }
        // Without a tray host nothing would bring a hidden window back.
        if (c->read(trayHostProvider).isAvailable()) {
            c->read(windowControlProvider).hide();
        } else {
            c->read(windowControlProvider).minimize();
        }
    };
}

} // namespace rododav
