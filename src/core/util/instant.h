#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstddef>
#include <optional>

namespace rododav {

// A moment in time with microsecond precision that remembers whether it is
// held in UTC or in local time. QDateTime stops at milliseconds, and the
// server's instants round-trip with their microseconds and their zone form.
class Instant {
public:
    constexpr Instant() = default;

    static Instant fromMicroseconds(qint64 microsecondsSinceEpoch, bool isUtc);
    static Instant fromDateTime(const QDateTime& dateTime); // UTC if `dateTime` is UTC
    static Instant nowUtc();
    static Instant nowLocal();

    // ISO-8601: date, optional time with fraction, optional zone designator
    // ("Z" or a numeric offset). With a designator the instant is held in UTC;
    // without it the text is local time. Gives nothing for any other text.
    static std::optional<Instant> parseIso8601(const QString& text);

    // yyyy-MM-ddTHH:mm:ss.mmm, then three more digits when the microseconds
    // are not zero, then "Z" when held in UTC.
    QString toIso8601() const;

    qint64 microsecondsSinceEpoch() const { return m_micros; }
    qint64 millisecondsSinceEpoch() const;
    qint64 secondsSinceEpoch() const;
    bool isUtc() const { return m_utc; }
    Instant toUtc() const { return fromMicroseconds(m_micros, true); }
    Instant toLocal() const { return fromMicroseconds(m_micros, false); }
    QDateTime toDateTime() const; // millisecond precision, in the held zone form

    // Instants compare as moments: the zone form does not take part.
    friend bool operator==(const Instant& a, const Instant& b) { return a.m_micros == b.m_micros; }
    friend std::strong_ordering operator<=>(const Instant& a, const Instant& b) { return a.m_micros <=> b.m_micros; }

private:
    constexpr Instant(qint64 micros, bool utc) : m_micros(micros), m_utc(utc) { }

    qint64 m_micros = 0;
    bool m_utc = true;
};

size_t qHash(const Instant& instant, size_t seed = 0);

} // namespace rododav
