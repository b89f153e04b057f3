#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace rododav {

// A multipart/form-data body as a value, so a request can be sent again
// (after a token refresh) with the same parts.
class MultipartForm {
public:
    struct Part {
        QString name;
        QString fileName; // empty for a plain field
        QByteArray contentType; // empty for a plain field
        QByteArray data;
    };

    MultipartForm& addField(const QString& name, const QString& value);
    MultipartForm& addFile(const QString& name, const QString& fileName, const QByteArray& contentType, const QByteArray& data);

    const QList<Part>& parts() const { return m_parts; }
    bool isEmpty() const { return m_parts.isEmpty(); }

    // The encoded body with a fresh random boundary; `contentType` receives
    // "multipart/form-data; boundary=...".
    QByteArray encode(QByteArray* contentType) const;
    QByteArray encode(QByteArray* contentType, const QByteArray& boundary) const;

    // The same body as pieces in wire order. A part's data of at least
    // `sharedPieceSize` bytes is a piece of its own, shared with the part
    // rather than copied; the text around it is joined into small pieces.
    static constexpr qsizetype sharedPieceSize = 16 * 1024;
    QList<QByteArray> encodePieces(QByteArray* contentType) const;
    QList<QByteArray> encodePieces(QByteArray* contentType, const QByteArray& boundary) const;

private:
    QList<Part> m_parts;
};

// The pieces as one buffer, sized once.
QByteArray joinPieces(const QList<QByteArray>& pieces);

} // namespace rododav
