#include "core/platform/busiest_process/linux/x11_busiest_process_source.h"

#include "core/platform/busiest_process/proc_stat.h"
#include "core/platform/linux/x11_display.h"

#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "core/platform/linux/x11_property.h"

#include <optional>

namespace rododav {

namespace {

    using PropertyReply = X11PropertyReply;

    bool readCardinals(Display* display, Window window, Atom property, Atom type, PropertyReply& reply)
    {
        return readX11Property(display, window, property, type, 65536, reply) && reply.format == 32;
    }

    std::optional<QByteArray> readSmallFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.read(4096);
    }

} // namespace

X11BusiestProcessSource::X11BusiestProcessSource(QString procRoot) : m_procRoot(std::move(procRoot))
{
}

QList<qint64> X11BusiestProcessSource::windowedProcessIds()
{
    QList<qint64> pids;
    Display* display = X11Display::get("FocusService");
    if (!display) {
        return pids;
    }
    static const Atom clientListAtom = XInternAtom(display, "_NET_CLIENT_LIST", False);
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(display);

    X11ErrorTrap trap(display);
    QList<Window> windows;
    PropertyReply clients;
    if (readCardinals(display, root, clientListAtom, XA_WINDOW, clients)) {
        const auto* ids = reinterpret_cast<const unsigned long*>(clients.data);
        for (unsigned long i = 0; i < clients.count; ++i) {
            windows.append(static_cast<Window>(ids[i]));
        }
    } else {
        // No window manager: the top-level windows are the root's children.
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parentReturn, &children, &count) && children) {
            for (unsigned int i = 0; i < count; ++i) {
                windows.append(children[i]);
            }
            XFree(children);
        }
    }
    for (const Window window : windows) {
        PropertyReply pid;
        // A window closed meanwhile fails this read alone; the trap keeps Xlib from exiting.
        if (readCardinals(display, window, pidAtom, XA_CARDINAL, pid)) {
            const auto value = static_cast<qint64>(reinterpret_cast<const unsigned long*>(pid.data)[0]);
            if (value > 0 && !pids.contains(value)) {
                pids.append(value);
            }
        }
    }
    trap.failed();
    return pids;
}

QString X11BusiestProcessSource::busiestOf(const QList<qint64>& pids, const QString& procRoot)
{
    QString busiest;
    qint64 most = -1;
    for (const qint64 pid : pids) {
        const QString base = QStringLiteral("%1/%2/").arg(procRoot).arg(pid);
        const std::optional<QByteArray> stat = readSmallFile(base + QStringLiteral("stat"));
        const std::optional<qint64> ticks = stat ? proc_stat::cpuTicks(*stat) : std::nullopt;
        if (!ticks || *ticks <= most) {
            continue; // gone meanwhile, or not busier
        }
        const std::optional<QByteArray> comm = readSmallFile(base + QStringLiteral("comm"));
        if (!comm) {
            continue;
        }
        most = *ticks;
        busiest = proc_stat::commName(*comm);
    }
    return busiest;
}

QCoro::Task<QString> X11BusiestProcessSource::busiestWindowedProcess()
{
    co_await check();
    co_return busiestOf(windowedProcessIds(), m_procRoot);
}

QCoro::Task<> X11BusiestProcessSource::check()
{
    if (X11Display::get("FocusService")) {
        status().setWorking(QStringLiteral("X11 window list"));
    } else {
        status().setNotAvailable(QStringLiteral("there is no X display to ask"));
    }
    co_return;
}

} // namespace rododav
