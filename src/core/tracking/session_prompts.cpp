/*
 * Provides one shared SessionPrompts with nobody signed in: an empty ConsentOwner, a consent ask
 * that counts as dismissed, and toasts that are dropped.
 */
#include "core/tracking/session_prompts.h"

namespace rododav {

SessionPrompts& SessionPrompts::nobody()
{
    struct Nobody : SessionPrompts {
        ConsentOwner signedIn() const override { return {}; }
        QCoro::Task<std::optional<ConsentState>> askConsent() override { co_return std::nullopt; }
        void toast(const QString&, ToastType, std::chrono::milliseconds) override { }
    };
    static Nobody nobody;
    return nobody;
}

} // namespace rododav
