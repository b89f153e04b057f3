// The cost of reading the evidence on GNOME's Wayland session beside X11,
// each on a desktop of its own started here: a private Xvfb, and headless
// GNOME Shell 43 (tests/support/headless_desktop.py) with the portal's
// screenshot grant in its profile.
//
//   idle time: Mutter's org.gnome.Mutter.IdleMonitor.GetIdletime, an async
//   call on the session bus awaited on the event loop as the app does,
//   against XScreenSaverQueryInfo on the X server;
//   one screenshot: org.freedesktop.portal.Screenshot (interactive false):
//   the request, its Response signal, reading the file the portal saved and
//   deleting it, against QScreen::grabWindow(0) through xcb. Both 1280 x 800.
//
//   build/bench/wayland/bench_evidence [idle reads, default 2000] [captures, default 10]
#include "support/headless_desktop.h"
#include "support/xvfb_server.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace rododav::test;

namespace {

struct Figures {
    double mean = 0;
    double median = 0;
    double p95 = 0;
    double worst = 0;
};

Figures figures(std::vector<double> samples)
{
    Figures f;
    if (samples.empty()) {
        return f;
    }
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples) {
        sum += s;
    }
    f.mean = sum / double(samples.size());
    f.median = samples[samples.size() / 2];
    f.p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    f.worst = samples.back();
    return f;
}

void print(const char* what, const char* unit, const Figures& f, size_t count)
{
    std::printf(
        "%-44s %5zu runs | mean %9.3f %s | median %9.3f | p95 %9.3f | worst %9.3f\n", what, count, f.mean, unit, f.median, f.p95, f.worst);
    std::fflush(stdout);
}

// Waits for one portal request's answer on the path it will have.
class PortalAnswer : public QObject {
    Q_OBJECT
public:
    uint code = 2;
    QString uri;
    bool answered = false;
public slots:
    void response(uint responseCode, const QVariantMap& results)
    {
        code = responseCode;
        uri = results.value(QStringLiteral("uri")).toString();
        answered = true;
        emit done();
    }
signals:
    void done();
};

} // namespace

int main(int argc, char* argv[])
{
    const int idleReads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int captures = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    qputenv("RODODAV_SOURCE_DIR", RODODAV_SOURCE_DIR);

    XvfbServer xvfb(QSize(1280, 800));
    if (!xvfb.isRunning()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(xvfb.error()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication bench(argc, argv);

    HeadlessDesktop gnome(HeadlessDesktop::Gnome, { .extension = false, .screenshotGrant = true });
    if (!gnome.start()) {
        std::fprintf(
            stderr, "headless GNOME Shell: %s\n", qPrintable(gnome.unavailable().isEmpty() ? gnome.errorString() : gnome.unavailable()));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(gnome.sessionBusAddress(), QStringLiteral("gnome"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "the GNOME session bus could not be reached\n");
        return 1;
    }
    std::printf("bench_evidence: %d idle reads, %d captures, load average %s\n", idleReads, captures,
        [] {
            QFile f(QStringLiteral("/proc/loadavg"));
            return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').mid(0, 3).join(' ') : QByteArray();
        }()
            .constData());

    // Idle time on X11: one synchronous round trip to the X server.
    Display* display = XOpenDisplay(nullptr);
    int eventBase = 0;
    int errorBase = 0;
    if (!display || !XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        std::fprintf(stderr, "the X server has no screen-saver extension\n");
        return 1;
    }
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    std::vector<double> x11Idle;
    for (int i = 0; i < idleReads; ++i) {
        QElapsedTimer t;
        t.start();
        XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
        x11Idle.push_back(t.nsecsElapsed() / 1000.0);
    }
    XFree(info);
    print("idle time, X11 (XScreenSaverQueryInfo)", "us", figures(x11Idle), x11Idle.size());

    // Idle time on GNOME: an async call, its answer taken on the event loop.
    std::vector<double> mutterIdle;
    int failed = 0;
    for (int i = 0; i < idleReads; ++i) {
        QElapsedTimer t;
        t.start();
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
            QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), QStringLiteral("org.gnome.Mutter.IdleMonitor"),
            QStringLiteral("GetIdletime"));
        QDBusPendingCallWatcher watcher(bus.asyncCall(call, 1000));
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QDBusPendingReply<qulonglong> reply = watcher;
        if (reply.isError()) {
            ++failed;
            continue;
        }
        mutterIdle.push_back(t.nsecsElapsed() / 1000.0);
    }
    print("idle time, GNOME (Mutter IdleMonitor, async)", "us", figures(mutterIdle), mutterIdle.size());
    if (failed) {
        std::printf("  %d GetIdletime calls failed\n", failed);
    }

    // One screenshot through X11: a grab of the root window.
    std::vector<double> grabs;
    for (int i = 0; i < captures; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage image = bench.primaryScreen()->grabWindow(0).toImage();
        if (image.isNull()) {
            std::fprintf(stderr, "the X11 grab gave no picture\n");
            return 1;
        }
        grabs.push_back(t.nsecsElapsed() / 1e6);
    }
    print("screenshot, X11 (grab of the root window)", "ms", figures(grabs), grabs.size());

    // One screenshot through the portal, file read and deleted.
    std::vector<double> portal;
    const QString sender = bus.baseService().mid(1).replace(u'.', u'_');
    for (int i = 0; i < captures; ++i) {
        const QString token = QStringLiteral("bench%1").arg(i);
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        PortalAnswer answer;
        bus.connect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &answer,
            SLOT(response(uint, QVariantMap)));
        QElapsedTimer t;
        t.start();
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Screenshot"),
            QStringLiteral("Screenshot"));
        call << QString() << QVariantMap { { QStringLiteral("handle_token"), token }, { QStringLiteral("interactive"), false } };
        bus.asyncCall(call, 30000);
        QEventLoop loop;
        QObject::connect(&answer, &PortalAnswer::done, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!answer.answered || answer.code != 0) {
            std::fprintf(stderr, "the portal gave no picture (answered %d, code %u)\n", answer.answered, answer.code);
            return 1;
        }
        const QString file = QUrl(answer.uri).toLocalFile();
        const QImage image(file);
        QFile::remove(file);
        if (image.isNull()) {
            std::fprintf(stderr, "the portal's file is no picture: %s\n", qPrintable(file));
            return 1;
        }
        portal.push_back(t.nsecsElapsed() / 1e6);
        bus.disconnect(QString(), path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &answer,
            SLOT(response(uint, QVariantMap)));
    }
    print("screenshot, GNOME (portal, file read, deleted)", "ms", figures(portal), portal.size());
    XCloseDisplay(display);
    return 0;
}

#include "bench_evidence.moc"
