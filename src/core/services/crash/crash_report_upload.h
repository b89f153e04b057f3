#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>

namespace rododav {

struct HttpClientOptions;

// How reports reach the server: POST "/crash-reports" with the report's JSON,
// through a plain client made for the call (the API base URL, no
// interceptors, no device or authorisation headers), so reports go out
// without a signed-in user and a broken sign-in cannot hold them back.
namespace crash_upload {

    constexpr std::chrono::milliseconds connectTimeout { 10000 };
    // Past the connection nothing else would end a pass; an idle bound on sending and receiving keeps
    // a server that accepts and never answers from holding a pass forever.
    constexpr std::chrono::milliseconds idleTimeout { 30000 };

    HttpClientOptions clientOptions(const QString& baseUrl);

    // The X-Idempotency-Key of a report: "crash_" and the start of its
    // body's SHA-256, so every attempt at one report carries the same key.
    QString idempotencyKeyFor(const QByteArray& body);

    // Posts one report under idempotencyKeyFor(body); throws HttpError on any failure, an error status
    // included. An empty `baseUrl` means the configured API base URL.
    QCoro::Task<> post(QByteArray body, QString baseUrl = {});

} // namespace crash_upload

} // namespace rododav
