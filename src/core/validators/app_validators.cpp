#include "core/validators/app_validators.h"

#include <QRegularExpression>

namespace rododav::AppValidators {

namespace {
    bool isBlank(const std::optional<QString>& text)
    {
        return !text || text->trimmed().isEmpty();
    }

    // Letters, digits and the listed signs, an at sign, then dot-joined labels of
    // letters, digits and hyphens. Both the ASCII apostrophe and U+2019 are
    // accepted in the local part, so addresses like o'brien@example.com pass.
    // anchoredPattern: "$" alone would also match before a trailing newline.
    const QRegularExpression& emailPattern()
    {
        static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            QStringLiteral("[a-zA-Z0-9.!#$%&'\u2019*+/=?^_`{|}~-]+@[a-zA-Z0-9-]+(?:\\.[a-zA-Z0-9-]+)*")));
        return pattern;
    }
} // namespace

Validator required(QString message)
{
    return [message = std::move(message)](const std::optional<QString>& text) -> std::optional<QString> {
        if (isBlank(text)) {
            return message;
        }
        return std::nullopt;
    };
}

Validator email()
{
    return [](const std::optional<QString>& text) -> std::optional<QString> {
        if (isBlank(text)) {
            return std::nullopt;
        }
        if (!emailPattern().match(*text).hasMatch()) {
            return QStringLiteral("Invalid email");
        }
        return std::nullopt;
    };
}

Validator minLength()
{
    return [](const std::optional<QString>& text) -> std::optional<QString> {
        if (isBlank(text)) {
            return std::nullopt;
        }
        if (text->size() < 6) {
            return QStringLiteral("Password must be at least 6 characters");
        }
        return std::nullopt;
    };
}

Validator compose(QList<Validator> validators)
{
    return [validators = std::move(validators)](const std::optional<QString>& text) -> std::optional<QString> {
        for (const Validator& validator : validators) {
            if (auto message = validator(text)) {
                return message;
            }
        }
        return std::nullopt;
    };
}

} // namespace rododav::AppValidators
