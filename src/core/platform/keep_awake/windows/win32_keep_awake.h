#pragma once

#include "core/platform/keep_awake/keep_awake.h"

namespace rododav {

// SetThreadExecutionState of kernel32.dll, called on the event loop's thread
// (the execution state belongs to the calling thread).
class Win32KeepAwake : public KeepAwake {
public:
    QCoro::Task<> preventSleep() override;
    QCoro::Task<> allowSleep() override;

    static constexpr quint32 kPreventFlags = 0x80000003u; // ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED
    static constexpr quint32 kAllowFlags = 0x80000000u; // ES_CONTINUOUS alone
};

} // namespace rododav
