/*
 * Builds an ApiException and its text: the status or "-" when there is none, the message, and the
 * code in brackets when there is one.
 */
#include "core/network/api_exception.h"

namespace rododav {

// m_what is declared after the other three fields, so toString can already read them here; what()
// returns this UTF-8 copy.
ApiException::ApiException(QString message, std::optional<int> statusCode, std::optional<QString> code)
    : m_message(std::move(message)), m_statusCode(statusCode), m_code(std::move(code)), m_what(toString().toUtf8())
{
}

QString ApiException::toString() const
{
    QString text = QStringLiteral("ApiException(") + (m_statusCode ? QString::number(*m_statusCode) : QStringLiteral("-"))
        + QStringLiteral("): ") + m_message;
    if (m_code) {
        text += QStringLiteral(" [") + *m_code + QLatin1Char(']');
    }
    return text;
}

} // namespace rododav
