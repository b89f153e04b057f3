/*
 * Drives the five-step consent wizard: step navigation, the choice for each step, labels derived
 * from the current step, and a one-time completion. next advances until the last step, where it
 * starts complete without waiting on it. Every action is refused while completion runs or once a
 * result exists, so finished is emitted at most once.
 */
#include "features/consent/consent_wizard_controller.h"

#include "core/services/consent/consent_service.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

namespace rododav {

namespace {
    constexpr const char* kComponent = "ConsentWizard";
}

const QString ConsentWizardController::kOptionalHint = QStringLiteral("You can revoke or change this at any time from Settings → Privacy.");

ConsentWizardController::ConsentWizardController(
    ConsentService& consent, SubmitConsent submit, std::function<void()> invalidateConsentState, QObject* parent)
    : QObject(parent), m_consent(&consent), m_submit(std::move(submit)), m_invalidateConsentState(std::move(invalidateConsentState))
{
}

QString ConsentWizardController::kindLabel() const
{
    return required() ? QStringLiteral("Required acknowledgment") : QStringLiteral("Optional");
}

QString ConsentWizardController::hint() const
{
    return required() ? QString() : kOptionalHint;
}

QString ConsentWizardController::progressText() const
{
    // m_step counts from 0, so step 0 reads "Step 1 of 5".
    return QStringLiteral("Step ") + QString::number(m_step + 1) + QStringLiteral(" of ") + QString::number(kStepCount);
}

QString ConsentWizardController::progressAccessibleName() const
{
    return QStringLiteral("Privacy wizard, step ") + QString::number(m_step + 1) + QStringLiteral(" of ") + QString::number(kStepCount)
        + QStringLiteral(": ") + shortTitle();
}

QString ConsentWizardController::choiceLabel() const
{
    return required() ? QStringLiteral("I acknowledge how my data will be used")
                      : QStringLiteral("Enable ") + title() + QStringLiteral(" (you can change this later in Settings)");
}

QString ConsentWizardController::choiceAccessibleName() const
{
    if (required()) {
        return QStringLiteral("Acknowledge data usage policy, ") + (choiceOn() ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    }
    return title() + QStringLiteral(", ") + (choiceOn() ? QStringLiteral("enabled") : QStringLiteral("disabled"))
        + QStringLiteral(". Double tap to toggle.");
}

QString ConsentWizardController::primaryLabel() const
{
    // Only the last step, index 4, offers completion.
    return m_step < kStepCount - 1 ? QStringLiteral("Continue") : QStringLiteral("Complete Setup");
}

void ConsentWizardController::next()
{
    if (m_completing || m_result) {
        return; // a second "Complete Setup" while completion runs
    }
    if (m_step < kStepCount - 1) {
        ++m_step;
        // choiceOn and the derived choice texts depend on m_step, so both signals go out.
        emit stepChanged();
        emit choicesChanged();
        return;
    }
    fireAndForget(complete(), QString::fromLatin1(kComponent));
}

void ConsentWizardController::back()
{
    if (m_step == 0 || m_completing || m_result) {
        return;
    }
    --m_step;
    emit stepChanged();
    emit choicesChanged();
}

void ConsentWizardController::toggleChoice()
{
    if (m_completing || m_result) {
        return; // the choices are being stored
    }
    // Only the current step's entry flips; the other steps keep their choices.
    m_choices[m_step] = !m_choices[m_step];
    emit choicesChanged();
}

QCoro::Task<> ConsentWizardController::complete()
{
    // canComplete needs the data-usage acknowledgment (choice 4); a missing service also ends here
    // with nothing stored.
    if (m_completing || m_result || !canComplete() || !m_consent) {
        co_return;
    }
    m_completing = true;
    emit completingChanged();
    QPointer<ConsentWizardController> self(this);
    // Completion runs to its end even if the wizard goes away meanwhile:
    // everything it needs after a wait is held here.
    const QPointer<ConsentService> consent = m_consent;
    const SubmitConsent submit = m_submit;
    const std::function<void()> invalidate = m_invalidateConsentState;
    const std::array<bool, kStepCount> choices = m_choices;

    // Choices are passed in step order: screenshots, activity, idle detection, webcam, data usage.
    auto stored = consent->completeWizard(choices[0], choices[1], choices[2], choices[3], choices[4]);
    co_await std::move(stored);

    try {
        if (submit) {
            // Only screenshots and activity reach the server; activity also
            // stands for applications and addresses.
            auto sent = submit(choices[1], choices[1], choices[0], choices[1]);
            co_await std::move(sent);
        }
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Server consent submission failed: ") + describeException(std::current_exception()));
    }

    // The consent value is invalidated whether or not the wizard still exists.
    if (invalidate) {
        invalidate();
    }
    if (!self) {
        co_return;
    }
    // If the service went away during the waits, the result is a default ConsentState; setting it
    // blocks any further next, back, toggle or complete.
    m_result = consent ? consent->state() : ConsentState {};
    m_completing = false;
    emit completingChanged();
    emit finished();
}

} // namespace rododav
