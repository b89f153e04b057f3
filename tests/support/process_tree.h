/*
 * Finds the processes descended from `ancestor` whose command name is `command`, by reading
 * /proc/<pid>/stat for every numeric entry of /proc and then following the parent links breadth
 * first from `ancestor`.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace rododav::test {

// The processes below `ancestor` (children, grandchildren ...) whose command
// name (as /proc gives it, at most 15 characters) is `command`.
inline QList<qint64> descendantsNamed(qint64 ancestor, const QString& command)
{
    struct Entry {
        qint64 pid;
        qint64 parent;
        QString command;
    };
    QList<Entry> entries;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!numeric || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open) {
            continue;
        }
        // In "1234 (dbus-daemon) S 1 ..." the name lies between the first '(' and the last ')', so
        // a ')' inside the name does no harm; mid(close + 2) starts at the state "S", so its field
        // 1 is the parent pid, here 1.
        entries.append(
            { pid, text.mid(close + 2).split(' ').value(1).toLongLong(), QString::fromUtf8(text.mid(open + 1, close - open - 1)) });
    }
    QList<qint64> below { ancestor };
    QList<qint64> found;
    // `below` grows while it is scanned, so each child found is scanned in turn for children of
    // its own; `ancestor` itself is never in `found`.
    for (qsizetype i = 0; i < below.size(); ++i) {
        for (const Entry& entry : entries) {
            if (entry.parent == below.at(i)) {
                below.append(entry.pid);
                if (entry.command == command) {
                    found.append(entry.pid);
                }
            }
        }
    }
    return found;
}

} // namespace rododav::test
