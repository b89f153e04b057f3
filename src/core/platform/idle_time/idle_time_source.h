#pragma once

#include "core/container/provider.h"

#include <QtGlobal>

#include <optional>

namespace rododav {

// The time since the last keyboard or pointer input of the desktop session.
class IdleTimeSource {
public:
    virtual ~IdleTimeSource() = default;
    // Milliseconds since the last input; none when the reading failed.
    virtual std::optional<quint64> idleMilliseconds() = 0;
};

// Milliseconds between two 32-bit tick counts, right across the wrap of the
// counter (every 49.7 days): the difference is taken modulo 2^32.
constexpr quint32 elapsedTicks(quint32 now, quint32 earlier)
{
    return static_cast<quint32>(now - earlier);
}

// The backend of this build (installPlatformBackends); without one, every
// reading fails.
extern const Provider<IdleTimeSource> idleTimeSourceProvider;

} // namespace rododav
