#pragma once

#include "core/container/provider.h"

#include <QCoroTask>

namespace rododav {

// Keeps the machine and the display from going to sleep until released.
// Both calls throw when the desktop refused or is unreachable.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    virtual QCoro::Task<> preventSleep() = 0;
    virtual QCoro::Task<> allowSleep() = 0;
};

extern const Provider<KeepAwake> keepAwakeProvider;

} // namespace rododav
