#include "core/network/path_segment.h"

#include <QUrl>

namespace rododav {

QString encodePathSegment(const QString& id)
{
    // URLs decode "%2E" back to "." and then drop dot segments, so a "." or
    // ".." id would address another resource. Such an id names nothing on
    // the server: send it escaped twice, so the call stays on its own path
    // and simply finds nothing.
    if (id == QLatin1String(".")) {
        return QStringLiteral("%252E");
    }
    if (id == QLatin1String("..")) {
        return QStringLiteral("%252E%252E");
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace rododav
