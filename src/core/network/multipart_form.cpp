/*
 * Builds a multipart/form-data body from an ordered list of parts that addField and addFile append
 * to. encodePieces does the real work: for each part it writes the boundary line, a
 * Content-Disposition header and an optional Content-Type header into one text buffer, then the
 * part's data. Data of at least sharedPieceSize bytes is split off as a piece of its own, and
 * encode only joins those pieces. Each call without a boundary draws a fresh random one, so the
 * Content-Type must come from the same call that produced the body.
 */
#include "core/network/multipart_form.h"

#include <QRandomGenerator>

#include <utility>

namespace rododav {

namespace {
    // Names and file names go inside quotes; the HTML form encoding escapes the
    // three characters that would end the quoted text or the header line.
    QByteArray quoted(const QString& text)
    {
        QByteArray bytes = text.toUtf8();
        // Most names hold none of them; each replace would build a matcher.
        if (bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n')) {
            // The escaped form is percent-style, so a name a"b becomes a%22b and quoted returns
            // "a%22b".
            bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
        }
        return '"' + bytes + '"';
    }

    QByteArray randomBoundary()
    {
        QByteArray boundary("----RododavFormBoundary");
        for (int i = 0; i < 4; ++i) {
            // Each generate() gives a 32-bit value in hex, padded to 8 digits, so 0xab becomes
            // 000000ab and four rounds add 32 hex digits after the prefix.
            boundary += QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
        }
        return boundary;
    }
} // namespace

MultipartForm& MultipartForm::addField(const QString& name, const QString& value)
{
    // A plain field has an empty fileName and contentType, so encodePieces writes neither a
    // filename nor a Content-Type line for it.
    m_parts.append({ name, {}, {}, value.toUtf8() });
    return *this;
}

MultipartForm& MultipartForm::addFile(const QString& name, const QString& fileName, const QByteArray& contentType, const QByteArray& data)
{
    // An empty content type falls back to application/octet-stream, so every file part gets a
    // Content-Type line.
    m_parts.append({ name, fileName, contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType, data });
    return *this;
}

QByteArray MultipartForm::encode(QByteArray* contentType) const
{
    return encode(contentType, randomBoundary());
}

QByteArray MultipartForm::encode(QByteArray* contentType, const QByteArray& boundary) const
{
    // Both encode overloads share encodePieces, so the joined body is byte for byte the pieces in
    // order.
    return joinPieces(encodePieces(contentType, boundary));
}

QList<QByteArray> MultipartForm::encodePieces(QByteArray* contentType) const
{
    return encodePieces(contentType, randomBoundary());
}

QList<QByteArray> MultipartForm::encodePieces(QByteArray* contentType, const QByteArray& boundary) const
{
    // A file part may be megabytes: its data goes out as it is, never copied.
    QList<QByteArray> pieces;
    QByteArray text;
    for (const Part& part : m_parts) {
        text += "--" + boundary + "\r\n";
        text += "Content-Disposition: form-data; name=" + quoted(part.name);
        if (!part.fileName.isEmpty()) {
            text += "; filename=" + quoted(part.fileName);
        }
        text += "\r\n";
        if (!part.contentType.isEmpty()) {
            text += "Content-Type: " + part.contentType + "\r\n";
        }
        text += "\r\n";
        // With sharedPieceSize at 16384, a 20000-byte file closes the current text as a piece and
        // is appended as its own piece, while a 100-byte field goes into the text.
        if (part.data.size() >= sharedPieceSize) {
            // std::exchange hands over the text and leaves it empty, so the CRLF after the data
            // starts the next text piece.
            pieces.append(std::exchange(text, {}));
            pieces.append(part.data);
        } else {
            text += part.data;
        }
        text += "\r\n";
    }
    // With no parts, the body is only this closing delimiter line.
    text += "--" + boundary + "--\r\n";
    pieces.append(text);
    // A null contentType is allowed when the caller needs only the body.
    if (contentType) {
        *contentType = "multipart/form-data; boundary=" + boundary;
    }
    return pieces;
}

QByteArray joinPieces(const QList<QByteArray>& pieces)
{
    // A form with no part of sharedPieceSize bytes or more yields exactly one piece, which is
    // returned without building a second buffer.
    if (pieces.size() == 1) {
        return pieces.first();
    }
    // The total is summed first so that reserve allocates the joined buffer once.
    qsizetype size = 0;
    for (const QByteArray& piece : pieces) {
        size += piece.size();
    }
    QByteArray joined;
    joined.reserve(size);
    for (const QByteArray& piece : pieces) {
        joined += piece;
    }
    return joined;
}

} // namespace rododav
