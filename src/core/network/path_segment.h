#pragma once

#include <QString>

namespace rododav {

// An id placed in a request path, percent-encoded as exactly one path
// segment: "/", "?", "#" and "%" cannot leave it, and "." or ".." cannot
// climb out of the path (they go out escaped twice and match nothing).
//   QStringLiteral("/time-entries/") + encodePathSegment(id) + QStringLiteral("/stop")
QString encodePathSegment(const QString& id);

} // namespace rododav
