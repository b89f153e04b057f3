#pragma once

#include "core/container/provider.h"
#include "core/platform/facility/facility_status.h"

#include <QCoroTask>

#include <QtGlobal>

#include <optional>

namespace rododav {

// The time since the last keyboard or pointer input of the desktop session.
class IdleTimeSource {
public:
    virtual ~IdleTimeSource() = default;
    // Milliseconds since the last input; none when it is not known (the
    // reading failed, or the desktop gives no idle time at all).
    virtual std::optional<quint64> idleMilliseconds() = 0;
    // Asks the desktop once, so that the statuses are known before the
    // first reading is needed.
    virtual QCoro::Task<> check() { co_return; }

    // Whether idle time can be read in this session.
    FacilityStatus& status() { return m_status; }
    // Whether the readings show each return to the keyboard or pointer, from
    // which input counts are estimated.
    FacilityStatus& inputCountStatus() { return m_inputCounts; }

private:
    FacilityStatus m_status;
    FacilityStatus m_inputCounts;
};

// Milliseconds between two 32-bit tick counts, right across the wrap of the
// counter (every 49.7 days): the difference is taken modulo 2^32.
constexpr quint32 elapsedTicks(quint32 now, quint32 earlier)
{
    return static_cast<quint32>(now - earlier);
}

// A source that reads nothing, for a session whose desktop gives no idle
// time; both statuses say why.
std::unique_ptr<IdleTimeSource> unavailableIdleTimeSource(const QString& reason, const QString& hint = {});

// The backend of this build (installPlatformBackends); without one, every
// reading fails.
extern const Provider<IdleTimeSource> idleTimeSourceProvider;

} // namespace rododav
