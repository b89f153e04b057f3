#pragma once

#include "core/util/instant.h"

#include <functional>

namespace rododav {

// The one injected clock of the app: it tells the current moment. Classes
// that read the time take a Clock in their constructor (an empty one means the
// system's), so tests can move time as they please. A caller that wants local
// or UTC form converts the Instant itself (toLocal(), toUtc()).
using Clock = std::function<Instant()>;

// The system's wall clock, in UTC form.
inline Clock systemClock()
{
    return [] { return Instant::nowUtc(); };
}

// The clock's moment, or the system's when `clock` is empty.
inline Instant nowFrom(const Clock& clock)
{
    return clock ? clock() : Instant::nowUtc();
}

} // namespace rododav
