/*
 * Backs the timer screen. It builds a TrackingSession for the container and mirrors the session,
 * projects, tasks, templates, today's summary and sync status into properties for QML. Its dialogs
 * run as coroutines that call the API and then refresh the data. Change notices go through notify,
 * which only records them as bits in m_pending while the window is hidden and replays them once it
 * is shown. attach must run once, from the second constructor or from setContainerObject, before
 * any member that reads the session is used.
 */
#include "features/rododav/timer_screen_controller.h"

#include "core/session/session_background_runner.h"
#include "features/rododav/timer_screen_lifecycle.h"

#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/providers/window_state.h"
#include "core/services/api/rododav_api.h"
#include "core/services/gamification/gamification_service.h"
#include "core/services/sync/sync_service.h"
#include "core/services/sync/sync_status_stream.h"
#include "core/services/templates/template_service.h"
#include "core/session/rododav_data_sources.h"
#include "core/session/tracking_session_wiring.h"
#include "core/util/duration_format.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/widgets/dialog_opener.h"
#include "features/consent/consent_wizard.h"
#include "features/rododav/timer_format.h"
#include "features/shell/mini_mode_toggle.h"
#include "features/shell/window_control.h"
#include "providers/toast_notifier.h"

#include <QDateTime>
#include <QJSValue>

namespace rododav {

namespace {
    // The component name given to fire-and-forget tasks and to log warnings.
    constexpr const char* kComponent = "TimerScreen";

    QVariantMap projectItem(const QString& id, const QString& name, const QColor& color)
    {
        // The {id, name, color} map read by the screen's project picker and by the edit dialog.
        return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("color"), color } };
    }

    const QList<Project>* loadedProjects(Container* c)
    {
        if (!c) {
            return nullptr;
        }
        const auto& value = c->read(projectsProvider).value();
        // Null while the projects hold no value, so callers treat loading and failure alike. The
        // pointer points into the provider's stored value.
        return value ? &*value : nullptr;
    }

    const Project* findProject(Container* c, const std::optional<QString>& id)
    {
        const QList<Project>* projects = loadedProjects(c);
        if (!projects || !id) {
            return nullptr;
        }
        // A linear search by id; null comes back for no id, for unloaded projects, or for an id
        // not in the list.
        for (const Project& p : *projects) {
            if (p.id() == *id) {
                return &p;
            }
        }
        return nullptr;
    }
    std::function<TimerScreenController::Options(Container&)>& qmlOptions()
    {
        // A process-wide options factory for controllers made from QML, which cannot take
        // constructor arguments; while it is empty, defaultOptions is used.
        static std::function<TimerScreenController::Options(Container&)> options;
        return options;
    }
} // namespace

// The session is built with a pointer to this before the services exist,
// since the services need the session; it forwards to them once set.
class TimerScreenController::LateServices : public SessionBackgroundServices {
public:
    // The owned background services; null when no factory gave any, and then start and stop do
    // nothing.
    std::unique_ptr<SessionBackgroundServices> target;
    void start() override
    {
        if (target) {
            target->start();
        }
    }
    void stop() override
    {
        if (target) {
            target->stop();
        }
    }
};

namespace {
    QCoro::Task<std::optional<ConsentState>> showConsentWizard(QPointer<Container> c)
    {
        // With no container left there is no wizard, and the result is empty.
        if (!c) {
            co_return std::nullopt;
        }
        auto shown = ConsentWizard::show(*c);
        co_return co_await std::move(shown);
    }
} // namespace

TrackingSessionLinks TimerScreenController::defaultLinks(Container& container)
{
    TrackingSessionLinks links = trackingSessionLinksFor(container);
    // Replaces the links' consent-wizard hook with one that holds the container only through a
    // QPointer.
    links.showConsentWizard = [c = QPointer<Container>(&container)] { return showConsentWizard(c); };
    return links;
}

TimerScreenController::Options TimerScreenController::defaultOptions(Container&)
{
    Options options;
    options.backgroundServices = [](Container& c, TrackingSession& session) { return sessionBackgroundServicesFor(c, session); };
    // The single default attachment is a TimerScreenLifecycle, kept for the controller's life and
    // told at once that the first frame is shown.
    options.attachments.push_back([](Container& c, TimerScreenController& screen) -> std::unique_ptr<QObject> {
        auto lifecycle = std::make_unique<TimerScreenLifecycle>(c, *screen.session());
        lifecycle->firstFrameShown();
        return lifecycle;
    });
    return options;
}

void TimerScreenController::setOptionsForQml(std::function<Options(Container&)> options)
{
    qmlOptions() = std::move(options);
}

// The QML constructor attaches nothing; setting the container later does that.
TimerScreenController::TimerScreenController(QObject* parent) : QObject(parent), m_todayEntries(new TodayEntriesModel(nullptr, this))
{
}

TimerScreenController::TimerScreenController(Container& container, Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_todayEntries(new TodayEntriesModel(nullptr, this))
{
    attach(&container);
}

TimerScreenController::~TimerScreenController()
{
    // The order matters. Attachments go first, as they were given the session. Then the footer
    // timer, whose callback uses this. Then the session. The forwarding services go last, since
    // the session points to them.
    m_attached.clear();
    m_footerClock.reset();
    m_session.reset(); // stops the services, which outlive it
    m_services.reset();
}

QObject* TimerScreenController::containerObject() const
{
    return m_container.data();
}

void TimerScreenController::setContainerObject(QObject* container)
{
    // Only the first container counts; a later one, or an object that is not a Container, is
    // ignored. The options are taken at this point, from the QML factory or from the defaults.
    if (auto* c = qobject_cast<Container*>(container); c && !m_container) {
        m_options = qmlOptions() ? qmlOptions()(*c) : defaultOptions(*c);
        attach(c);
    }
}

void TimerScreenController::attach(Container* c)
{
    m_container = c;
    // links.services points to the forwarding object before the session exists. Its target is
    // filled in only after the session is built, since the factory takes the session.
    TrackingSessionLinks links = m_options.linksFor ? m_options.linksFor(*c) : defaultLinks(*c);
    m_services = std::make_unique<LateServices>();
    links.services = m_services.get();
    m_session = std::make_unique<TrackingSession>(std::move(links), m_options.timers, m_options.clock, m_options.intervals);
    if (m_options.backgroundServices) {
        m_services->target = m_options.backgroundServices(*c, *m_session);
    }
    // Without timers in the options, the controller makes and owns a Qt-based set in m_ownTimers
    // for the footer clock.
    OneShotTimers* timers = m_options.timers;
    if (!timers) {
        m_ownTimers = std::make_unique<QtOneShotTimers>();
        timers = m_ownTimers.get();
    }
    m_footerClock = std::make_unique<RepeatingTimer>(*timers);
    m_window = &c->read(windowControlProvider);
    connect(m_window, &WindowControl::visibilityChanged, this, &TimerScreenController::followShown);
    // m_shown is read here, so the first followShown below sees no change and emits no
    // windowShownChanged.
    m_shown = m_window->isShown();

    connect(m_session.get(), &TrackingSession::changed, this, &TimerScreenController::followSession);
    connect(m_session.get(), &TrackingSession::elapsedChanged, this, &TimerScreenController::updateClockText);
    m_todayEntries->setLive(m_shown);
    m_todayEntries->setSource(&c->read(todayEntriesProvider));
    // A projects change also notifies the selection, since selectedProjectIndex depends on the
    // loaded list.
    connect(&c->read(projectsProvider), &AsyncValueBase::changed, this, [this] { notify(Change(ProjectsChange | SelectionChange)); });
    connect(&c->read(templatesProvider), &AsyncValueBase::changed, this, [this] { notify(TemplatesChange); });
    connect(&c->read(todaySummaryProvider), &AsyncValueBase::changed, this, [this] { notify(SummaryChange); });
    connect(&c->read(syncStatusProvider), &SyncStatusStream::published, this, [this] { notify(SyncChange); });
    connect(&c->read(miniModeProvider), &StateCellBase::changed, this, &TimerScreenController::miniModeChanged);

    // The first sync takes the controls, the tasks connection and the clock text from the session,
    // then the footer timer and the pending replay from the window state. Attachments come last,
    // once the session and the connections are in place.
    followSession();
    followShown();
    for (const Attachment& make : m_options.attachments) {
        // A factory that returns null leaves nothing to keep.
        if (std::unique_ptr<QObject> attached = make(*c, *this)) {
            m_attached.push_back(std::move(attached));
        }
    }
    emit containerChanged();
}

bool TimerScreenController::windowShown() const
{
    return m_shown;
}

void TimerScreenController::followShown()
{
    // Having no window control counts as shown.
    const bool shown = !m_window || m_window->isShown();
    if (m_footerClock) {
        // The one-second footer tick starts only when it is not already running, so repeated show
        // notices do not restart it; hiding cancels it.
        if (shown && !m_footerClock->isRunning()) {
            m_footerClock->start(std::chrono::seconds(1), [this] { updateFooterTime(); });
        } else if (!shown) {
            m_footerClock->cancel();
        }
    }
    const bool changed = shown != m_shown;
    m_shown = shown;
    m_todayEntries->setLive(shown);
    if (changed) {
        emit windowShownChanged();
    }
    if (shown) {
        // Catch up on what changed while nobody could see it.
        const unsigned pending = std::exchange(m_pending, 0u);
        // Walks the single-bit flags from 1 up to SyncChange. A pending value with ProjectsChange
        // and SummaryChange set replays each as its own notify, and bits above SyncChange are not
        // replayed.
        for (unsigned change = 1; change <= SyncChange; change <<= 1) {
            if (pending & change) {
                notify(Change(change));
            }
        }
        // The clock text and footer time are refreshed at once, since their updates were skipped
        // while hidden.
        updateClockText();
        updateFooterTime();
    }
}

void TimerScreenController::notify(Change change)
{
    // While hidden, changes are ORed into m_pending, so several of the same kind replay as one
    // signal.
    if (!m_shown) {
        m_pending |= change;
        return;
    }
    if (change & ControlsChange) {
        emit controlsChanged();
    }
    if (change & ProjectsChange) {
        emit projectsChanged();
    }
    if (change & SelectionChange) {
        emit selectionChanged();
    }
    if (change & TasksChange) {
        emit tasksChanged();
    }
    if (change & TemplatesChange) {
        emit templatesChanged();
    }
    if (change & SummaryChange) {
        emit summaryChanged();
    }
    if (change & SyncChange) {
        emit syncChanged();
    }
}

void TimerScreenController::updateClockText()
{
    if (!m_session || !m_shown) {
        return;
    }
    // Only a changed text is emitted, so ticks that leave the formatted clock as it was cost no
    // signal.
    const QString text = formatClock(m_session->elapsedSeconds());
    if (text != m_clockText) {
        m_clockText = text;
        emit clockTextChanged();
    }
}

void TimerScreenController::updateFooterTime()
{
    if (!m_shown) {
        return;
    }
    // Reads the options' clock and shows local time, e.g. 09:05. Although the tick runs every
    // second, the signal fires only when the minute text changes.
    const QDateTime now = nowFrom(m_options.clock).toDateTime().toLocalTime();
    const QString text = now.toString(QStringLiteral("HH:mm"));
    if (text != m_footerTime) {
        m_footerTime = text;
        emit footerTimeChanged();
    }
}

void TimerScreenController::followSession()
{
    TimerSessionFlags f;
    // Collects the session's state flags. timerControlsFor turns them into the control set, and
    // only a change of that set notifies ControlsChange.
    f.isTracking = m_session->isTracking();
    f.isPaused = m_session->isPaused();
    f.isStarting = m_session->isStarting();
    f.isStopping = m_session->isStopping();
    f.isPausing = m_session->isPausing();
    f.isResuming = m_session->isResuming();
    f.isSwitchingProject = m_session->isSwitchingProject();
    const TimerControls next = timerControlsFor(f);
    if (!(next == m_controls)) {
        m_controls = next;
        notify(ControlsChange);
    }
    followTasks();
    notify(Change(SelectionChange | SummaryChange)); // the summary: the screenshot count
    updateClockText();
}

void TimerScreenController::followTasks()
{
    const QString projectId = m_session->selectedProjectIdText();
    // With the same project, the connection is kept and only a notice goes out, since the session
    // change may still have changed the task selection.
    if (projectId == m_tasksProjectId) {
        notify(TasksChange);
        return;
    }
    // The old project's task source is dropped before the new one is followed. With an empty id
    // (General), no source is followed.
    disconnect(m_tasksConnection);
    m_tasksProjectId = projectId;
    if (!projectId.isEmpty()) {
        m_tasksConnection = connect(
            &m_container->read(tasksForProjectProvider, projectId), &AsyncValueBase::changed, this, [this] { notify(TasksChange); });
    }
    notify(TasksChange);
}

// ---- pickers -------------------------------------------------------------------

QString TimerScreenController::projectsState() const
{
    // Having no container yet reads as loading, and an error wins over a held value.
    if (!m_container) {
        return QStringLiteral("loading");
    }
    const auto& projects = m_container->read(projectsProvider);
    if (projects.hasError()) {
        return QStringLiteral("error");
    }
    return projects.hasValue() ? QStringLiteral("ready") : QStringLiteral("loading");
}

QVariantList TimerScreenController::projectItems() const
{
    // Row 0 is always General, with an empty id. Loaded projects follow in list order, so project
    // i sits at row i + 1.
    QVariantList items { projectItem(QString(), QStringLiteral("General"), QColor::fromRgba(0xFF737373)) };
    if (const QList<Project>* projects = loadedProjects(m_container)) {
        for (const Project& p : *projects) {
            items << projectItem(p.id(), p.name(), timer_format::_parseColor(p.color()));
        }
    }
    return items;
}

int TimerScreenController::selectedProjectIndex() const
{
    // No session or no selection gives the General row 0. A selected id not among the loaded
    // projects, or projects not loaded, gives -1.
    if (!m_session || !m_session->selectedProjectId()) {
        return 0;
    }
    if (const QList<Project>* projects = loadedProjects(m_container)) {
        for (qsizetype i = 0; i < projects->size(); ++i) {
            if (projects->at(i).id() == *m_session->selectedProjectId()) {
                return int(i) + 1;
            }
        }
    }
    return -1;
}

void TimerScreenController::chooseProject(const QString& projectId)
{
    // An empty id means General and is compared as no selection.
    const std::optional<QString> choice = projectId.isEmpty() ? std::nullopt : std::optional<QString>(projectId);
    if (choice == m_session->selectedProjectId()) {
        return;
    }
    // Choosing a real project while tracking switches the running entry through the session.
    if (choice && m_session->isTracking()) {
        m_session->switchProject(projectId);
        return;
    }
    // Idle, or "General" while an entry runs: the selection only; the
    // running entry keeps its project.
    m_session->setSelectedProjectId(projectId);
    // The task selection is cleared whenever the project selection changes this way.
    m_session->setSelectedTaskId(QString());
}

QString TimerScreenController::tasksState() const
{
    // Hidden covers no project, a source that peek does not give, an error, and loading. An empty
    // loaded list offers the creator instead of the picker.
    if (!m_container || m_tasksProjectId.isEmpty()) {
        return QStringLiteral("hidden");
    }
    const auto* tasks = m_container->peek(tasksForProjectProvider, m_tasksProjectId);
    if (!tasks || tasks->hasError() || !tasks->hasValue()) {
        return QStringLiteral("hidden");
    }
    return tasks->value()->isEmpty() ? QStringLiteral("creator") : QStringLiteral("picker");
}

QVariantList TimerScreenController::taskItems() const
{
    // Row 0 is "No task" with an empty id; the followed project's tasks come after it in order.
    QVariantList items { QVariantMap { { QStringLiteral("id"), QString() }, { QStringLiteral("title"), QStringLiteral("No task") } } };
    if (m_container && !m_tasksProjectId.isEmpty()) {
        if (const auto* tasks = m_container->peek(tasksForProjectProvider, m_tasksProjectId); tasks && tasks->hasValue()) {
            for (const Task& t : *tasks->value()) {
                items << QVariantMap { { QStringLiteral("id"), t.id() }, { QStringLiteral("title"), t.title() } };
            }
        }
    }
    return items;
}

int TimerScreenController::selectedTaskIndex() const
{
    if (!m_session || !m_session->selectedTaskId()) {
        return 0;
    }
    const QVariantList items = taskItems();
    // The search starts at row 1, so the No task row never matches a selected id, and an id not in
    // the list gives -1.
    for (qsizetype i = 1; i < items.size(); ++i) {
        if (items[i].toMap().value(QStringLiteral("id")).toString() == *m_session->selectedTaskId()) {
            return int(i);
        }
    }
    return -1;
}

// The id goes to the session as given; an empty id means No task.
void TimerScreenController::chooseTask(const QString& taskId)
{
    m_session->setSelectedTaskId(taskId);
}

void TimerScreenController::submitDescription()
{
    // Submitting the description starts tracking only when idle and not busy; while an entry runs,
    // it does nothing.
    if (!m_session->isTracking() && !m_session->busy()) {
        m_session->punchIn();
    }
}

void TimerScreenController::createTask(const QString& name)
{
    fireAndForget(_createTask(name), QString::fromLatin1(kComponent));
}

QCoro::Task<> TimerScreenController::_createTask(QString name)
{
    const QString title = name.trimmed();
    const QString projectId = m_session->selectedProjectIdText();
    // A blank title, no project, or a create already running ends here without touching the
    // creating flag.
    if (title.isEmpty() || projectId.isEmpty() || m_taskCreating) {
        co_return;
    }
    QPointer<TimerScreenController> self(this);
    QPointer<Container> c = m_container;
    m_taskCreating = true;
    emit taskCreatingChanged();
    try {
        auto create = c->read(rododavApiProvider).createTask(projectId, title);
        const Task task = co_await std::move(create);
        // The controller or the container may be gone after the await; then nothing more is
        // touched, not even the creating flag.
        if (!self || !c) {
            co_return;
        }
        refreshTasksForProject(*c, projectId);
        // The new task is selected only if that project is still the selected one.
        if (m_session->selectedProjectIdText() == projectId) {
            m_session->setSelectedTaskId(task.id());
        }
        emit taskCreated();
    } catch (...) {
        if (!self) {
            co_return;
        }
        toast(QStringLiteral("Failed to create task: ") + describeException(std::current_exception()), QStringLiteral("error"));
    }
    m_taskCreating = false;
    emit taskCreatingChanged();
}

// ---- templates -----------------------------------------------------------------

bool TimerScreenController::templatesVisible() const
{
    if (!m_container) {
        return false;
    }
    const auto& templates = m_container->read(templatesProvider);
    return templates.hasValue() && !templates.hasError();
}

QVariantList TimerScreenController::templateItems() const
{
    QVariantList items;
    if (!templatesVisible()) {
        return items;
    }
    for (const EntryTemplate& t : *m_container->read(templatesProvider).value()) {
        items << QVariantMap {
            { QStringLiteral("id"), t.id },
            { QStringLiteral("projectName"), t.projectName },
            { QStringLiteral("description"), t.description.value_or(QString()) },
        };
    }
    return items;
}

bool TimerScreenController::canSaveTemplate() const
{
    // True only with a real project selected, so General cannot be saved; _saveAsTemplate checks
    // the same again.
    return m_session && m_session->selectedProjectId().has_value();
}

void TimerScreenController::applyTemplate(int index)
{
    if (!templatesVisible()) {
        return;
    }
    const auto& templates = *m_container->read(templatesProvider).value();
    // The index is into the full template list, the same list in the same order that templateItems
    // shows, so a row and its template match.
    if (index >= 0 && index < templates.size()) {
        _applyTemplate(templates[index]);
    }
}

void TimerScreenController::_applyTemplate(const EntryTemplate& t)
{
    m_session->setSelectedProjectId(t.projectId);
    m_session->setSelectedTaskId(t.taskId.value_or(QString()));
    // A template without a description leaves the current description as it is.
    if (t.description) {
        m_session->setDescription(*t.description);
    }
}

void TimerScreenController::saveAsTemplate()
{
    fireAndForget(_saveAsTemplate(), QString::fromLatin1(kComponent));
}

QCoro::Task<> TimerScreenController::_saveAsTemplate()
{
    const std::optional<QString> projectId = m_session->selectedProjectId();
    if (!projectId) {
        co_return;
    }
    const Project* project = findProject(m_container, projectId);
    if (!project) {
        co_return; // not in the loaded list: silently nothing
    }
    EntryTemplate t;
    // Milliseconds since the epoch, made strictly increasing so two saves in
    // the same millisecond still get two ids.
    qint64 id = nowFrom(m_options.clock).millisecondsSinceEpoch();
    // For example, two saves while the clock reads 1000 get the ids 1000 and 1001.
    if (id <= m_lastTemplateId) {
        id = m_lastTemplateId + 1;
    }
    m_lastTemplateId = id;
    t.id = QString::number(id);
    t.projectId = *projectId;
    t.projectName = project->name();
    t.taskId = m_session->selectedTaskId();
    if (t.taskId) {
        if (const auto* tasks = m_container->peek(tasksForProjectProvider, *projectId); tasks && tasks->hasValue()) {
            // The task name is filled in only when the task list is loaded and holds the id;
            // otherwise the template keeps the id with no name.
            for (const Task& task : *tasks->value()) {
                if (task.id() == *t.taskId) {
                    t.taskName = task.title();
                }
            }
        }
    }
    // A blank description is left out of the template rather than saved as empty.
    const QString description = m_session->description().trimmed();
    if (!description.isEmpty()) {
        t.description = description;
    }
    QPointer<TimerScreenController> self(this);
    QPointer<Container> c = m_container;
    try {
        auto save = c->read(templateServiceProvider).saveTemplate(t);
        co_await std::move(save);
    } catch (...) {
        // A failed save is logged even when the controller is gone; only the toast needs the
        // controller.
        const QString message = describeException(std::current_exception());
        log::warning(kComponent, QStringLiteral("Saving a template failed: ") + message);
        if (self) {
            toast(QStringLiteral("Failed to save template: ") + message, QStringLiteral("error"));
        }
        co_return;
    }
    if (!c) {
        co_return;
    }
    // The templates source is invalidated only after a save that succeeded, and only while the
    // container still exists.
    c->read(templatesProvider).invalidate();
    if (self) {
        toast(QStringLiteral("Template saved"), QStringLiteral("success"));
    }
}

void TimerScreenController::deleteTemplate(int index)
{
    if (!templatesVisible()) {
        return;
    }
    const auto& templates = *m_container->read(templatesProvider).value();
    if (index >= 0 && index < templates.size()) {
        // The id is copied into the coroutine rather than kept as a reference into the provider's
        // list.
        fireAndForget(_deleteTemplate(templates[index].id), QString::fromLatin1(kComponent));
    }
}

QCoro::Task<> TimerScreenController::_deleteTemplate(QString id)
{
    QPointer<TimerScreenController> self(this);
    QPointer<Container> c = m_container;
    try {
        auto remove = c->read(templateServiceProvider).deleteTemplate(id);
        co_await std::move(remove);
    } catch (...) {
        const QString message = describeException(std::current_exception());
        log::warning(kComponent, QStringLiteral("Deleting a template failed: ") + message);
        if (self) {
            toast(QStringLiteral("Failed to delete template: ") + message, QStringLiteral("error"));
        }
        co_return;
    }
    if (c) {
        c->read(templatesProvider).invalidate();
    }
}

// ---- summary and footer --------------------------------------------------------

QVariantMap TimerScreenController::summary() const
{
    QVariantMap map { { QStringLiteral("ready"), false } };
    if (!m_container) {
        return map;
    }
    const auto& source = m_container->read(todaySummaryProvider);
    // Loading and error both give only {ready: false}.
    if (source.hasError() || !source.hasValue()) {
        return map;
    }
    // Today's summary holds no activity percentage; the card shows 0.
    const qint64 activity = 0;
    map.insert(QStringLiteral("ready"), true);
    map.insert(QStringLiteral("worked"), formatDuration(source.value()->totalSeconds));
    map.insert(QStringLiteral("breaks"), formatDuration(source.value()->totalBreakSeconds));
    map.insert(QStringLiteral("activity"), QString::number(activity) + QLatin1Char('%'));
    map.insert(QStringLiteral("activityColor"), timer_format::activityColorRole(activity));
    map.insert(QStringLiteral("screenshots"), QString::number(m_session ? m_session->screenshotCount() : 0));
    return map;
}

bool TimerScreenController::online() const
{
    if (!m_container) {
        return true;
    }
    const auto& latest = m_container->read(syncStatusProvider).latest();
    // The latest published sync status decides. Before any has been published, the sync service's
    // connectivity decides, and with neither the screen counts as online.
    if (latest) {
        return latest->isOnline;
    }
    const SyncService* sync = m_container->peek(syncServiceProvider);
    return !sync || sync->connectivity() == ConnectivityStatus::online;
}

QString TimerScreenController::connectivityText() const
{
    qint64 pending = 0;
    if (m_container) {
        if (const auto& latest = m_container->read(syncStatusProvider).latest()) {
            pending = latest->pendingCount;
        }
    }
    if (online()) {
        // With 3 queued items, online reads "Syncing 3" and offline reads "Offline · 3 pending".
        return pending == 0 ? QStringLiteral("Online") : QStringLiteral("Syncing ") + QString::number(pending);
    }
    return pending == 0 ? QStringLiteral("Offline")
                        : QStringLiteral("Offline \u00b7 ") + QString::number(pending) + QStringLiteral(" pending");
}

void TimerScreenController::setNotesExpanded(bool open)
{
    if (open != m_notesExpanded) {
        m_notesExpanded = open;
        emit notesExpandedChanged();
    }
}

// ---- mini mode -----------------------------------------------------------------

bool TimerScreenController::miniMode() const
{
    return m_container && m_container->read(miniModeProvider).value();
}

QString TimerScreenController::miniProjectName() const
{
    // Empty when nothing is selected or when the project is not in the loaded list.
    const Project* project = m_session ? findProject(m_container, m_session->selectedProjectId()) : nullptr;
    return project ? project->name() : QString();
}

void TimerScreenController::toggleMiniMode()
{
    if (m_container) {
        rododav::toggleMiniMode(*m_container, m_window);
    }
}

// ---- dialogs -------------------------------------------------------------------

QVariantList TimerScreenController::achievementRows() const
{
    // Five fixed rows built from the gamification state; hours show one decimal, e.g. "12.5h
    // tracked".
    const GamificationState& s = m_container->read(gamificationProvider).state();
    auto row = [](const QString& icon, quint32 color, const QString& title, const QString& subtitle) {
        return QVariantMap { { QStringLiteral("icon"), icon }, { QStringLiteral("color"), QColor::fromRgba(color) },
            { QStringLiteral("title"), title }, { QStringLiteral("subtitle"), subtitle } };
    };
    return {
        row(QStringLiteral("local_fire_department"), 0xFFFF6B35, QStringLiteral("Streak Master"),
            QString::number(s.currentStreak) + QStringLiteral(" day streak")),
        row(QStringLiteral("star"), 0xFFFBBF24, QStringLiteral("Point Collector"),
            QString::number(s.totalPoints) + QStringLiteral(" points earned")),
        row(QStringLiteral("calendar_today"), 0xFF58A6FF, QStringLiteral("Dedicated Rododav"),
            QString::number(s.totalDaysTracked) + QStringLiteral(" days tracked")),
        row(QStringLiteral("timer"), 0xFF82DE09, QStringLiteral("Time Warrior"),
            QString::number(s.totalHoursTracked, 'f', 1) + QStringLiteral("h tracked")),
        row(QStringLiteral("emoji_events"), 0xFF82DE09, QStringLiteral("Achievements"),
            QString::number(s.unlockedAchievements.size()) + QStringLiteral(" unlocked")),
    };
}

void TimerScreenController::showAchievements()
{
    fireAndForget(_showAchievementsDialog(), QString::fromLatin1(kComponent));
}
void TimerScreenController::showManualEntry()
{
    fireAndForget(_showManualEntryDialog(), QString::fromLatin1(kComponent));
}
void TimerScreenController::editEntry(const QString& entryId)
{
    fireAndForget(_editEntry(entryId), QString::fromLatin1(kComponent));
}
void TimerScreenController::deleteEntry(const QString& entryId)
{
    fireAndForget(_deleteEntry(entryId), QString::fromLatin1(kComponent));
}

QCoro::Task<> TimerScreenController::_showAchievementsDialog()
{
    QVariantMap properties { { QStringLiteral("rows"), achievementRows() } };
    auto shown = m_container->read(dialogOpenerProvider)
                     .open(DialogOpener::moduleComponent(QStringLiteral("features/rododav/AchievementsDialog.qml")), properties);
    co_await std::move(shown);
}

QCoro::Task<> TimerScreenController::_showManualEntryDialog()
{
    QPointer<Container> c = m_container;
    auto shown
        = c->read(dialogOpenerProvider).open(DialogOpener::moduleComponent(QStringLiteral("features/rododav/ManualEntryDialog.qml")));
    co_await std::move(shown);
    // Once the dialog has closed, today's entries are refreshed whatever it answered, if the
    // container still exists.
    if (c) {
        refreshDataSource(*c, todayEntriesProvider);
    }
}

QCoro::Task<> TimerScreenController::_editEntry(QString entryId)
{
    // Only entries in today's model can be edited; an unknown id ends without a dialog.
    const TimeEntry* entry = m_todayEntries->entry(entryId);
    if (!entry) {
        co_return;
    }
    QVariantList projects;
    if (const QList<Project>* loaded = loadedProjects(m_container)) {
        for (const Project& p : *loaded) {
            projects << projectItem(p.id(), p.name(), timer_format::_parseColor(p.color()));
        }
    }
    // The dialog gets the loaded projects without the General row, and an entry without a project
    // or description passes empty strings.
    const QVariantMap properties {
        { QStringLiteral("projects"), projects },
        { QStringLiteral("projectId"), entry->projectId().value_or(QString()) },
        { QStringLiteral("description"), entry->description().value_or(QString()) },
    };
    QPointer<TimerScreenController> self(this);
    QPointer<Container> c = m_container;
    auto shown = c->read(dialogOpenerProvider)
                     .open(DialogOpener::moduleComponent(QStringLiteral("features/rododav/EditEntryDialog.qml")), properties);
    const QVariant result = co_await std::move(shown);
    if (!self || !c) {
        co_return;
    }
    // Only a Save goes on: the dialog resolves with its values then.
    const QVariant answer = result.metaType() == QMetaType::fromType<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    const QVariantMap values = answer.toMap();
    // saved must be a real bool set to true; a string, a missing key or a dismissal counts as a
    // cancel.
    if (answer.typeId() != QMetaType::QVariantMap || values.value(QStringLiteral("saved")).typeId() != QMetaType::Bool
        || !values.value(QStringLiteral("saved")).toBool()) {
        co_return;
    }
    const QString projectId = values.value(QStringLiteral("projectId")).toString();
    const QString description = values.value(QStringLiteral("description")).toString().trimmed();
    try {
        // An empty project id is sent as no project, and the description goes out trimmed.
        auto update = c->read(rododavApiProvider)
                          .updateTimeEntry(entryId, description, projectId.isEmpty() ? std::nullopt : std::optional<QString>(projectId));
        co_await std::move(update);
    } catch (...) {
        if (self) {
            toast(QStringLiteral("Failed to update: ") + describeException(std::current_exception()), QStringLiteral("error"));
        }
        co_return;
    }
    if (c) {
        refreshDataSource(*c, todayEntriesProvider);
    }
}

QCoro::Task<> TimerScreenController::_deleteEntry(QString entryId)
{
    QPointer<TimerScreenController> self(this);
    QPointer<Container> c = m_container;
    auto shown
        = c->read(dialogOpenerProvider).open(DialogOpener::moduleComponent(QStringLiteral("features/rododav/DeleteEntryDialog.qml")));
    const QVariant result = co_await std::move(shown);
    // Only a boolean true confirms; false, a dismissal or any other type cancels.
    if (!self || !c || result.typeId() != QMetaType::Bool || !result.toBool()) {
        co_return;
    }
    try {
        auto remove = c->read(rododavApiProvider).deleteTimeEntry(entryId);
        co_await std::move(remove);
    } catch (...) {
        if (self) {
            toast(QStringLiteral("Failed to delete: ") + describeException(std::current_exception()), QStringLiteral("error"));
        }
        co_return;
    }
    if (!c) {
        co_return;
    }
    // The refresh comes before the toast, so the list is reloaded even when the controller is
    // gone.
    refreshDataSource(*c, todayEntriesProvider);
    if (self) {
        toast(QStringLiteral("Entry deleted"), QStringLiteral("success"));
    }
}

void TimerScreenController::toast(const QString& message, const QString& type)
{
    // Toasts are dropped once the container is gone.
    if (m_container) {
        m_container->read(toastProvider).show(message, type);
    }
}

} // namespace rododav
