#include "core/services/activity/native_idle_time.h"

#include "core/container/container.h"
#include "core/platform/idle_time/idle_time_source.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <algorithm>

namespace rododav {

NativeIdleTime::NativeIdleTime(IdleTimeSource& source) : m_source(source)
{
}

std::optional<int> NativeIdleTime::secondsFromMilliseconds(std::optional<quint64> milliseconds)
{
    if (!milliseconds) {
        return std::nullopt;
    }
    constexpr quint64 maxSeconds = 86400;
    return static_cast<int>(std::min((*milliseconds + 500) / 1000, maxSeconds));
}

std::optional<int> NativeIdleTime::idleSeconds()
{
    try {
        return secondsFromMilliseconds(m_source.idleMilliseconds());
    } catch (...) {
        log::warning("NativeIdleTime", QStringLiteral("Reading the idle time failed: ") + describeException(std::current_exception()));
        return std::nullopt;
    }
}

bool NativeIdleTime::countsInput() const
{
    return !m_source.inputCountStatus().isNotAvailable();
}

const Provider<NativeIdleTime> nativeIdleTimeProvider { "nativeIdleTimeProvider",
    [](Container& c) { return std::make_unique<NativeIdleTime>(c.read(idleTimeSourceProvider)); } };

} // namespace rododav
