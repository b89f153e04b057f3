/*
 * Counts open sign-in steps and lets coroutines wait until a condition on those counts holds. hold
 * raises a count and returns a Hold whose release or destruction lowers it once; each change,
 * including every change of the auth state, emits changed. A zero-delay timer then runs wake,
 * which resumes the waiters whose condition now holds.
 */
#include "core/signin/sign_in_steps.h"

#include "core/container/container.h"
#include "core/signin/auth_provider.h"

#include <QTimer>

namespace rododav {

// The moved-from Hold is left with no steps object, so its destructor releases nothing and the
// step is released only once.
SignInSteps::Hold::Hold(Hold&& other) noexcept : m_steps(std::exchange(other.m_steps, nullptr)), m_step(other.m_step)
{
}

SignInSteps::Hold& SignInSteps::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        // Any step this Hold already has open is resolved before it takes over the other one.
        release();
        m_steps = std::exchange(other.m_steps, nullptr);
        m_step = other.m_step;
    }
    return *this;
}

void SignInSteps::Hold::release()
{
    // Clearing the pointer first makes a second release a no-op; the QPointer also makes release
    // do nothing once the steps object is gone.
    if (QPointer<SignInSteps> steps = std::exchange(m_steps, nullptr)) {
        steps->release(m_step);
    }
}

SignInSteps::SignInSteps(AuthNotifier* auth, QObject* parent) : QObject(parent), m_auth(auth)
{
    if (auth) {
        connect(&auth->state(), &AsyncValueBase::changed, this, &SignInSteps::changed);
    }
    connect(this, &SignInSteps::changed, this, &SignInSteps::scheduleWake);
}

void SignInSteps::scheduleWake()
{
    // Several changes within one turn of the loop share a single timer, and nothing is scheduled
    // while no one waits.
    if (m_wakeScheduled || m_waiters.isEmpty()) {
        return;
    }
    m_wakeScheduled = true;
    QTimer::singleShot(0, this, &SignInSteps::wake);
}

void SignInSteps::wake()
{
    m_wakeScheduled = false;
    QList<std::shared_ptr<Wakeup>> ready;
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        // Ready waiters are removed during the scan and woken only after it, so whatever a resumed
        // waiter does cannot disturb this loop over m_waiters.
        if ((this->*(it->condition))()) {
            ready << it->wakeup;
            it = m_waiters.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::shared_ptr<Wakeup>& wakeup : ready) {
        wakeup->wake();
    }
}

SignInSteps::Hold SignInSteps::hold(Step step)
{
    ++(step == Step::organizationChoice ? m_organizationChoices : m_deviceChecks);
    emit changed();
    return Hold(this, step);
}

void SignInSteps::release(Step step)
{
    int& count = step == Step::organizationChoice ? m_organizationChoices : m_deviceChecks;
    // Releases beyond the number of holds are ignored, so the count never goes below zero and no
    // change is reported.
    if (count > 0) {
        --count;
        emit changed();
    }
}

bool SignInSteps::isChoosingOrganization() const
{
    if (m_organizationChoices > 0) {
        return true;
    }
    if (!m_auth) {
        return false;
    }
    const AuthState state = m_auth->current();
    // With no hold open, the state still counts as choosing when signed in with no organisation
    // and at least two pending; for example two pending and no organisation gives true, and a
    // single pending one gives false.
    return state.isAuthenticated() && !state.organization() && state.pendingOrganizations() && state.pendingOrganizations()->size() >= 2;
}

QCoro::Task<> SignInSteps::organizationChosen()
{
    return until(&SignInSteps::organizationIsChosen);
}

QCoro::Task<> SignInSteps::settled()
{
    return until(&SignInSteps::isSettled);
}

QCoro::Task<> SignInSteps::until(Condition condition)
{
    // A condition that already holds finishes the task at once, without registering a waiter or
    // touching the loop.
    if ((this->*condition)()) {
        co_return;
    }
    // Watching the steps object: a step nobody can resolve any more ends the
    // wait with AwaitAbandoned (the waiter's frame is freed, not left hanging).
    const std::shared_ptr<Wakeup> wakeup = Wakeup::watching({ this });
    m_waiters.append({ condition, wakeup });
    co_await *wakeup;
}

const Provider<SignInSteps> signInStepsProvider { "signInStepsProvider",
    [](Container& c) { return std::make_unique<SignInSteps>(&c.read(authStateProvider)); } };

} // namespace rododav
