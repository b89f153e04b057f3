#pragma once

// Reads the top-level windows of an X server as a desktop would, for suites
// that start the app's executable (they link X11 through rododav_platform).
// Include it after every Qt header: Xlib's macros (Bool, Status ...) break them.

#include <QByteArray>
#include <QRect>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>

namespace rododav::test::x11 {

// The raw bytes of a window property (format 8) or its 32-bit items (format
// 32, as longs), empty when it is not set.
inline QByteArray property(Display* display, Window window, const char* name, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QByteArray bytes;
    const Atom atom = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, atom, 0, 1 << 22, False, type, &actualType, &format, &count, &after, &data) == Success
        && data) {
        const int itemSize = format == 32 ? int(sizeof(long)) : format / 8;
        bytes = QByteArray(reinterpret_cast<const char*>(data), int(count) * itemSize);
        XFree(data);
    }
    return bytes;
}

inline QString utf8Property(Display* display, Window window, const char* name)
{
    return QString::fromUtf8(property(display, window, name, XInternAtom(display, "UTF8_STRING", False)));
}

// WM_CLASS: instance and class name.
inline QStringList wmClass(Display* display, Window window)
{
    QStringList parts = QString::fromLatin1(property(display, window, "WM_CLASS", XA_STRING)).split(QChar(0));
    parts.removeAll(QString());
    return parts;
}

// A window may vanish between the tree query and the reads of it: the read
// then fails and the scan goes on, instead of Xlib's default handler ending
// the test.
inline int ignoreVanishedWindows(Display*, XErrorEvent*)
{
    return 0;
}

struct MappedWindow {
    Window id = 0;
    QRect geometry;
};

// The viewable top-level window with this title (_NET_WM_NAME) and a size
// larger than a helper's.
inline std::optional<MappedWindow> findMapped(Display* display, const QString& title)
{
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<MappedWindow> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
        return found;
    }
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable || attributes.width < 10) {
            continue;
        }
        if (utf8Property(display, children[i], "_NET_WM_NAME") == title) {
            found = MappedWindow { children[i], QRect(attributes.x, attributes.y, attributes.width, attributes.height) };
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

} // namespace rododav::test::x11
