/*
 * Connects the privacy switches to the consent store and the server. attach(Container*) builds a
 * Links bundle from the container. attach(Links) subscribes to the store and loads the signed-in
 * person's consent when the store holds someone else's. A switch goes through setEvidence and then
 * _setEvidence, which stores the choice and, if it changed, calls sendLatest. sendLatest runs at
 * most one server exchange at a time and repeats while newer choices arrive. Face enrollment runs
 * through _enrollFace, guarded by m_enrolling.
 */
#include "features/settings/privacy_controller.h"

#include "core/container/container.h"
#include "core/services/api/rododav_api.h"
#include "core/signin/auth_provider.h"
#include "core/toasts/toast_notifier.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "features/consent/enrollment_screen.h"

#include <QJsonObject>

namespace rododav {

namespace {
    constexpr char kComponent[] = "Settings";

    // Resolves to nothing when the container is already gone; otherwise it waits for the
    // enrollment screen's result.
    QCoro::Task<std::optional<EnrollmentResult>> enrollmentPage(QPointer<Container> container)
    {
        if (!container) {
            co_return std::nullopt;
        }
        auto page = EnrollmentScreen::show(*container);
        co_return co_await std::move(page);
    }
} // namespace

PrivacyController::PrivacyController(QObject* parent) : ContainerController(ContainerRule::ignoresNone, parent)
{
}

PrivacyController::PrivacyController(Links links, QObject* parent) : PrivacyController(parent)
{
    attach(std::move(links));
}

PrivacyController::~PrivacyController() = default;

void PrivacyController::attach(Container* container)
{
    // The lambdas below hold only this guarded pointer, so a destroyed container makes them return
    // empty results or do nothing.
    QPointer<Container> c(container);
    Links links;
    links.consent = &container->read(consentServiceProvider);
    links.api = &container->read(rododavApiProvider);
    links.signedIn = [c]() -> ConsentOwner {
        if (!c) {
            return {};
        }
        const AuthState state = c->read(authStateProvider).current();
        return ConsentOwner { state.userId(), state.orgId() };
    };
    links.showEnrollment = [c] { return enrollmentPage(c); };
    links.success = [c](const QString& message) {
        if (c) {
            c->read(toastProvider).show(message, ToastType::success, std::chrono::seconds(4));
        }
    };
    attach(std::move(links));
}

void PrivacyController::attach(Links links)
{
    // Reattaching drops the old subscription, so a previous store stops notifying this controller.
    QObject::disconnect(m_consentSubscription);
    m_links = std::move(links);
    // Without a store every getter reads false, but QML is still told to re-read.
    if (!m_links.consent) {
        emit consentChanged();
        return;
    }
    m_consentSubscription = connect(m_links.consent, &ConsentService::changed, this, &PrivacyController::consentChanged);
    // The page shows the signed-in person's consent, also when no timer
    // screen has loaded it yet.
    const ConsentOwner signedIn = m_links.signedIn ? m_links.signedIn() : ConsentOwner {};
    // Nothing is loaded when nobody is signed in (empty user id) or when the store already holds
    // this owner's consent.
    if (!signedIn.userId.isEmpty() && m_links.consent->owner() != signedIn) {
        fireAndForget(m_links.consent->loadFor(signedIn), QString::fromLatin1(kComponent));
    }
    emit consentChanged();
}

// Maps the QML switch names to store kinds; any other text, including a different letter case,
// gives nullopt.
std::optional<ConsentService::Evidence> PrivacyController::evidenceNamed(const QString& kind)
{
    if (kind == QLatin1String("screenshots")) {
        return ConsentService::Evidence::screenshots;
    }
    if (kind == QLatin1String("activityTracking")) {
        return ConsentService::Evidence::activityTracking;
    }
    if (kind == QLatin1String("idleDetection")) {
        return ConsentService::Evidence::idleDetection;
    }
    if (kind == QLatin1String("webcamVerification")) {
        return ConsentService::Evidence::webcamVerification;
    }
    return std::nullopt;
}

bool PrivacyController::organizationWantsConsent(const QJsonObject& checkAnswer)
{
    const auto yes = [&checkAnswer](const char* key) {
        const QJsonValue value = checkAnswer.value(QLatin1String(key));
        return value.isBool() && value.toBool();
    };
    // Example: {"requiresConsent": false, "reason": "api_error"} gives true through the reason. A
    // string "true" for requiresConsent does not count, because only a JSON boolean true does.
    return yes("requiresConsent") || yes("hasConsented")
        || checkAnswer.value(QStringLiteral("reason")).toString() == QLatin1String("api_error");
}

void PrivacyController::setEvidence(const QString& kind, bool on)
{
    const std::optional<ConsentService::Evidence> evidence = evidenceNamed(kind);
    if (!evidence) {
        log::warning(kComponent, QStringLiteral("Unknown privacy switch ") + kind);
        return;
    }
    fireAndForget(_setEvidence(*evidence, on), QString::fromLatin1(kComponent));
}

QCoro::Task<> PrivacyController::_setEvidence(ConsentService::Evidence evidence, bool on)
{
    QPointer<PrivacyController> self(this);
    QPointer<ConsentService> consent(m_links.consent);
    if (!consent) {
        co_return;
    }
    // Stored first: the services read the store, so a withdrawal holds from
    // here on, whatever the server says or whether it answers.
    auto change = consent->changeChoice(evidence, on);
    const bool changed = co_await std::move(change);
    if (!self) {
        co_return;
    }
    // Only a choice the store actually changed is sent; changeFinished follows on both paths.
    if (changed) {
        auto send = sendLatest();
        co_await std::move(send);
        if (!self) {
            co_return;
        }
    } else {
        emit consentChanged(); // the switch shows the stored value again
    }
    emit changeFinished();
}

QCoro::Task<> PrivacyController::sendLatest()
{
    // One conversation at a time, always with the newest choice, so an
    // older answer can never arrive after a newer one.
    if (m_sending) {
        m_sendAgain = true;
        co_return;
    }
    QPointer<PrivacyController> self(this);
    m_sending = true;
    // Each round reads the store's current values, so several changes made during one exchange are
    // sent together in the next round.
    do {
        m_sendAgain = false;
        QPointer<ConsentService> consent(m_links.consent);
        if (!m_links.api || !consent) {
            break;
        }
        try {
            auto check = m_links.api->checkConsentRequired();
            const QJsonObject answer = co_await std::move(check);
            if (!self || !consent) {
                co_return;
            }
            if (organizationWantsConsent(answer)) {
                // As the wizard sends it: applications and sites follow the activity choice.
                const bool activity = consent->activityTracking();
                // submitConsent receives the activity choice in its first, second and fourth
                // places and the screenshots choice in its third.
                auto submit = m_links.api->submitConsent(activity, activity, consent->screenshots(), activity);
                co_await std::move(submit);
                if (!self) {
                    co_return;
                }
            }
        } catch (...) {
            if (!self) {
                co_return;
            }
            log::warning(kComponent, QStringLiteral("Consent change not sent: ") + describeException(std::current_exception()));
        }
    } while (m_sendAgain);
    m_sending = false;
}

void PrivacyController::enrollFace()
{
    fireAndForget(_enrollFace(), QString::fromLatin1(kComponent));
}

QCoro::Task<> PrivacyController::_enrollFace()
{
    // A second tap while the page is open, or having no way to show the page, does nothing.
    if (m_enrolling || !m_links.showEnrollment) {
        co_return;
    }
    QPointer<PrivacyController> self(this);
    m_enrolling = true;
    emit enrollingChanged();
    std::optional<EnrollmentResult> result;
    try {
        auto page = m_links.showEnrollment();
        result = co_await std::move(page);
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Enrollment page failed: ") + describeException(std::current_exception()));
    }
    // If the page threw, result stays empty, so m_enrolling is still cleared but no toast is
    // shown.
    if (!self) {
        co_return;
    }
    m_enrolling = false;
    emit enrollingChanged();
    if (result && result->enrolled && m_links.success) {
        m_links.success(QStringLiteral("Face enrolled successfully. Verifications will now be auto-matched."));
    }
}

} // namespace rododav
