#pragma once

#include "core/platform/idle_time/idle_time_source.h"

namespace rododav::test {

// Idle time set by the test; none reads as a failed reading.
class FakeIdleTimeSource : public IdleTimeSource {
public:
    std::optional<quint64> idleMilliseconds() override
    {
        ++reads;
        return value;
    }
    void setSeconds(int seconds) { value = quint64(seconds) * 1000; }

    std::optional<quint64> value = 0;
    int reads = 0;
};

} // namespace rododav::test
