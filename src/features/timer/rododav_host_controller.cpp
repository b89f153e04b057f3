/*
 * Runs the tab strip's two actions through the container this controller is attached to; with no
 * container, neither action does anything.
 */
#include "features/timer/rododav_host_controller.h"

#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/util/fire_and_forget.h"
#include "core/wiring/window_state.h"
#include "features/auth/org_picker_modal.h"

namespace rododav {

namespace {
    QCoro::Task<> showPicker(QPointer<Container> container)
    {
        // With no container the coroutine ends without opening the picker.
        if (!container) {
            co_return;
        }
        auto shown = OrgPickerModal::show(container->read(dialogOpenerProvider));
        co_await std::move(shown);
    }
} // namespace

RododavHostController::RododavHostController(QObject* parent) : ContainerController(ContainerRule::followsEveryChange, parent)
{
}

void RododavHostController::openSettings()
{
    if (Container* c = container()) {
        // Only the request is raised here; the route change happens wherever the request is
        // answered.
        c->read(settingsRouteRequestProvider).request();
    }
}

void RododavHostController::switchOrganization()
{
    // The picker task runs detached under the tag "RododavHost"; its result is awaited but not
    // used.
    fireAndForget(showPicker(container()), QStringLiteral("RododavHost"));
}

} // namespace rododav
