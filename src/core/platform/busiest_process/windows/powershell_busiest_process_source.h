#pragma once

#include "core/platform/busiest_process/busiest_process_source.h"

#include <chrono>

namespace rododav {

// Windows: asks PowerShell for the process with a main window and the most
// accumulated processor time. A child that overruns its time-out is killed.
class PowerShellBusiestProcessSource : public BusiestProcessSource {
public:
    explicit PowerShellBusiestProcessSource(std::chrono::milliseconds timeout = std::chrono::seconds(4));

    QCoro::Task<QString> busiestWindowedProcess() override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace rododav
