#pragma once

#include "core/services/consent/consent_state.h"
#include "features/consent/consent_wizard_steps.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <optional>

namespace rododav {

class ConsentService;

// The consent wizard's state: the step shown (0 to 4), the five choices (all
// off at first) and the completion, which stores the choices, reports them to
// the server and finishes once with the stored consent.
class ConsentWizardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ConsentWizard::show")
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    Q_PROPERTY(QString shortTitle READ shortTitle NOTIFY stepChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY stepChanged)
    Q_PROPERTY(QString description READ description NOTIFY stepChanged)
    Q_PROPERTY(QStringList points READ points NOTIFY stepChanged)
    Q_PROPERTY(bool required READ required NOTIFY stepChanged)
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY stepChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY stepChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY stepChanged)
    Q_PROPERTY(QString progressAccessibleName READ progressAccessibleName NOTIFY stepChanged)
    Q_PROPERTY(QString choiceLabel READ choiceLabel NOTIFY stepChanged)
    Q_PROPERTY(bool choiceOn READ choiceOn NOTIFY choicesChanged)
    Q_PROPERTY(QString choiceAccessibleName READ choiceAccessibleName NOTIFY choicesChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stepChanged)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY stepChanged)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY choicesChanged)
    Q_PROPERTY(bool canComplete READ canComplete NOTIFY choicesChanged)
    Q_PROPERTY(bool screenshots READ screenshots NOTIFY choicesChanged)
    Q_PROPERTY(bool activityTracking READ activityTracking NOTIFY choicesChanged)
    Q_PROPERTY(bool idleDetection READ idleDetection NOTIFY choicesChanged)
    Q_PROPERTY(bool webcamVerification READ webcamVerification NOTIFY choicesChanged)
    Q_PROPERTY(bool dataUsage READ dataUsage NOTIFY choicesChanged)
    Q_PROPERTY(bool completing READ completing NOTIFY completingChanged)

public:
    // RododavApi::submitConsent's flags, in its order.
    using SubmitConsent = std::function<QCoro::Task<>(bool activity, bool apps, bool screenshots, bool urls)>;

    static constexpr int kStepCount = 5;
    static const QString kOptionalHint;

    ConsentWizardController(
        ConsentService& consent, SubmitConsent submit, std::function<void()> invalidateConsentState, QObject* parent = nullptr);

    int step() const { return m_step; }
    int stepCount() const { return kStepCount; }
    QString title() const { return current().title; }
    QString shortTitle() const { return current().shortTitle; }
    QString icon() const { return current().icon; }
    QString description() const { return current().description; }
    QStringList points() const { return current().points; }
    bool required() const { return current().required; }
    QString kindLabel() const;
    QString hint() const;
    QString progressText() const;
    QString progressAccessibleName() const;
    QString choiceLabel() const;
    bool choiceOn() const { return m_choices[m_step]; }
    QString choiceAccessibleName() const;
    bool canGoBack() const { return m_step > 0; }
    QString primaryLabel() const;
    // "Continue" always; "Complete Setup" only with the acknowledgment on.
    bool primaryEnabled() const { return m_step < kStepCount - 1 || canComplete(); }
    bool canComplete() const { return dataUsage(); }
    bool screenshots() const { return m_choices[0]; }
    bool activityTracking() const { return m_choices[1]; }
    bool idleDetection() const { return m_choices[2]; }
    bool webcamVerification() const { return m_choices[3]; }
    bool dataUsage() const { return m_choices[4]; }
    bool completing() const { return m_completing; }

    // The stored consent once the wizard has finished; nothing before.
    const std::optional<ConsentState>& result() const { return m_result; }

    // "Continue" (next step) or, on the last step, "Complete Setup".
    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    // Flips the current step's choice (a tap anywhere on the choice row).
    Q_INVOKABLE void toggleChoice();

    // Stores the choices, sends them, invalidates the consent value and
    // finishes. Does nothing while it runs, after it has run or without the
    // acknowledgment, so the wizard finishes once.
    QCoro::Task<> complete();

signals:
    void stepChanged();
    void choicesChanged();
    void completingChanged();
    // Once, after completion; result() holds the stored consent.
    void finished();

private:
    const ConsentWizardStep& current() const { return consentWizardSteps().at(m_step); }

    QPointer<ConsentService> m_consent;
    SubmitConsent m_submit;
    std::function<void()> m_invalidateConsentState;
    int m_step = 0;
    std::array<bool, kStepCount> m_choices {};
    bool m_completing = false;
    std::optional<ConsentState> m_result;
};

} // namespace rododav
