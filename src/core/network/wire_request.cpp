#include "core/network/wire_request.h"

#include "core/network/multipart_form.h"

namespace rododav {

namespace {
    // Fields the client itself writes or that must not pass through.
    bool ownedField(const QByteArray& name)
    {
        for (const char* owned : { "Host", "Content-Type", "Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive",
                 "Accept-Encoding", "TE", "Upgrade" }) {
            if (name.compare(owned, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }

    bool splitsTheHead(const QByteArray& text)
    {
        return text.contains('\r') || text.contains('\n') || text.contains('\0');
    }
} // namespace

qsizetype EncodedBody::size() const
{
    qsizetype size = 0;
    for (const QByteArray& piece : pieces) {
        size += piece.size();
    }
    return size;
}

QByteArray EncodedBody::joined() const
{
    return joinPieces(pieces);
}

EncodedBody encodeBody(const HttpRequest& request)
{
    EncodedBody body;
    switch (request.bodyKind()) {
    case HttpRequest::BodyKind::none:
        break;
    case HttpRequest::BodyKind::bytes:
        body.present = true;
        body.pieces = { request.bodyBytes() };
        body.contentType = request.bodyContentType();
        break;
    case HttpRequest::BodyKind::multipart:
        body.present = true;
        body.pieces = request.multipart().encodePieces(&body.contentType);
        break;
    }
    return body;
}

QNetworkRequest buildNetworkRequest(const HttpRequest& request, const EncodedBody& body)
{
    QNetworkRequest networkRequest(request.url());
    for (const auto& [name, value] : request.headers.fields()) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) != 0) {
            networkRequest.setRawHeader(name, value);
        }
    }
    const QByteArray contentType = body.contentType.isEmpty() ? request.headers.value("Content-Type") : body.contentType;
    if (!contentType.isEmpty()) {
        networkRequest.setRawHeader("Content-Type", contentType);
    }
    networkRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, request.redirectPolicy.value_or(QNetworkRequest::SameOriginRedirectPolicy));
    if (request.tlsConfiguration) {
        networkRequest.setSslConfiguration(*request.tlsConfiguration);
    }
    return networkRequest;
}

QByteArray buildRequestHead(const HttpRequest& request, const EncodedBody& body)
{
    const QUrl url = request.url();
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/')) {
        target.prepend('/');
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']'; // an IPv6 address
    }
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort) {
        host += ':' + QByteArray::number(url.port());
    }
    if (splitsTheHead(request.method) || request.method.contains(' ') || splitsTheHead(target) || target.contains(' ')) {
        return {};
    }

    QByteArray head;
    head.reserve(512);
    head += request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers.fields()) {
        if (name.isEmpty() || splitsTheHead(name) || name.contains(':') || splitsTheHead(value)) {
            return {};
        }
        if (!ownedField(name)) {
            head += name + ": " + value + "\r\n";
        }
    }
    const QByteArray contentType = body.contentType.isEmpty() ? request.headers.value("Content-Type") : body.contentType;
    if (!contentType.isEmpty()) {
        head += "Content-Type: " + contentType + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    return head;
}

} // namespace rododav
