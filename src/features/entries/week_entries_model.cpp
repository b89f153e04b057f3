#include "features/entries/week_entries_model.h"

#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/network/failure_message.h"
#include "core/notifiers/toast_notifier.h"
#include "core/services/api/rododav_api.h"
#include "core/session/identity_scope.h"
#include "core/session/session_control.h"
#include "core/session/week_entries.h"
#include "core/util/duration_format.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/widgets/dialog_opener.h"
#include "core/wiring/entry_changes.h"

#include <QLocale>

#include <algorithm>

namespace rododav {

namespace {
    // The week and every other figure of the person who made the change
    // follow it when someone keeps them fresh; else this page refreshes its
    // own list. A scope gone meanwhile hears nothing.
    void noteChanged(QPointer<Container> scope, QPointer<WeekEntries> week, const QString& entryId)
    {
        const bool heard = scope && scope->read(entryChangesProvider).note(entryId);
        if (!heard && week) {
            week->invalidate();
        }
    }
} // namespace

namespace {
    const QString kAccent = QStringLiteral("#ff82de09");
    const QString kEditDialog = QStringLiteral("features/entries/EditEntryDialog.qml");
    const QString kConfirmDialog = QStringLiteral("core/widgets/TalvoConfirmDialog.qml");

    QString projectNameOf(const TimeEntry& entry)
    {
        return entry.denormalizedProject() ? entry.denormalizedProject()->name().value_or(QString()) : QString();
    }

    // Days and clock times are shown in local time.
    QDateTime localOf(const Instant& instant)
    {
        return instant.toLocal().toDateTime();
    }
} // namespace

WeekEntriesModel::WeekEntriesModel(QObject* parent) : QAbstractListModel(parent)
{
}

WeekEntriesModel::WeekEntriesModel(
    WeekEntries& week, RododavApi& api, ToastNotifier& toasts, SessionControl& session, DialogOpener& dialogs, QObject* parent)
    : QAbstractListModel(parent)
{
    attach(week, api, toasts, session, dialogs);
}

QObject* WeekEntriesModel::containerObject() const
{
    return m_container;
}

void WeekEntriesModel::setContainerObject(QObject* object)
{
    auto* container = qobject_cast<Container*>(object);
    if (!container || container == m_container) {
        return;
    }
    m_container = container;
    // The week is the signed-in person's: another person's scope brings its own.
    followIdentityScope(*container, this, [this, container](IdentityScope* scope) {
        m_scope = scope;
        if (scope) {
            attach(scope->read(entriesProvider), container->read(rododavApiProvider), container->read(toastProvider),
                container->read(sessionControlProvider), container->read(dialogOpenerProvider));
            return;
        }
        if (m_week) {
            m_week->disconnect(this);
            m_week = nullptr;
        }
        rebuild();
    });
    emit containerChanged();
}

void WeekEntriesModel::attach(WeekEntries& week, RododavApi& api, ToastNotifier& toasts, SessionControl& session, DialogOpener& dialogs)
{
    m_dialogs = &dialogs;
    if (m_week && m_week != &week) {
        m_week->disconnect(this);
    }
    m_week = &week;
    m_api = &api;
    m_toasts = &toasts;
    m_session = &session;
    connect(&week, &WeekEntries::changed, this, &WeekEntriesModel::rebuild, Qt::UniqueConnection);
    connect(&week, &WeekEntries::filterChanged, this, &WeekEntriesModel::rebuild, Qt::UniqueConnection);
    week.ensureLoaded();
    rebuild();
}

void WeekEntriesModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    m_dayTotals.clear();
    if (m_week && m_week->entries().hasValue()) {
        const std::optional<QString>& filter = m_week->filter();
        for (const TimeEntry& entry : *m_week->entries().value()) {
            if (filter && projectNameOf(entry) != *filter) {
                continue; // entries without a project never match a filter
            }
            const QString key = localOf(entry.startTime()).date().toString(QStringLiteral("yyyy-MM-dd"));
            m_rows.append(Row { entry, key });
            m_dayTotals[key] += entry.duration();
        }
        // Newest day first; within a day the list's order.
        std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) { return a.dayKey > b.dayKey; });
    }
    endResetModel();
    emit stateChanged();
}

int WeekEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QHash<int, QByteArray> WeekEntriesModel::roleNames() const
{
    return {
        { IdRole, "entryId" },
        { DescriptionRole, "description" },
        { ProjectNameRole, "projectName" },
        { ProjectColorRole, "projectColor" },
        { StartTimeRole, "startTime" },
        { EndTimeRole, "endTime" },
        { DurationRole, "duration" },
        { TitleRole, "title" },
        { SubtitleRole, "subtitle" },
        { DurationTextRole, "durationText" },
        { DayKeyRole, "dayKey" },
        { DayLabelRole, "dayLabel" },
        { DayTotalRole, "dayTotal" },
        { IsRunningRole, "isRunning" },
    };
}

QVariant WeekEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    const TimeEntry& entry = row.entry;
    const QString project = projectNameOf(entry);
    const QString projectText = project.isEmpty() ? QStringLiteral("No project") : project;
    const QString start = localOf(entry.startTime()).toString(QStringLiteral("HH:mm"));
    const QString end = entry.endTime() ? localOf(*entry.endTime()).toString(QStringLiteral("HH:mm")) : QStringLiteral("now");
    switch (role) {
    case IdRole:
        return entry.id();
    case DescriptionRole:
        return entry.description().value_or(QString());
    case ProjectNameRole:
        return project;
    case ProjectColorRole:
        return _parseColor(entry.denormalizedProject() ? entry.denormalizedProject()->color() : std::nullopt);
    case StartTimeRole:
        return start;
    case EndTimeRole:
        return end;
    case DurationRole:
        return entry.duration();
    case TitleRole:
        return entry.description().value_or(QString()).isEmpty() ? projectText : *entry.description();
    case SubtitleRole:
        return projectText + QStringLiteral(" · ") + start + QStringLiteral(" – ") + end;
    case DurationTextRole:
        return formatDuration(entry.duration());
    case DayKeyRole:
        return row.dayKey;
    case DayLabelRole:
        return dayLabel(row.dayKey);
    case DayTotalRole:
        return formatDuration(m_dayTotals.value(row.dayKey));
    case IsRunningRole:
        return !entry.endTime().has_value();
    default:
        return {};
    }
}

QString WeekEntriesModel::dayLabel(const QString& key) const
{
    if (m_week && key == m_week->today().toString(QStringLiteral("yyyy-MM-dd"))) {
        return QStringLiteral("Today");
    }
    return QLocale(QLocale::English).toString(QDate::fromString(key, QStringLiteral("yyyy-MM-dd")), QStringLiteral("dddd, MMM d"));
}

bool WeekEntriesModel::loading() const
{
    return m_week && m_week->entries().isLoading() && !m_week->entries().hasValue() && !m_week->entries().hasError();
}

bool WeekEntriesModel::failed() const
{
    // A reload keeps the shown failure until it ends; a value loaded before
    // stays shown when a later reload fails.
    return m_week && m_week->entries().hasError() && !m_week->entries().hasValue();
}

bool WeekEntriesModel::refreshing() const
{
    return m_week && m_week->entries().isLoading();
}

QStringList WeekEntriesModel::chipNames() const
{
    QStringList names;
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
        m_week->setFilter(projectName.isEmpty() ? std::nullopt : std::optional<QString>(projectName));
    }
}

QString WeekEntriesModel::descriptionOf(const QString& entryId) const
{
    for (const Row& row : m_rows) {
        if (row.entry.id() == entryId) {
            return row.entry.description().value_or(QString());
        }
    }
    return {};
}

QString WeekEntriesModel::dayTotalOf(const QString& dayKey) const
{
    return formatDuration(m_dayTotals.value(dayKey));
}

void WeekEntriesModel::edit(const QString& entryId)
{
    fireAndForget(_openEdit(entryId), QStringLiteral("Entries"));
}

void WeekEntriesModel::remove(const QString& entryId)
{
    fireAndForget(_openDelete(entryId), QStringLiteral("Entries"));
}

QCoro::Task<> WeekEntriesModel::_openEdit(QString entryId)
{
    if (!m_dialogs) {
        co_return;
    }
    QPointer<WeekEntriesModel> self(this);
    auto shown = m_dialogs->open(qmlModuleUrl(kEditDialog), QVariantMap { { QStringLiteral("description"), descriptionOf(entryId) } });
    const QVariant answer = co_await std::move(shown);
    if (!self) {
        co_return;
    }
    // Save answers {saved: true, projectId, description} (this page edits
    // the description only); anything else is a "no".
    const QVariantMap saved = answer.typeId() == QMetaType::QVariantMap ? answer.toMap() : QVariantMap {};
    auto editing = _editEntry(entryId, saved.value(QStringLiteral("saved")), saved.value(QStringLiteral("description")).toString());
    co_await std::move(editing);
}

QCoro::Task<> WeekEntriesModel::_openDelete(QString entryId)
{
    if (!m_dialogs) {
        co_return;
    }
    QPointer<WeekEntriesModel> self(this);
    const QVariantMap properties { { QStringLiteral("title"), QStringLiteral("Delete Entry?") },
        { QStringLiteral("text"), QStringLiteral("This cannot be undone.") }, { QStringLiteral("confirmLabel"), QStringLiteral("Delete") },
        { QStringLiteral("confirmKind"), QStringLiteral("danger") } };
    auto shown = m_dialogs->open(qmlModuleUrl(kConfirmDialog), properties);
    const QVariant answer = co_await std::move(shown);
    if (!self) {
        co_return;
    }
    auto deleting = _deleteEntry(entryId, answer);
    co_await std::move(deleting);
}

void WeekEntriesModel::editEntry(const QString& entryId, const QVariant& dialogResult, const QString& description)
{
    fireAndForget(_editEntry(entryId, dialogResult, description), QStringLiteral("Entries"));
}

void WeekEntriesModel::deleteEntry(const QString& entryId, const QVariant& dialogResult)
{
    fireAndForget(_deleteEntry(entryId, dialogResult), QStringLiteral("Entries"));
}

QCoro::Task<> WeekEntriesModel::_editEntry(QString entryId, QVariant dialogResult, QString description)
{
    if (!isExactlyTrue(dialogResult) || !m_api) {
        emit actionFinished();
        co_return;
    }
    QPointer<WeekEntriesModel> self(this);
    QPointer<WeekEntries> week = m_week;
    QPointer<Container> scope = m_scope;
    ToastNotifier* toasts = m_toasts;
    std::exception_ptr failure;
    try {
        auto task = m_api->updateTimeEntryNotes(entryId, description.trimmed());
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log::warning("Entries", QStringLiteral("Updating an entry failed: ") + describeException(failure));
        toasts->show(QStringLiteral("Update failed: ") + userFacingMessage(failure), ToastType::error);
    } else {
        toasts->show(QStringLiteral("Entry updated"), ToastType::success);
        noteChanged(scope, week, entryId);
    }
    if (self) {
        emit actionFinished();
    }
}

QCoro::Task<> WeekEntriesModel::_deleteEntry(QString entryId, QVariant dialogResult)
{
    if (!isExactlyTrue(dialogResult) || !m_api) {
        emit actionFinished();
        co_return;
    }
    QPointer<WeekEntriesModel> self(this);
    QPointer<WeekEntries> week = m_week;
    QPointer<Container> scope = m_scope;
    ToastNotifier* toasts = m_toasts;
    SessionControl* session = m_session;
    std::exception_ptr failure;
    try {
        auto task = m_api->deleteTimeEntry(entryId);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log::warning("Entries", QStringLiteral("Deleting an entry failed: ") + describeException(failure));
        toasts->show(QStringLiteral("Delete failed: ") + userFacingMessage(failure), ToastType::error);
    } else {
        // A deleted running entry cannot be stopped any more: end the local
        // session as if the server had stopped it.
        if (session && session->runningEntryId() == entryId) {
            session->endRunningLocally();
        }
        toasts->show(QStringLiteral("Entry deleted"), ToastType::success);
        noteChanged(scope, week, entryId);
    }
    if (self) {
        emit actionFinished();
    }
}

QString WeekEntriesModel::_parseColor(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) {
        return kAccent;
    }
    QString digits = *text;
    digits.remove(QLatin1Char('#'));
    bool ok = false;
    const quint64 value = (QStringLiteral("FF") + digits).toULongLong(&ok, 16);
    if (!ok) {
        return kAccent;
    }
    const quint32 argb = static_cast<quint32>(value & 0xFFFFFFFFu);
    return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0'));
}

} // namespace rododav
