/*
 * Turns a stored total into an integer and decides how a raw body becomes `data`: JSON or text.
 */
#include "core/network/http_response.h"

#include "core/util/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace rododav {

std::optional<qint64> HttpResponse::totalCount() const
{
    if (!total.isDouble()) {
        return std::nullopt;
    }
    return json::truncatedInteger(total);
}

QJsonValue HttpResponse::decodeBody(const QByteArray& body, const QByteArray& contentType)
{
    if (body.isEmpty()) {
        return QJsonValue::Null;
    }
    const QByteArray type = contentType.toLower();
    // Example: body 42 typed "application/json" becomes [42] and returns the number 42. A body
    // "1,2" parses to two elements and is kept as text, as is one that fails to parse.
    if (type.isEmpty() || type.contains("json")) {
        // Wrapped in a list so that a bare number, text or null parses too.
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson('[' + body + ']', &error);
        if (error.error == QJsonParseError::NoError && document.isArray() && document.array().size() == 1) {
            return document.array().at(0);
        }
    }
    return QString::fromUtf8(body);
}

} // namespace rododav
