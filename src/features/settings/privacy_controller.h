#pragma once

#include "core/container/container_controller.h"
#include "core/services/consent/consent_service.h"
#include "features/consent/enrollment_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace rododav {

class Container;
class RododavApi;

// The settings page's "Privacy" section: whether each kind of evidence is
// collected now (the stored consent the services read) and the person's
// switch for each. A change is stored through the consent store with a new
// consent time, the session's background work follows it at once, and the
// organisation's server is told as it is told the wizard's choice.
//
// QML sets `container`; tests use the second constructor.
class PrivacyController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasConsented READ hasConsented NOTIFY consentChanged)
    Q_PROPERTY(bool screenshots READ screenshots NOTIFY consentChanged)
    Q_PROPERTY(bool activityTracking READ activityTracking NOTIFY consentChanged)
    Q_PROPERTY(bool idleDetection READ idleDetection NOTIFY consentChanged)
    Q_PROPERTY(bool webcamVerification READ webcamVerification NOTIFY consentChanged)
    Q_PROPERTY(bool isEnrolling READ isEnrolling NOTIFY enrollingChanged)

public:
    struct Links {
        ConsentService* consent = nullptr; // required
        RododavApi* api = nullptr; // the consent's way to the server; nothing is sent without it
        std::function<ConsentOwner()> signedIn; // the consent shown is this person's, for this organisation
        // The face enrollment page; nothing when it went away.
        std::function<QCoro::Task<std::optional<EnrollmentResult>>()> showEnrollment;
        std::function<void(const QString& message)> success; // a success toast
    };

    explicit PrivacyController(QObject* parent = nullptr);
    explicit PrivacyController(Links links, QObject* parent = nullptr);
    ~PrivacyController() override;

    bool hasConsented() const { return m_links.consent && m_links.consent->hasConsented(); }
    bool screenshots() const { return m_links.consent && m_links.consent->screenshots(); }
    bool activityTracking() const { return m_links.consent && m_links.consent->activityTracking(); }
    bool idleDetection() const { return m_links.consent && m_links.consent->idleDetection(); }
    bool webcamVerification() const { return m_links.consent && m_links.consent->webcamVerification(); }
    bool isEnrolling() const { return m_enrolling; }

    // "screenshots", "activityTracking", "idleDetection" or "webcamVerification".
    Q_INVOKABLE void setEvidence(const QString& kind, bool on);
    // Stored, then sent; completes once the server has been told (or the
    // sending failed and was logged).
    QCoro::Task<> _setEvidence(ConsentService::Evidence evidence, bool on);

    Q_INVOKABLE void enrollFace();
    QCoro::Task<> _enrollFace();

    static std::optional<ConsentService::Evidence> evidenceNamed(const QString& kind);
    // Whether a change is sent, from the consent check's answer: when the
    // organisation requires consent, when it holds one of this person's, and
    // when the check failed (a withdrawal must not be kept from it).
    static bool organizationWantsConsent(const QJsonObject& checkAnswer);

signals:
    void consentChanged();
    void enrollingChanged();
    // After each change has been stored and sent (or refused).
    void changeFinished();

private:
    void attach(Container* container) override;
    void attach(Links links);
    QCoro::Task<> sendLatest();

    Links m_links;
    QMetaObject::Connection m_consentSubscription;
    bool m_sending = false;
    bool m_sendAgain = false;
    bool m_enrolling = false;
};

} // namespace rododav
