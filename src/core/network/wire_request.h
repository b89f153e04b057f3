#pragma once

#include "core/network/http_request.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QUrl>

namespace rododav {

// A request's body as it goes on the wire. A multipart form is encoded
// afresh on every send (with a new boundary), so a repeat sends it whole.
struct EncodedBody {
    bool present = false;
    QList<QByteArray> pieces; // in wire order; a large file part's data shared, not copied
    QByteArray contentType; // the body's own type; empty: the request's header

    qsizetype size() const;
    QByteArray joined() const;
};
EncodedBody encodeBody(const HttpRequest& request);

// The network access manager's form of `request`: its URL, every header but
// Content-Type, then the body's content type (or the header's when the body
// has none of its own), and redirects only within the origin.
QNetworkRequest buildNetworkRequest(const HttpRequest& request, const EncodedBody& body);

// The request line and header block of `request` as our own HTTP/1.1 client
// sends it: Host, the request's headers but Content-Type, Content-Length and
// the hop-by-hop fields we own, then Content-Type as above and
// Content-Length (0 for a bodiless request). No Accept-Encoding: answers
// come back as they are. Empty when a header name or value holds a line
// break or NUL, which would split the request.
QByteArray buildRequestHead(const HttpRequest& request, const EncodedBody& body);

} // namespace rododav
