/*
 * Parses the weekly report and dashboard JSON into lists of days and projects, and computes the
 * analytics page's numbers from them. dayList and projectList try a nested data object first, then
 * several top-level keys. An item's seconds come from totalHours times 3600 when that is a number,
 * else from the first numeric key. The other functions do plain arithmetic over the lists: a total
 * that saturates instead of overflowing, the score, the bar scale, heights, labels and heat
 * opacity.
 */
#include "features/analytics/weekly_report.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

namespace rododav {

namespace {
    // A number as whole seconds, rounded half away from zero; nothing for a
    // value that is no finite number.
    std::optional<qint64> wholeNumber(const QJsonValue& value, double factor = 1.0)
    {
        // Only JSON numbers count; a string that holds digits falls through to the next key.
        if (!value.isDouble()) {
            return std::nullopt;
        }
        const double scaled = value.toDouble() * factor;
        // The bound keeps the value inside qint64 and below 2^53, where a double still holds every
        // whole number, so llround cannot overflow.
        if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e15) {
            return std::nullopt;
        }
        // Half away from zero: 2.5 gives 3 and -2.5 gives -3.
        return qint64(std::llround(scaled));
    }

    std::optional<QJsonArray> firstArray(const QJsonObject& object, std::initializer_list<const char*> keys)
    {
        for (const char* key : keys) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isArray()) {
                return value.toArray();
            }
        }
        return std::nullopt;
    }

    std::optional<QString> firstString(const QJsonObject& object, std::initializer_list<const char*> keys)
    {
        for (const char* key : keys) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isString()) {
                return value.toString();
            }
        }
        return std::nullopt;
    }

    // `totalHours` when it is a number, else the first number among `keys`, else 0.
    qint64 secondsOf(const QJsonObject& item, std::initializer_list<const char*> keys)
    {
        // totalHours wins over any seconds key: 1.5 hours gives 5400 seconds, even when
        // totalSeconds is also given.
        if (const auto fromHours = wholeNumber(item.value(QLatin1String("totalHours")), 3600.0)) {
            return *fromHours;
        }
        for (const char* key : keys) {
            if (const auto seconds = wholeNumber(item.value(QLatin1String(key)))) {
                return *seconds;
            }
        }
        return 0;
    }

    std::optional<QDate> localDateOf(const QString& text)
    {
        const std::optional<Instant> instant = Instant::parseIso8601(text);
        if (!instant) {
            return std::nullopt;
        }
        // Takes the instant's date in local time, so a timestamp near midnight may fall on the
        // previous or the next local day.
        const QDate date = instant->toLocal().toDateTime().date();
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    }

    std::optional<QJsonArray> dayList(const QJsonObject& report)
    {
        const QJsonValue data = report.value(QLatin1String("data"));
        if (data.isObject()) {
            // data.report wins over the top-level keys; a data object without that array falls
            // back to them.
            if (auto list = firstArray(data.toObject(), { "report" })) {
                return list;
            }
        }
        return firstArray(report, { "report", "entries", "days" });
    }

    std::optional<QJsonArray> projectList(const QJsonObject& dashboard)
    {
        const QJsonValue data = dashboard.value(QLatin1String("data"));
        if (data.isObject()) {
            if (auto list = firstArray(data.toObject(), { "topProjects" })) {
                return list;
            }
        }
        return firstArray(dashboard, { "topProjects", "projects", "projectBreakdown" });
    }
} // namespace

QList<_DayData> _extractDailyData(const QJsonObject& report, const Instant& now)
{
    QList<_DayData> days;
    if (const auto list = dayList(report)) {
        for (const QJsonValue& value : *list) {
            if (!value.isObject()) {
                continue;
            }
            const QJsonObject item = value.toObject();
            const auto text = firstString(item, { "_id", "date", "day", "label" });
            // Only the first key that holds a string is tried. If that string is no parseable
            // instant, the item is skipped and later keys are not tried.
            const auto date = text ? localDateOf(*text) : std::nullopt;
            if (!date) {
                continue;
            }
            // Negative time means nothing tracked.
            const qint64 seconds = std::max<qint64>(0, secondsOf(item, { "totalSeconds", "totalDuration", "duration", "seconds" }));
            days.append({ *date, seconds });
        }
    }
    // No usable day (a missing list, or every item skipped) gives the week of now. For a
    // Wednesday, dayOfWeek is 3, so Monday is today minus 2 days.
    if (days.isEmpty()) {
        const QDate today = now.toLocal().toDateTime().date();
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        for (int i = 0; i < 7; ++i) {
            days.append({ monday.addDays(i), 0 });
        }
    }
    // The sort is stable, so days of the same date keep the report's order. Duplicate dates are
    // kept, not merged.
    std::stable_sort(days.begin(), days.end(), [](const _DayData& a, const _DayData& b) { return a.date < b.date; });
    return days;
}

QList<_ProjectData> _extractTopProjects(const QJsonObject& dashboard)
{
    QList<_ProjectData> projects;
    if (const auto list = projectList(dashboard)) {
        for (const QJsonValue& value : *list) {
            if (!value.isObject()) {
                continue;
            }
            const QJsonObject item = value.toObject();
            const qint64 seconds = secondsOf(item, { "totalSeconds", "duration", "seconds" });
            // Also drops projects of zero or negative seconds, which keeps fill's divisor at 1 or
            // more.
            if (seconds < 1) {
                continue;
            }
            // The name comes from name, else projectName, else the id, else Unknown.
            projects.append({ firstString(item, { "name", "projectName", "_id" }).value_or(QStringLiteral("Unknown")), seconds });
        }
    }
    // The sort is stable, so projects of equal time keep the dashboard's order.
    std::stable_sort(projects.begin(), projects.end(), [](const _ProjectData& a, const _ProjectData& b) { return a.seconds > b.seconds; });
    return projects;
}

int _calcProductivityScore(const QList<_DayData>& days)
{
    if (days.isEmpty()) {
        return 0;
    }
    // Only Monday to Friday count toward the 8-hour target, but the hours of every day count: 5
    // weekdays and 44 h give 44/40 = 110, clamped to 100.
    const auto weekdays = std::count_if(days.begin(), days.end(), [](const _DayData& d) { return d.date.dayOfWeek() <= 5; });
    if (weekdays == 0) {
        return 0;
    }
    const double hours = double(totalSeconds(days)) / 3600.0;
    const long score = std::lround(hours / (double(weekdays) * 8.0) * 100.0);
    return int(std::clamp<long>(score, 0, 100));
}

qint64 totalSeconds(const QList<_DayData>& days)
{
    // Saturates: a report may hold more days of huge counts than 64 bits add up.
    qint64 total = 0;
    for (const _DayData& day : days) {
        if (qAddOverflow(total, day.seconds, &total)) {
            // The sign of the day that overflowed tells which end was passed; the days after it
            // are not added.
            return day.seconds < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        }
    }
    return total;
}

qint64 dailyAverageSeconds(const QList<_DayData>& days)
{
    // Divides by every listed day, not by the days with time: 10 h over 7 days averages 5142 s.
    return days.isEmpty() ? 0 : totalSeconds(days) / days.size();
}

int barScaleHours(const QList<_DayData>& days)
{
    qint64 largest = 0;
    for (const _DayData& day : days) {
        largest = std::max(largest, day.seconds);
    }
    // Rounded up to whole hours, and at least 1, so an empty week still divides by 1.
    const double hours = std::ceil(double(largest) / 3600.0);
    return int(std::clamp(hours, 1.0, double(std::numeric_limits<int>::max())));
}

double barHeight(qint64 seconds, int scaleHours)
{
    const double hours = double(seconds) / 3600.0;
    // The floor of 4 keeps an empty day visible as a stub: 0 s gives 4, and 30 min on a 1 h scale
    // gives 50.
    return std::clamp(hours / double(std::max(1, scaleHours)) * 100.0, 4.0, 100.0);
}

QString barLabel(qint64 seconds)
{
    const double hours = double(seconds) / 3600.0;
    if (hours >= 1.0) {
        // 5400 s gives "1.5h"; 2700 s gives "45m".
        return QString::number(hours, 'f', 1) + QLatin1Char('h');
    }
    // Negative seconds show as "0m"; 89 s rounds to "1m".
    return QString::number(std::lround(double(std::max<qint64>(0, seconds)) / 60.0)) + QLatin1Char('m');
}

double heatOpacity(qint64 seconds, qint64 largestSeconds)
{
    if (seconds <= 0 || largestSeconds <= 0) {
        return 0.0;
    }
    // Half of the largest day gives 0.2 + 0.4 = 0.6; the largest day gives 1.0.
    return 0.2 + 0.8 * std::clamp(double(seconds) / double(largestSeconds), 0.0, 1.0);
}

} // namespace rododav
