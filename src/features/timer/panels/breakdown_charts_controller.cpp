/*
 * Turns today's time entries into two breakdown charts, one per project and one per description,
 * and keeps them following the current identity's loaded entries. attach registers a callback for
 * identity changes. Each change swaps the AsyncValue source, clears the old rows and reads the new
 * source at once. setEntries recomputes both item lists. The row properties run breakdownRows each
 * time QML reads them, so rowsChanged is the one signal for all three row properties.
 */
#include "features/timer/panels/breakdown_charts_controller.h"

#include "core/container/async_value.h"
#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/models/denormalized_project.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/util/duration_format.h"
#include "features/timer/panels/panel_palette.h"

#include <QVariantMap>

#include <algorithm>
#include <numeric>
#include <vector>

namespace rododav {

namespace {
    const QString kCompleted = QStringLiteral("completed");
    constexpr int kMaxRows = 8;

    // Sums seconds per key in first-seen order; `colorOf` may set the key's colour.
    template <class KeyOf, class ColorOf> QList<BreakdownItem> sumByKey(const QList<TimeEntry>& entries, KeyOf keyOf, ColorOf colorOf)
    {
        // Keys are found by a linear search over the items seen so far.
        QList<BreakdownItem> items;
        for (const TimeEntry& entry : entries) {
            if (entry.status() != kCompleted) {
                continue;
            }
            const std::optional<QString> key = keyOf(entry);
            if (!key) {
                continue;
            }
            auto it = std::find_if(items.begin(), items.end(), [&](const BreakdownItem& item) { return item.name == *key; });
            if (it == items.end()) {
                // A new key starts at zero seconds with no colour; later entries with the same key
                // add to it.
                items.append(BreakdownItem { *key, 0, std::nullopt });
                it = items.end() - 1;
            }
            it->seconds += entry.duration();
            // Only a present colour is written, so the last entry that has one decides the colour,
            // and an entry without one leaves an earlier colour in place.
            if (std::optional<QString> color = colorOf(entry)) {
                it->color = std::move(color);
            }
        }
        // Sorted by index, then copied: moving the items themselves through the
        // sort trips g++ 12's maybe-uninitialized warning on the optional colour.
        std::vector<qsizetype> order(static_cast<size_t>(items.size()));
        std::iota(order.begin(), order.end(), qsizetype(0));
        // Descending seconds with a stable sort: keys of 300, 900 and 300 seconds come out as 900,
        // then the two 300s in their first-seen order.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return items[a].seconds > items[b].seconds; });
        QList<BreakdownItem> sorted;
        sorted.reserve(items.size());
        for (qsizetype index : order) {
            sorted.append(items[index]);
        }
        return sorted;
    }

    bool isHexDigit(QChar c)
    {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }
} // namespace

QList<BreakdownItem> _computeProjectBreakdown(const QList<TimeEntry>& entries)
{
    return sumByKey(
        entries, [](const TimeEntry& entry) -> std::optional<QString> { return projectDisplayName(entry.denormalizedProject()); },
        [](const TimeEntry& entry) -> std::optional<QString> {
            const auto& project = entry.denormalizedProject();
            return project ? project->color() : std::nullopt;
        });
}

QList<BreakdownItem> _computeTaskBreakdown(const QList<TimeEntry>& entries)
{
    return sumByKey(
        entries,
        [](const TimeEntry& entry) -> std::optional<QString> {
            const auto& description = entry.description();
            // Entries with no description or an empty one are left out of the task chart rather
            // than grouped together.
            return description && !description->isEmpty() ? description : std::nullopt;
        },
        [](const TimeEntry&) -> std::optional<QString> { return std::nullopt; });
}

QColor breakdownItemColor(const std::optional<QString>& colorText)
{
    if (!colorText || colorText->isEmpty()) {
        return panel_palette::accent();
    }
    // Works on a copy, so the caller's text keeps its "#"; "#3B82F6" becomes "FF3B82F6", eight
    // digits with alpha FF.
    QString digits = QStringLiteral("FF") + QString(*colorText).remove(QLatin1Char('#'));
    // The check runs before toUInt, so text with a sign, spaces or letters past F falls back to
    // the accent.
    if (!std::all_of(digits.cbegin(), digits.cend(), isHexDigit)) {
        return panel_palette::accent();
    }
    // The low 32 bits are the last eight hexadecimal digits.
    bool ok = false;
    const quint32 argb = digits.right(8).toUInt(&ok, 16);
    return ok ? QColor::fromRgba(argb) : panel_palette::accent();
}

QVariantList breakdownRows(const QList<BreakdownItem>& items)
{
    // The largest is taken over all items, not only the eight drawn; items of 3600 and 900 seconds
    // get fills of 1.0 and 0.25.
    qint64 largest = 0;
    for (const BreakdownItem& item : items) {
        largest = std::max(largest, item.seconds);
    }
    QVariantList rows;
    for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), kMaxRows); ++i) {
        const BreakdownItem& item = items[i];
        const double fill = largest < 1 ? 0.0 : std::clamp(static_cast<double>(item.seconds) / static_cast<double>(largest), 0.0, 1.0);
        rows.append(QVariantMap { { QStringLiteral("name"), item.name }, { QStringLiteral("fill"), fill },
            { QStringLiteral("color"), breakdownItemColor(item.color) }, { QStringLiteral("duration"), formatDuration(item.seconds) } });
    }
    return rows;
}

BreakdownChartsController::BreakdownChartsController(QObject* parent) : ContainerController(ContainerRule::ignoresNone, parent)
{
}

void BreakdownChartsController::attach(Container*)
{
    followIdentityScope(*this, [this](IdentityScope* scope) {
        // Drops the old source's connections so a list of a previous identity cannot reach this
        // model.
        if (m_source) {
            disconnect(m_source, nullptr, this, nullptr);
        }
        // With no scope there is no source; the rows are cleared below and followSource then does
        // nothing.
        m_source = scope ? &scope->read(todayEntriesProvider) : nullptr;
        // Nothing of the previous person's day stays while the new one loads.
        if (m_hasEntries) {
            m_hasEntries = false;
            m_projects.clear();
            m_tasks.clear();
            emit rowsChanged();
        }
        if (m_source) {
            connect(m_source, &AsyncValueBase::changed, this, &BreakdownChartsController::followSource);
        }
        // Reads at once, so a list the new scope has already loaded shows without waiting for its
        // next change.
        followSource();
    });
}

void BreakdownChartsController::followSource()
{
    // A refresh keeps the previous list, so the charts stay while it runs.
    if (m_source && m_source->hasValue()) {
        setEntries(*m_source->value());
    }
}

void BreakdownChartsController::setEntries(const QList<TimeEntry>& entries)
{
    // Emits even when the list is unchanged.
    m_hasEntries = true;
    m_projects = _computeProjectBreakdown(entries);
    m_tasks = _computeTaskBreakdown(entries);
    emit rowsChanged();
}

void BreakdownChartsController::setProjectExpanded(bool expanded)
{
    if (expanded != m_projectExpanded) {
        m_projectExpanded = expanded;
        emit expandedChanged();
    }
}

void BreakdownChartsController::setTaskExpanded(bool expanded)
{
    if (expanded != m_taskExpanded) {
        m_taskExpanded = expanded;
        emit expandedChanged();
    }
}

} // namespace rododav
