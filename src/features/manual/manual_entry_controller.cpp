/*
 * Backs the manual time-entry form: it holds the chosen project, description, day and start and
 * end clock times, and turns them into a createManualEntry request. A Container attach supplies
 * the clock, and follows the identity scope for the API, toasts, projects and dialog host; tests
 * pass these directly. Date and time pickers open through the dialog host and write back only
 * valid, in-range answers. Submitting checks the project and the time order, sends the request and
 * then shows a toast. In a dialog it asks to close; inline it clears the form and refreshes
 * today's entries through m_afterCreate.
 */
#include "features/manual/manual_entry_controller.h"

#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/identity/identity_scope.h"
#include "core/network/failure_message.h"
#include "core/network/http_error.h"
#include "core/services/api/rododav_api.h"
#include "core/toasts/toast_notifier.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/util/fire_and_forget.h"
#include "core/util/instant.h"
#include "core/util/log.h"
#include "core/wiring/entry_changes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

namespace rododav {

namespace {
    constexpr qint64 kPickableSeconds = 2592000; // 30 days back

    const QString kDatePicker = QStringLiteral("features/manual/DatePickerDialog.qml");
    const QString kTimePicker = QStringLiteral("features/manual/TimePickerDialog.qml");
} // namespace

ManualEntryController::ManualEntryController(QObject* parent) : ContainerController(ContainerRule::ignoresNone, parent)
{
    // The form starts on the clock's current local hour and day; attach(Container*) repeats this
    // once the container's clock is known.
    resetTimes();
    m_date = localNow().date();
}

ManualEntryController::ManualEntryController(
    RododavApi& api, ToastNotifier& toasts, AsyncValue<QList<Project>>& projects, DialogOpener& dialogs, Clock clock, QObject* parent)
    : ContainerController(ContainerRule::ignoresNone, parent), m_clock(std::move(clock))
{
    resetTimes();
    m_date = localNow().date();
    attach(api, toasts, projects, dialogs);
}

ManualEntryController::~ManualEntryController() = default;

void ManualEntryController::attach(Container* container)
{
    // The clock is replaced before the times are reset, so the form's initial hour and day come
    // from the data source's clock rather than the constructor's.
    m_clock = container->read(dataSourceClockProvider);
    // The form was made before it had a clock: start again from its moment.
    resetTimes();
    m_date = localNow().date();
    // The projects and today's entries are the signed-in person's: another
    // person's scope brings its own.
    followIdentityScope(*this, [this, container](IdentityScope* scope) {
        m_scope = scope;
        QPointer<IdentityScope> guarded(scope);
        // The hook keeps only a guarded pointer, so if the scope is destroyed before a later
        // submit finishes, nothing is refreshed.
        m_afterCreate = [guarded] {
            if (guarded) {
                refreshDataSource(*guarded, todayEntriesProvider);
            }
        };
        if (scope) {
            attach(container->read(rododavApiProvider), container->read(toastProvider), scope->read(projectsProvider),
                container->read(dialogOpenerProvider));
        } else if (m_projects) {
            m_projects->disconnect(this);
            m_projects = nullptr;
            emit projectsChanged();
        }
    });
    // The times and day were just reset, so the bound form text must be read again.
    emit formChanged();
}

void ManualEntryController::attach(RododavApi& api, ToastNotifier& toasts, AsyncValue<QList<Project>>& projects, DialogOpener& dialogs)
{
    m_api = &api;
    m_toasts = &toasts;
    m_dialogs = &dialogs;
    if (m_projects) {
        // Without this, the previous list's changed signal would keep firing projectsChanged after
        // the switch.
        m_projects->disconnect(this);
    }
    m_projects = &projects;
    connect(&projects, &AsyncValueBase::changed, this, &ManualEntryController::projectsChanged);
    emit projectsChanged();
}

QDateTime ManualEntryController::localNow() const
{
    return nowFrom(m_clock).toLocal().toDateTime();
}

bool ManualEntryController::projectsLoading() const
{
    // True only while nothing has loaded yet; refreshing a list that already has a value does not
    // count as loading.
    return m_projects && m_projects->isLoading() && !m_projects->hasValue();
}

bool ManualEntryController::projectsFailed() const
{
    // A failure shows only when no list was ever loaded and no retry is running.
    return m_projects && !m_projects->isLoading() && m_projects->hasError() && !m_projects->hasValue();
}

QStringList ManualEntryController::projectNames() const
{
    QStringList names;
    if (m_projects && m_projects->hasValue()) {
        // projectNames and projectIds walk the same list in the same order, so index i names and
        // identifies the same project; selectProjectAt and selectedProjectIndex rely on this.
        for (const Project& project : *m_projects->value()) {
            names << project.name();
        }
    }
    return names;
}

QStringList ManualEntryController::projectIds() const
{
    QStringList ids;
    if (m_projects && m_projects->hasValue()) {
        for (const Project& project : *m_projects->value()) {
            ids << project.id();
        }
    }
    return ids;
}

void ManualEntryController::setSelectedProjectId(const QString& id)
{
    // An empty id clears the selection, which submit then rejects with a warning toast.
    std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (next != m_selectedProjectId) {
        m_selectedProjectId = next;
        emit formChanged();
    }
}

int ManualEntryController::selectedProjectIndex() const
{
    // -1 when nothing is selected or the selected id is not in the current list, for example after
    // a scope change.
    return m_selectedProjectId ? projectIds().indexOf(*m_selectedProjectId) : -1;
}

void ManualEntryController::selectProjectAt(int index)
{
    const QStringList ids = projectIds();
    // Out-of-range indexes, such as -1 from an empty picker, are ignored and keep the current
    // selection.
    if (index >= 0 && index < ids.size()) {
        setSelectedProjectId(ids.at(index));
    }
}

void ManualEntryController::setDescription(const QString& text)
{
    if (text != m_description) {
        m_description = text;
        emit formChanged();
    }
}

QString ManualEntryController::formatDate(const QDate& date)
{
    return QLocale(QLocale::English).toString(date, QStringLiteral("ddd, MMM d, yyyy"));
}

QString ManualEntryController::formatTime(const QTime& time)
{
    return formatTime(time, QLocale::system());
}

QString ManualEntryController::formatTime(const QTime& time, const QLocale& locale)
{
    // Some locales' short form (the C locale's among them) still carries
    // seconds; the form shows hours and minutes only.
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    // Removes a seconds field with its separator, e.g. pattern "HH:mm:ss" becomes "HH:mm";
    // patterns without seconds pass through unchanged.
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    pattern.remove(seconds);
    return locale.toString(time, pattern);
}

QString ManualEntryController::dateText() const
{
    return formatDate(m_date);
}
QString ManualEntryController::startTimeText() const
{
    return formatTime(m_startTime);
}
QString ManualEntryController::endTimeText() const
{
    return formatTime(m_endTime);
}

QDate ManualEntryController::firstDate() const
{
    // The earliest pickable day is the date 30 days of seconds before the current local moment, so
    // the range shifts as the clock moves.
    return localNow().addSecs(-kPickableSeconds).date();
}
QDate ManualEntryController::lastDate() const
{
    return localNow().date();
}

void ManualEntryController::openDatePicker()
{
    fireAndForget(_pickDate(), QStringLiteral("ManualEntry"));
}

void ManualEntryController::openTimePicker(bool start)
{
    fireAndForget(_pickTime(start), QStringLiteral("ManualEntry"));
}

QCoro::Task<> ManualEntryController::_pickDate()
{
    if (!m_dialogs) {
        co_return;
    }
    // The dialog can stay open for a long time; the guard is checked after the await so that a
    // destroyed form is never written to.
    QPointer<ManualEntryController> self(this);
    // The picker receives the current day and both bounds as ISO day keys.
    QVariantMap properties { { QStringLiteral("chosenKey"), m_date.toString(Qt::ISODate) },
        { QStringLiteral("firstKey"), firstDate().toString(Qt::ISODate) },
        { QStringLiteral("lastKey"), lastDate().toString(Qt::ISODate) } };
    auto shown = m_dialogs->open(qmlModuleUrl(kDatePicker), std::move(properties));
    const QVariant answer = co_await std::move(shown);
    if (!self) {
        co_return;
    }
    // The picker answers with the chosen day as yyyy-MM-dd, so no time zone
    // can move it.
    const QDate chosen = QDate::fromString(answer.toString(), Qt::ISODate);
    if (chosen.isValid()) {
        // pickDate checks the bounds again, so an out-of-range answer leaves the day unchanged.
        pickDate(chosen);
    }
}

QCoro::Task<> ManualEntryController::_pickTime(bool start)
{
    if (!m_dialogs) {
        co_return;
    }
    QPointer<ManualEntryController> self(this);
    const QTime preset = start ? m_startTime : m_endTime;
    QVariantMap properties { { QStringLiteral("hour"), preset.hour() }, { QStringLiteral("minute"), preset.minute() } };
    auto shown = m_dialogs->open(qmlModuleUrl(kTimePicker), std::move(properties));
    const QVariant answer = co_await std::move(shown);
    // Any answer that is not a map, such as an empty QVariant, ends the pick without changing the
    // time.
    if (!self || answer.typeId() != QMetaType::QVariantMap) {
        co_return;
    }
    const QVariantMap chosen = answer.toMap();
    bool hourOk = false;
    bool minuteOk = false;
    const int hour = chosen.value(QStringLiteral("hour")).toInt(&hourOk);
    const int minute = chosen.value(QStringLiteral("minute")).toInt(&minuteOk);
    // Both fields must parse as integers and form a real time (hour 0–23, minute 0–59) before the
    // form takes them.
    if (!hourOk || !minuteOk || !QTime::isValid(hour, minute, 0)) {
        co_return;
    }
    if (start) {
        pickStartTime(hour, minute);
    } else {
        pickEndTime(hour, minute);
    }
}

bool ManualEntryController::pickDate(const QDate& date)
{
    // Returns false and keeps the current day for invalid days and days outside
    // firstDate..lastDate.
    if (!date.isValid() || date < firstDate() || date > lastDate()) {
        return false;
    }
    if (date != m_date) {
        m_date = date;
        emit formChanged();
    }
    return true;
}

void ManualEntryController::pickStartTime(int hour, int minute)
{
    m_startTime = QTime(hour, minute);
    emit formChanged();
}

void ManualEntryController::pickEndTime(int hour, int minute)
{
    m_endTime = QTime(hour, minute);
    emit formChanged();
}

void ManualEntryController::resetTimes()
{
    const QTime now = localNow().time();
    // At 14:37 this gives start 14:00 and end 14:37; exactly on the hour both are equal, and
    // submit rejects that until one is changed.
    m_startTime = QTime(now.hour(), 0);
    m_endTime = QTime(now.hour(), now.minute());
}

void ManualEntryController::setError(std::optional<QString> message)
{
    if (message != m_errorMessage) {
        m_errorMessage = std::move(message);
        emit formChanged();
    }
}

void ManualEntryController::submit()
{
    fireAndForget(_submit(), QStringLiteral("ManualEntry"));
}

QCoro::Task<> ManualEntryController::_submit()
{
    QPointer<ManualEntryController> self(this);
    // A stale error is cleared on every attempt, even one that returns early.
    setError(std::nullopt);
    // m_submitting stops a second request while one is in flight.
    if (!m_api || m_submitting) {
        co_return;
    }
    if (!m_selectedProjectId) {
        m_toasts->show(QStringLiteral("Please select a project"), ToastType::warning);
        emit submitFinished();
        co_return;
    }
    // Seconds are dropped and both ends fall on the same chosen local day, so an end earlier than
    // the start cannot roll over to the next day and is rejected.
    const QDateTime start(m_date, QTime(m_startTime.hour(), m_startTime.minute()), Qt::LocalTime);
    const QDateTime end(m_date, QTime(m_endTime.hour(), m_endTime.minute()), Qt::LocalTime);
    if (end <= start) {
        setError(QStringLiteral("End time must be after start time."));
        emit submitFinished();
        co_return;
    }
    m_submitting = true;
    emit formChanged();

    const QString trimmed = m_description.trimmed();
    const std::optional<QString> description = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    // Copied before the await so the toast can still be shown through the notifier held at send
    // time, even if the member is replaced meanwhile.
    ToastNotifier* toasts = m_toasts;
    std::exception_ptr failure;
    // The entry is the person's who was signed in when it was sent.
    QPointer<Container> scope = m_scope;
    try {
        auto task = m_api->createManualEntry(*m_selectedProjectId, Instant::fromDateTime(start), Instant::fromDateTime(end), description);
        const TimeEntry created = co_await std::move(task);
        if (scope) {
            // The created id is noted in the entry-change list of the scope captured before
            // sending, not whichever scope is current afterwards.
            scope->read(entryChangesProvider).note(created.id());
        }
    } catch (...) {
        // The exception is only stored here, because the guard below must run before the form's
        // members are touched.
        failure = std::current_exception();
    }
    if (!self) {
        co_return; // the form went away: nothing on screen, no toast
    }
    if (!failure) {
        toasts->show(QStringLiteral("Entry created"), ToastType::success);
        // In a dialog the form is closed and keeps its values; inline it is cleared for the next
        // entry and today's entries are refreshed.
        if (m_isDialog) {
            emit closeRequested();
        } else {
            m_description.clear();
            resetTimes();
            m_errorMessage.reset();
            if (m_afterCreate) {
                m_afterCreate();
            }
        }
    } else {
        // The message is shown both inline and as an error toast.
        const QString message = _humanizeBackendError(failure);
        m_errorMessage = message;
        toasts->show(message, ToastType::error);
    }
    // Reached on success and on failure, so the button is re-enabled and submitFinished fires
    // exactly once per sent request.
    m_submitting = false;
    emit formChanged();
    emit submitFinished();
}

QString ManualEntryController::_humanizeBackendError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& http) {
        if (http.response()) {
            const QJsonValue data = http.responseData();
            if (data.isObject()) {
                const QJsonObject body = data.toObject();
                std::optional<QString> message;
                // A non-null "message" is preferred over "error"; a value that is not a string is
                // shown as compact JSON text.
                if (body.contains(QStringLiteral("message")) && !body.value(QStringLiteral("message")).isNull()) {
                    const QJsonValue value = body.value(QStringLiteral("message"));
                    message = value.isString()
                        ? value.toString()
                        : QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
                } else if (body.contains(QStringLiteral("error")) && !body.value(QStringLiteral("error")).isNull()) {
                    const QJsonValue value = body.value(QStringLiteral("error"));
                    message = value.isString() ? value.toString()
                                               : QString::fromUtf8(value.isObject()
                                                       ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                                       : QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
                }
                // A string message nested in an "error" object wins over both:
                // {"error":{"message":"Bad range"}} yields "Bad range", not the object's JSON.
                const QJsonValue nested = body.value(QStringLiteral("error"));
                if (nested.isObject()) {
                    const QJsonValue nestedMessage = nested.toObject().value(QStringLiteral("message"));
                    if (nestedMessage.isString() && !nestedMessage.toString().isEmpty()) {
                        return nestedMessage.toString();
                    }
                }
                if (message && !message->isEmpty()) {
                    // Any message containing "overlap" in any case is replaced by one fixed
                    // sentence with advice.
                    if (message->toLower().contains(QStringLiteral("overlap"))) {
                        return QStringLiteral(
                            "This entry overlaps with another entry on the same day. Adjust the time range and try again.");
                    }
                    return *message;
                }
            }
            // Reached when the body yields no usable message; a 409 status alone is still read as
            // an overlap.
            if (http.statusCode() == 409) {
                return QStringLiteral("This entry overlaps with another entry on the same day.");
            }
        }
        log::warning("ManualEntry", QStringLiteral("Creating an entry failed: ") + http.toString());
        // Other HTTP failures are logged in full, and the user sees a fixed prefix with the
        // generic failure message.
        return QStringLiteral("Failed to create entry: ") + userFacingMessage(error);
    } catch (...) {
        log::warning("ManualEntry", QStringLiteral("Creating an entry failed: ") + describeException(std::current_exception()));
        return QStringLiteral("Failed to create entry: ") + userFacingMessage(error);
    }
}

} // namespace rododav
