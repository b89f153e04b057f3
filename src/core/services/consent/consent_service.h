#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/services/consent/consent_state.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace rododav {

class PreferenceStore;

// Keeps, per signed-in user, what that user agreed to, under
// "user_consent_state_<userId>" in the preference store.
class ConsentService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasConsented READ hasConsented NOTIFY changed)
    Q_PROPERTY(bool screenshots READ screenshots NOTIFY changed)
    Q_PROPERTY(bool activityTracking READ activityTracking NOTIFY changed)
    Q_PROPERTY(bool idleDetection READ idleDetection NOTIFY changed)
    Q_PROPERTY(bool webcamVerification READ webcamVerification NOTIFY changed)
    Q_PROPERTY(bool dataUsage READ dataUsage NOTIFY changed)

public:
    static const QString kLegacyKey; // "user_consent_state"

    explicit ConsentService(PreferenceStore& store, Clock clock = {}, QObject* parent = nullptr);

    const std::optional<QString>& userId() const { return m_userId; }
    const ConsentState& state() const { return m_state; }

    // Switches to `userId` (forgetting another user's consent at once), then loads.
    QCoro::Task<> loadForUser(QString userId);
    // Reads the consent of the current user; without a user it reads
    // nothing. A value under the legacy unscoped key goes to the first user
    // loaded without a value of their own and is then removed, so no second
    // person can inherit it.
    QCoro::Task<> load();
    // The signed-in user's consent: loadForUser(userId), or load() when
    // nobody's id is known.
    QCoro::Task<> loadFor(QString userId);
    // Records a consent now, also when every flag is false.
    QCoro::Task<> completeWizard(bool screenshots, bool activityTracking, bool idleDetection, bool webcamVerification, bool dataUsage);
    // Makes `state` current and stores it for the current user. Refused (and
    // logged) while no user is loaded. Never throws.
    QCoro::Task<> save(ConsentState state);

    // The consent an organisation that requires none gets (screenshots,
    // activity, idle detection and data usage on, webcam off), recorded only
    // while `userId` is still the user held and still has no consent time:
    // a choice the person made meanwhile (the wizard, the settings page) is
    // theirs and stays. True when it recorded.
    QCoro::Task<bool> recordWaiver(QString userId);

    // The four kinds of evidence a person can turn on and off after the wizard.
    enum class Evidence { screenshots, activityTracking, idleDetection, webcamVerification };
    // One kind on or off, stored with a new consent time; the other choices
    // stay. Refused (false) while the user has no consent yet: the first
    // choice is the wizard's.
    QCoro::Task<bool> changeChoice(Evidence evidence, bool on);

    bool hasConsented() const { return m_state.hasConsented(); }
    bool screenshots() const { return m_state.screenshots; }
    bool activityTracking() const { return m_state.activityTracking; }
    bool idleDetection() const { return m_state.idleDetection; }
    bool webcamVerification() const { return m_state.webcamVerification; }
    bool dataUsage() const { return m_state.dataUsage; }

signals:
    void changed();

private:
    QString prefsKey() const;
    void setState(ConsentState state);

    PreferenceStore& m_store;
    Clock m_clock;
    std::optional<QString> m_userId;
    ConsentState m_state;
};

extern const Provider<ConsentService> consentServiceProvider;
// Loads the current user's consent when first read; invalidate to load again.
extern const Provider<AsyncValue<ConsentState>> consentStateProvider;

} // namespace rododav
