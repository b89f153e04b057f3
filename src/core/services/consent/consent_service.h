#pragma once

#include "core/container/async_value.h"
#include "core/container/provider.h"
#include "core/services/consent/consent_state.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace rododav {

class PreferenceStore;

// Keeps what a person agreed to for one organisation, under
// "user_consent_state_<userId>_<orgId>" in the preference store
// ("user_consent_state_<userId>" while no organisation is known).
//
// Values stored before consent was kept per organisation carry no
// organisation and nothing recorded where they were given, so each goes to
// the first organisation it is loaded for and is then removed: another
// organisation never inherits it, its wizard asks. That is the person's own
// "user_consent_state_<userId>" first, else the device-wide
// "user_consent_state" of before.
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

    // Whose consent is held; nothing until a user was loaded.
    const std::optional<ConsentOwner>& owner() const { return m_owner; }
    const ConsentState& state() const { return m_state; }

    // Switches to `userId` in `orgId` (forgetting another owner's consent at
    // once), then loads. An empty `userId` is nobody.
    QCoro::Task<> loadForUser(QString userId, QString orgId);
    // Reads the consent of the current owner; without a user it reads
    // nothing (see the class comment for values of before).
    QCoro::Task<> load();
    // The signed-in person's consent: loadForUser(who), or load() when
    // nobody's id is known.
    QCoro::Task<> loadFor(ConsentOwner who);
    // Records a consent now, also when every flag is false.
    QCoro::Task<> completeWizard(bool screenshots, bool activityTracking, bool idleDetection, bool webcamVerification, bool dataUsage);
    // Makes `state` current and stores it for the current user. Refused (and
    // logged) while no user is loaded. Never throws.
    QCoro::Task<> save(ConsentState state);

    // The consent an organisation that requires none gets (screenshots,
    // activity, idle detection and data usage on, webcam off), recorded only
    // while `who` is still the owner held and still has no consent time:
    // a choice the person made meanwhile (the wizard, the settings page) is
    // theirs and stays. True when it recorded.
    QCoro::Task<bool> recordWaiver(ConsentOwner who);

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
    // Where a value of before may wait for the current owner, in the order
    // they are tried.
    QStringList legacyKeys() const;
    void setState(ConsentState state);

    PreferenceStore& m_store;
    Clock m_clock;
    std::optional<ConsentOwner> m_owner;
    ConsentState m_state;
};

extern const Provider<ConsentService> consentServiceProvider;
// Loads the current owner's consent when first read; invalidate to load again.
extern const Provider<AsyncValue<ConsentState>> consentStateProvider;

} // namespace rododav
