#pragma once

#include "core/container/provider.h"

#include <QtGlobal>

#include <optional>

namespace rododav {

class IdleTimeSource;

// Whole seconds since the last keyboard or pointer input, 0 to 86400; 0 when
// the reading fails (which reads as input just now: no idle report).
class NativeIdleTime {
public:
    explicit NativeIdleTime(IdleTimeSource& source);

    int getIdleTimeSeconds();

    // Rounded to the nearest second (halves up), clamped to 0 ... 86400.
    static int secondsFromMilliseconds(std::optional<quint64> milliseconds);

private:
    IdleTimeSource& m_source;
};

extern const Provider<NativeIdleTime> nativeIdleTimeProvider;

} // namespace rododav
