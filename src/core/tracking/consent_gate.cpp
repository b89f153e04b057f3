#include "core/tracking/consent_gate.h"

#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/tracking/session_prompts.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QJsonObject>

namespace rododav {

namespace {
    constexpr const char* kComponent = "Rododav";

    bool isLiteralFalse(const QJsonValue& value)
    {
        return value.isBool() && !value.toBool();
    }
} // namespace

ConsentGate::ConsentGate(QObject* owner, ConsentService* consent, RododavApi* api, SessionPrompts* person)
    : m_owner(owner), m_consent(consent), m_api(api), m_person(person)
{
}

ConsentOwner ConsentGate::who() const
{
    return m_person ? m_person->signedIn() : ConsentOwner {};
}

QCoro::Task<> ConsentGate::load()
{
    QPointer<ConsentService> consent = m_consent;
    if (!consent) {
        co_return;
    }
    try {
        auto loading = consent->loadFor(who());
        co_await std::move(loading);
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Consent load failed: ") + describeException(std::current_exception()));
    }
}

QCoro::Task<bool> ConsentGate::pass()
{
    const QPointer<QObject> owner = m_owner;
    const QPointer<ConsentService> consent = m_consent;
    auto loading = load();
    co_await std::move(loading);
    if (!owner || !consent) {
        co_return false;
    }
    if (!consent->hasConsented()) {
        // Only a definite "not required" records the consent; a check that
        // failed ("api_error") is unknown, and the user decides in the wizard.
        try {
            auto check = m_api->checkConsentRequired();
            const QJsonObject answer = co_await std::move(check);
            const bool definite = answer.value(QStringLiteral("reason")).toString() != QStringLiteral("api_error");
            if (owner && consent && definite && isLiteralFalse(answer.value(QStringLiteral("requiresConsent")))) {
                // A choice the person made while the server was asked stays theirs.
                auto record = consent->recordWaiver(who());
                co_await std::move(record);
            }
        } catch (...) {
            log::warning(kComponent, QStringLiteral("Server consent pre-check failed: ") + describeException(std::current_exception()));
        }
        if (!owner || !consent) {
            co_return false;
        }
    }
    if (consent->hasConsented()) {
        co_return true;
    }
    if (!m_person) {
        log::warning(kComponent, QStringLiteral("No consent recorded and no consent wizard to ask; not starting"));
        co_return false;
    }
    auto wizard = m_person->askConsent();
    const std::optional<ConsentState> chosen = co_await std::move(wizard);
    if (!owner) {
        co_return false;
    }
    // Dismissed, the person said nothing. Finished, the wizard has had the
    // one required answer; the optional ones decide what the session
    // gathers, never whether it starts.
    co_return chosen.has_value();
}

} // namespace rododav
