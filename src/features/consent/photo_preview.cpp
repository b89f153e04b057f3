/*
 * Paints in-memory image bytes as a Qt Quick item, scaled to cover the item and clipped to a
 * rounded rectangle. Setting the bytes decodes them once into a cached QImage and asks for a
 * repaint; paint only crops and draws that image.
 */
#include "features/consent/photo_preview.h"

#include <QPainter>
#include <QPainterPath>

namespace rododav {

PhotoPreview::PhotoPreview(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PhotoPreview::setBytes(const QByteArray& bytes)
{
    if (bytes == m_bytes) {
        return;
    }
    m_bytes = bytes;
    // Bytes that fail to decode also give a null image, so paint draws nothing and hasImage is
    // false.
    m_image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    emit bytesChanged();
    update();
}

void PhotoPreview::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius)) {
        return;
    }
    m_radius = radius;
    emit radiusChanged();
    update();
}

void PhotoPreview::paint(QPainter* painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QRectF target(0, 0, width(), height());
    // Cover the item: scale to fill and cut the overhang evenly.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    // Example: a 400x300 image in a 200x200 item scales to about 266.7x200, so the source is x 50,
    // y 0, 300 by 300, the centred square.
    const QRectF source((scaled.width() - target.width()) / 2 * m_image.width() / scaled.width(),
        (scaled.height() - target.height()) / 2 * m_image.height() / scaled.height(), target.width() * m_image.width() / scaled.width(),
        target.height() * m_image.height() / scaled.height());
    QPainterPath clip;
    clip.addRoundedRect(target, m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image, source);
}

} // namespace rododav
