#pragma once

#include "core/util/instant.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace rododav {

// The weekly report and the dashboard as the analytics page reads them.
// Lenient on purpose: a key holding null counts as absent, a value of the
// wrong type falls through to the next key (or to 0), items that are no
// object or have no usable date are skipped. Nothing here throws.

struct _DayData {
    QDate date; // the local calendar day
    qint64 seconds = 0;
    friend bool operator==(const _DayData&, const _DayData&) = default;
};

struct _ProjectData {
    QString name;
    qint64 seconds = 0;
    friend bool operator==(const _ProjectData&, const _ProjectData&) = default;
};

// The days of the report, earliest first; seven empty days from the Monday of
// `now`'s local week when the report has none.
QList<_DayData> _extractDailyData(const QJsonObject& report, const Instant& now);
// The dashboard's projects of at least one second, largest first.
QList<_ProjectData> _extractTopProjects(const QJsonObject& dashboard);
// Hours over (weekdays x 8), as a whole percentage clamped to 0..100.
int _calcProductivityScore(const QList<_DayData>& days);

qint64 totalSeconds(const QList<_DayData>& days);
qint64 dailyAverageSeconds(const QList<_DayData>& days);

// Height of a day's bar in pixels (4..100) on a scale of whole hours.
int barScaleHours(const QList<_DayData>& days);
double barHeight(qint64 seconds, int scaleHours);
// "7.5h" from one hour on, else "45m".
QString barLabel(qint64 seconds);
// 0.2 + 0.8 x share of the largest day; 0 for an empty day or a largest day <= 0.
double heatOpacity(qint64 seconds, qint64 largestSeconds);

} // namespace rododav
