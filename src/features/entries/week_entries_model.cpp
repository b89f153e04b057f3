/*
 * Feeds the "This Week" list from a WeekEntries source. Whenever the entries change, the base
 * class calls select. It drops rows outside the project filter, tags each row with its local day
 * key and puts the newest day first. rowsReplaced then rebuilds the per-day totals that the
 * dayTotal role and dayTotalOf read. setWeek swaps the source, either directly or through the
 * container's identity scope, and routes the week's filter changes to follow(). That rebuilds the
 * rows and emits weekChanged, so the filter, hasFilter and emptyText properties are read again.
 */
#include "features/entries/week_entries_model.h"

#include "core/container/container.h"
#include "core/identity/identity_scope.h"
#include "core/identity/week_entries.h"
#include "core/models/denormalized_project.h"
#include "core/util/duration_format.h"

#include <QLocale>

#include <algorithm>

namespace rododav {

namespace {
    const QString kAccent = QStringLiteral("#ff82de09");

    QString projectNameOf(const TimeEntry& entry)
    {
        // Empty when the entry has no project or its project has no name; an empty name never
        // equals a set filter and is never offered as a chip.
        return entry.denormalizedProject() ? entry.denormalizedProject()->name().value_or(QString()) : QString();
    }

    QString projectTextOf(const TimeEntry& entry)
    {
        // Used for the title fallback and the subtitle, where the project's display form is wanted
        // rather than its bare name.
        return projectDisplayName(entry.denormalizedProject());
    }

    // Days and clock times are shown in local time.
    QDateTime localOf(const Instant& instant)
    {
        return instant.toLocal().toDateTime();
    }

    QString startOf(const TimeEntry& entry)
    {
        return localOf(entry.startTime()).toString(QStringLiteral("HH:mm"));
    }

    QString endOf(const TimeEntry& entry)
    {
        // A running entry has no end time, so it shows "now"; the isRunning role is true in
        // exactly this case.
        return entry.endTime() ? localOf(*entry.endTime()).toString(QStringLiteral("HH:mm")) : QStringLiteral("now");
    }
} // namespace

// The roles in the order of WeekEntriesModel::Role.
WeekEntriesModel::WeekEntriesModel(QObject* parent)
    : AsyncListModel<WeekEntryRow, TimeEntry>(
        {
            { "entryId", [](const WeekEntryRow& r) { return QVariant(r.entry.id()); } },
            { "description", [](const WeekEntryRow& r) { return QVariant(r.entry.description().value_or(QString())); } },
            { "projectName", [](const WeekEntryRow& r) { return QVariant(projectNameOf(r.entry)); } },
            { "projectColor",
                [](const WeekEntryRow& r) {
                    const auto& project = r.entry.denormalizedProject();
                    return QVariant(_parseColor(project ? project->color() : std::nullopt));
                } },
            { "startTime", [](const WeekEntryRow& r) { return QVariant(startOf(r.entry)); } },
            { "endTime", [](const WeekEntryRow& r) { return QVariant(endOf(r.entry)); } },
            { "duration", [](const WeekEntryRow& r) { return QVariant(r.entry.duration()); } },
            { "title",
                [](const WeekEntryRow& r) {
                    const QString description = r.entry.description().value_or(QString());
                    // A missing or empty description falls back to the project text, so a row
                    // always has something as its title.
                    return QVariant(description.isEmpty() ? projectTextOf(r.entry) : description);
                } },
            { "subtitle",
                [](const WeekEntryRow& r) {
                    return QVariant(
                        projectTextOf(r.entry) + QStringLiteral(" · ") + startOf(r.entry) + QStringLiteral(" – ") + endOf(r.entry));
                } },
            { "durationText", [](const WeekEntryRow& r) { return QVariant(formatDuration(r.entry.duration())); } },
            { "dayKey", [](const WeekEntryRow& r) { return QVariant(r.dayKey); } },
            { "dayLabel", [this](const WeekEntryRow& r) { return QVariant(dayLabel(r.dayKey)); } },
            { "dayTotal", [this](const WeekEntryRow& r) { return QVariant(dayTotalOf(r.dayKey)); } },
            { "isRunning", [](const WeekEntryRow& r) { return QVariant(!r.entry.endTime().has_value()); } },
        },
        [this](const QList<TimeEntry>& entries) { return select(entries); }, nullptr, parent)
{
}

WeekEntriesModel::WeekEntriesModel(WeekEntries& week, QObject* parent) : WeekEntriesModel(parent)
{
    // Goes through setWeek so the test path connects the filter and starts loading exactly as the
    // QML path does.
    setWeek(&week);
}

QObject* WeekEntriesModel::containerObject() const
{
    return m_container.container();
}

void WeekEntriesModel::setContainerObject(QObject* object)
{
    if (m_container.take(object)) {
        // The week is the signed-in person's: another person's scope brings its own.
        followIdentityScope(m_container, this, [this](IdentityScope* scope) { setWeek(scope ? &scope->read(entriesProvider) : nullptr); });
        emit containerChanged();
    }
}

void WeekEntriesModel::setWeek(WeekEntries* week)
{
    // Setting the same week again would otherwise add a second filterChanged connection and
    // rebuild for nothing.
    if (m_week == week) {
        return;
    }
    if (m_week) {
        // Drops every connection from the old week to this model, so its filter changes stop
        // rebuilding these rows.
        m_week->disconnect(this);
    }
    m_week = week;
    if (m_week) {
        connect(m_week, &WeekEntries::filterChanged, this, [this] { follow(); });
        m_week->ensureLoaded();
    }
    setSource(m_week ? &m_week->entries() : nullptr);
    emit weekChanged();
}

QList<WeekEntryRow> WeekEntriesModel::select(const QList<TimeEntry>& entries) const
{
    // Nothing to select from: also the base's first call, before this
    // object's own members exist.
    if (entries.isEmpty()) {
        return {};
    }
    QList<WeekEntryRow> rows;
    // The filter is read once per selection, so every row of one pass is judged against the same
    // value.
    const std::optional<QString> filter = m_week ? m_week->filter() : std::nullopt;
    for (const TimeEntry& entry : entries) {
        if (filter && projectNameOf(entry) != *filter) {
            continue; // entries without a project never match a filter
        }
        // The key is the local start date, so an entry starting just after local midnight belongs
        // to the new local day even if its UTC date is the previous one.
        rows.append(WeekEntryRow { entry, localOf(entry.startTime()).date().toString(QStringLiteral("yyyy-MM-dd")) });
    }
    // Newest day first; within a day the list's order.
    std::stable_sort(rows.begin(), rows.end(), [](const WeekEntryRow& a, const WeekEntryRow& b) { return a.dayKey > b.dayKey; });
    return rows;
}

void WeekEntriesModel::follow()
{
    AsyncListModel::follow();
    // A filter change alters filter, hasFilter and emptyText, all notified through weekChanged.
    emit weekChanged();
}

void WeekEntriesModel::rowsReplaced()
{
    // Cleared first so a day that no longer has any row (for example after filtering) keeps no
    // stale total.
    m_dayTotals.clear();
    for (const WeekEntryRow& row : rows()) {
        m_dayTotals[row.dayKey] += row.entry.duration();
    }
}

QString WeekEntriesModel::dayLabel(const QString& key) const
{
    // Only today's key gets "Today"; every other key is formatted in English as weekday name,
    // short month and day, whatever the system locale.
    if (m_week && key == m_week->today().toString(QStringLiteral("yyyy-MM-dd"))) {
        return QStringLiteral("Today");
    }
    return QLocale(QLocale::English).toString(QDate::fromString(key, QStringLiteral("yyyy-MM-dd")), QStringLiteral("dddd, MMM d"));
}

QStringList WeekEntriesModel::chipNames() const
{
    QStringList names;
    // Chips come from all loaded entries rather than the filtered rows, so choosing a chip does
    // not shrink the chip row; order is first appearance, without duplicates or empty names.
    if (!m_week || !m_week->entries().hasValue()) {
        return names;
    }
    for (const TimeEntry& entry : *m_week->entries().value()) {
        const QString name = projectNameOf(entry);
        if (!name.isEmpty() && !names.contains(name)) {
            names << name;
        }
    }
    return names;
}

QString WeekEntriesModel::filter() const
{
    return m_week && m_week->filter() ? *m_week->filter() : QString();
}

bool WeekEntriesModel::hasFilter() const
{
    return m_week && m_week->filter().has_value();
}

QString WeekEntriesModel::emptyText() const
{
    return hasFilter() ? QStringLiteral("No entries for \"%1\"").arg(filter()) : QStringLiteral("No entries this week");
}

void WeekEntriesModel::refresh()
{
    if (m_week) {
        m_week->invalidate();
    }
}

void WeekEntriesModel::selectFilter(const QString& projectName)
{
    if (m_week) {
        // An empty name means "All" and clears the filter; the week then emits filterChanged,
        // which rebuilds the rows.
        m_week->setFilter(projectName.isEmpty() ? std::nullopt : std::optional<QString>(projectName));
    }
}

QString WeekEntriesModel::descriptionOf(const QString& entryId) const
{
    // Only the rows shown are searched, so an entry hidden by the filter or not loaded yields an
    // empty string.
    for (const WeekEntryRow& row : rows()) {
        if (row.entry.id() == entryId) {
            return row.entry.description().value_or(QString());
        }
    }
    return {};
}

QString WeekEntriesModel::dayTotalOf(const QString& dayKey) const
{
    // A day with no rows reads as 0 from the hash and is formatted as a zero duration.
    return formatDuration(m_dayTotals.value(dayKey));
}

QString WeekEntriesModel::_parseColor(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) {
        return kAccent;
    }
    QString digits = *text;
    digits.remove(QLatin1Char('#'));
    bool ok = false;
    // "FF" is prefixed so a six-digit colour gets an opaque alpha: "#3366cc" becomes "FF3366cc",
    // value 0xFF3366CC, text "#ff3366cc". Non-hex text, or more digits than a 64-bit value can
    // hold, fails and yields the accent.
    const quint64 value = (QStringLiteral("FF") + digits).toULongLong(&ok, 16);
    if (!ok) {
        return kAccent;
    }
    // For eight digits the prefix lands above bit 31 and is masked away: "#80112233" gives
    // 0xFF80112233, keeps 0x80112233, so the colour's own alpha 80 stays.
    const quint32 argb = static_cast<quint32>(value & 0xFFFFFFFFu);
    return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0'));
}

} // namespace rododav
