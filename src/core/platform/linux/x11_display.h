#pragma once

#include <QtGlobal>

#include <cstdint>

using Display = struct _XDisplay;

namespace rododav {

// The process's own Xlib connection for the desktop backends, opened on first
// use (independent of the GUI toolkit, so it also serves services without a
// window). When there is no X display, the first caller logs it once under
// its component and every caller gets nullptr.
class X11Display {
public:
    static Display* get(const char* component);

private:
    X11Display() = delete;
};

// Catches the X protocol errors of the calls made while it lives (a window
// closed between two reads is a BadWindow error, which Xlib's default
// handler answers by ending the process). Restores the previous handler.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to answer the calls made so far, then tells
    // whether any of them failed.
    bool failed();

private:
    Display* m_display;
    void* m_previous;
};

} // namespace rododav
