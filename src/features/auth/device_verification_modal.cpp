/*
 * Opens the new-device confirmation dialog through the dialog opener, passing the device and
 * verification ids as its properties, and turns the value the dialog resolves with into a bool by
 * way of isExactlyTrue.
 */
#include "features/auth/device_verification_modal.h"

#include "core/config/qml_module.h"
#include "core/controls/dialog_opener.h"

#include <QVariant>
#include <QVariantMap>

namespace rododav::DeviceVerificationModal {

QUrl component()
{
    return qmlModuleUrl(QStringLiteral("features/auth/DeviceVerificationModal.qml"));
}

QCoro::Task<bool> show(DialogOpener& dialogs, std::optional<QString> deliveredTo, QString deviceId, QString verificationId)
{
    QVariantMap properties { { QStringLiteral("deviceId"), deviceId }, { QStringLiteral("verificationId"), verificationId } };
    // deliveredTo is only set when the caller has it, so without it the component keeps whatever
    // value it declares for that property.
    if (deliveredTo) {
        properties.insert(QStringLiteral("deliveredTo"), *deliveredTo);
    }
    auto shown = dialogs.open(component(), properties);
    const QVariant resolved = co_await shown;
    co_return isExactlyTrue(resolved);
}

} // namespace rododav::DeviceVerificationModal
