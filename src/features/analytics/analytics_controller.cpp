/*
 * Turns the identity scope's weekly report and dashboard into the analytics page's texts and
 * lists. attach follows the signed-in scope. bindScope drops the old sources' connections, reads
 * the new scope's two async values and connects their changed signals to rebuild. It starts a
 * fetch only for a source that is still idle. rebuild derives both states from the sources and
 * recomputes the figures, day columns and projects only when the weekly report has loaded, then
 * emits changed once. retry and retryProjects invalidate sources, and their changed signals then
 * drive rebuild.
 */
#include "features/analytics/analytics_controller.h"

#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/util/duration_format.h"
#include "features/analytics/weekly_report.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>

namespace rododav {

namespace {
    // The score colours: rebuild picks the first for a score of 70 and above, the third for 40 to
    // 69, and the last below 40.
    const QString green = QStringLiteral("#82de09");
    const QString blue = QStringLiteral("#58a6ff");
    const QString amber = QStringLiteral("#d29922");
    const QString red = QStringLiteral("#f85149");

    // Fetches a report that nobody fetched yet (or that was dropped).
    void watch(AsyncValue<QJsonObject>* source)
    {
        // An idle source has never been fetched, and invalidate is what starts its fetch here. A
        // loading or settled source is left alone, so binding again does not fetch it again.
        if (source && source->isIdle()) {
            source->invalidate();
        }
    }
} // namespace

AnalyticsController::AnalyticsController(QObject* parent) : ContainerController(ContainerRule::followsEveryChange, parent)
{
}

AnalyticsController::AnalyticsController(Container& container, QObject* parent) : AnalyticsController(parent)
{
    setContainerObject(&container);
}

void AnalyticsController::attach(Container* container)
{
    // Without a container there is no scope: bindScope(nullptr) drops both sources, and rebuild
    // then reports "loading" for the page and for the projects.
    if (!container) {
        bindScope(nullptr);
        return;
    }
    // The reports belong to the signed-in person's scope: another person's
    // scope brings its own.
    followIdentityScope(*this, [this](IdentityScope* scope) { bindScope(scope); });
}

void AnalyticsController::bindScope(IdentityScope* scope)
{
    // Disconnects first so that a source of the previous scope, if it still exists, can no longer
    // call rebuild for this page.
    for (AsyncValueBase* source : { static_cast<AsyncValueBase*>(m_weekly), static_cast<AsyncValueBase*>(m_dashboard) }) {
        if (source) {
            disconnect(source, nullptr, this, nullptr);
        }
    }
    m_weekly = nullptr;
    m_dashboard = nullptr;
    if (scope) {
        m_weekly = &scope->read(weeklySummaryProvider);
        m_dashboard = &scope->read(dashboardSummaryProvider);
        connect(m_weekly, &AsyncValueBase::changed, this, &AnalyticsController::rebuild);
        connect(m_dashboard, &AsyncValueBase::changed, this, &AnalyticsController::rebuild);
        watch(m_weekly);
        watch(m_dashboard);
    }
    // Rebuilds even with no scope, so the state and the lists follow the new sources at once.
    rebuild();
}

void AnalyticsController::retry()
{
    if (m_weekly) {
        m_weekly->invalidate();
    }
    if (m_dashboard) {
        m_dashboard->invalidate();
    }
}

void AnalyticsController::retryProjects()
{
    if (m_dashboard) {
        m_dashboard->invalidate();
    }
}

void AnalyticsController::rebuild()
{
    m_days.clear();
    m_projects.clear();
    // Idle counts as unsettled, like loading: a dashboard that was never fetched reads "loading",
    // not "loaded" with no projects.
    const bool dashboardSettled = m_dashboard && !m_dashboard->isLoading() && !m_dashboard->isIdle();
    m_projectsState = !dashboardSettled ? QStringLiteral("loading")
        : m_dashboard->hasError()       ? QStringLiteral("failed")
                                        : QStringLiteral("loaded");
    // Only the weekly report decides the page state; the dashboard decides only projectsState.
    if (!m_weekly || m_weekly->isLoading() || m_weekly->isIdle()) {
        m_state = QStringLiteral("loading");
    } else if (m_weekly->hasError()) {
        m_state = QStringLiteral("failed");
    } else {
        m_state = QStringLiteral("loaded");
        // now comes from the container's data-source clock. Its local date marks the isToday
        // column, and it places the empty week when the report has no days.
        const Instant now = nowFrom(container()->read(dataSourceClockProvider));
        const QDate today = now.toLocal().toDateTime().date();
        const QList<_DayData> days = _extractDailyData(m_weekly->value().value_or(QJsonObject()), now);
        // While the dashboard loads or after it failed: no projects, and the
        // page says which (an answer it could not read is no "no data").
        const bool dashboardReady = m_projectsState == QStringLiteral("loaded");
        const QList<_ProjectData> projects
            = _extractTopProjects(dashboardReady ? m_dashboard->value().value_or(QJsonObject()) : QJsonObject());

        m_totalText = formatDuration(totalSeconds(days));
        m_averageText = formatDuration(dailyAverageSeconds(days));
        const int score = _calcProductivityScore(days);
        m_scoreText = QString::number(score) + QLatin1Char('%');
        m_scoreColor = score >= 70 ? green : score >= 40 ? amber : red;

        const QLocale locale;
        // One scale for all bars: a largest day of 7.2 h gives a scale of 8 h, so that day's bar
        // is 90 and a 2 h day's bar is 25.
        const int scale = barScaleHours(days);
        // The largest day sets the heat opacity. It stays 0 when no day has time, and every
        // opacity is then 0.
        qint64 largest = 0;
        for (const _DayData& day : days) {
            largest = std::max(largest, day.seconds);
        }
        for (const _DayData& day : days) {
            // The locale's short weekday name; its first letter becomes the column's initial.
            const QString weekday = locale.toString(day.date, QStringLiteral("ddd"));
            m_days.append(QVariantMap {
                { QStringLiteral("label"), barLabel(day.seconds) },
                { QStringLiteral("height"), barHeight(day.seconds, scale) },
                { QStringLiteral("weekday"), weekday },
                { QStringLiteral("initial"), weekday.left(1) },
                { QStringLiteral("isToday"), day.date == today },
                { QStringLiteral("isEmpty"), day.seconds <= 0 },
                { QStringLiteral("heatOpacity"), heatOpacity(day.seconds, largest) },
                { QStringLiteral("tooltip"),
                    locale.toString(day.date, QStringLiteral("MMM d")) + QStringLiteral(": ") + formatDuration(day.seconds) },
            });
        }
        // Projects arrive largest first, so each fill is a share of the first: 3600 s and 1800 s
        // fill 1.0 and 0.5. first is below 1 only when the list is empty.
        const qint64 first = projects.isEmpty() ? 0 : projects.first().seconds;
        for (const _ProjectData& project : projects.mid(0, 5)) {
            m_projects.append(QVariantMap {
                { QStringLiteral("name"), project.name },
                { QStringLiteral("duration"), formatDuration(project.seconds) },
                { QStringLiteral("fill"), first < 1 ? 0.0 : double(project.seconds) / double(first) },
            });
        }
    }
    // One changed signal covers every property. It is emitted on every rebuild, in the loading and
    // failed states too.
    emit changed();
}

} // namespace rododav
