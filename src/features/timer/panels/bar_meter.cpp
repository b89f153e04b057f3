/*
 * Paints a rounded horizontal bar for QML. Each setter normalises or compares its value, repaints
 * only on a real change and then emits its signal. paint draws the track first, then the fill over
 * it.
 */
#include "features/timer/panels/bar_meter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace rododav {

BarMeter::BarMeter(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setOpaquePainting(false);
}

void BarMeter::setValue(double value)
{
    // NaN counts as 0 and anything else is held to 0..1, so 1.7 becomes 1; comparing after
    // clamping keeps out a repaint for a value that clamps to the current one.
    value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    if (value == m_value) {
        return;
    }
    m_value = value;
    update();
    emit valueChanged();
}

void BarMeter::setColor(const QColor& color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    update();
    emit colorChanged();
}

void BarMeter::setTrackColor(const QColor& color)
{
    if (color == m_trackColor) {
        return;
    }
    m_trackColor = color;
    update();
    emit trackColorChanged();
}

void BarMeter::paint(QPainter* painter)
{
    const QRectF whole(0, 0, width(), height());
    if (whole.isEmpty()) {
        return;
    }
    // Half the height makes each end a half circle.
    const qreal radius = height() / 2;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_trackColor);
    painter->drawRoundedRect(whole, radius, radius);
    if (m_value <= 0) {
        return;
    }
    // The fill is clipped to the track's shape, so a short fill keeps the
    // track's rounded left end instead of becoming a squashed pill.
    QPainterPath track;
    track.addRoundedRect(whole, radius, radius);
    painter->setClipPath(track);
    painter->setBrush(m_color);
    // A width of 200 and a value of 0.25 gives a fill 50 wide, starting at the left edge.
    painter->drawRoundedRect(QRectF(0, 0, width() * m_value, height()), radius, radius);
}

} // namespace rododav
