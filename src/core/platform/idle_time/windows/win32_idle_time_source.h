#pragma once

#include "core/platform/idle_time/idle_time_source.h"

namespace rododav {

// GetLastInputInfo and GetTickCount, looked up once per run from user32.dll
// and kernel32.dll.
class Win32IdleTimeSource : public IdleTimeSource {
public:
    std::optional<quint64> idleMilliseconds() override;
};

} // namespace rododav
