/*
 * Small formatting helpers for the timer screen: parsing project colour text, local clock times,
 * the break count badge and the activity colour thresholds.
 */
#include "features/timer/timer_format.h"

#include "features/timer/panels/panel_palette.h"

#include "core/util/instant.h"

namespace rododav::timer_format {

QColor _parseColor(const std::optional<QString>& text)
{
    const QColor accent = QColor::fromRgba(0xFF82DE09);
    if (!text || text->isEmpty()) {
        return accent;
    }
    QString digits = *text;
    digits.remove(QLatin1Char('#'));
    digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok) {
        return accent;
    }
    // The mask keeps the low 32 bits, so extra leading digits are dropped. For example,
    // "#12345678" becomes FF12345678 and yields 0x12345678.
    return QColor::fromRgba(static_cast<QRgb>(value & 0xFFFFFFFFull));
}

QString localClockTime(const Instant& instant)
{
    return instant.toDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString entryTimeRange(const Instant& start, const std::optional<Instant>& end)
{
    return localClockTime(start) + QStringLiteral(" \u2013 ") + (end ? localClockTime(*end) : QStringLiteral("Now"));
}

QString breakBadge(qsizetype pauses)
{
    if (pauses <= 0) {
        return {};
    }
    return QString::number(pauses) + (pauses >= 2 ? QStringLiteral(" breaks") : QStringLiteral(" break"));
}

QColor activityColor(qint64 percent)
{
    if (percent < 40) {
        return panel_palette::error();
    }
    // A percent of 69 gives warning and 70 gives accent. Negative values fall into error.
    return percent < 70 ? panel_palette::warning() : panel_palette::accent();
}

} // namespace rododav::timer_format
