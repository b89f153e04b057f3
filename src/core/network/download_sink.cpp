/*
 * Writes a download through a QSaveFile opened on first use with owner-only permissions. The first
 * failure's message is kept in m_failure, which makes later write() and commit() return false;
 * discard() cancels the save so the target is untouched.
 */
#include "core/network/download_sink.h"

#include <QSaveFile>

namespace rododav {

DownloadSink::DownloadSink(QString path) : m_path(std::move(path))
{
}

DownloadSink::~DownloadSink()
{
    discard();
}

bool DownloadSink::open()
{
    if (m_file) {
        return true;
    }
    m_file = std::make_unique<QSaveFile>(m_path);
    if (!m_file->open(QIODevice::WriteOnly) || !m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_failure = m_file->errorString();
        discard();
        return false;
    }
    return true;
}

bool DownloadSink::write(const QByteArray& bytes)
{
    if (failed() || !open()) {
        return false;
    }
    if (m_file->write(bytes) != bytes.size()) {
        m_failure = m_file->errorString();
        discard();
        return false;
    }
    m_hash.addData(bytes);
    m_written += bytes.size();
    return true;
}

bool DownloadSink::commit()
{
    // A commit with no prior write opens the file first, so it still leaves an empty target.
    if (failed() || !open()) {
        return false;
    }
    if (!m_file->commit()) {
        m_failure = m_file->errorString();
        // The failure stays recorded, so later calls return false.
        m_file.reset();
        return false;
    }
    m_file.reset();
    return true;
}

void DownloadSink::discard()
{
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
}

} // namespace rododav
