#pragma once

#include "core/container/provider.h"
#include "core/platform/facility/facility_status.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace rododav {

// The window in front as the desktop reports it: the owning process's id and
// name, and the window's title. Empty name and title mean that no process
// owns the foreground window.
struct ForegroundWindow {
    std::optional<qint64> processId;
    QString processName;
    QString title;
    friend bool operator==(const ForegroundWindow&, const ForegroundWindow&) = default;
};

class ForegroundWindowSource {
public:
    virtual ~ForegroundWindowSource() = default;
    // None when the desktop gave no usable answer (the last reading stands);
    // throws when the reading itself failed.
    virtual QCoro::Task<std::optional<ForegroundWindow>> foregroundWindow() = 0;
    // Asks the desktop once, so that the status is known before the first poll.
    virtual QCoro::Task<> check() { co_return; }

    // Whether the window in front can be known in this session.
    FacilityStatus& status() { return m_status; }

private:
    FacilityStatus m_status;
};

// A source that never names a window, for a session whose desktop does not
// tell; its status says why.
std::unique_ptr<ForegroundWindowSource> unavailableForegroundWindowSource(const QString& reason, const QString& hint = {});

extern const Provider<ForegroundWindowSource> foregroundWindowSourceProvider;

} // namespace rododav
