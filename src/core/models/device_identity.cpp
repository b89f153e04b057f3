/*
 * Turns the device identity into a JSON object whose seven string fields always appear, in a fixed
 * key order.
 */
#include "core/models/device_identity.h"

namespace rododav {

OrderedJsonObject DeviceIdentity::toJson() const
{
    return OrderedJsonObject {
        { QStringLiteral("id"), m.id },
        { QStringLiteral("name"), m.name },
        { QStringLiteral("platform"), m.platform },
        { QStringLiteral("osVersion"), m.osVersion },
        { QStringLiteral("hostname"), m.hostname },
        { QStringLiteral("username"), m.username },
        { QStringLiteral("appVersion"), m.appVersion },
    };
}

} // namespace rododav
