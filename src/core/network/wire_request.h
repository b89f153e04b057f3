#pragma once

#include "core/network/http_request.h"

#include <QByteArray>
#include <QNetworkRequest>

namespace rododav {

// A request's body as it goes on the wire. A multipart form is encoded
// afresh on every send (with a new boundary), so a repeat sends it whole.
struct EncodedBody {
    bool present = false;
    QByteArray bytes;
    QByteArray contentType; // the body's own type; empty: the request's header
};
EncodedBody encodeBody(const HttpRequest& request);

// The network access manager's form of `request`: its URL, every header but
// Content-Type, then the body's content type (or the header's when the body
// has none of its own), and redirects only within the origin.
QNetworkRequest buildNetworkRequest(const HttpRequest& request, const EncodedBody& body);

} // namespace rododav
