#pragma once

class QNetworkAccessManager;

namespace rododav {

// The one network access manager of the process, so that every client
// shares its connection pool (keep-alive connections are reused). Created
// on first use on the thread of the application object. It is never
// destroyed: a manager destroyed with a request in flight leaves Qt's own
// objects of that request behind in its HTTP thread. Instead, when the
// application object goes, the requests still running end
// (endRequestsInFlight).
QNetworkAccessManager& sharedNetworkAccessManager();

// A second manager with connections of its own, for the requests that must
// never queue behind the shared manager's (HttpRequest::ownConnections): the
// shared one opens at most six connections per origin, and six stalled
// answers would hold a health probe for as long as they stall. Same rules as
// the shared one.
QNetworkAccessManager& separateNetworkAccessManager();

// Deletes both managers' replies that are still running: whoever awaits one
// fails at once as cancelled, as nothing will answer it any more.
void endRequestsInFlight();

} // namespace rododav
