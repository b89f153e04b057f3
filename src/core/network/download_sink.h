#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <memory>

class QSaveFile;

namespace rododav {

// Where a download's body goes: a temporary owner-only file beside `path`
// that becomes `path` only on commit(), so a broken transfer never leaves a
// partial file. Opened on the first write. Counts and hashes what it writes,
// so a caller can tell the file on disk is what arrived. After a failure
// every call is a no-op and failure() says why.
class DownloadSink {
public:
    explicit DownloadSink(QString path);
    ~DownloadSink();
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    bool write(const QByteArray& bytes); // false once writing failed
    bool commit(); // writes the file in place (an empty one when nothing came)
    void discard();

    qint64 written() const { return m_written; }
    QByteArray sha256() const { return m_hash.result().toHex(); } // of the bytes written, lower-case hex

    bool failed() const { return !m_failure.isEmpty(); }
    const QString& failure() const { return m_failure; }

private:
    bool open();

    QString m_path;
    std::unique_ptr<QSaveFile> m_file;
    QString m_failure;
    qint64 m_written = 0;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
};

} // namespace rododav
