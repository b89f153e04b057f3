#pragma once

#include "core/container/provider.h"
#include "core/util/wakeup.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

namespace rododav {

class AuthNotifier;

// The steps of a fresh sign-in, in their order: the choice of organisation,
// then the new-device check, then whatever the workspace asks (the consent
// wizard). Each opens only once the one before it is resolved, so the
// person meets one question at a time and the later ones are asked under
// the organisation chosen.
//
// The one who runs a step holds it (`hold`) from the moment it is due until
// it is resolved; the next step awaits `organizationChosen` or `settled`.
// A sign-in whose answer leaves a choice of organisations open counts as
// choosing until the sign-in screen takes the choice up.
class SignInSteps : public QObject {
    Q_OBJECT

public:
    enum class Step { organizationChoice, deviceCheck };

    // A step held open; releasing (or destroying) it resolves the step once.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }
        void release();

    private:
        friend class SignInSteps;
        Hold(SignInSteps* steps, Step step) : m_steps(steps), m_step(step) { }
        QPointer<SignInSteps> m_steps;
        Step m_step = Step::organizationChoice;
    };

    explicit SignInSteps(AuthNotifier* auth = nullptr, QObject* parent = nullptr);

    Hold hold(Step step);

    bool isChoosingOrganization() const;
    bool isCheckingDevice() const { return m_deviceChecks > 0; }
    bool isSettled() const { return !isChoosingOrganization() && !isCheckingDevice(); }

    // Resolve at once when nothing is open, else when the step is resolved;
    // throw AwaitAbandoned when the steps object goes first.
    QCoro::Task<> organizationChosen();
    QCoro::Task<> settled();

signals:
    void changed();

private:
    using Condition = bool (SignInSteps::*)() const;
    struct Waiter {
        Condition condition;
        std::shared_ptr<Wakeup> wakeup;
    };
    // Suspends until the condition holds (the steps object resumes it).
    QCoro::Task<> until(Condition condition);

    void release(Step step);
    bool organizationIsChosen() const { return !isChoosingOrganization(); }
    // After a change, on the next turn of the loop: resumes every waiter
    // whose condition holds (never inside a hold's release or a publish).
    void scheduleWake();
    void wake();

    QPointer<AuthNotifier> m_auth;
    int m_organizationChoices = 0;
    int m_deviceChecks = 0;
    QList<Waiter> m_waiters;
    bool m_wakeScheduled = false;
};

extern const Provider<SignInSteps> signInStepsProvider;

} // namespace rododav
