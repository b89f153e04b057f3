/*
 * Drives the check of a new device: it filters and checks the typed code, sends it with the device
 * and verification ids, offers a resend, and reports the outcome through finished. submit and
 * resend start coroutines that set the verifying or resending flag and clear the messages before
 * awaiting the API. If the object still exists and has not finished, they then set an error or
 * info message and clear their flag. A trusted answer finishes with true, and cancel finishes with
 * false, but only while no check is in flight. finished is emitted at most once; after it, submit,
 * resend and cancel return early.
 */
#include "features/auth/device_verification_controller.h"

#include "core/container/container.h"
#include "core/network/http_error.h"
#include "core/services/api/rododav_api.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace rododav {

namespace {
    constexpr char kComponent[] = "DeviceVerification";
    constexpr int kCodeLength = 6;
} // namespace

DeviceVerificationController::DeviceVerificationController(QObject* parent) : ContainerController(ContainerRule::followsEveryChange, parent)
{
}

// Takes the API and the ids directly; the default constructor gets its API from attach instead.
DeviceVerificationController::DeviceVerificationController(RododavApi& api, QString deviceId, QString verificationId, QObject* parent)
    : ContainerController(ContainerRule::followsEveryChange, parent), m_api(&api), m_deviceId(std::move(deviceId)),
      m_verificationId(std::move(verificationId))
{
}

DeviceVerificationController::~DeviceVerificationController() = default;

void DeviceVerificationController::attach(Container* container)
{
    // Each container change replaces the API; without a container, submit and resend do nothing.
    m_api = container ? &container->read(rododavApiProvider) : nullptr;
}

void DeviceVerificationController::setDeliveredTo(const QVariant& deliveredTo)
{
    if (m_deliveredTo != deliveredTo) {
        m_deliveredTo = deliveredTo;
        emit deliveredToChanged();
    }
}

QString DeviceVerificationController::prompt() const
{
    // Only a non-null string names the target; any other value, a number for instance, falls back
    // to "your email".
    const bool given = m_deliveredTo.isValid() && !m_deliveredTo.isNull() && m_deliveredTo.typeId() == QMetaType::QString;
    const QString target = given ? m_deliveredTo.toString() : QStringLiteral("your email");
    return QStringLiteral("We didn't recognise this computer. To protect your account, enter the 6-digit code we just sent to ") + target
        + QStringLiteral(".");
}

QString DeviceVerificationController::verifyLabel() const
{
    return m_verifying ? QStringLiteral("Verifying\u2026") : QStringLiteral("Verify");
}

QString DeviceVerificationController::resendLabel() const
{
    return m_resending ? QStringLiteral("Sending\u2026") : QStringLiteral("Resend code");
}

// Keeps only the digits, at most six: "12-34 56 78" gives "123456".
QString DeviceVerificationController::filterCode(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
            if (digits.size() == kCodeLength) {
                break;
            }
        }
    }
    return digits;
}

bool DeviceVerificationController::isWellFormed(const QString& code)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));
    // Trims first, so a code padded with spaces passes; a letter or a seventh digit fails.
    return pattern.match(code.trimmed()).hasMatch();
}

QString DeviceVerificationController::refusalText(const QJsonObject& answer)
{
    // For a refusal inside a successful answer: its non-empty error string, else the generic text.
    const QJsonValue error = answer.value(QStringLiteral("error"));
    if (error.isString() && !error.toString().isEmpty()) {
        return error.toString();
    }
    return QStringLiteral("Code is invalid or expired.");
}

QString DeviceVerificationController::failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        if (error.response()) {
            // The server answered with a refusal: its message, as for a
            // refusal inside a successful answer.
            const QJsonValue body = error.responseData();
            const QJsonValue message = body.isObject() ? body.toObject().value(QStringLiteral("message")) : QJsonValue();
            if (message.isString() && !message.toString().isEmpty()) {
                return message.toString();
            }
            return QStringLiteral("Code is invalid or expired.");
        }
    } catch (...) {
    }
    return QStringLiteral("Could not verify right now. Check your connection.");
}

void DeviceVerificationController::setFlags(bool verifying, bool resending)
{
    // Both flags share one signal, which is emitted only when one of them really changes.
    if (m_verifying != verifying || m_resending != resending) {
        m_verifying = verifying;
        m_resending = resending;
        emit flagsChanged();
    }
}

void DeviceVerificationController::setMessages(QString error, QString info)
{
    if (m_error != error || m_info != info) {
        m_error = std::move(error);
        m_info = std::move(info);
        emit messagesChanged();
    }
}

void DeviceVerificationController::finish(bool trusted)
{
    // Guards the single emission, so that no second call emits finished again.
    if (m_finished) {
        return;
    }
    m_finished = true;
    emit finished(trusted);
}

void DeviceVerificationController::submit(const QString& code)
{
    fireAndForget(submitNow(code), QString::fromLatin1(kComponent));
}

QCoro::Task<> DeviceVerificationController::submitNow(QString code)
{
    // A second submit while one is in flight is ignored, as is any submit after finishing or
    // without an API.
    if (m_verifying || m_finished || !m_api) {
        co_return;
    }
    const QString trimmed = code.trimmed();
    if (!isWellFormed(trimmed)) {
        setMessages(QStringLiteral("Enter the 6-digit code emailed to you."), QString());
        co_return;
    }
    // The guarded pointer shows after the await whether the controller was destroyed in the
    // meantime; if so, no member is touched.
    QPointer<DeviceVerificationController> self(this);
    // Leaves the resend flag as it is, since a resend may be running alongside.
    setFlags(true, m_resending);
    setMessages(QString(), QString());
    std::optional<QJsonObject> answer;
    std::exception_ptr failure;
    try {
        // Any exception is kept and turned into text after the await instead of leaving the
        // coroutine.
        auto call = m_api->verifyDevice(trimmed, m_deviceId, m_verificationId);
        answer = co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_finished) {
        co_return;
    }
    // Only a JSON true counts; a string or a number under "trusted" is treated as a refusal.
    if (answer && answer->value(QStringLiteral("trusted")) == QJsonValue(true)) {
        log::info(kComponent, QStringLiteral("Device confirmed"));
        finish(true);
        co_return;
    }
    if (failure) {
        log::warning(kComponent, QStringLiteral("Verification failed: ") + describeException(failure));
    }
    // An answer that is not trusted gives its error text; no answer gives the exception's text.
    // The verifying flag is cleared only after the message is set.
    setMessages(answer ? refusalText(*answer) : failureText(failure), QString());
    setFlags(false, m_resending);
}

void DeviceVerificationController::resend()
{
    fireAndForget(resendNow(), QString::fromLatin1(kComponent));
}

QCoro::Task<> DeviceVerificationController::resendNow()
{
    // Nothing starts after finishing, without an API, or when canResend returns false.
    if (!canResend() || m_finished || !m_api) {
        co_return;
    }
    QPointer<DeviceVerificationController> self(this);
    setFlags(m_verifying, true);
    setMessages(QString(), QString());
    bool ok = false;
    try {
        auto call = m_api->resendDeviceVerification(m_deviceId, m_verificationId);
        co_await call;
        ok = true;
    } catch (const std::exception& failure) {
        log::warning(kComponent, QStringLiteral("Resend failed: ") + QString::fromUtf8(failure.what()));
    }
    if (!self || m_finished) {
        co_return;
    }
    if (ok) {
        setMessages(QString(), QStringLiteral("A new code has been sent to your email."));
    } else {
        setMessages(QStringLiteral("Could not resend the code right now."), QString());
    }
    // The verifying flag is passed on unchanged, so a submit in flight keeps its state.
    setFlags(m_verifying, false);
}

bool DeviceVerificationController::cancel()
{
    // While a check is in flight, cancel refuses and returns false, so the answer of that check
    // still decides the outcome.
    if (m_verifying || m_finished) {
        return false;
    }
    finish(false);
    return true;
}

} // namespace rododav
