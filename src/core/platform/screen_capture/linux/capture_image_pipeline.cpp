#include "core/platform/screen_capture/linux/capture_image_pipeline.h"

#include "core/platform/screen_capture/screen_capture.h"

#include <QBuffer>
#include <QImageWriter>

#include <stdexcept>

namespace rododav {

QImage CaptureImagePipeline::fit(const QImage& desktop)
{
    const QSize target = captureTargetSize(desktop.size());
    if (target == desktop.size()) {
        return desktop;
    }
    return desktop.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage CaptureImagePipeline::blur(const QImage& image)
{
    QImage current = image;
    for (const QSize& passSize : kBlurPassSizes) {
        const QImage small = current.scaled(passSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        current = small.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return current;
}

QByteArray CaptureImagePipeline::encodeJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        throw std::runtime_error(QStringLiteral("JPEG encoding failed: %1").arg(writer.errorString()).toStdString());
    }
    return bytes;
}

QByteArray CaptureImagePipeline::process(const QImage& desktop, bool blurEnabled, int quality)
{
    QImage image = fit(desktop);
    if (blurEnabled) {
        image = blur(image);
    }
    return encodeJpeg(image, quality);
}

} // namespace rododav
