// The busiest windowed process on a private Xvfb without a window manager:
// a window of this process is found by its own comm; a client list set on
// the root takes precedence over the root's children.
#include "support/await.h"
#include "support/xvfb_server.h"

#include "core/platform/busiest_process/linux/x11_busiest_process_source.h"
#include "core/platform/linux/x11_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

using namespace rododav;

namespace {

Display* display()
{
    return X11Display::get("test");
}

// Creates a 100×100 child of the root window and never maps it. When a pid is given, the window
// gets a single `_NET_WM_PID` CARDINAL, and that is the only property set here. Without a pid the
// window carries no owner, so it adds no process id.
Window makeWindow(std::optional<unsigned long> pid)
{
    const Window window = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 0, 0, 100, 100, 0, 0, 0);
    if (pid) {
        // Xlib takes format-32 property data as an array of C long, so the pid is passed as an
        // unsigned long rather than a 32-bit integer.
        unsigned long value = *pid;
        XChangeProperty(display(), window, XInternAtom(display(), "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&value), 1);
    }
    // Waits for the server to apply the window and its property, so a query made right after this
    // returns already sees them.
    XSync(display(), False);
    return window;
}

// Reads the kernel's comm name of this process and trims its trailing newline. If the file cannot
// be opened, `readAll` yields nothing and the result is an empty string.
QString ownComm()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    comm.open(QIODevice::ReadOnly);
    return QString::fromUtf8(comm.readAll()).trimmed();
}

} // namespace

class TestFocusX11 : public QObject {
    Q_OBJECT

private slots:
    // Stops the whole suite early when no X connection could be made, instead of failing every
    // case one by one.
    void initTestCase() { QVERIFY(display()); }

    void findsThisProcessByItsComm()
    {
        const Window unowned = makeWindow(std::nullopt);
        const Window own = makeWindow(static_cast<unsigned long>(getpid()));
        // The unowned window yields no id, so exactly one id is expected: this process's own pid.
        QCOMPARE(X11BusiestProcessSource::windowedProcessIds(), QList<qint64> { getpid() });
        X11BusiestProcessSource source;
        QCOMPARE(test::await(source.busiestWindowedProcess()), ownComm());
        XDestroyWindow(display(), own);
        XDestroyWindow(display(), unowned);
        XSync(display(), False);
        // Once both windows are destroyed and synced, no windowed process is left, and the answer
        // is an empty string.
        QCOMPARE(test::await(source.busiestWindowedProcess()), QString());
    }

    void clientListComesFirst()
    {
        QProcess child;
        // The `sleep` child gives a second pid whose comm is known in advance. Its 30 seconds
        // outlast the case, and it is killed and reaped at the end.
        child.start(QStringLiteral("sleep"), { QStringLiteral("30") });
        QVERIFY(child.waitForStarted());
        const Window own = makeWindow(static_cast<unsigned long>(getpid()));
        const Window others = makeWindow(static_cast<unsigned long>(child.processId()));
        unsigned long list = others;
        const Atom clientList = XInternAtom(display(), "_NET_CLIENT_LIST", False);
        // The client list names only the child's window. This process's window stays a child of
        // the root but is left out of the list.
        XChangeProperty(display(), DefaultRootWindow(display()), clientList, XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&list), 1);
        XSync(display(), False);
        X11BusiestProcessSource source;
        // This process is busier, but its window is not a managed client.
        QCOMPARE(test::await(source.busiestWindowedProcess()), QStringLiteral("sleep"));
        // The property is removed before the windows are destroyed, so later cases see no client
        // list and fall back to the root's children.
        XDeleteProperty(display(), DefaultRootWindow(display()), clientList);
        XDestroyWindow(display(), own);
        XDestroyWindow(display(), others);
        XSync(display(), False);
        child.kill();
        child.waitForFinished();
    }

    void busiestOfReadsProcFixtures()
    {
        QTemporaryDir proc;
        auto write = [&](int pid, const QByteArray& stat, const QByteArray& comm) {
            QDir(proc.path()).mkpath(QString::number(pid));
            QFile s(proc.filePath(QStringLiteral("%1/stat").arg(pid)));
            s.open(QIODevice::WriteOnly);
            s.write(stat);
            QFile c(proc.filePath(QStringLiteral("%1/comm").arg(pid)));
            c.open(QIODevice::WriteOnly);
            c.write(comm);
        };
        // Fields 1 to 4 are pid, name, state and parent, so the next numbers land at fields 14 and
        // 15. In proc(5) those are utime and stime: pid 10 gets 500 and 20, and pid 11 gets 700
        // and 100. Pid 11 is ahead whether the two are read alone or summed.
        const QByteArray tail = " 0 0 0 0 0 0 0 0 0 "; // fields 5 to 13
        write(10, "10 (Web Content) S 1" + tail + "500 20 0 0\n", "Web Content\n");
        // The name in the stat line itself holds `)`, so the fields after it begin only after the
        // last `)`. The expected result is the comm file's text.
        write(11, "11 (slack (x)) S 1" + tail + "700 100 0 0\n", "slack (x)\n");
        // Pid 12 has a stat cut off inside its name, and pid 13 has no directory at all. Neither
        // of them can win.
        write(12, "12 (broken", "broken\n");
        QCOMPARE(X11BusiestProcessSource::busiestOf({ 10, 11, 12, 13 }, proc.path()), QStringLiteral("slack (x)"));
        QCOMPARE(X11BusiestProcessSource::busiestOf({ 10, 12 }, proc.path()), QStringLiteral("Web Content"));
        QCOMPARE(X11BusiestProcessSource::busiestOf({ 13 }, proc.path()), QString());
    }
};

int main(int argc, char* argv[])
{
    // The Xvfb server is started before the application and the suite. If it fails, the reason is
    // printed and the binary returns 1 without running any case.
    rododav::test::XvfbServer xvfb(QSize(800, 600));
    if (!xvfb.isRunning()) {
        qCritical("%s", qPrintable(xvfb.error()));
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestFocusX11 suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "test_focus_x11.moc"
