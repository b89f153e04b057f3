#pragma once

#include <QString>
#include <QtGlobal>

namespace rododav {

// The workspace's duration texts, from whole seconds (negative counts as 0).

// Whole minutes and "m" under one hour ("0m" under a minute), otherwise whole
// hours, "h ", the remaining whole minutes and "m": "45m", "2h 5m".
QString formatDuration(qint64 seconds);

// Always both parts, as the weekly total writes it: "0h 45m".
QString formatDurationHoursMinutes(qint64 seconds);

// The session clock: hours, minutes and seconds, each at least two digits:
// "00:00:00", "01:02:03", "123:00:00".
QString formatClock(qint64 seconds);

} // namespace rododav
