/*
 * Creates the verification controller with the webcam, the database and the urgency, starts its
 * camera check, shows the dialog and waits for it to close.
 */
#include "features/consent/verification_modal.h"

#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/database/app_database.h"
#include "core/platform/webcam/webcam.h"
#include "features/consent/dialog_model_holder.h"

namespace rododav {

QUrl VerificationModal::component()
{
    return qmlModuleUrl(QStringLiteral("features/consent/VerificationModal.qml"));
}

QCoro::Task<std::optional<VerificationResult>> VerificationModal::show(Container& container, bool urgent)
{
    DialogModelHolder<VerificationDialogController> model(
        new VerificationDialogController(container.read(webcamProvider), container.read(databaseProvider), urgent));
    model->start();
    QVariantMap properties { { QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get()) } };
    auto shown = container.read(dialogOpenerProvider).open(component(), std::move(properties));
    const QVariant answer = co_await std::move(shown);
    // The dialog's own answer is not enough: a close, an empty answer, or a controller that has
    // not finished, or finished without queuing anything, gives nothing.
    if (!answer.isValid() || answer.isNull() || model->answered() != true) {
        co_return std::nullopt;
    }
    co_return VerificationResult {};
}

} // namespace rododav
