// The weekly report and the dashboard of the analytics page: any object gives
// days (earliest first, never negative, seven empty ones when none is usable)
// and projects (largest first, at least a second each); written back in the
// plainest form they read as the same days and projects; every figure the page
// draws from them stays in its range.
#include "fuzz_check.h"

#include "core/util/duration_format.h"
#include "features/analytics/weekly_report.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace rododav;

namespace {
const Instant kNow = *Instant::parseIso8601(QStringLiteral("2026-03-04T12:00:00Z"));

void checkFigures(const QList<_DayData>& days)
{
    qint64 largest = 0;
    for (const _DayData& day : days) {
        largest = std::max(largest, day.seconds);
    }
    const int score = _calcProductivityScore(days);
    FUZZ_CHECK(score >= 0 && score <= 100);
    FUZZ_CHECK(totalSeconds(days) >= 0 && dailyAverageSeconds(days) >= 0);
    FUZZ_CHECK(!formatDuration(totalSeconds(days)).isEmpty() && !formatDuration(dailyAverageSeconds(days)).isEmpty());
    const int scale = barScaleHours(days);
    FUZZ_CHECK(scale >= 1);
    for (const _DayData& day : days) {
        const double height = barHeight(day.seconds, scale);
        FUZZ_CHECK(height >= 4.0 && height <= 100.0);
        FUZZ_CHECK(!barLabel(day.seconds).isEmpty());
        const double opacity = heatOpacity(day.seconds, largest);
        FUZZ_CHECK(day.seconds == 0 ? opacity == 0.0 : opacity >= 0.2 && opacity <= 1.0);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto value = fuzz::jsonValue(fuzz::bytes(data, size));
    if (!value || !value->isObject()) {
        return 0;
    }
    const QJsonObject json = value->toObject();

    const QList<_DayData> days = _extractDailyData(json, kNow);
    FUZZ_CHECK(!days.isEmpty());
    QJsonArray writtenDays;
    for (qsizetype i = 0; i < days.size(); ++i) {
        FUZZ_CHECK(days.at(i).date.isValid() && days.at(i).seconds >= 0);
        FUZZ_CHECK(i == 0 || days.at(i - 1).date <= days.at(i).date);
        writtenDays.append(QJsonObject { { QStringLiteral("date"), days.at(i).date.toString(Qt::ISODate) },
            { QStringLiteral("totalSeconds"), double(days.at(i).seconds) } });
    }
    checkFigures(days);
    // Dates the ISO form cannot write (before year 1 or after 9999) are left out.
    const bool writable
        = std::all_of(days.begin(), days.end(), [](const _DayData& d) { return d.date.year() >= 1 && d.date.year() <= 9999; });
    if (writable) {
        FUZZ_CHECK(_extractDailyData({ { QStringLiteral("report"), writtenDays } }, kNow) == days);
    }

    const QList<_ProjectData> projects = _extractTopProjects(json);
    QJsonArray writtenProjects;
    for (qsizetype i = 0; i < projects.size(); ++i) {
        FUZZ_CHECK(projects.at(i).seconds >= 1);
        FUZZ_CHECK(i == 0 || projects.at(i - 1).seconds >= projects.at(i).seconds);
        writtenProjects.append(QJsonObject {
            { QStringLiteral("name"), projects.at(i).name }, { QStringLiteral("totalSeconds"), double(projects.at(i).seconds) } });
    }
    FUZZ_CHECK(_extractTopProjects({ { QStringLiteral("topProjects"), writtenProjects } }) == projects);
    return 0;
}
