#include "core/network/multipart_form.h"

#include <QRandomGenerator>

namespace rododav {

namespace {
    // Names and file names go inside quotes; the HTML form encoding escapes the
    // three characters that would end the quoted text or the header line.
    QByteArray quoted(const QString& text)
    {
        QByteArray bytes = text.toUtf8();
        bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
        return '"' + bytes + '"';
    }

    QByteArray randomBoundary()
    {
        QByteArray boundary("----RododavFormBoundary");
        for (int i = 0; i < 4; ++i) {
            boundary += QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
        }
        return boundary;
    }
} // namespace

MultipartForm& MultipartForm::addField(const QString& name, const QString& value)
{
    m_parts.append({ name, {}, {}, value.toUtf8() });
    return *this;
}

MultipartForm& MultipartForm::addFile(const QString& name, const QString& fileName, const QByteArray& contentType, const QByteArray& data)
{
    m_parts.append({ name, fileName, contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType, data });
    return *this;
}

QByteArray MultipartForm::encode(QByteArray* contentType) const
{
    return encode(contentType, randomBoundary());
}

QByteArray MultipartForm::encode(QByteArray* contentType, const QByteArray& boundary) const
{
    // A file part may be megabytes: the body is sized once and each part's
    // data copied into it once.
    qsizetype size = boundary.size() + 8;
    for (const Part& part : m_parts) {
        size += part.data.size() + part.name.size() * 3 + part.fileName.size() * 3 + part.contentType.size() + boundary.size() + 96;
    }
    QByteArray body;
    body.reserve(size);
    for (const Part& part : m_parts) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=" + quoted(part.name);
        if (!part.fileName.isEmpty()) {
            body += "; filename=" + quoted(part.fileName);
        }
        body += "\r\n";
        if (!part.contentType.isEmpty()) {
            body += "Content-Type: " + part.contentType + "\r\n";
        }
        body += "\r\n";
        body += part.data;
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    if (contentType) {
        *contentType = "multipart/form-data; boundary=" + boundary;
    }
    return body;
}

} // namespace rododav
