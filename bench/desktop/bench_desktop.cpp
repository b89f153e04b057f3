// Cost of the desktop services' platform work: grab + resize + blur + JPEG of
// a 1080p and a 4K desktop (beside libjpeg-turbo's cjpeg on the same frame,
// in wall time and as CPU end to end), one activity sample (idle time), one
// window poll, and a storm of crash captures on the event loop.
#include "support/xvfb_server.h"

#include "core/platform/foreground_window/linux/x11_foreground_window_source.h"
#include "core/platform/idle_time/linux/x11_idle_time_source.h"
#include "core/platform/linux/x11_display.h"
#include "core/platform/screen_capture/linux/capture_image_pipeline.h"
#include "core/services/activity/native_idle_time.h"
#include "core/services/crash/crash_reporter.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

using namespace rododav;

namespace {

constexpr int kRuns = 21;

double cpuMicros()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// CPU time of the children that have ended (cjpeg), in microseconds.
double childrenCpuMicros()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto micros = [](const timeval& t) { return t.tv_sec * 1e6 + double(t.tv_usec); };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// Median CPU time of `runs` calls, in milliseconds: this process's threads
// and, for a child process, the child's own.
double medianCpuMs(int runs, const std::function<void()>& work)
{
    work(); // warm-up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double self = cpuMicros();
        const double children = childrenCpuMicros();
        work();
        times.push_back((cpuMicros() - self + childrenCpuMicros() - children) / 1e3);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Median wall time of `runs` calls, in milliseconds.
double medianMs(int runs, const std::function<void()>& work)
{
    work(); // warm-up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Something like a desktop: windows, bars and lines of text, so the encoder
// has edges to work on and not flat colour.
void paintDesktop(Display* d, int width, int height)
{
    const Window root = DefaultRootWindow(d);
    GC gc = XCreateGC(d, root, 0, nullptr);
    QRandomGenerator random(7);
    XSetForeground(d, gc, 0x0D1117);
    XFillRectangle(d, root, gc, 0, 0, width, height);
    for (int i = 0; i < 60; ++i) {
        const int w = random.bounded(200, 1400);
        const int h = random.bounded(150, 900);
        const int x = random.bounded(width - 200);
        const int y = random.bounded(height - 150);
        XSetForeground(d, gc, random.bounded(0xFFFFFF));
        XFillRectangle(d, root, gc, x, y, w, h);
        XSetForeground(d, gc, random.bounded(0xFFFFFF));
        for (int line = y + 14; line < y + h; line += 14) {
            const QByteArray text = QByteArray("void ScreenshotService::start() { fireAndForget(pass(m_generation)); } // ")
                                        .append(QByteArray::number(random.generate()));
            XDrawString(d, root, gc, x + 4, line, text.constData(), std::min<int>(text.size(), w / 6));
        }
    }
    XFreeGC(d, gc);
    XSync(d, False);
}

void captureCase(const char* label, QSize size, const QString& folder)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage grabbed;
    const double grabMs = medianMs(kRuns, [&] { grabbed = screen->grabWindow(0, 0, 0, size.width(), size.height()).toImage(); });
    QImage fitted;
    const double fitMs = medianMs(kRuns, [&] { fitted = CaptureImagePipeline::fit(grabbed); });
    QImage blurred;
    const double blurMs = medianMs(kRuns, [&] { blurred = CaptureImagePipeline::blur(fitted); });
    QByteArray jpegSharp;
    QByteArray jpegBlurred;
    const double encodeMs = medianMs(kRuns, [&] { jpegSharp = CaptureImagePipeline::encodeJpeg(fitted, 70); });
    const double encodeBlurredMs = medianMs(kRuns, [&] { jpegBlurred = CaptureImagePipeline::encodeJpeg(blurred, 70); });

    // The same frame through cjpeg, in the same run. A 1 x 1 frame gives the
    // cost of starting the process, so the encoder's own share can be seen.
    const QString ppm = QDir(folder).filePath(QStringLiteral("frame.ppm"));
    const QString tiny = QDir(folder).filePath(QStringLiteral("tiny.ppm"));
    fitted.convertToFormat(QImage::Format_RGB888).save(ppm, "PPM");
    QImage(1, 1, QImage::Format_RGB888).save(tiny, "PPM");
    const auto cjpeg = [&](const QString& input) {
        QProcess::execute(QStringLiteral("cjpeg"),
            { QStringLiteral("-quality"), QStringLiteral("70"), QStringLiteral("-outfile"),
                QDir(folder).filePath(QStringLiteral("out.jpg")), input });
    };
    const double cjpegMs = medianMs(kRuns, [&] { cjpeg(ppm); });
    const qint64 cjpegBytes = QFileInfo(QDir(folder).filePath(QStringLiteral("out.jpg"))).size();
    const double cjpegStartMs = medianMs(kRuns, [&] { cjpeg(tiny); });
    const double cjpegOwn = std::max(0.01, cjpegMs - cjpegStartMs);

    std::printf("\n%s: desktop %dx%d, stored %dx%d\n", label, size.width(), size.height(), fitted.width(), fitted.height());
    std::printf("  grab %.1f ms, fit %.1f ms, blur passes %.1f ms\n", grabMs, fitMs, blurMs);
    std::printf("  JPEG q70 (Qt, in memory): sharp %.1f ms (%lld KiB), blurred %.1f ms (%lld KiB)\n", encodeMs,
        qint64(jpegSharp.size() / 1024), encodeBlurredMs, qint64(jpegBlurred.size() / 1024));
    std::printf(
        "  total per capture: sharp %.1f ms, blurred %.1f ms\n", grabMs + fitMs + encodeMs, grabMs + fitMs + blurMs + encodeBlurredMs);
    std::printf("  cjpeg q70 same frame: %.1f ms wall (%lld KiB), of which process start + PPM read of 1x1 %.1f ms\n", cjpegMs,
        cjpegBytes / 1024, cjpegStartMs);
    std::printf("  ratio Qt encode / cjpeg wall: %.2f; Qt encode / cjpeg minus start: %.2f\n", encodeMs / cjpegMs, encodeMs / cjpegOwn);

    // CPU, end to end as a capture does it (grab, fit, blur, encode), beside
    // the grab plus cjpeg of the same frame, all in this run.
    const auto grab = [&] { return screen->grabWindow(0, 0, 0, size.width(), size.height()).toImage(); };
    const double grabCpu = medianCpuMs(kRuns, [&] { grabbed = grab(); });
    const double cjpegCpu = medianCpuMs(kRuns, [&] { cjpeg(ppm); });
    const double sharpCpu = medianCpuMs(kRuns, [&] { jpegSharp = CaptureImagePipeline::process(grab(), false, 70); });
    const double blurredCpu = medianCpuMs(kRuns, [&] { jpegBlurred = CaptureImagePipeline::process(grab(), true, 70); });
    // The blurred capture as it was before the fit went into the blur's first step.
    const double fittedFirstCpu = medianCpuMs(
        kRuns, [&] { jpegBlurred = CaptureImagePipeline::encodeJpeg(CaptureImagePipeline::blur(CaptureImagePipeline::fit(grab())), 70); });
    const double reference = grabCpu + cjpegCpu;
    std::printf("  CPU: grab %.1f ms, cjpeg q70 %.1f ms (grab + cjpeg %.1f ms)\n", grabCpu, cjpegCpu, reference);
    std::printf("  CPU end to end: sharp %.1f ms (%.2fx grab + cjpeg), blurred %.1f ms (%.2fx grab + cjpeg; goal at most 1.5x)\n", sharpCpu,
        sharpCpu / reference, blurredCpu, blurredCpu / reference);
    std::printf("  CPU blurred with the picture fitted first: %.1f ms (%.2fx grab + cjpeg)\n", fittedFirstCpu, fittedFirstCpu / reference);
}

// A storm of application errors in one event-loop turn: what the captures
// cost the event loop (saves are coalesced and written off it).
void crashStorm(const QString& folder)
{
    CrashReporterOptions options;
    options.filePath = QDir(folder).filePath(QStringLiteral("crash_reports.json"));
    options.installHooks = false;
    CrashReporter reporter(std::move(options));
    QCoro::waitFor(reporter.initialize());
    const int captures = 1000;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < captures; ++i) {
        reporter.captureException(QStringLiteral("TypeError: storm %1").arg(i), QStringLiteral("at main\nat run"));
    }
    const double turnMs = wall.nsecsElapsed() / 1e6;
    QCoro::waitFor(reporter.whenIdle());
    std::printf("\ncrash capture storm: %d captures in one event-loop turn took %.1f ms of it (%.1f us each); saved %lld reports\n",
        captures, turnMs, turnMs * 1e3 / captures, qint64(reporter.pendingReports().size()));
}

void samplingCosts()
{
    Display* d = X11Display::get("bench");
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(
        d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    const QByteArray title("main.cpp - rododav - Visual Studio Code");
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(title.constData()), title.size());
    unsigned long active = window;
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&active), 1);
    XSync(d, False);

    X11IdleTimeSource source;
    NativeIdleTime idle(source);
    X11ForegroundWindowSource windows;
    const int samples = 20000;
    const int polls = 2000;
    idle.idleSeconds();
    windows.read();

    QElapsedTimer wall;
    double cpu = cpuMicros();
    wall.start();
    int sink = 0;
    for (int i = 0; i < samples; ++i) {
        sink += idle.idleSeconds().value_or(0);
    }
    const double sampleWallUs = wall.nsecsElapsed() / 1e3 / samples;
    const double sampleCpuUs = (cpuMicros() - cpu) / samples;

    cpu = cpuMicros();
    wall.restart();
    for (int i = 0; i < polls; ++i) {
        sink += windows.read()->title.size();
    }
    const double pollWallUs = wall.nsecsElapsed() / 1e3 / polls;
    const double pollCpuUs = (cpuMicros() - cpu) / polls;

    // Per hour of tracking: 3600 input samples, 720 idle checks, 360 window polls.
    const double hourCpuMs = ((3600 + 720) * sampleCpuUs + 360 * pollCpuUs) / 1e3;
    std::printf("\nactivity sample (idle time, one X round trip): %.1f us wall, %.1f us CPU\n", sampleWallUs, sampleCpuUs);
    std::printf("window poll (EWMH reads + /proc): %.1f us wall, %.1f us CPU\n", pollWallUs, pollCpuUs);
    std::printf("CPU per hour of tracking (3600 samples + 720 idle checks + 360 polls): %.1f ms (%.5f %% of one core)\n", hourCpuMs,
        hourCpuMs / 36000.0);
    if (sink == -1) {
        std::printf("\n");
    }
    XDestroyWindow(d, window);
}

} // namespace

int main(int argc, char* argv[])
{
    test::XvfbServer xvfb(QSize(3840, 2160));
    if (!xvfb.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(xvfb.error()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QTemporaryDir folder; // owner-only, synthetic frames only
    paintDesktop(X11Display::get("bench"), 3840, 2160);
    std::printf("bench_desktop: Xvfb %s, Qt %s\n", qPrintable(xvfb.display()), qVersion());
    captureCase("1080p", QSize(1920, 1080), folder.path());
    captureCase("4K", QSize(3840, 2160), folder.path());
    samplingCosts();
    crashStorm(folder.path());
    return 0;
}
