#pragma once

#include "core/services/consent/consent_state.h"
#include "core/toasts/toast.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace rododav {

// What the session asks and tells the person.
class SessionPrompts {
public:
    virtual ~SessionPrompts() = default;
    // Nobody signed in, nobody to ask, nothing shown.
    static SessionPrompts& nobody();
    // Whose consent counts: an empty user when signed out.
    virtual ConsentOwner signedIn() const = 0;
    // The consent wizard: the stored consent when finished, nothing when dismissed.
    virtual QCoro::Task<std::optional<ConsentState>> askConsent() = 0;
    virtual void toast(const QString& message, ToastType type, std::chrono::milliseconds duration) = 0;
};

} // namespace rododav
