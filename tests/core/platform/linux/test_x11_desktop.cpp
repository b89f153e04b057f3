// The X11 backends against a private Xvfb with a 5760 x 1080 screen: idle
// time after synthetic input, the active window the test marks itself (there
// is no window manager), and the grab with its resize and blur passes.
#include "support/await.h"
#include "support/xvfb_server.h"

#include "core/platform/foreground_window/linux/x11_foreground_window_source.h"
#include "core/platform/idle_time/linux/x11_idle_time_source.h"
#include "core/platform/linux/x11_display.h"
#include "core/platform/screen_capture/linux/capture_image_pipeline.h"
#include "core/platform/screen_capture/linux/qt_screen_capture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <unistd.h>

using namespace rododav;

namespace {

Display* display()
{
    return X11Display::get("test");
}

void setCardinal(Window window, const char* property, unsigned long value, Atom type)
{
    const Atom atom = XInternAtom(display(), property, False);
    XChangeProperty(display(), window, atom, type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
}

void markActive(Window window)
{
    setCardinal(DefaultRootWindow(display()), "_NET_ACTIVE_WINDOW", window, XA_WINDOW);
    XSync(display(), False);
}

double luminanceSpread(const QImage& image)
{
    double sum = 0;
    double squares = 0;
    qint64 count = 0;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 3) {
            const double v = qGray(image.pixel(x, y));
            sum += v;
            squares += v * v;
            ++count;
        }
    }
    const double mean = sum / count;
    return std::sqrt(squares / count - mean * mean);
}

} // namespace

class TestX11Desktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(display()); }

    void idleTimeFallsAfterSyntheticInput()
    {
        X11IdleTimeSource source;
        QTRY_VERIFY_WITH_TIMEOUT(source.idleMilliseconds().value_or(0) >= 400, 10000);
        const quint64 before = source.idleMilliseconds().value_or(0);
        XTestFakeMotionEvent(display(), -1, 100, 100, CurrentTime);
        XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), 'a'), True, CurrentTime);
        XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), 'a'), False, CurrentTime);
        XSync(display(), False);
        const auto after = source.idleMilliseconds();
        QVERIFY(after);
        QVERIFY2(*after < before && *after < 300, qPrintable(QStringLiteral("before %1 ms, after %2 ms").arg(before).arg(*after)));
    }

    void activeWindowTheTestMarks()
    {
        const Window window = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 0, 0, 10, 10, 0, 0, 0);
        setCardinal(window, "_NET_WM_PID", static_cast<unsigned long>(getpid()), XA_CARDINAL);
        const QByteArray title = QStringLiteral("Quarterly report \u2014 draft | v2").toUtf8();
        XChangeProperty(display(), window, XInternAtom(display(), "_NET_WM_NAME", False), XInternAtom(display(), "UTF8_STRING", False), 8,
            PropModeReplace, reinterpret_cast<const unsigned char*>(title.constData()), title.size());
        markActive(window);

        X11ForegroundWindowSource source;
        auto reading = test::await(source.foregroundWindow());
        QVERIFY(reading);
        QCOMPARE(reading->processId.value_or(-1), qint64(getpid()));
        QCOMPARE(reading->processName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QCOMPARE(reading->title, QString::fromUtf8(title));

        // A window with only the old-style name, and no process id.
        const Window legacy = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 0, 0, 10, 10, 0, 0, 0);
        XStoreName(display(), legacy, "xterm");
        markActive(legacy);
        reading = source.read();
        QVERIFY(reading);
        QVERIFY(!reading->processId);
        QCOMPARE(reading->processName, QString());
        QCOMPARE(reading->title, QStringLiteral("xterm"));

        // The active window is gone: nothing owns the front, and nothing crashes.
        XDestroyWindow(display(), legacy);
        XSync(display(), False);
        reading = source.read();
        QVERIFY(reading);
        QCOMPARE(*reading, ForegroundWindow {});

        markActive(None);
        QCOMPARE(source.read(), std::optional<ForegroundWindow>(ForegroundWindow {}));
        XDestroyWindow(display(), window);
    }

    void legacyNameDecodedByItsType_data()
    {
        QTest::addColumn<QString>("type"); // of the WM_NAME property
        QTest::addColumn<QString>("title");
        QTest::newRow("UTF8_STRING") << "UTF8_STRING" << QStringLiteral("\u041e\u0442\u0447\u0451\u0442 \u2014 Q3");
        QTest::newRow("COMPOUND_TEXT") << "COMPOUND_TEXT" << QStringLiteral("\u041e\u0442\u0447\u0451\u0442 \u2014 Q3");
        QTest::newRow("STRING is Latin-1") << "STRING" << QStringLiteral("Caf\u00e9 r\u00e9sum\u00e9");
    }
    void legacyNameDecodedByItsType()
    {
        QFETCH(QString, type);
        QFETCH(QString, title);
        const Window window = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 0, 0, 10, 10, 0, 0, 0);
        if (type == QLatin1String("COMPOUND_TEXT")) {
            // Encoded by Xlib itself, as a client of the old kind would.
            QByteArray utf8 = title.toUtf8();
            char* list[] = { utf8.data() };
            XTextProperty property {};
            QCOMPARE(Xutf8TextListToTextProperty(display(), list, 1, XCompoundTextStyle, &property), Success);
            QCOMPARE(property.encoding, XInternAtom(display(), "COMPOUND_TEXT", False));
            XSetWMName(display(), window, &property);
            XFree(property.value);
        } else {
            const QByteArray bytes = type == QLatin1String("STRING") ? title.toLatin1() : title.toUtf8();
            XChangeProperty(display(), window, XA_WM_NAME, XInternAtom(display(), type.toLatin1().constData(), False), 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
        }
        markActive(window);
        X11ForegroundWindowSource source;
        const auto reading = source.read();
        QVERIFY(reading);
        QCOMPARE(reading->title, title);
        markActive(None);
        XDestroyWindow(display(), window);
    }

    void grabOfThreeScreensWidth_data()
    {
        QTest::addColumn<bool>("blur");
        QTest::newRow("sharp") << false;
        QTest::newRow("blurred") << true;
    }
    void grabOfThreeScreensWidth()
    {
        QFETCH(bool, blur);
        // Vertical stripes, 6 px wide, over the whole root window.
        Display* d = display();
        const Window root = DefaultRootWindow(d);
        GC gc = XCreateGC(d, root, 0, nullptr);
        XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
        XFillRectangle(d, root, gc, 0, 0, 5760, 1080);
        XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
        for (int x = 0; x < 5760; x += 12) {
            XFillRectangle(d, root, gc, x, 0, 6, 1080);
        }
        XFreeGC(d, gc);
        XSync(d, False);

        QtScreenCapture capture;
        const QByteArray jpeg = test::await(capture.captureJpeg(blur, 70));
        QVERIFY(jpeg.startsWith("\xff\xd8"));
        const QImage image = QImage::fromData(jpeg, "JPEG");
        QCOMPARE(image.size(), QSize(3840, 720));
        const double spread = luminanceSpread(image);
        if (blur) {
            QVERIFY2(spread < 8, qPrintable(QString::number(spread)));
        } else {
            QVERIFY2(spread > 60, qPrintable(QString::number(spread)));
        }
        QVERIFY(capture.status().isWorking());
    }

    // An all-black root window (what XWayland gives an X11 client while
    // native windows are on screen) is a failed capture that says why, not a
    // picture to upload.
    void blackScreenIsAFailedCapture()
    {
        Display* d = display();
        const Window root = DefaultRootWindow(d);
        GC gc = XCreateGC(d, root, 0, nullptr);
        XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
        XFillRectangle(d, root, gc, 0, 0, 5760, 1080);
        XFreeGC(d, gc);
        XSync(d, False);

        QtScreenCapture capture;
        try {
            test::await(capture.captureJpeg(false, 70));
            QFAIL("a black screen gave a picture");
        } catch (const ScreenCaptureError& error) {
            QCOMPARE(error.kind(), ScreenCaptureError::Kind::Uniform);
        }
        QVERIFY(capture.status().isNotAvailable());
    }

    void uniformPictures_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("uniform");
        QImage black(64, 32, QImage::Format_RGB32);
        black.fill(Qt::black);
        QImage noisy = black.copy();
        noisy.setPixel(5, 5, qRgb(3, 4, 2)); // within a few levels
        QImage mark = black.copy();
        mark.setPixel(63, 31, qRgb(0, 0, 40)); // one real pixel in the last corner
        QImage grey(8, 8, QImage::Format_ARGB32_Premultiplied);
        grey.fill(QColor(128, 128, 128));
        QTest::newRow("black") << black << true;
        QTest::newRow("noise within a few levels") << noisy << true;
        QTest::newRow("one pixel that differs") << mark << false;
        QTest::newRow("grey in another format") << grey << true;
        QTest::newRow("null") << QImage() << true;
    }
    void uniformPictures()
    {
        QFETCH(QImage, image);
        QFETCH(bool, uniform);
        QCOMPARE(CaptureImagePipeline::isUniform(image), uniform);
    }
};

int main(int argc, char* argv[])
{
    rododav::test::XvfbServer xvfb(QSize(5760, 1080));
    if (!xvfb.isRunning()) {
        qCritical("%s", qPrintable(xvfb.error()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11Desktop suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "test_x11_desktop.moc"
