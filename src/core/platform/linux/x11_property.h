#pragma once

// Include after the Qt headers: Xlib defines macros that clash with Qt's names.
#include <X11/Xlib.h>

namespace rododav {

// One answer of XGetWindowProperty; frees Xlib's buffer when it goes.
struct X11PropertyReply {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;

    X11PropertyReply() = default;
    X11PropertyReply(const X11PropertyReply&) = delete;
    X11PropertyReply& operator=(const X11PropertyReply&) = delete;
    ~X11PropertyReply()
    {
        if (data) {
            XFree(data);
        }
    }
};

// Reads at most `maxLongs` 32-bit units of `property` of `window` as `type`
// (AnyPropertyType for any); true when the server answered with data.
inline bool readX11Property(Display* display, Window window, Atom property, Atom type, long maxLongs, X11PropertyReply& reply)
{
    unsigned long bytesAfter = 0;
    const int status = XGetWindowProperty(
        display, window, property, 0, maxLongs, False, type, &reply.type, &reply.format, &reply.count, &bytesAfter, &reply.data);
    return status == Success && reply.data && reply.count > 0;
}

} // namespace rododav
