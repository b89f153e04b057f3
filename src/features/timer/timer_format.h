#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace rododav {

class Instant;

namespace timer_format {

    // A project colour text: "#" removed, "FF" put in front, the hexadecimal
    // number's bits read as 0xAARRGGBB (higher bits ignored). Absent, empty or
    // not hexadecimal gives the accent green. A three-digit text thus gives a
    // fully transparent colour.
    QColor _parseColor(const std::optional<QString>& text);

    // An entry time as a local clock time, "HH:mm" (the server sends UTC).
    QString localClockTime(const Instant& instant);

    // "09:00 – 10:30", or "09:00 – Now" without an end.
    QString entryTimeRange(const Instant& start, const std::optional<Instant>& end);

    // "1 break", "3 breaks"; "" for none.
    QString breakBadge(qsizetype pauses);

    // The activity card's colour: red below 40, amber to 69, accent green from 70.
    QColor activityColor(qint64 percent);

} // namespace timer_format

} // namespace rododav
