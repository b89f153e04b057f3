#pragma once

#include "core/services/consent/consent_state.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace rododav {

class Container;

// Opens the consent wizard as a modal dialog through the window's dialog
// host (dialogOpenerProvider). Completes with the stored consent when the
// user finished it, and with nothing when the dialog went away otherwise;
// callers treat nothing as no consent.
class ConsentWizard {
public:
    static QUrl component();

    static QCoro::Task<std::optional<ConsentState>> show(Container& container);
};

} // namespace rododav
