#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace rododav {

// A horizontal bar with rounded ends: a track and a fill of `value` (0 to 1)
// of its width. The panels' charts (the daily goal bar, the breakdown rows)
// are drawn with it. A small QQuickPaintedItem rather than Qt Quick Shapes:
// the shapes are two rounded rectangles, QPainter draws them antialiased in
// a few lines, the item repaints only when a value changes (nothing runs per
// frame), and no further QML module has to be shipped.
class BarMeter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY trackColorChanged)

public:
    explicit BarMeter(QQuickItem* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QColor trackColor() const { return m_trackColor; }
    void setTrackColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void valueChanged();
    void colorChanged();
    void trackColorChanged();

private:
    double m_value = 0; // clamped to 0..1
    QColor m_color { 0x82, 0xDE, 0x09 };
    QColor m_trackColor { 0x22, 0x22, 0x22 };
};

} // namespace rododav
