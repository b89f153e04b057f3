#pragma once

#include "core/container/provider.h"

#include <QtGlobal>

#include <optional>

namespace rododav {

class IdleTimeSource;

// Whole seconds since the last keyboard or pointer input, 0 to 86400; none
// when the desktop gives no idle time or the reading failed. An unknown
// reading is neither input nor quiet: callers count nothing from it.
class NativeIdleTime {
public:
    explicit NativeIdleTime(IdleTimeSource& source);

    std::optional<int> idleSeconds();
    // Whether the readings show returns to the keyboard or pointer, so that
    // input counts can be estimated from them.
    bool countsInput() const;

    // Rounded to the nearest second (halves up), clamped to 0 ... 86400.
    static std::optional<int> secondsFromMilliseconds(std::optional<quint64> milliseconds);

private:
    IdleTimeSource& m_source;
};

extern const Provider<NativeIdleTime> nativeIdleTimeProvider;

} // namespace rododav
