#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace rododav::native_crash {

struct StoredRecord {
    QString path;
    QByteArray text;
};

// The records in `folder` whose processes have ended, however they ended
// (a record's process holds a lock on it while it lives). Reads files: call
// it off the event loop.
QList<StoredRecord> readEndedRecords(const QString& folder);

// Gives an error text, empty on success (a record already gone included).
QString removeRecord(const QString& path);

} // namespace rododav::native_crash
