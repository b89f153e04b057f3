#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace rododav {

// Shows JPEG bytes held in memory, cropped to fill the item, with rounded
// corners. A photo shown here is never written to a file.
class PhotoPreview : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY bytesChanged)

public:
    explicit PhotoPreview(QQuickItem* parent = nullptr);

    QByteArray bytes() const { return m_bytes; }
    void setBytes(const QByteArray& bytes);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    bool hasImage() const { return !m_image.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void bytesChanged();
    void radiusChanged();

private:
    QByteArray m_bytes;
    QImage m_image;
    qreal m_radius = 0;
};

} // namespace rododav
