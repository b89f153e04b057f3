#pragma once

#include "core/services/consent/consent_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

namespace rododav {

class ConsentService;
class RododavApi;
class SessionPrompts;

// Whether the person's consent lets a session start: the stored consent of
// whoever is signed in; without one, a definite "not required" from the
// server records a waiver, and otherwise the consent wizard asks. Its
// coroutines touch nothing of the gate after a wait once `owner` is gone.
class ConsentGate {
public:
    // Without `person` nobody is signed in and nobody can be asked.
    ConsentGate(QObject* owner, ConsentService* consent, RododavApi* api, SessionPrompts* person);

    // Loads the signed-in person's consent; a failure is logged.
    QCoro::Task<> load();
    // True when a session may start.
    QCoro::Task<bool> pass();

private:
    ConsentOwner who() const;

    QPointer<QObject> m_owner;
    QPointer<ConsentService> m_consent;
    RododavApi* m_api;
    SessionPrompts* m_person;
};

} // namespace rododav
