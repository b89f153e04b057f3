#include "core/platform/screen_capture/linux/qt_screen_capture.h"

#include "core/platform/screen_capture/linux/capture_image_pipeline.h"

#include <QCoroFuture>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThreadPool>
#include <QtConcurrent>

#include <stdexcept>

namespace rododav {

namespace {

    QThreadPool& capturePool()
    {
        static QThreadPool* pool = [] {
            auto* p = new QThreadPool;
            p->setMaxThreadCount(1);
            return p;
        }();
        return *pool;
    }

} // namespace

QImage QtScreenCapture::grabDesktop()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        throw std::runtime_error("no GUI session to capture");
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        throw std::runtime_error("no screen to capture");
    }
    QRect bounds;
    for (QScreen* screen : screens) {
        bounds = bounds.united(screen->geometry());
    }
    if (screens.size() == 1) {
        QImage image = screens.front()->grabWindow(0).toImage();
        if (image.isNull()) {
            throw std::runtime_error("the screen grab gave no picture");
        }
        return image;
    }
    QImage desktop(bounds.size(), QImage::Format_RGB32);
    desktop.fill(Qt::black);
    QPainter painter(&desktop);
    for (QScreen* screen : screens) {
        const QPixmap grab = screen->grabWindow(0);
        const QRect target(screen->geometry().topLeft() - bounds.topLeft(), screen->geometry().size());
        painter.drawPixmap(target, grab);
    }
    painter.end();
    return desktop;
}

QCoro::Task<QByteArray> QtScreenCapture::captureJpeg(bool blur, int quality)
{
    QImage desktop;
    try {
        desktop = grabDesktop();
    } catch (const std::exception& error) {
        status().setNotAvailable(QStringLiteral("the screen grab failed: ") + QString::fromUtf8(error.what()));
        throw;
    }
    if (CaptureImagePipeline::isUniform(desktop)) {
        status().setNotAvailable(QStringLiteral("the desktop gave a picture of one colour across the whole screen"));
        throw ScreenCaptureError(ScreenCaptureError::Kind::Uniform, QStringLiteral("the picture is one colour across the whole screen"));
    }
    status().setWorking(QStringLiteral("X11 screen grab"));
    auto work = [desktop, blur, quality] { return CaptureImagePipeline::process(desktop, blur, quality); };
    QFuture<QByteArray> future = QtConcurrent::run(&capturePool(), work);
    co_return co_await future;
}

} // namespace rododav
