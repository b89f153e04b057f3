/*
 * Implements the request's builder setters and its URL assembly. Each with... setter changes one
 * field and returns the same request, so calls chain. The body setters keep exactly one body kind
 * by clearing the other's data, and url() joins base URL, path and query.
 */
#include "core/network/http_request.h"

#include "core/network/http_cancel_token.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace rododav {

HttpRequest::HttpRequest(QByteArray method, QString path) : method(std::move(method)), path(std::move(path))
{
}

HttpRequest& HttpRequest::withJson(const QJsonValue& value)
{
    return withBody(toJsonText(value), "application/json");
}

HttpRequest& HttpRequest::withJson(const OrderedJsonObject& object)
{
    return withBody(object.toJson(), "application/json");
}

// Clears any multipart form set earlier, so the last body setter called decides what is sent.
HttpRequest& HttpRequest::withBody(const QByteArray& bytes, const QByteArray& contentType)
{
    m_bodyKind = BodyKind::bytes;
    m_bodyBytes = bytes;
    m_bodyContentType = contentType;
    m_multipart = {};
    return *this;
}

HttpRequest& HttpRequest::withMultipart(MultipartForm form)
{
    m_bodyKind = BodyKind::multipart;
    m_multipart = std::move(form);
    m_bodyBytes.clear();
    m_bodyContentType.clear();
    return *this;
}

// Goes through HttpHeaders::set, so a header set twice keeps one field with the later value.
HttpRequest& HttpRequest::withHeader(const QByteArray& name, const QString& value)
{
    headers.set(name, value);
    return *this;
}

// Appends rather than replaces: the same key added twice appears twice in the query.
HttpRequest& HttpRequest::withQuery(const QString& key, const QString& value)
{
    query.append({ key, value });
    return *this;
}

HttpRequest& HttpRequest::withBaseUrl(const QString& url)
{
    baseUrl = url;
    return *this;
}

HttpRequest& HttpRequest::withConnectTimeout(std::chrono::milliseconds timeout)
{
    connectTimeout = timeout;
    return *this;
}

HttpRequest& HttpRequest::withSendTimeout(std::chrono::milliseconds timeout)
{
    sendTimeout = timeout;
    return *this;
}

HttpRequest& HttpRequest::withReceiveTimeout(std::chrono::milliseconds timeout)
{
    receiveTimeout = timeout;
    return *this;
}

HttpRequest& HttpRequest::withAnswerTimeout(std::chrono::milliseconds timeout)
{
    answerTimeout = timeout;
    return *this;
}

HttpRequest& HttpRequest::withCancelToken(std::shared_ptr<HttpCancelToken> token)
{
    cancelToken = std::move(token);
    return *this;
}

QUrl HttpRequest::url() const
{
    const bool absolute
        = path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    QString text = absolute ? path : baseUrl + path;
    if (!query.isEmpty()) {
        // Encoded by hand: QUrlQuery leaves '+' alone, which servers read as a blank.
        QString encoded;
        for (const auto& [key, value] : query) {
            if (!encoded.isEmpty()) {
                encoded += QLatin1Char('&');
            }
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
                + QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        // A path that already has a query gets the pairs after '&'. Example: path "/items?a=1"
        // with ("q","a+b") gives "/items?a=1&q=a%2Bb".
        text += (text.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + encoded;
    }
    return QUrl(text, QUrl::TolerantMode);
}

} // namespace rododav
