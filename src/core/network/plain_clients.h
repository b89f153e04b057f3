#pragma once

#include "core/network/http_client.h"

#include <QString>

#include <memory>

namespace rododav {

// The three calls that go around the configured client. None has
// interceptors: their answers are not unwrapped and their failures carry no
// ApiException (HttpError::apiException() is null).

// Sign-in, POST "/auth/login": the API base URL, connect 15 s, receive 30 s,
// none of the default, device or authorisation headers.
std::unique_ptr<HttpClient> createSignInClient();

// Token refresh, POST "/auth/refresh": the given base URL (the API base URL
// when empty), connect, receive and send 30 s / 10 s as the configured
// client, only `Content-Type` and `User-Agent`.
std::unique_ptr<HttpClient> createRefreshClient(QString baseUrl = {});

// Crash report upload, POST "/crash-reports": the API base URL, connect
// 10 s, none of the default, device or authorisation headers.
std::unique_ptr<HttpClient> createCrashUploadClient();

} // namespace rododav
