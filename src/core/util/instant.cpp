/*
 * Instant is a count of microseconds since the Unix epoch plus a flag for UTC form. It is built
 * from a QDateTime, which carries only milliseconds, or parsed from ISO 8601 text, which keeps up
 * to six fraction digits with overflow checks. It is written back as ISO 8601 with milliseconds,
 * plus microseconds when any are set, and hashed by its count alone.
 */
#include "core/util/instant.h"

#include <QHashFunctions>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtNumeric>

#include <cstdlib>

namespace rododav {

namespace {
    constexpr qint64 kMicrosPerMilli = 1000;

    // C++ division truncates toward zero; this rounds down instead, so -1 microsecond over 1000
    // gives -1, not 0, and moments before 1970 land in the right millisecond.
    qint64 floorDiv(qint64 a, qint64 b)
    {
        qint64 q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0))) {
            --q;
        }
        return q;
    }

    // The remainder always has the sign of `b`: -1 mod 1000 is 999.
    qint64 floorMod(qint64 a, qint64 b)
    {
        return a - floorDiv(a, b) * b;
    }

    // Milliseconds and the microseconds below them as one count; nothing for a
    // moment (some 292,000 years away) that 64 bits of microseconds cannot hold.
    std::optional<qint64> microsecondsOf(qint64 milliseconds, qint64 micros)
    {
        qint64 total = 0;
        // Either step overflowing means the moment cannot be held, so nothing is returned rather
        // than a wrapped value.
        if (qMulOverflow(milliseconds, kMicrosPerMilli, &total) || qAddOverflow(total, micros, &total)) {
            return std::nullopt;
        }
        return total;
    }
} // namespace

Instant Instant::fromMicroseconds(qint64 microsecondsSinceEpoch, bool isUtc)
{
    return Instant(microsecondsSinceEpoch, isUtc);
}

Instant Instant::fromDateTime(const QDateTime& dateTime)
{
    // Any time spec other than Qt::UTC is taken as local form.
    return Instant(dateTime.toMSecsSinceEpoch() * kMicrosPerMilli, dateTime.timeSpec() == Qt::UTC);
}

Instant Instant::nowUtc()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

Instant Instant::nowLocal()
{
    return fromDateTime(QDateTime::currentDateTime());
}

std::optional<Instant> Instant::parseIso8601(const QString& text)
{
    // Static, so it is compiled once. It accepts a signed year of four to six digits, dashes and
    // colons optional, a time after T or a space, a fraction after a dot or comma, and an optional
    // zone of Z or ±hh with optional minutes.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(([+-]?\d{4,6})-?(\d{2})-?(\d{2}))"
                                                           R"((?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)?)"
                                                           R"(\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?)")));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    const int hour = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
    const int minute = match.captured(5).isEmpty() ? 0 : match.captured(5).toInt();
    const int second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
    QString fraction = match.captured(7);
    // The fraction is cut or padded to six digits, as microseconds: "5" gives 500000, "1234567"
    // gives 123456; digits past six are dropped, not rounded.
    fraction = fraction.left(6).leftJustified(6, QLatin1Char('0'));
    const qint64 fractionMicros = fraction.toLongLong();

    const QDate date(year, month, day);
    // 24:00 and leap seconds are not accepted: the server never sends them.
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }

    const QString zone = match.captured(8);
    // With no zone, the text is read as local time and the Instant is not in UTC form.
    if (zone.isEmpty()) {
        const QDateTime local(date, time, Qt::LocalTime);
        const std::optional<qint64> micros = microsecondsOf(local.toMSecsSinceEpoch(), fractionMicros);
        return micros ? std::optional<Instant>(Instant(*micros, false)) : std::nullopt;
    }
    int offsetSeconds = 0;
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        // Example: "+05:30" leaves "0530", i.e. 5 hours 30 minutes, 19800 seconds; "-08" leaves
        // "08" and gives -28800.
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int offsetHours = digits.left(2).toInt();
        const int offsetMinutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
        if (offsetMinutes >= 60) {
            return std::nullopt;
        }
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    }
    const QDateTime utc(date, time, Qt::UTC);
    qint64 milliseconds = 0;
    // The offset is subtracted to reach UTC: 12:00+05:30 is 06:30Z.
    if (qSubOverflow(utc.toMSecsSinceEpoch(), qint64(offsetSeconds) * 1000, &milliseconds)) {
        return std::nullopt;
    }
    const std::optional<qint64> micros = microsecondsOf(milliseconds, fractionMicros);
    return micros ? std::optional<Instant>(Instant(*micros, true)) : std::nullopt;
}

qint64 Instant::millisecondsSinceEpoch() const
{
    return floorDiv(m_micros, kMicrosPerMilli);
}

qint64 Instant::secondsSinceEpoch() const
{
    return floorDiv(m_micros, 1000 * kMicrosPerMilli);
}

QDateTime Instant::toDateTime() const
{
    // Only milliseconds survive here; toIso8601 appends the microseconds below them itself.
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString Instant::toIso8601() const
{
    const QDateTime dateTime = toDateTime();
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    // At least four digits after the sign: zero-padding a negative number
    // pads its sign in ("-005"), which no reader takes for a year.
    const int year = date.year();
    const QString yearText
        = (year < 0 ? QStringLiteral("-") : QString()) + QString::number(std::abs(year)).rightJustified(4, QLatin1Char('0'));
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(yearText)
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(time.hour(), 2, 10, QLatin1Char('0'))
                       .arg(time.minute(), 2, 10, QLatin1Char('0'))
                       .arg(time.second(), 2, 10, QLatin1Char('0'))
                       .arg(time.msec(), 3, 10, QLatin1Char('0'));
    // Example: 123456 microseconds past a second writes ".123" here and "456" after it; an exact
    // millisecond keeps three fraction digits.
    const qint64 micros = floorMod(m_micros, kMicrosPerMilli);
    if (micros != 0) {
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    }
    // A local Instant gets no offset at all, which parseIso8601 reads back as local time.
    if (m_utc) {
        text += QLatin1Char('Z');
    }
    return text;
}

size_t qHash(const Instant& instant, size_t seed)
{
    // Only the microsecond count is hashed; the UTC flag plays no part.
    return ::qHash(instant.microsecondsSinceEpoch(), seed);
}

} // namespace rododav
