/*
 * Runs the consent and camera checks once after the timer screen's first frame.
 * scheduleAfterFirstFrame queues _checkConsentEarly on a zero-delay timer. That coroutine waits
 * for sign-in to settle, loads the owner's consent, then takes one of two paths. Without consent,
 * it asks the server and either records a waiver or shows the wizard. With consent, it submits the
 * stored choices when the server requires them and then runs _checkCameraAndEnroll once. After
 * each await it checks through QPointers that it and the consent service still exist, and
 * otherwise stops without emitting consentCheckFinished.
 */
#include "features/timer/timer_screen_startup_checks.h"

#include "core/services/api/rododav_api.h"
#include "core/services/consent/consent_service.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QJsonObject>
#include <QPointer>

#include <stdexcept>

namespace rododav {

namespace {
    constexpr char kComponent[] = "Rododav";

    // Only a JSON boolean true counts: a string "true", the number 1 or a missing key all read as
    // false.
    bool isLiteralTrue(const QJsonValue& value)
    {
        return value.isBool() && value.toBool();
    }

    // The server's "api_error" answer means the check itself failed.
    bool checkFailed(const QJsonObject& answer)
    {
        return answer.value(QStringLiteral("reason")).toString() == QStringLiteral("api_error");
    }
} // namespace

// Without injected timers the checks make and own Qt timers, and m_timers refers to whichever set
// is used.
TimerScreenStartupChecks::TimerScreenStartupChecks(StartupCheckLinks links, OneShotTimers* timers, QObject* parent)
    : QObject(parent), m_links(std::move(links)), m_ownTimers(timers ? nullptr : std::make_unique<QtOneShotTimers>()),
      m_timers(timers ? *timers : *m_ownTimers)
{
    // Both are used later without null checks, so a missing one fails here at construction.
    if (!m_links.api || !m_links.consent) {
        throw std::invalid_argument("TimerScreenStartupChecks needs the API and the consent service");
    }
}

TimerScreenStartupChecks::~TimerScreenStartupChecks()
{
    // Cancels a first-frame callback that is still pending, since its lambda captures this.
    if (m_scheduled) {
        m_timers.cancel(*m_scheduled);
    }
}

void TimerScreenStartupChecks::scheduleAfterFirstFrame()
{
    // The flag is set before the timer fires, so a second call, even while the first is pending,
    // schedules nothing.
    if (m_consentCheckScheduled) {
        return;
    }
    m_consentCheckScheduled = true;
    m_scheduled = m_timers.start(std::chrono::milliseconds(0), [this] {
        // Cleared first, so the destructor does not cancel a timer that has already fired.
        m_scheduled.reset();
        fireAndForget(_checkConsentEarly(), QStringLiteral("Rododav"));
    });
}

void TimerScreenStartupChecks::toast(const QString& message, ToastType type, std::chrono::milliseconds duration)
{
    if (m_links.toast) {
        m_links.toast(message, type, duration);
    }
}

QCoro::Task<> TimerScreenStartupChecks::loadConsent()
{
    auto load = m_links.consent->loadFor(m_links.signedIn ? m_links.signedIn() : ConsentOwner {});
    co_await std::move(load);
}

QCoro::Task<> TimerScreenStartupChecks::_checkConsentEarly()
{
    QPointer<TimerScreenStartupChecks> self(this);
    QPointer<ConsentService> consent(m_links.consent);
    if (m_links.untilSignInSettled) {
        auto settled = m_links.untilSignInSettled();
        co_await std::move(settled);
        if (!self || !consent) {
            co_return;
        }
    }
    // Read before the load, so a waiver below is recorded for this owner even if sign-in changes
    // while the server is asked.
    const ConsentOwner signedIn = m_links.signedIn ? m_links.signedIn() : ConsentOwner {};
    try {
        auto load = loadConsent();
        co_await std::move(load);
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Consent load failed: ") + describeException(std::current_exception()));
    }
    if (!self || !consent) {
        co_return;
    }

    if (!consent->hasConsented()) {
        bool recorded = false;
        try {
            auto check = m_links.api->checkConsentRequired();
            const QJsonObject answer = co_await std::move(check);
            if (!self || !consent) {
                co_return;
            }
            // A check that failed is unknown: nothing is recorded, the wizard asks.
            if (checkFailed(answer)) {
                throw std::runtime_error("the consent check did not reach the server");
            }
            // Example: {"requiresConsent": false}, or an answer without the key, records a waiver.
            // Only a literal true leaves recorded false and leads to the wizard.
            if (!isLiteralTrue(answer.value(QStringLiteral("requiresConsent")))) {
                // A choice the person made while the server was asked stays theirs.
                auto record = consent->recordWaiver(signedIn);
                co_await std::move(record);
                recorded = true;
            }
        } catch (...) {
            log::warning(kComponent, QStringLiteral("Server consent pre-check failed: ") + describeException(std::current_exception()));
        }
        if (!self) {
            co_return;
        }
        // Consent given elsewhere while the server was asked skips the wizard.
        if (!recorded && consent && !consent->hasConsented() && m_links.showConsentWizard) {
            // The camera check waits for the next timer screen.
            auto wizard = m_links.showConsentWizard();
            co_await std::move(wizard);
            if (!self) {
                co_return;
            }
        }
        emit consentCheckFinished();
        co_return;
    }

    try {
        auto check = m_links.api->checkConsentRequired();
        const QJsonObject answer = co_await std::move(check);
        if (!self || !consent) {
            co_return;
        }
        if (isLiteralTrue(answer.value(QStringLiteral("requiresConsent")))) {
            // Applications and sites follow the activity choice: nobody was asked about them apart.
            const bool activity = consent->activityTracking();
            auto submit = m_links.api->submitConsent(activity, activity, consent->screenshots(), activity);
            co_await std::move(submit);
        }
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Consent server check failed: ") + describeException(std::current_exception()));
    }
    if (!self) {
        co_return;
    }
    // m_cameraChecked limits the probe and the enrollment offer to once per instance, even if this
    // check runs again.
    if (!m_cameraChecked) {
        m_cameraChecked = true;
        auto camera = _checkCameraAndEnroll();
        co_await std::move(camera);
        if (!self) {
            co_return;
        }
    }
    emit consentCheckFinished();
}

QCoro::Task<> TimerScreenStartupChecks::_checkCameraAndEnroll()
{
    // Without webcam consent the camera is none of anyone's business: no
    // probe, no report to the server, no toast about it.
    if (!m_links.consent || !m_links.consent->webcamVerification()) {
        co_return;
    }
    QPointer<TimerScreenStartupChecks> self(this);
    bool hasCamera = false;
    try {
        if (m_links.isCameraAvailable) {
            auto probe = m_links.isCameraAvailable();
            hasCamera = co_await std::move(probe);
        }
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Camera check failed: ") + describeException(std::current_exception()));
    }
    if (!self) {
        co_return;
    }
    bool reported = false;
    try {
        // The result is reported whether or not a camera was found. A failed report only changes
        // the toast's wording below.
        auto report = m_links.api->reportDeviceStatus(hasCamera);
        co_await std::move(report);
        reported = true;
    } catch (...) {
        // Silent: the server learns it next time.
    }
    if (!self) {
        co_return;
    }

    if (!hasCamera) {
        // Only a report that went through has told anyone.
        toast(
            reported ? QStringLiteral("No webcam detected. Your administrator has been notified.") : QStringLiteral("No webcam detected."),
            ToastType::warning, std::chrono::seconds(6));
        co_return;
    }
    if (!m_links.consent || !m_links.consent->webcamVerification()) {
        co_return; // withdrawn meanwhile
    }
    try {
        auto enrollment = m_links.api->getEnrollment();
        const QJsonObject answer = co_await std::move(enrollment);
        // Only a literal true for enrolled skips the page; an answer without the key offers it.
        if (!self || isLiteralTrue(answer.value(QStringLiteral("enrolled")))) {
            co_return;
        }
    } catch (...) {
        co_return; // the page is not offered
    }
    if (!m_links.showEnrollment) {
        co_return;
    }
    auto page = m_links.showEnrollment();
    const std::optional<EnrollmentResult> result = co_await std::move(page);
    // A nullopt result shows no toast, and neither does a result that is neither enrolled nor
    // skipped.
    if (!self || !result) {
        co_return;
    }
    if (result->enrolled) {
        toast(QStringLiteral("Face enrolled successfully. Verifications will now be auto-matched."), ToastType::success,
            std::chrono::seconds(4));
    } else if (result->skipped) {
        toast(
            QStringLiteral("Enrollment skipped. You can enroll later from Settings → Privacy."), ToastType::info, std::chrono::seconds(4));
    }
}

} // namespace rododav
