#include "core/platform/foreground_window/linux/x11_foreground_window_source.h"

#include "core/platform/linux/x11_display.h"

#include <QFile>
#include <QFileInfo>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/platform/linux/x11_property.h"

namespace rododav {

namespace {

    using PropertyReply = X11PropertyReply;

    bool readProperty(Display* display, Window window, Atom property, Atom type, PropertyReply& reply)
    {
        return readX11Property(display, window, property, type, 4096, reply);
    }

    // WM_NAME in the encoding its type names.
    QString decodeWindowName(Display* display, const PropertyReply& reply)
    {
        static const Atom utf8Atom = XInternAtom(display, "UTF8_STRING", False);
        const auto* bytes = reinterpret_cast<const char*>(reply.data);
        const auto size = static_cast<qsizetype>(reply.count);
        if (reply.type == utf8Atom) {
            return QString::fromUtf8(bytes, size);
        }
        if (reply.type == XA_STRING) {
            return QString::fromLatin1(bytes, size);
        }
        // COMPOUND_TEXT (and any other text type Xlib knows) through Xlib's own
        // conversion, which gives UTF-8 whatever the locale.
        XTextProperty property { reply.data, reply.type, reply.format, reply.count };
        char** list = nullptr;
        int count = 0;
        QString text;
        if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
            for (int i = 0; i < count; ++i) {
                text += QString::fromUtf8(list[i]);
            }
            XFreeStringList(list);
            return text;
        }
        return QString::fromLatin1(bytes, size);
    }

} // namespace

QString X11ForegroundWindowSource::processName(qint64 pid)
{
    const QString base = QStringLiteral("/proc/%1/").arg(pid);
    const QString exe = QFileInfo(base + QStringLiteral("exe")).symLinkTarget();
    if (!exe.isEmpty()) {
        return QFileInfo(exe).fileName();
    }
    QFile comm(base + QStringLiteral("comm"));
    if (comm.open(QIODevice::ReadOnly)) {
        return QString::fromUtf8(comm.readAll()).trimmed();
    }
    return {};
}

std::optional<ForegroundWindow> X11ForegroundWindowSource::read()
{
    Display* display = X11Display::get("ActivityService");
    if (!display) {
        status().setNotAvailable(QStringLiteral("there is no X display to ask"));
        return std::nullopt;
    }
    status().setWorking(QStringLiteral("X11 window manager hints"));
    static const Atom activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    static const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    static const Atom utf8Atom = XInternAtom(display, "UTF8_STRING", False);

    X11ErrorTrap trap(display);
    ForegroundWindow result;
    PropertyReply active;
    if (!readProperty(display, DefaultRootWindow(display), activeAtom, XA_WINDOW, active) || active.format != 32) {
        // No window manager hint: nothing owns the front, as "||" on Windows.
        return result;
    }
    const Window window = static_cast<Window>(reinterpret_cast<unsigned long*>(active.data)[0]);
    if (window == None) {
        return result;
    }
    PropertyReply pid;
    if (readProperty(display, window, pidAtom, XA_CARDINAL, pid) && pid.format == 32) {
        result.processId = static_cast<qint64>(reinterpret_cast<unsigned long*>(pid.data)[0]);
    }
    PropertyReply name;
    if (readProperty(display, window, nameAtom, utf8Atom, name) && name.format == 8) {
        result.title = QString::fromUtf8(reinterpret_cast<const char*>(name.data), static_cast<qsizetype>(name.count));
    } else {
        PropertyReply legacy;
        if (readProperty(display, window, XA_WM_NAME, AnyPropertyType, legacy) && legacy.format == 8) {
            result.title = decodeWindowName(display, legacy);
        }
    }
    if (trap.failed()) {
        // The window went away between the reads.
        return ForegroundWindow {};
    }
    if (result.processId) {
        result.processName = processName(*result.processId);
    }
    return result;
}

QCoro::Task<std::optional<ForegroundWindow>> X11ForegroundWindowSource::foregroundWindow()
{
    co_return read();
}

QCoro::Task<> X11ForegroundWindowSource::check()
{
    if (X11Display::get("ActivityService")) {
        status().setWorking(QStringLiteral("X11 window manager hints"));
    } else {
        status().setNotAvailable(QStringLiteral("there is no X display to ask"));
    }
    co_return;
}

} // namespace rododav
