#pragma once

#include "core/container/provider.h"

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
};

extern const Provider<ForegroundWindowSource> foregroundWindowSourceProvider;

} // namespace rododav
