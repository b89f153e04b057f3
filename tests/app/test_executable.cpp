// Starts the built talvo-rododav itself, as a user would, on a private Xvfb
// with an empty home and no server: its window "Talvo Rododav" is mapped at
// 380 x 680, centred exactly, the idle process then uses next to no CPU, and
// SIGTERM ends it through the orderly quit with code 0. A second launch in
// the same session hands over to the first (its window comes to the front)
// and leaves with 0, over a session bus and over the local socket. A
// segmentation fault ends it by that signal, and the next start reports it.
// It takes the desktop's light or dark setting from the settings portal at
// start and follows each change.
#include "core/platform/fake_portal.h"
#include "support/org_server.h"
#include "support/private_session_bus.h"
#include "support/xvfb_server.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// Closed on every way out of a test, a failed check's early return included.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

struct MappedWindow {
    QRect geometry;
    Window id = 0;
};

QString windowTitle(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QString title;
    if (XGetWindowProperty(display, window, netName, 0, 256, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    return title;
}

// A window may vanish between the tree query and the reads of it (the app's
// helper windows come and go): the read then fails and the scan goes on,
// instead of Xlib's default handler ending this process.
int ignoreVanishedWindows(Display*, XErrorEvent*)
{
    return 0;
}

// The viewable top-level window with this title and a size larger than a helper's.
std::optional<MappedWindow> findMapped(Display* display, const QString& title)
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
        if (windowTitle(display, children[i]) == title) {
            found = MappedWindow { QRect(attributes.x, attributes.y, attributes.width, attributes.height), children[i] };
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

// How many viewable top-level windows have this title.
int countMapped(Display* display, const QString& title)
{
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
        return 0;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable && attributes.width >= 10
            && windowTitle(display, children[i]) == title) {
            ++found;
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

// Whether `upper` is above `lower` in the root's stacking order (bottom first).
bool isAbove(Display* display, Window upper, Window lower)
{
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int upperAt = -1;
    int lowerAt = -1;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
        return false;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == upper) {
            upperAt = int(i);
        }
        if (children[i] == lower) {
            lowerAt = int(i);
        }
    }
    if (children) {
        XFree(children);
    }
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

// The environment of a user with an empty home and no server.
QProcessEnvironment appEnvironment(const QTemporaryDir& home, const QString& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert("DISPLAY", display);
    // Nobody listens on port 9: no server.
    for (const char* name : { "RODODAV_API_ENDPOINT", "RODODAV_SOCKET_ENDPOINT", "RODODAV_UPDATE_ENDPOINT", "RODODAV_PORTAL_URL" }) {
        environment.insert(name, "http://127.0.0.1:9");
    }
    environment.insert("RODODAV_IP_ECHO_URL", "http://127.0.0.1:9/ip");
    return environment;
}

std::optional<MappedWindow> waitForWindow(Display* display, const QProcess& app)
{
    std::optional<MappedWindow> window;
    QElapsedTimer waited;
    waited.start();
    while (!window && waited.elapsed() < 30000 && app.state() == QProcess::Running) {
        QTest::qWait(100);
        window = findMapped(display, QStringLiteral("Talvo Rododav"));
    }
    return window;
}

// User plus system CPU time of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // Fields after the command name (which is in parentheses and may hold blanks).
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble(); // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The window as it is on screen.
QImage windowImage(Display* display, Window window, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    XImage* pixels = XGetImage(display, window, 0, 0, unsigned(size.width()), unsigned(size.height()), AllPlanes, ZPixmap);
    if (!pixels) {
        return QImage();
    }
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, QRgb(XGetPixel(pixels, x, y)) | 0xFF000000u);
        }
    }
    XDestroyImage(pixels);
    return image;
}

// How light the window is on the whole, 0 (black) to 1 (white).
double lightness(const QImage& image)
{
    if (image.isNull()) {
        return -1;
    }
    double sum = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += QColor(image.pixel(x, y)).lightnessF();
        }
    }
    return sum / (((image.height() + 3) / 4) * ((image.width() + 3) / 4));
}

} // namespace

class TestExecutable : public QObject {
    Q_OBJECT

private slots:
    void startsShowsIdlesAndQuitsOnSigterm()
    {
        rododav::test::XvfbServer xvfb(QSize(1920, 1080));
        QVERIFY2(xvfb.isRunning(), qPrintable(xvfb.error()));
        const DisplayConnection connection(XOpenDisplay(xvfb.display().toLatin1().constData()));
        Display* display = connection.get();
        QVERIFY(display);
        XSetErrorHandler(&ignoreVanishedWindows);

        QTemporaryDir home;
        // A bus of its own: another suite's app on the shared test bus would
        // otherwise be the session's instance.
        rododav::test::PrivateSessionBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.error()));
        QProcessEnvironment environment = appEnvironment(home, xvfb.display());
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());

        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(RODODAV_APP_EXECUTABLE), {});
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));

        // Mapped within a generous bound.
        const std::optional<MappedWindow> window = waitForWindow(display, app);
        QVERIFY2(window, "no window titled \"Talvo Rododav\" was mapped");
        QCOMPARE(window->geometry.size(), QSize(380, 680));
        QCOMPARE(window->geometry.topLeft(), QPoint(770, 200)); // centred exactly on 1920 x 1080

        // Idle: next to no CPU once start-up has settled (on a loaded machine
        // start-up itself takes a few seconds of CPU; wait for a quiet second).
        double previous = cpuSeconds(app.processId());
        for (int second = 0; second < 30; ++second) {
            QTest::qWait(1000);
            const double now = cpuSeconds(app.processId());
            const bool quiet = now - previous < 0.02;
            previous = now;
            if (quiet) {
                break;
            }
        }
        const double before = cpuSeconds(app.processId());
        QVERIFY(before >= 0);
        QTest::qWait(3000);
        const double used = cpuSeconds(app.processId()) - before;
        QVERIFY2(used < 0.1, qPrintable(QStringLiteral("%1 s of CPU in 3 s").arg(used)));

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    void aSegmentationFaultIsReportedByTheNextStart()
    {
        rododav::test::XvfbServer xvfb(QSize(1920, 1080));
        QVERIFY2(xvfb.isRunning(), qPrintable(xvfb.error()));
        const DisplayConnection connection(XOpenDisplay(xvfb.display().toLatin1().constData()));
        Display* display = connection.get();
        QVERIFY(display);
        XSetErrorHandler(&ignoreVanishedWindows);
        rododav::test::OrgServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        QTemporaryDir home;
        rododav::test::PrivateSessionBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.error()));
        QProcessEnvironment environment = appEnvironment(home, xvfb.display());
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        environment.insert("RODODAV_API_ENDPOINT", server.origin());
        const auto nativeCrashes = [&server] {
            QJsonArray found;
            for (const QJsonValue& received : server.control("GET", "/state").value("crashReports").toArray()) {
                if (received["report"]["type"].toString() == QLatin1String("native_crash")) {
                    found.append(received["report"]);
                }
            }
            return found;
        };

        QProcess crashing;
        crashing.setProcessEnvironment(environment);
        crashing.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        crashing.start(QStringLiteral(RODODAV_APP_EXECUTABLE), {});
        QVERIFY2(crashing.waitForStarted(10000), qPrintable(crashing.errorString()));
        QVERIFY2(waitForWindow(display, crashing), "no window titled \"Talvo Rododav\" was mapped");
        ::kill(pid_t(crashing.processId()), SIGSEGV);
        QVERIFY(crashing.waitForFinished(15000));
        QCOMPARE(crashing.exitStatus(), QProcess::CrashExit);
        QCOMPARE(crashing.exitCode(), SIGSEGV);
        const QDir records(home.filePath(".cache/Talvo/Talvo Rododav/native-crashes"));
        QCOMPARE(records.entryList({ "*.crashrec" }, QDir::Files).size(), 1);
        QCOMPARE(nativeCrashes().size(), 0);

        QProcess next;
        next.setProcessEnvironment(environment);
        next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        next.start(QStringLiteral(RODODAV_APP_EXECUTABLE), {});
        QVERIFY2(next.waitForStarted(10000), qPrintable(next.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(nativeCrashes().size(), 1, 30000);
        QCOMPARE(
            nativeCrashes().at(0)["error"].toString(), QStringLiteral("SIGSEGV (Segmentation fault) sent by process %1").arg(::getpid()));
        // Only the running start's own record is left.
        QTRY_COMPARE(records.entryList({ "*.crashrec" }, QDir::Files).size(), 1);
        ::kill(pid_t(next.processId()), SIGTERM);
        QVERIFY(next.waitForFinished(15000));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(nativeCrashes().size(), 1);
    }

    // The desktop is light when the app starts, turns dark while it runs,
    // then light again: the window follows each time. The portal is the only
    // service on the app's session bus.
    void followsTheDesktopsLightOrDarkSetting()
    {
        rododav::test::XvfbServer xvfb(QSize(1920, 1080));
        QVERIFY2(xvfb.isRunning(), qPrintable(xvfb.error()));
        const DisplayConnection connection(XOpenDisplay(xvfb.display().toLatin1().constData()));
        Display* display = connection.get();
        QVERIFY(display);
        XSetErrorHandler(&ignoreVanishedWindows);

        QTemporaryDir home;
        rododav::test::PrivateSessionBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.error()));
        QDBusConnection portalBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal"));
        QVERIFY(portalBus.isConnected());
        {
            rododav::test::FakeSettingsPortal portal(portalBus, 2);
            QProcessEnvironment environment = appEnvironment(home, xvfb.display());
            environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());

            QProcess app;
            app.setProcessEnvironment(environment);
            app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            app.start(QStringLiteral(RODODAV_APP_EXECUTABLE), {});
            QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));
            const std::optional<MappedWindow> window = waitForWindow(display, app);
            QVERIFY2(window, "no window titled \"Talvo Rododav\" was mapped");
            // The picture once it stopped changing (a fade is over), within a bound.
            const auto shown = [&] {
                QImage image = windowImage(display, window->id, window->geometry.size());
                [[maybe_unused]] const bool settled = QTest::qWaitFor(
                    [&] {
                        QTest::qWait(50);
                        QImage next = windowImage(display, window->id, window->geometry.size());
                        const bool same = next == image;
                        image = std::move(next);
                        return same;
                    },
                    3000);
                return image;
            };
            const QDir screenshots(QStringLiteral(RODODAV_BUILD_DIR "/screenshots/test_executable"));
            screenshots.mkpath(QStringLiteral("."));

            QImage image;
            QTRY_VERIFY_WITH_TIMEOUT(lightness(image = shown()) > 0.9, 15000); // light from the start
            image.save(screenshots.filePath(QStringLiteral("01-desktop-light.png")));
            portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
            QTRY_VERIFY_WITH_TIMEOUT(lightness(image = shown()) < 0.15, 10000);
            image.save(screenshots.filePath(QStringLiteral("02-desktop-dark.png")));
            portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
            QTRY_VERIFY_WITH_TIMEOUT(lightness(shown()) > 0.9, 10000);

            ::kill(pid_t(app.processId()), SIGTERM);
            QVERIFY(app.waitForFinished(15000));
            QCOMPARE(app.exitCode(), 0);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    void aSecondLaunchRaisesTheFirstAndLeaves_data()
    {
        QTest::addColumn<bool>("sessionBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus: local socket") << false;
    }

    void aSecondLaunchRaisesTheFirstAndLeaves()
    {
        QFETCH(bool, sessionBus);
        rododav::test::XvfbServer xvfb(QSize(1920, 1080));
        QVERIFY2(xvfb.isRunning(), qPrintable(xvfb.error()));
        const DisplayConnection connection(XOpenDisplay(xvfb.display().toLatin1().constData()));
        Display* display = connection.get();
        QVERIFY(display);
        XSetErrorHandler(&ignoreVanishedWindows);

        QTemporaryDir home;
        rododav::test::PrivateSessionBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.error()));
        QProcessEnvironment environment = appEnvironment(home, xvfb.display());
        // An address nobody answers at is a session without a bus.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", sessionBus ? bus.address() : QStringLiteral("unix:path=") + home.filePath("no-bus"));

        QProcess first;
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(RODODAV_APP_EXECUTABLE), {});
        QVERIFY2(first.waitForStarted(10000), qPrintable(first.errorString()));
        const std::optional<MappedWindow> window = waitForWindow(display, first);
        QVERIFY2(window, "no window titled \"Talvo Rododav\" was mapped");

        // Another window covers it, as a person's other work would.
        const Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), 700, 150, 520, 780, 0, 0, 0);
        XMapRaised(display, cover);
        XSync(display, False);
        QTRY_VERIFY(isAbove(display, cover, window->id));

        QProcess second;
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(RODODAV_APP_EXECUTABLE), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(isAbove(display, window->id, cover), 10000);
        QCOMPARE(countMapped(display, QStringLiteral("Talvo Rododav")), 1);
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitCode(), 0);
        XDestroyWindow(display, cover);
    }
};

QTEST_GUILESS_MAIN(TestExecutable)
#include "test_executable.moc"
