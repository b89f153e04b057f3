#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace rododav {

// The form validators of the sign-in screen. A validator maps the text (absent
// or present) to an error message, or to nothing when the text is valid.
namespace AppValidators {
    using Validator = std::function<std::optional<QString>(const std::optional<QString>& text)>;

    // `message` for absent text or text that is empty after trimming blanks.
    Validator required(QString message);
    // "Invalid email" when the text, untrimmed, is not a whole address; nothing
    // for absent or blank text (that case belongs to required()).
    Validator email();
    // "Password must be at least 6 characters" for fewer than 6 characters,
    // blanks counted; nothing for absent or blank text.
    Validator minLength();
    // The first message of the validators, in order.
    Validator compose(QList<Validator> validators);
} // namespace AppValidators

} // namespace rododav
