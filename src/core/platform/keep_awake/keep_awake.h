#pragma once

#include "core/container/provider.h"
#include "core/platform/facility/facility_status.h"

#include <QCoroTask>

namespace rododav {

// Keeps the machine and the display from going to sleep until released.
// Both calls throw when the desktop refused or is unreachable.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    virtual QCoro::Task<> preventSleep() = 0;
    virtual QCoro::Task<> allowSleep() = 0;

    // Whether the desktop took the last request to stay awake.
    FacilityStatus& status() { return m_status; }

private:
    FacilityStatus m_status { QStringLiteral("not tried yet: the first tracking session asks the desktop") };
};

extern const Provider<KeepAwake> keepAwakeProvider;

} // namespace rododav
