/*
 * Reads this week's tracked total from a weekly report that may come in several shapes, and shows
 * it as a duration next to the weekly target hours from settings. The report is an AsyncValue read
 * from the signed-in person's identity scope. Each time the scope changes, the old report's
 * connection is dropped and the new report's is made. The report's and the settings' changed
 * signals both run recompute, which rebuilds all three properties and emits viewChanged.
 */
#include "features/timer/panels/weekly_total_controller.h"

#include "core/container/async_value.h"
#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/settings/settings_notifier.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/util/duration_format.h"

#include <QJsonArray>

#include <cmath>

namespace rododav {

namespace {
    qint64 wholeSeconds(double value)
    {
        // Truncates toward zero: 90.9 gives 90 and -1.5 gives -1.
        return static_cast<qint64>(std::trunc(value));
    }

    qint64 hoursToSeconds(double hours)
    {
        // Rounds to the nearest second: 1.25 h gives 4500, and 0.0001 h gives 0.
        return std::llround(hours * 3600.0);
    }

    // The first of the item's keys that holds a number, cut to whole seconds.
    qint64 itemSeconds(const QJsonObject& item)
    {
        // Key order decides: an item with both totalSeconds and seconds uses totalSeconds.
        for (const char* key : { "totalSeconds", "seconds", "duration" }) {
            const QJsonValue value = item.value(QLatin1String(key));
            if (value.isDouble()) {
                return wholeSeconds(value.toDouble());
            }
        }
        return 0;
    }
} // namespace

qint64 _extractTotalSeconds(const QJsonObject& summary)
{
    const QJsonValue total = summary.value(QLatin1String("totalSeconds"));
    // For example, {"totalSeconds": 9000.7} gives 9000.
    if (total.isDouble()) {
        return wholeSeconds(total.toDouble());
    }
    const QJsonValue data = summary.value(QLatin1String("data"));
    if (data.isObject()) {
        const QJsonObject dataObject = data.toObject();
        const QJsonValue totals = dataObject.value(QLatin1String("totals"));
        // For example, {"data": {"totals": {"totalHours": 2.5}}} gives 9000.
        if (totals.isObject() && totals.toObject().value(QLatin1String("totalHours")).isDouble()) {
            return hoursToSeconds(totals.toObject().value(QLatin1String("totalHours")).toDouble());
        }
        const QJsonValue report = dataObject.value(QLatin1String("report"));
        if (report.isArray()) {
            qint64 sum = 0;
            // Each day is rounded before summing, so two days of 0.0001 h add up to 0.
            for (const QJsonValue& day : report.toArray()) {
                const QJsonValue hours = day.toObject().value(QLatin1String("totalHours"));
                // For a day that is not an object, toObject yields an empty object, so hours is
                // undefined and the day is skipped.
                if (day.isObject() && hours.isDouble()) {
                    sum += hoursToSeconds(hours.toDouble());
                }
            }
            return sum;
        }
    }
    // The first key holding an array wins even when that array is empty (total 0); later keys are
    // not tried.
    for (const char* key : { "entries", "days", "daily" }) {
        const QJsonValue list = summary.value(QLatin1String(key));
        if (!list.isArray()) {
            continue;
        }
        qint64 sum = 0;
        for (const QJsonValue& item : list.toArray()) {
            if (item.isObject()) {
                sum += itemSeconds(item.toObject());
            }
        }
        return sum;
    }
    // When no rule applies, a loaded report shows a zero duration.
    return 0;
}

WeeklyTotalController::WeeklyTotalController(QObject* parent) : ContainerController(ContainerRule::ignoresNone, parent)
{
}

WeeklyTotalController::WeeklyTotalController(AsyncValue<QJsonObject>& summary, SettingsNotifier& settings, QObject* parent)
    : WeeklyTotalController(parent)
{
    attach(summary, settings);
}

void WeeklyTotalController::attach(Container* container)
{
    // The report is shared with the analytics page within the signed-in
    // person's scope; a report nobody fetched yet is fetched now.
    followIdentityScope(*this, [this, container](IdentityScope* scope) {
        // The old report is cut off before the switch, so its later changes no longer run
        // recompute.
        if (m_summary) {
            disconnect(m_summary, nullptr, this, nullptr);
            m_summary = nullptr;
        }
        // Without a scope, recompute sees no report: ready goes false, while the target text is
        // still built.
        if (!scope) {
            recompute();
            return;
        }
        AsyncValue<QJsonObject>& summary = scope->read(weeklySummaryProvider);
        attach(summary, container->read(settingsProvider));
        if (summary.isIdle()) {
            // The fetch starts only after attach has connected changed, so its result reaches
            // recompute.
            summary.invalidate();
        }
    });
}

void WeeklyTotalController::attach(AsyncValue<QJsonObject>& summary, SettingsNotifier& settings)
{
    m_summary = &summary;
    connect(&summary, &AsyncValueBase::changed, this, &WeeklyTotalController::recompute);
    // The settings are connected once: attaching again with the same notifier would otherwise run
    // recompute twice per change.
    if (m_settings != &settings) {
        m_settings = &settings;
        connect(&settings, &SettingsNotifier::changed, this, &WeeklyTotalController::recompute);
    }
    recompute();
}

void WeeklyTotalController::recompute()
{
    // A report that holds a value together with an error still shows nothing.
    m_ready = m_summary && m_summary->hasValue() && !m_summary->hasError();
    m_totalText = m_ready ? formatDurationHoursMinutes(_extractTotalSeconds(*m_summary->value())) : QString();
    // Without a notifier, the default AppSettings target is used.
    const double target = m_settings ? m_settings->state().weeklyTargetHours : AppSettings {}.weeklyTargetHours;
    // The target is rounded to whole hours, halves away from zero: 37.5 shows as " / 38h".
    m_targetText = QStringLiteral(" / ") + QString::number(std::llround(target)) + QLatin1Char('h');
    emit viewChanged();
}

} // namespace rododav
