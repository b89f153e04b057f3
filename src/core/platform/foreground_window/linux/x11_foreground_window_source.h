#pragma once

#include "core/platform/foreground_window/foreground_window_source.h"

namespace rododav {

// The active window from the window manager's EWMH hints: _NET_ACTIVE_WINDOW
// on the root window, then _NET_WM_PID and _NET_WM_NAME (WM_NAME, decoded by
// its type, when absent) of that window; the process name from /proc.
// In-process, a few round trips.
class X11ForegroundWindowSource : public ForegroundWindowSource {
public:
    QCoro::Task<std::optional<ForegroundWindow>> foregroundWindow() override;
    QCoro::Task<> check() override;

    // The reading itself, synchronous (the benchmark times it).
    std::optional<ForegroundWindow> read();

    // The program name of a process: the file name of /proc/<pid>/exe, or
    // /proc/<pid>/comm when the link cannot be read (another user's process).
    static QString processName(qint64 pid);
};

} // namespace rododav
