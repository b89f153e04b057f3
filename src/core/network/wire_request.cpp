#include "core/network/wire_request.h"

namespace rododav {

EncodedBody encodeBody(const HttpRequest& request)
{
    EncodedBody body;
    switch (request.bodyKind()) {
    case HttpRequest::BodyKind::none:
        break;
    case HttpRequest::BodyKind::bytes:
        body.present = true;
        body.bytes = request.bodyBytes();
        body.contentType = request.bodyContentType();
        break;
    case HttpRequest::BodyKind::multipart:
        body.present = true;
        body.bytes = request.multipart().encode(&body.contentType);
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

} // namespace rododav
