#pragma once

class QNetworkAccessManager;

namespace rododav {

// The one network access manager of the process, so that every client
// shares its connection pool (keep-alive connections are reused). Created
// on first use on the thread of the application object, and owned by it.
QNetworkAccessManager& sharedNetworkAccessManager();

} // namespace rododav
