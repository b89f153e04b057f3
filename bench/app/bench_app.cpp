// What the running app costs a person's machine, beside a bare Qt Quick window
// of the same size started in the same run: the built executable against the
// bundled organisation server in a private Xvfb and session bus, driven with
// XTEST like a person (sign in, the privacy wizard, punch in), then for each
// state the frames rendered (QSG_RENDER_TIMING prints one line per frame),
// CPU seconds and voluntary context switches of every thread (schedstat and
// status under /proc/<pid>/task, so a loaded machine does not distort them),
// private memory and PSS from smaps_rollup.
//
// The states, in order: the start to a usable sign-in screen; signed in and
// idle; the first 10 s after "Punch In"; the timer screen; the Analytics tab;
// mini mode; minimised (the bench does what a window manager does on the
// title bar's minimise); hidden to the tray (the window manager's close, then
// "Hide to tray"; the bench's own StatusNotifierWatcher on the private bus is
// the tray host, and brings the window back as a click on the icon would).
// Then a day of screenshots in minutes: the organisation's live
// "screenshot:settings" restarts the capture chain with a capture at once,
// so announcing them after each upload gives a capture every few seconds; a
// stretch of them fails to upload and is queued, then sent by the sync pass.
// Private memory and PSS are printed as they go, against the figures before
// the first capture.
//
//   build/bench/app/bench_app [seconds per state, default 30] [folder for PNGs of each state]
//   BENCH_APP_CAPTURES=N: screenshots in the day (default 100; 0 leaves the day out)
//   BENCH_APP_CAPTURE_MS=ms: at least this long from one capture to the next (default 1500)
//   BENCH_APP_QUEUED=N: of those, how many fail to upload and are queued (default 20)
//   BENCH_APP_BLUR=1: the organisation asks for blurred screenshots
//   BENCH_APP_ENV / BENCH_BARE_ENV="NAME=value ...": more environment for one side
//   BENCH_APP_WRAPPER="heaptrack -o file": the app under a tool (its CPU and memory are then the tool's)
#include "support/org_server.h"
#include "support/xvfb_server.h"
#include "tray_watcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace rododav;

namespace {

// One process's figures at an instant. CPU and context switches are summed
// over its threads, a thread that has ended keeping its last reading.
struct Reading {
    double cpuSeconds = 0;
    qint64 voluntarySwitches = 0;
    qint64 privateKb = 0;
    qint64 pssKb = 0;
    int frames = 0;
    // Private memory by kind of mapping (smaps): the main heap, the other
    // anonymous mappings (thread arenas, large blocks, the renderer's
    // buffers) and files.
    qint64 heapKb = 0;
    qint64 anonymousKb = 0;
    qint64 fileKb = 0;
    qint64 atMs = 0;
};

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 statusField(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').constFirst().toLongLong();
        }
    }
    return 0;
}

// A started child whose standard error is scanned for the render loop's
// per-frame lines.
class Watched {
public:
    explicit Watched(QString name) : m_name(std::move(name))
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { scan(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { m_process.readAllStandardOutput(); });
    }
    ~Watched()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }

    // BENCH_APP_WRAPPER (e.g. "heaptrack -o /tmp/app") runs the app under a
    // tool; its CPU figures are then the tool's.
    void start(const QString& program, const QProcessEnvironment& environment, const QString& wrapper = {})
    {
        m_process.setProcessEnvironment(environment);
        QStringList words = QProcess::splitCommand(wrapper);
        words.append(program);
        m_process.start(words.takeFirst(), words);
        m_process.waitForStarted(10000);
        m_clock.start();
    }

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    int frames() const { return m_frames; }
    qint64 msSinceLastFrame() const { return m_lastFrameMs < 0 ? -1 : m_clock.elapsed() - m_lastFrameMs; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    const QString& name() const { return m_name; }
    QByteArray log() const { return m_log; }
    QByteArray lastFrameLine() const { return m_lastFrameLine; }

    Reading read()
    {
        Reading r;
        r.frames = m_frames;
        r.atMs = m_clock.elapsed();
        const QString base = QStringLiteral("/proc/%1").arg(pid());
        const QStringList tasks = QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& tid : tasks) {
            const QByteArray schedstat = readProcFile(base + QStringLiteral("/task/") + tid + QStringLiteral("/schedstat"));
            const QByteArray status = readProcFile(base + QStringLiteral("/task/") + tid + QStringLiteral("/status"));
            if (schedstat.isEmpty()) {
                continue;
            }
            Thread& thread = m_threads[tid];
            thread.cpuNs = schedstat.split(' ').constFirst().toLongLong();
            thread.voluntary = statusField(status, "voluntary_ctxt_switches:");
        }
        for (const Thread& thread : std::as_const(m_threads)) {
            r.cpuSeconds += thread.cpuNs / 1e9;
            r.voluntarySwitches += thread.voluntary;
        }
        const QByteArray rollup = readProcFile(base + QStringLiteral("/smaps_rollup"));
        r.pssKb = statusField(rollup, "Pss:");
        r.privateKb = statusField(rollup, "Private_Clean:") + statusField(rollup, "Private_Dirty:");
        return r;
    }

    // The private memory of each kind of mapping, from smaps (slower than
    // the rollup: read for the memory rows only).
    Reading readMemory()
    {
        Reading r = read();
        qint64* kind = nullptr;
        for (const QByteArray& line : readProcFile(QStringLiteral("/proc/%1/smaps").arg(pid())).split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            // A mapping's first line: "start-end perms offset device inode [name]".
            const QByteArray first = line.left(line.indexOf(' '));
            if (first.contains('-') && !first.contains(':')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                const QByteArray name = fields.size() > 5 ? fields.at(5) : QByteArray();
                kind = name == "[heap]" ? &r.heapKb : name.isEmpty() || name.startsWith('[') ? &r.anonymousKb : &r.fileKb;
                continue;
            }
            if (kind && (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))) {
                *kind += line.mid(14).trimmed().split(' ').constFirst().toLongLong();
            }
        }
        return r;
    }

private:
    struct Thread {
        qint64 cpuNs = 0;
        qint64 voluntary = 0;
    };

    void scan()
    {
        m_pending += m_process.readAllStandardError();
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            // "Frame rendered with 'threaded' renderloop ..." or the basic
            // loop's "syncAndRender: frame rendered in ...".
            if (line.contains("rame rendered")) {
                ++m_frames;
                m_lastFrameLine = line;
                m_lastFrameMs = m_clock.elapsed();
            } else if (!line.contains("qt.scenegraph")) {
                m_log += line + '\n';
            }
        }
    }

    QString m_name;
    QProcess m_process;
    QElapsedTimer m_clock;
    QByteArray m_pending;
    QByteArray m_log;
    QByteArray m_lastFrameLine;
    int m_frames = 0;
    qint64 m_lastFrameMs = -1;
    QMap<QString, Thread> m_threads;
};

// Input as a person gives it, through XTEST, and the little a window manager
// would do (iconify on request, map again).
class Desk {
public:
    Desk() : m_display(XOpenDisplay(nullptr)) { }
    ~Desk()
    {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    bool isOpen() const { return m_display != nullptr; }
    // The bare window's process, never taken for the app's.
    void setBare(qint64 pid) { m_bare = pid; }

    // The mapped top-level window of `pid` (Qt sets _NET_WM_PID).
    Window windowOf(qint64 pid)
    {
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        Window root = DefaultRootWindow(m_display);
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) {
            return 0;
        }
        for (unsigned i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
                    == Success
                && data) {
                const qint64 owner = qint64(*reinterpret_cast<unsigned long*>(data));
                if (items == 1 && (owner == pid || (pid == 0 && owner != qint64(getpid()) && owner != m_bare))) {
                    XWindowAttributes attributes {};
                    XGetWindowAttributes(m_display, children[i], &attributes);
                    if (attributes.map_state == IsViewable && attributes.width > 100) {
                        found = children[i];
                    }
                }
                XFree(data);
            }
        }
        if (children) {
            XFree(children);
        }
        return found;
    }

    QRect geometry(Window window)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes(m_display, window, &attributes);
        Window child = 0;
        int x = 0;
        int y = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    }

    void click(Window window, QPoint at)
    {
        const QRect g = geometry(window);
        XTestFakeMotionEvent(m_display, -1, g.x() + at.x(), g.y() + at.y(), 0);
        XTestFakeButtonEvent(m_display, 1, True, 0);
        XTestFakeButtonEvent(m_display, 1, False, 30);
        XFlush(m_display);
        QTest::qWait(150);
    }

    // Turns the mouse wheel toward the reader `notches` times over `at`.
    void scrollDown(Window window, QPoint at, int notches)
    {
        const QRect g = geometry(window);
        XTestFakeMotionEvent(m_display, -1, g.x() + at.x(), g.y() + at.y(), 0);
        for (int i = 0; i < notches; ++i) {
            XTestFakeButtonEvent(m_display, 5, True, 0);
            XTestFakeButtonEvent(m_display, 5, False, 10);
        }
        XFlush(m_display);
        QTest::qWait(400);
    }

    void key(KeySym symbol, std::initializer_list<KeySym> modifiers = {})
    {
        for (KeySym m : modifiers) {
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, m), True, 0);
        }
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), True, 0);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), False, 10);
        for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) {
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *m), False, 0);
        }
        XFlush(m_display);
        QTest::qWait(40);
    }

    void type(const QString& text)
    {
        for (const QChar c : text) {
            const KeySym symbol = c == u'@' ? XK_at : c == u'.' ? XK_period : c == u'-' ? XK_minus : KeySym(c.unicode());
            const KeyCode code = XKeysymToKeycode(m_display, symbol);
            const bool shifted = XkbKeycodeToKeysymWrapper(code, 0) != symbol;
            if (shifted) {
                key(symbol, { XK_Shift_L });
            } else {
                key(symbol);
            }
        }
    }

    // What a window manager does on the client's iconify request, and on a
    // click on its task-bar button afterwards.
    void iconify(Window window)
    {
        setWmState(window, IconicState);
        XUnmapWindow(m_display, window);
        XFlush(m_display);
    }
    void restore(Window window)
    {
        XMapWindow(m_display, window);
        setWmState(window, NormalState);
        XFlush(m_display);
    }
    // A window manager's close button: WM_DELETE_WINDOW.
    void askToClose(Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }
    bool isMapped(Window window)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
    }

private:
    KeySym XkbKeycodeToKeysymWrapper(KeyCode code, int level)
    {
        int per = 0;
        KeySym* symbols = XGetKeyboardMapping(m_display, code, 1, &per);
        const KeySym symbol = symbols && level < per ? symbols[level] : NoSymbol;
        if (symbols) {
            XFree(symbols);
        }
        return symbol;
    }

    void setWmState(Window window, long state)
    {
        const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
        long data[2] = { state, None };
        XChangeProperty(m_display, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
    }

    Display* m_display;
    qint64 m_bare = -1;
};

// Where the sign-in screen's button is, in the window.
constexpr QPoint kSignInButton(190, 537);
constexpr QPoint kLeaveMiniMode(190, 161); // "Exit Mini Mode"
constexpr QPoint kHideToTray(190, 390); // in the close dialog of a running session

// The screen's pixel at `at` is the accent green, at full strength.
bool isAccent(QGuiApplication& bench, QPoint at)
{
    const QColor c = bench.primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    return c.green() > 200 && c.blue() < 80 && c.red() > 100;
}

QString ratio(double a, double b)
{
    return b > 0 ? QString::asprintf("%.2fx", a / b) : QStringLiteral("-");
}

void printRow(const QString& state, const Reading& a0, const Reading& a1, const Reading& b0, const Reading& b1)
{
    const double seconds = (a1.atMs - a0.atMs) / 1000.0;
    const double appCpu = a1.cpuSeconds - a0.cpuSeconds;
    const double bareCpu = b1.cpuSeconds - b0.cpuSeconds;
    const double appFps = (a1.frames - a0.frames) / seconds;
    const double bareFps = (b1.frames - b0.frames) / seconds;
    const double appSw = (a1.voluntarySwitches - a0.voluntarySwitches) / seconds;
    const double bareSw = (b1.voluntarySwitches - b0.voluntarySwitches) / seconds;
    std::printf("%-22s %5.0fs | frames/s %6.2f vs %5.2f | CPU %7.3fs vs %6.3fs (%s) | vol. switches/s %7.1f vs %6.1f (%s) | private %6.1f "
                "MB vs %5.1f "
                "(%s) | PSS %6.1f MB vs %5.1f (%s)\n",
        qPrintable(state), seconds, appFps, bareFps, appCpu, bareCpu, qPrintable(ratio(appCpu, bareCpu)), appSw, bareSw,
        qPrintable(ratio(appSw, bareSw)), a1.privateKb / 1024.0, b1.privateKb / 1024.0, qPrintable(ratio(a1.privateKb, b1.privateKb)),
        a1.pssKb / 1024.0, b1.pssKb / 1024.0, qPrintable(ratio(a1.pssKb, b1.pssKb)));
    std::fflush(stdout);
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Memory as a day of screenshots goes on: both sides now, and the app's
// growth since before its first capture. The app's anonymous memory (its
// heaps, thread arenas, large blocks) is what a capture could leave behind;
// its private file pages rise and fall with the other processes on the
// machine that map the same libraries (the bare window's move with them).
void printMemory(const QString& label, const Reading& app, const Reading& bare, const Reading& before)
{
    const auto anonymous = [](const Reading& r) { return (r.heapKb + r.anonymousKb) / 1024.0; };
    std::printf(
        "%-26s | private %5.1f MB vs %5.1f (%s) | PSS %5.1f MB vs %5.1f (%s) | the app's anonymous %5.1f MB (%+5.1f since before the "
        "first capture; heap %5.1f, other %5.1f), files %5.1f MB\n",
        qPrintable(label), app.privateKb / 1024.0, bare.privateKb / 1024.0, qPrintable(ratio(app.privateKb, bare.privateKb)),
        app.pssKb / 1024.0, bare.pssKb / 1024.0, qPrintable(ratio(app.pssKb, bare.pssKb)), anonymous(app),
        anonymous(app) - anonymous(before), app.heapKb / 1024.0, app.anonymousKb / 1024.0, app.fileKb / 1024.0);
    std::fflush(stdout);
}

// Least-squares slope of the app's anonymous memory over the captures, in MB
// per 100 captures.
double growthPer100(const std::vector<std::pair<int, qint64>>& points)
{
    if (points.size() < 2) {
        return 0;
    }
    double sx = 0;
    double sy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y / 1024.0;
    }
    const double n = double(points.size());
    double sxx = 0;
    double sxy = 0;
    for (const auto& [x, y] : points) {
        sxx += (x - sx / n) * (x - sx / n);
        sxy += (x - sx / n) * (y / 1024.0 - sy / n);
    }
    return sxx > 0 ? 100 * sxy / sxx : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // A private session bus, so the app registers, asks the portal and the
    // keychain nothing of the developer's own desktop.
    if (qEnvironmentVariableIsEmpty("RODODAV_BENCH_BUS")) {
        setenv("RODODAV_BENCH_BUS", "1", 1);
        std::vector<char*> args { const_cast<char*>("dbus-run-session"), const_cast<char*>("--") };
        for (int i = 0; i < argc; ++i) {
            args.push_back(argv[i]);
        }
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        std::fprintf(stderr, "dbus-run-session could not be started\n");
        return 1;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const QString shots = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    test::XvfbServer xvfb(QSize(1920, 1080));
    if (!xvfb.isRunning()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(xvfb.error()));
        return 1;
    }
    QGuiApplication bench(argc, argv);
    qputenv("RODODAV_SOURCE_DIR", RODODAV_SOURCE_DIR);
    test::OrgServer server;
    if (!server.start()) {
        std::fprintf(stderr, "org server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    Desk desk;
    if (!desk.isOpen()) {
        return 1;
    }
    // The tray host, there before the app asks for one.
    TrayWatcher tray;
    if (!tray.registerOn(QDBusConnection::sessionBus())) {
        std::fprintf(stderr, "the tray watcher could not take its name on the session bus\n");
        return 1;
    }
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("QSG_RENDER_TIMING"), QStringLiteral("1"));
    // The software adaptation's render loop logs its frames only in this category.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop=true"));
    for (const char* name : { "RODODAV_API_ENDPOINT", "RODODAV_SOCKET_ENDPOINT", "RODODAV_UPDATE_ENDPOINT", "RODODAV_PORTAL_URL" }) {
        environment.insert(QString::fromLatin1(name), server.origin());
    }
    environment.insert(QStringLiteral("RODODAV_IP_ECHO_URL"), server.origin() + QStringLiteral("/ip"));

    std::printf("bench_app: %d s per state, %ld cores, load average %s\n", seconds, sysconf(_SC_NPROCESSORS_ONLN),
        readProcFile(QStringLiteral("/proc/loadavg")).split(' ').mid(0, 3).join(' ').constData());
    std::printf("figures: the app vs the bare window (ratio); CPU in CPU seconds over the state, all threads\n");

    // Both start together. The app is usable when its sign-in button is drawn
    // in full colour (the card's fade-in has ended); the bare window when it
    // has drawn its first frame.
    Watched app(QStringLiteral("app"));
    Watched bare(QStringLiteral("bare window"));
    // BENCH_APP_ENV and BENCH_BARE_ENV ("NAME=value ...") go to the app or
    // the bare window alone (QT_QUICK_BACKEND=software for the bare window
    // compares with the renderer the app picks on a machine without a GPU).
    const auto withExtra = [&environment](const char* name) {
        QProcessEnvironment extended = environment;
        for (const QString& pair : qEnvironmentVariable(name).split(u' ', Qt::SkipEmptyParts)) {
            extended.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        }
        return extended;
    };
    const QProcessEnvironment appEnvironment = withExtra("BENCH_APP_ENV");
    const QString wrapper = qEnvironmentVariable("BENCH_APP_WRAPPER");
    app.start(QStringLiteral(RODODAV_APP_PATH), appEnvironment, wrapper);
    bare.start(QStringLiteral(RODODAV_BARE_WINDOW_PATH), withExtra("BENCH_BARE_ENV"));
    desk.setBare(bare.pid());
    Reading appStart;
    Reading bareStart;
    QElapsedTimer startup;
    startup.start();
    bool appReady = false;
    bool bareReady = false;
    Window window = 0;
    while ((!appReady || !bareReady) && startup.elapsed() < 90000) {
        QTest::qWait(10);
        if (!appReady && app.frames() > 0) {
            window = window ? window : desk.windowOf(wrapper.isEmpty() ? app.pid() : 0);
            if (window && isAccent(bench, desk.geometry(window).topLeft() + kSignInButton)) {
                appReady = true;
                appStart = app.read();
            }
        }
        if (!bareReady && bare.frames() > 0) {
            bareReady = true;
            bareStart = bare.read();
        }
    }
    if (!appReady || !bareReady) {
        std::fprintf(stderr, "no sign-in screen: %s\n", app.log().constData());
        return 1;
    }
    std::printf(
        "%-22s %5.2fs | frames %d vs %d | CPU %7.3fs vs %6.3fs (%s) | private %6.1f MB vs %5.1f (%s) | PSS %6.1f MB vs %5.1f (%s)\n",
        "start to sign-in", appStart.atMs / 1000.0, appStart.frames, bareStart.frames, appStart.cpuSeconds, bareStart.cpuSeconds,
        qPrintable(ratio(appStart.cpuSeconds, bareStart.cpuSeconds)), appStart.privateKb / 1024.0, bareStart.privateKb / 1024.0,
        qPrintable(ratio(appStart.privateKb, bareStart.privateKb)), appStart.pssKb / 1024.0, bareStart.pssKb / 1024.0,
        qPrintable(ratio(appStart.pssKb, bareStart.pssKb)));

    const auto shot = [&](const QString& name) {
        if (shots.isEmpty()) {
            return;
        }
        QDir().mkpath(shots);
        const QRect g = desk.geometry(window);
        bench.primaryScreen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).save(QDir(shots).filePath(name + QStringLiteral(".png")));
    };
    const auto settle = [&] { QTest::qWait(2000); };
    const auto measure = [&](const QString& state) {
        const Reading a0 = app.read();
        const Reading b0 = bare.read();
        QTest::qWait(seconds * 1000);
        const Reading a1 = app.read();
        const Reading b1 = bare.read();
        printRow(state, a0, a1, b0, b1);
    };

    shot(QStringLiteral("01-sign-in"));
    // Sign in.
    desk.click(window, QPoint(190, 350));
    desk.type(test::OrgServer::demoEmail());
    desk.click(window, QPoint(190, 430));
    desk.type(test::OrgServer::demoPassword());
    desk.key(XK_Return);
    QTest::qWait(2000);
    settle();
    shot(QStringLiteral("02-wizard"));
    // The privacy wizard: screenshots on, the rest as they come, then the
    // required acknowledgment and "Complete Setup".
    for (int step = 0; step < 5; ++step) {
        if (step == 0 || step == 4) {
            desk.scrollDown(window, QPoint(190, 400), 15);
            desk.click(window, QPoint(190, 527));
        }
        shot(QStringLiteral("02-wizard-%1").arg(step));
        desk.click(window, QPoint(294, 600));
        QTest::qWait(600);
    }
    QTest::qWait(1000);
    settle();
    shot(QStringLiteral("03-signed-in"));
    measure(QStringLiteral("signed in, idle"));
    // Punching in takes the first screenshot at once.
    const Reading beforeCaptures = app.readMemory();

    desk.click(window, QPoint(190, 406)); // "Punch In"
    QTest::qWait(1000);
    const Reading punchedA = app.read();
    const Reading punchedB = bare.read();
    QTest::qWait(10000);
    printRow(QStringLiteral("first 10 s after punch-in"), punchedA, app.read(), punchedB, bare.read());
    shot(QStringLiteral("04-timer"));
    measure(QStringLiteral("timer screen, running"));
    std::printf(
        "  last frame, app: %s\n  last frame, bare window: %s\n", app.lastFrameLine().constData(), bare.lastFrameLine().constData());

    desk.click(window, QPoint(118, 50));
    settle();
    shot(QStringLiteral("05-analytics"));
    measure(QStringLiteral("Analytics tab, running"));
    desk.click(window, QPoint(44, 50));
    settle();

    desk.click(window, QPoint(299, 140)); // the header's mini mode button
    settle();
    shot(QStringLiteral("06-mini"));
    measure(QStringLiteral("mini mode, running"));
    desk.click(window, kLeaveMiniMode);
    settle();
    shot(QStringLiteral("06-mini-left"));

    desk.click(window, QPoint(324, 18)); // the title bar's minimise asks the window manager
    desk.iconify(window);
    QTest::qWait(500);
    measure(QStringLiteral("minimised, running"));
    desk.restore(window);
    QTest::qWait(500);
    settle();

    // The window manager's close while a session runs asks what to do;
    // "Hide to tray" hides the window, the session running on.
    desk.askToClose(window);
    QTest::qWait(1500);
    shot(QStringLiteral("07-close-asked"));
    desk.click(window, kHideToTray);
    QTest::qWait(1500);
    if (desk.isMapped(window)) {
        std::printf("hidden to tray: the window is still shown (tray items registered: %lld)\n", qint64(tray.items().size()));
    } else {
        measure(QStringLiteral("hidden to tray, running"));
    }
    if (!tray.activateFirst()) {
        std::printf("no tray item registered; the window is mapped again by hand\n");
        desk.restore(window);
    }
    QTest::qWait(1500);
    if (!desk.isMapped(window)) {
        std::fprintf(stderr, "the window did not come back from the tray\n");
        return 1;
    }
    settle();
    shot(QStringLiteral("08-back-from-tray"));

    const auto uploadAttempts = [&server] {
        return server.control("GET", QStringLiteral("/requests?path=/api/screenshots")).value(QStringLiteral("requests")).toArray().size();
    };
    const auto storedScreenshots
        = [&server] { return server.control("GET", QStringLiteral("/state")).value(QStringLiteral("screenshots")).toArray().size(); };
    const int captures = envInt("BENCH_APP_CAPTURES", 100);
    const int queued = std::clamp(envInt("BENCH_APP_QUEUED", 20), 0, captures);
    const int spacingMs = envInt("BENCH_APP_CAPTURE_MS", 1500);
    if (captures > 0) {
        std::printf("a day of screenshots: %d captures, one at least every %d ms, %d of them queued (blur %s)\n", captures, spacingMs,
            queued, qEnvironmentVariableIntValue("BENCH_APP_BLUR") ? "on" : "off");
        printMemory(QStringLiteral("before the first capture"), beforeCaptures, bare.read(), beforeCaptures);
        const QJsonObject settings { { QStringLiteral("screenshotsPerInterval"), 10 }, { QStringLiteral("quality"), 70 },
            { QStringLiteral("blurEnabled"), qEnvironmentVariableIntValue("BENCH_APP_BLUR") != 0 }, { QStringLiteral("enabled"), true } };
        const auto announce = [&] {
            server.control("POST", QStringLiteral("/emit"),
                { { QStringLiteral("event"), QStringLiteral("screenshot:settings") }, { QStringLiteral("data"), settings } });
        };
        // Each capture's upload attempt reaches the server before the next
        // announcement: one arriving mid-capture would find the chain busy.
        const auto captureOnce = [&](qsizetype attemptsBefore) {
            QElapsedTimer spacing;
            spacing.start();
            announce();
            while (uploadAttempts() <= attemptsBefore && spacing.elapsed() < 30000) {
                QTest::qWait(50);
            }
            QTest::qWait(int(std::max<qint64>(100, spacingMs - spacing.elapsed())));
        };
        std::vector<std::pair<int, qint64>> curve;
        const int step = std::max(10, captures / 10);
        const int live = captures - queued;
        const qsizetype storedAtStart = storedScreenshots();
        QElapsedTimer dayClock;
        dayClock.start();
        for (int done = 1; done <= live; ++done) {
            captureOnce(uploadAttempts());
            if (done % step == 0 || done == live) {
                const Reading now = app.readMemory();
                curve.emplace_back(done, now.heapKb + now.anonymousKb);
                printMemory(QStringLiteral("after %1 captures").arg(done), now, bare.read(), beforeCaptures);
            }
        }
        std::printf("  %d captures in %.0f s; anonymous memory grows %.2f MB per 100 captures (least squares over the rows above)\n", live,
            dayClock.elapsed() / 1000.0, growthPer100(curve));
        if (queued > 0) {
            // Uploads refused as by a server in trouble: each capture is
            // queued in the database, then the sync pass sends them.
            server.control("POST", QStringLiteral("/faults"),
                { { QStringLiteral("path"), QStringLiteral("/api/screenshots") }, { QStringLiteral("action"), QStringLiteral("status") },
                    { QStringLiteral("status"), 503 }, { QStringLiteral("count"), queued } });
            for (int done = 1; done <= queued; ++done) {
                captureOnce(uploadAttempts());
            }
            QTest::qWait(2000);
            printMemory(QStringLiteral("%1 more queued").arg(queued), app.readMemory(), bare.read(), beforeCaptures);
            server.control("DELETE", QStringLiteral("/faults"));
            QElapsedTimer drain;
            drain.start();
            while (storedScreenshots() < storedAtStart + captures && drain.elapsed() < 300000) {
                QTest::qWait(1000);
            }
            std::printf("  the queue was sent in %.0f s (%lld of %d stored)\n", drain.elapsed() / 1000.0,
                qint64(storedScreenshots() - storedAtStart), captures);
            QTest::qWait(5000);
            printMemory(QStringLiteral("queue sent"), app.readMemory(), bare.read(), beforeCaptures);
        }
        // Nothing more to capture: what stays held.
        QTest::qWait(30000);
        printMemory(QStringLiteral("30 s later"), app.readMemory(), bare.read(), beforeCaptures);
    }

    const QJsonArray stored = server.control("GET", QStringLiteral("/state")).value(QStringLiteral("screenshots")).toArray();
    double bytes = 0;
    for (const QJsonValue& screenshot : stored) {
        bytes += screenshot.toObject().value(QStringLiteral("size")).toDouble();
    }
    std::printf("screenshots uploaded during the run: %lld, %.0f KB each on average; app log lines: %lld\n", qint64(stored.size()),
        stored.isEmpty() ? 0.0 : bytes / stored.size() / 1024, qint64(app.log().count('\n')));
    if (!app.running()) {
        std::fprintf(stderr, "the app ended early:\n%s\n", app.log().constData());
        return 1;
    }
    return 0;
}
