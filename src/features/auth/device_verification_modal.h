#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace rododav {

class DialogOpener;

// The new-device confirmation as a dialog of the window's dialog host.
namespace DeviceVerificationModal {
    QUrl component();
    // True only when the dialog closed because the server reported the device
    // trusted; false otherwise (cancel, no dialog host).
    QCoro::Task<bool> show(DialogOpener& dialogs, std::optional<QString> deliveredTo, QString deviceId, QString verificationId);
} // namespace DeviceVerificationModal

} // namespace rododav
