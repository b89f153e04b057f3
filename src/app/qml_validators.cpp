/*
 * Adapts AppValidators to QML values: a QVariant becomes an optional text, the validator runs on
 * it, and no message turns into an empty string.
 */
#include "app/qml_validators.h"

#include "core/validators/app_validators.h"

namespace rododav {

namespace {
    std::optional<QString> optionalText(const QVariant& text)
    {
        // An undefined or null QML value becomes nullopt, which the validators see as no text.
        if (!text.isValid() || text.isNull()) {
            return std::nullopt;
        }
        return text.toString();
    }

    QString run(const AppValidators::Validator& validator, const QVariant& text)
    {
        return validator(optionalText(text)).value_or(QString());
    }
} // namespace

QString QmlValidators::required(const QVariant& text, const QString& message) const
{
    return run(AppValidators::required(message), text);
}

QString QmlValidators::email(const QVariant& text) const
{
    return run(AppValidators::email(), text);
}

QString QmlValidators::minLength(const QVariant& text) const
{
    return run(AppValidators::minLength(), text);
}

QString QmlValidators::signInEmail(const QVariant& text) const
{
    // Built once per process on the first call and shared by every instance; the required check is
    // listed before the format check.
    static const auto validator
        = AppValidators::compose({ AppValidators::required(QStringLiteral("Email is required")), AppValidators::email() });
    return run(validator, text);
}

QString QmlValidators::signInPassword(const QVariant& text) const
{
    static const auto validator
        = AppValidators::compose({ AppValidators::required(QStringLiteral("Password is required")), AppValidators::minLength() });
    return run(validator, text);
}

} // namespace rododav
