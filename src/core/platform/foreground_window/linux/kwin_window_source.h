#pragma once

#include "core/platform/foreground_window/foreground_window_source.h"

#include <memory>

namespace rododav {

class KWinWindowReports;

// The window in front on KDE Plasma's Wayland session, from the app's KWin
// script (resource class, caption, process id of the active window). The
// name is the process's program as on X11 (/proc), else the resource class.
class KWinWindowSource : public ForegroundWindowSource {
public:
    explicit KWinWindowSource(std::shared_ptr<KWinWindowReports> reports);

    QCoro::Task<std::optional<ForegroundWindow>> foregroundWindow() override;
    QCoro::Task<> check() override;

private:
    std::shared_ptr<KWinWindowReports> m_reports;
};

} // namespace rododav
