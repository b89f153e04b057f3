/*
 * Gives a ConnectivityStatus its text form; every value other than online yields the offline text.
 */
#include "core/services/sync/sync_status.h"

namespace rododav {

QString toString(ConnectivityStatus status)
{
    return status == ConnectivityStatus::online ? QStringLiteral("ConnectivityStatus.online")
                                                : QStringLiteral("ConnectivityStatus.offline");
}

} // namespace rododav
