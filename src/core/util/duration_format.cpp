/*
 * Turns whole seconds into the workspace's duration and clock texts; each function first clamps a
 * negative count to 0, and only formatClock keeps the leftover seconds.
 */
#include "core/util/duration_format.h"

#include <algorithm>

namespace rododav {

QString formatDuration(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    if (hours == 0) {
        return QString::number(minutes) + QLatin1Char('m');
    }
    return QString::number(hours) + QStringLiteral("h ") + QString::number(minutes) + QLatin1Char('m');
}

QString formatDurationHoursMinutes(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    return QString::number(seconds / 3600) + QStringLiteral("h ") + QString::number((seconds % 3600) / 60) + QLatin1Char('m');
}

QString formatClock(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    // Example: 3725 seconds gives 1, 2 and 5, so "01:02:05"; two digits is only the minimum width,
    // so 360000 seconds gives "100:00:00".
    return two(seconds / 3600) + QLatin1Char(':') + two((seconds % 3600) / 60) + QLatin1Char(':') + two(seconds % 60);
}

} // namespace rododav
