/*
 * Shows the consent wizard dialog and turns its answer into the stored consent. show builds a
 * ConsentWizardController wired to the API's consent submission and to invalidating the consent
 * value, hands it to the dialog host as the `model` property, and waits for the dialog's answer.
 */
#include "features/consent/consent_wizard.h"

#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "features/consent/consent_wizard_controller.h"
#include "features/consent/dialog_model_holder.h"

namespace rododav {

QUrl ConsentWizard::component()
{
    return qmlModuleUrl(QStringLiteral("features/consent/ConsentWizard.qml"));
}

namespace {
    // A free coroutine with its arguments by value: it may outlive the wizard.
    QCoro::Task<> submitThrough(RododavApi* api, bool activity, bool apps, bool screenshots, bool urls)
    {
        // The task is made here and awaited below, so only the copied pointer and flags are used
        // across the wait.
        auto sent = api->submitConsent(activity, apps, screenshots, urls);
        co_await std::move(sent);
    }
} // namespace

QCoro::Task<std::optional<ConsentState>> ConsentWizard::show(Container& container)
{
    RododavApi* api = &container.read(rododavApiProvider);
    // The holder releases the controller with deleteLater when show returns, after the answer, so
    // QML bindings can still read it.
    DialogModelHolder<ConsentWizardController> model(new ConsentWizardController(
        container.read(consentServiceProvider),
        [api](bool activity, bool apps, bool screenshots, bool urls) { return submitThrough(api, activity, apps, screenshots, urls); },
        [&container] { container.invalidate(consentStateProvider); }));
    QVariantMap properties { { QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get()) } };
    auto shown = container.read(dialogOpenerProvider).open(component(), std::move(properties));
    const QVariant answer = co_await std::move(shown);
    // An empty or null answer means the dialog closed unanswered; a valid answer still yields
    // nothing if the controller has no result yet.
    if (!answer.isValid() || answer.isNull()) {
        co_return std::nullopt;
    }
    std::optional<ConsentState> result = model->result();
    co_return result;
}

} // namespace rododav
