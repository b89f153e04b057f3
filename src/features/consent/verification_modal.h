#pragma once

#include "features/consent/verification_dialog_controller.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace rododav {

class Container;

// Opens the webcam identity check through the window's dialog host
// (dialogOpenerProvider); `urgent` is the form for the server's
// "verification:required". Completes with a VerificationResult once a photo
// or a skip was queued, and with nothing when the user closed it or it went
// away otherwise.
class VerificationModal {
public:
    static QUrl component();

    static QCoro::Task<std::optional<VerificationResult>> show(Container& container, bool urgent = false);
};

} // namespace rododav
