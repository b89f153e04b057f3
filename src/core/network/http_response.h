#pragma once

#include "core/network/http_headers.h"
#include "core/network/http_request.h"

#include <QByteArray>
#include <QJsonValue>
#include <QUrl>

#include <optional>

namespace rododav {

// A server's answer. `data` is the decoded body: JSON when the answer is
// JSON, else the body as text (null when empty). After envelope unwrapping
// `data` holds the envelope's "data" and the envelope's totals are kept
// beside it.
struct HttpResponse {
    HttpRequest request;
    int statusCode = 0;
    QByteArray reasonPhrase;
    HttpHeaders headers;
    QUrl url; // after redirects
    QByteArray rawBody;
    QJsonValue data;
    // The body was larger than the request's bound and was not kept: the
    // answer holds its status and header only, and the request failed.
    bool bodyTooLarge = false;
    // A download's body as written to its file: its length and SHA-256
    // (lower-case hex), to tell that the file on disk is what arrived.
    qint64 downloadedBytes = 0;
    QByteArray downloadedSha256;

    // Set by envelope unwrapping: the envelope's "pagination" and "meta"
    // entries and its list total ("total", else pagination.total, else meta.total).
    bool unwrapped = false;
    QJsonValue pagination;
    QJsonValue meta;
    QJsonValue total;

    // The total as an integer, when the envelope carried a number.
    std::optional<qint64> totalCount() const;

    // Decodes a body the way answers are decoded: JSON when it parses as
    // JSON and the type says JSON (or says nothing), else text.
    static QJsonValue decodeBody(const QByteArray& body, const QByteArray& contentType);
};

} // namespace rododav
