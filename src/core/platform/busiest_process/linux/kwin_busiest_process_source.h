#pragma once

#include "core/platform/busiest_process/busiest_process_source.h"

#include <memory>

namespace rododav {

class KWinWindowReports;

// The windowed processes on KDE Plasma's Wayland session, from the app's
// KWin script (the process ids of every normal window); the busiest of them
// by processor time in /proc, as on X11.
class KWinBusiestProcessSource : public BusiestProcessSource {
public:
    explicit KWinBusiestProcessSource(std::shared_ptr<KWinWindowReports> reports, QString procRoot = QStringLiteral("/proc"));

    QCoro::Task<QString> busiestWindowedProcess() override;
    QCoro::Task<> check() override;

private:
    std::shared_ptr<KWinWindowReports> m_reports;
    QString m_procRoot;
};

} // namespace rododav
