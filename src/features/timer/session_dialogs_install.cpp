/*
 * Fills the shared SessionDialogs slots with functions that open the verification modal, the
 * idle-return dialog and the consent wizard, and that hide or minimise the window. Each slot
 * captures a QPointer to the container instead of a reference. A call made after the container is
 * destroyed therefore sees a null pointer and returns a neutral result, without touching the
 * container.
 */
#include "features/timer/session_dialogs_install.h"

#include "core/container/container.h"
#include "core/platform/tray/tray_host.h"
#include "core/tracking/session_dialogs.h"
#include "features/consent/consent_wizard.h"
#include "features/consent/verification_modal.h"
#include "features/shell/window_control.h"
#include "features/timer/idle_resume_dialog.h"

#include <QPointer>

namespace rododav {

namespace {
    QCoro::Task<> showVerification(QPointer<Container> container, bool urgent)
    {
        if (!container) {
            co_return;
        }
        auto shown = VerificationModal::show(*container, urgent);
        co_await std::move(shown);
    }

    QCoro::Task<IdleReturnChoice> showIdleReturn(QPointer<Container> container, int idleSeconds)
    {
        if (!container) {
            // With no container there is no dialog to ask, so the caller gets the none choice.
            co_return IdleReturnChoice::none;
        }
        auto shown = IdleResumeDialog::show(*container, idleSeconds);
        co_return co_await std::move(shown);
    }

    QCoro::Task<std::optional<ConsentState>> showConsentWizard(QPointer<Container> container)
    {
        if (!container) {
            // std::nullopt tells the caller the wizard never ran, which is distinct from any state
            // the wizard itself can return.
            co_return std::nullopt;
        }
        auto shown = ConsentWizard::show(*container);
        co_return co_await std::move(shown);
    }
} // namespace

void installSessionDialogs(Container& container)
{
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
