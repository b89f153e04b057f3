#include "core/platform/busiest_process/proc_stat.h"

#include <QList>
#include <QtNumeric>

namespace rododav::proc_stat {

std::optional<qint64> cpuTicks(const QByteArray& statLine)
{
    const qsizetype close = statLine.lastIndexOf(')');
    if (close < 0 || statLine.indexOf('(') < 0 || statLine.indexOf('(') > close) {
        return std::nullopt;
    }
    // After ") " come field 3 (state) onwards: utime is field 14, stime 15.
    const QList<QByteArray> fields = statLine.mid(close + 1).simplified().split(' ');
    constexpr int utimeIndex = 14 - 3;
    constexpr int stimeIndex = 15 - 3;
    if (fields.size() <= stimeIndex) {
        return std::nullopt;
    }
    bool utimeOk = false;
    bool stimeOk = false;
    const qint64 utime = fields.at(utimeIndex).toLongLong(&utimeOk);
    const qint64 stime = fields.at(stimeIndex).toLongLong(&stimeOk);
    qint64 total = 0;
    if (!utimeOk || !stimeOk || utime < 0 || stime < 0 || qAddOverflow(utime, stime, &total)) {
        return std::nullopt;
    }
    return total;
}

QString commName(const QByteArray& commText)
{
    QByteArray name = commText;
    while (name.endsWith('\n')) {
        name.chop(1);
    }
    return QString::fromUtf8(name);
}

} // namespace rododav::proc_stat
