/*
 * Drives the timer screen. On attach it binds to the container's window, sync status and mini
 * mode. Each time the identity scope changes, it rebinds to the scope's session and data sources,
 * and it turns all of their changes into property signals for QML. All change fan-out goes through
 * notify, which parks change bits in m_pending while the window is hidden and replays them once it
 * is shown again; the list models are also paused while hidden. User actions go to the
 * TrackingSession, and longer ones run as coroutines that re-check the controller and the scope
 * after each await.
 */
#include "features/timer/timer_screen_controller.h"

#include "core/config/endpoints.h"
#include "core/config/qml_module.h"
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/identity/identity_scope.h"
#include "core/identity/personal_stores.h"
#include "core/identity/session_control.h"
#include "core/network/failure_message.h"
#include "core/router/app_router.h"
#include "core/services/api/rododav_api.h"
#include "core/services/sync/sync_service.h"
#include "core/services/sync/sync_status_stream.h"
#include "core/toasts/toast_notifier.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/tracking/session_recipe.h"
#include "core/util/duration_format.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"
#include "core/wiring/entry_changes.h"
#include "core/wiring/window_state.h"
#include "features/shell/mini_mode_toggle.h"
#include "features/shell/window_control.h"
#include "features/timer/timer_format.h"
#include "features/timer/today_captures.h"

#include <QDateTime>
#include <QJSValue>

namespace rododav {

namespace {
    // This name is passed to log::warning and to every fireAndForget call in this file.
    constexpr const char* kComponent = "TimerScreen";

    // Builds one entry of the project list handed to the edit dialog, with the keys id, name and
    // color.
    QVariantMap projectItem(const QString& id, const QString& name, const QColor& color)
    {
        return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("color"), color } };
    }

    // Returns null both when there is no container and when the projects source holds no value
    // yet, so callers treat not-loaded the same as nothing to find.
    const QList<Project>* loadedProjects(Container* c)
    {
        if (!c) {
            return nullptr;
        }
        const auto& value = c->read(projectsProvider).value();
        return value ? &*value : nullptr;
    }

    // Does a linear search by id. It returns null when no id is given, the list is not loaded, or
    // no project matches.
    const Project* findProject(Container* c, const std::optional<QString>& id)
    {
        const QList<Project>* projects = loadedProjects(c);
        if (!projects || !id) {
            return nullptr;
        }
        for (const Project& p : *projects) {
            if (p.id() == *id) {
                return &p;
            }
        }
        return nullptr;
    }
} // namespace

namespace {
    // A list owned by the controller (QML never takes it over).
    template <class Model> Model* ownedBy(std::unique_ptr<Model> model, QObject* owner)
    {
        // The parent takes ownership before the unique_ptr lets go, so Qt deletes the model
        // together with the controller.
        model->setParent(owner);
        return model.release();
    }
} // namespace

// Creates the list models with the controller as their parent. No model has a source until
// bindScope runs.
TimerScreenController::TimerScreenController(QObject* parent)
    : ContainerController(ContainerRule::keepsTheFirst, parent), m_todayEntries(new TodayEntriesModel(nullptr, this)),
      m_projectOptions(ownedBy(makeProjectOptions(), this)), m_taskOptions(ownedBy(makeTaskOptions(), this)),
      m_templateOptions(ownedBy(makeTemplateOptions(), this))
{
    // What the screen shows beside a list (its state, the selection) follows
    // the list itself, so a picker's index never runs ahead of its rows.
    auto follow = [this](AsyncListModelBase* list, Change change) {
        // Both row and state changes of a list go through notify, so they are deferred like any
        // other change while the window is hidden.
        connect(list, &AsyncListModelBase::rowsChanged, this, [this, change] { notify(change); });
        connect(list, &AsyncListModelBase::stateChanged, this, [this, change] { notify(change); });
    };
    // The selected project index depends on the project rows, so a project list change also
    // refreshes the selection.
    follow(m_projectOptions, Change(ProjectsChange | SelectionChange));
    follow(m_taskOptions, TasksChange);
    follow(m_templateOptions, TemplatesChange);
}

TimerScreenController::TimerScreenController(Container& container, QObject* parent) : TimerScreenController(parent)
{
    // The flag is cleared before the container is set, because attach reads it to decide whether
    // to create the lifecycle.
    m_runsStartupChecks = false;
    setContainerObject(&container);
}

TimerScreenController::~TimerScreenController()
{
    // The session belongs to the scope and outlives the screen.
    m_lifecycle.reset();
    // The footer clock is reset here, ahead of the members' own destruction, because it runs on a
    // timer source that may be m_ownTimers.
    m_footerClock.reset();
}

void TimerScreenController::attach(Container* c)
{
    // Takes the clock and one-shot timers from the session recipe and falls back to its own Qt
    // timers when the recipe has none. The footer clock is built on whichever timers result.
    const SessionRecipe& recipe = c->read(sessionRecipeProvider);
    m_clock = recipe.clock;
    OneShotTimers* timers = recipe.timers;
    if (!timers) {
        m_ownTimers = std::make_unique<QtOneShotTimers>();
        timers = m_ownTimers.get();
    }
    m_footerClock = std::make_unique<RepeatingTimer>(*timers);
    m_window = &c->read(windowControlProvider);
    connect(m_window, &WindowControl::visibilityChanged, this, &TimerScreenController::followShown);
    // m_shown is set before the first followShown call, so that call sees no change and does not
    // emit windowShownChanged.
    m_shown = m_window->isShown();
    setListsLive(m_shown);
    connect(&c->read(syncStatusProvider), &SyncStatusStream::published, this, [this] { notify(SyncChange); });
    connect(&c->read(miniModeProvider), &StateCellBase::changed, this, &TimerScreenController::miniModeChanged);
    // Each identity scope handed over here goes to bindScope, which rewires everything that
    // belongs to the signed-in person.
    followIdentityScope(*this, [this](IdentityScope* scope) { bindScope(scope); });
    // This starts the footer clock if the window is already shown and flushes any change bits
    // deferred during binding.
    followShown();
    // The screen owns a lifecycle and reports its first frame only when startup checks are
    // enabled.
    if (m_runsStartupChecks) {
        m_lifecycle = std::make_unique<TimerScreenLifecycle>(*c);
        m_lifecycle->firstFrameShown();
    }
}

void TimerScreenController::bindScope(IdentityScope* scope)
{
    // Old connections are dropped first, so the previous scope's session and sources can no longer
    // reach this controller.
    for (const QMetaObject::Connection& connection : std::as_const(m_scopeConnections)) {
        disconnect(connection);
    }
    m_scopeConnections.clear();
    // Clearing the remembered project forces followTasks to set a fresh task source, even when the
    // new scope selects the same project id.
    m_tasksProjectId.clear();
    m_scope = scope;
    m_session = scope ? &scope->session() : nullptr;
    m_todayEntries->setSource(scope ? &scope->read(todayEntriesProvider) : nullptr);
    m_projectOptions->setSource(scope ? &scope->read(projectsProvider) : nullptr);
    m_templateOptions->setSource(scope ? &scope->read(templatesProvider) : nullptr);
    // The task list starts with no source; followSession below points it at the selected project's
    // tasks.
    m_taskOptions->setSource(nullptr);
    if (scope) {
        m_scopeConnections << connect(m_session, &TrackingSession::changed, this, &TimerScreenController::followSession)
                           << connect(m_session, &TrackingSession::elapsedChanged, this, &TimerScreenController::updateClockText)
                           << connect(&scope->read(todaySummaryProvider), &AsyncValueBase::changed, this, [this] { notify(SummaryChange); })
                           << connect(
                                  &scope->read(todayCapturesProvider), &TodayCaptures::changed, this, [this] { notify(SummaryChange); });
    }
    // The clock text is set directly here because updateClockText returns early while hidden or
    // without a session.
    m_clockText = formatClock(m_session ? m_session->elapsedSeconds() : 0);
    emit sessionChanged();
    emit clockTextChanged();
    followSession();
    // Everything shown belongs to the scope: all of it changed, also where
    // the values happen to be the same.
    m_controlsRebound = true;
    m_summaryRebound = true;
    notify(Change(ControlsChange | ProjectsChange | SelectionChange | TasksChange | TemplatesChange | SummaryChange));
}

bool TimerScreenController::windowShown() const
{
    return m_shown;
}

void TimerScreenController::followShown()
{
    // With no window known, the screen counts as shown. The footer clock ticks only while shown
    // and is not restarted when it is already running.
    const bool shown = !m_window || m_window->isShown();
    if (m_footerClock) {
        if (shown && !m_footerClock->isRunning()) {
            m_footerClock->start(std::chrono::seconds(1), [this] { updateFooterTime(); });
        } else if (!shown) {
            m_footerClock->cancel();
        }
    }
    const bool changed = shown != m_shown;
    // m_shown is updated before the replay below, so those notify calls take effect instead of
    // being deferred again.
    m_shown = shown;
    setListsLive(shown);
    if (changed) {
        emit windowShownChanged();
    }
    if (shown) {
        // Catch up on what changed while nobody could see it.
        const unsigned pending = std::exchange(m_pending, 0u);
        // Walks the single-bit Change flags from 1 up to SyncChange and replays each pending bit
        // as its own notify call. Bits above SyncChange would not be replayed.
        for (unsigned change = 1; change <= SyncChange; change <<= 1) {
            if (pending & change) {
                notify(Change(change));
            }
        }
        // The clock and footer time are recomputed because their updates were skipped while
        // hidden.
        updateClockText();
        updateFooterTime();
    }
}

void TimerScreenController::setListsLive(bool live)
{
    m_todayEntries->setLive(live);
    m_projectOptions->setLive(live);
    m_taskOptions->setLive(live);
    m_templateOptions->setLive(live);
}

void TimerScreenController::notify(Change change)
{
    // While hidden, the change is ORed into m_pending, so repeated changes collapse into one
    // replay. Controls and summary recompute values and emit only on a difference; the other bits
    // emit their signals directly.
    if (!m_shown) {
        m_pending |= change;
        return;
    }
    if (change & ControlsChange) {
        updateTracking();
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
        updateSummary();
    }
    if (change & SyncChange) {
        emit syncChanged();
    }
}

void TimerScreenController::updateClockText()
{
    // Skipped while hidden; followShown calls this again when the window is shown.
    if (!m_session || !m_shown) {
        return;
    }
    // Emits only when the formatted text differs, so ticks that leave the shown text unchanged
    // repaint nothing.
    const QString text = formatClock(m_session->elapsedSeconds());
    if (text != m_clockText) {
        m_clockText = text;
        emit clockTextChanged();
    }
    // Today's "Worked" card follows the clock; it changes once a minute.
    updateSummary();
}

void TimerScreenController::updateFooterTime()
{
    if (!m_shown) {
        return;
    }
    // The time comes from the recipe's clock. The one-second timer calls this, and it emits only
    // when the HH:mm text changes, about once a minute.
    const QDateTime now = nowFrom(m_clock).toDateTime().toLocalTime();
    const QString text = now.toString(QStringLiteral("HH:mm"));
    if (text != m_footerTime) {
        m_footerTime = text;
        emit footerTimeChanged();
    }
}

void TimerScreenController::followSession()
{
    // Called on each session change and on rebinding. Without a session, the task source is left
    // as it is but its signal still fires. With a session, followTasks keeps the task source on
    // the selected project.
    notify(ControlsChange);
    if (!m_session) {
        notify(Change(SelectionChange | SummaryChange | TasksChange));
        updateClockText();
        return;
    }
    followTasks();
    notify(Change(SelectionChange | SummaryChange)); // the summary: the screenshot count
    updateClockText();
}

// The session's state as the controls show it; each signal only on a change
// of its own values, so a session tick repaints nothing else.
void TimerScreenController::updateTracking()
{
    // Without a session, every flag stays false, which maps to the idle controls.
    TimerSessionFlags f;
    if (m_session) {
        f.isTracking = m_session->isTracking();
        f.isPaused = m_session->isPaused();
        f.isStarting = m_session->isStarting();
        f.isStopping = m_session->isStopping();
        f.isPausing = m_session->isPausing();
        f.isResuming = m_session->isResuming();
        f.isSwitchingProject = m_session->isSwitchingProject();
        f.startCheckFailed = m_session->startCheckFailed();
    }
    const TimerControls next = timerControlsFor(f);
    // When the values are equal, std::exchange both reads and clears the rebound flag, so the
    // forced emit after bindScope happens once.
    if (next != m_controls || std::exchange(m_controlsRebound, false)) {
        m_controls = next;
        emit controlsChanged();
    }
    // onBreak also requires isTracking, so a paused flag with no entry is not shown as a break.
    const bool onBreak = f.isTracking && f.isPaused;
    if (f.isTracking != m_hasActiveEntry || onBreak != m_isOnBreak) {
        m_hasActiveEntry = f.isTracking;
        m_isOnBreak = onBreak;
        emit trackingChanged();
    }
    // The screenshot count is read only while tracking, and a count of zero or less shows an empty
    // footer text instead of 0.
    const int shots = f.isTracking ? m_session->screenshotCount() : 0;
    const QString footerShots = shots > 0 ? QString::number(shots) : QString();
    if (footerShots != m_footerScreenshots) {
        m_footerScreenshots = footerShots;
        emit footerScreenshotsChanged();
    }
}

void TimerScreenController::followTasks()
{
    const QString projectId = m_session->selectedProjectIdText();
    // Only a change of the selected project id swaps the task source; an empty id or no scope
    // detaches it. TasksChange is notified either way, so the selected task index is re-read after
    // every session change.
    if (projectId == m_tasksProjectId) {
        notify(TasksChange);
        return;
    }
    m_tasksProjectId = projectId;
    m_taskOptions->setSource(!projectId.isEmpty() && m_scope ? &m_scope->read(tasksForProjectProvider, projectId) : nullptr);
    notify(TasksChange);
}

// ---- pickers -------------------------------------------------------------------

QString TimerScreenController::projectsState() const
{
    // No scope counts as loading, not as an error, and an error takes precedence over a value.
    if (!m_scope) {
        return QStringLiteral("loading");
    }
    const auto& projects = m_scope->read(projectsProvider);
    if (projects.hasError()) {
        return QStringLiteral("error");
    }
    return projects.hasValue() ? QStringLiteral("ready") : QStringLiteral("loading");
}

// Row 0 is the no-project entry, so loaded project i maps to i + 1; for example, the second
// project gives 2. An id missing from the loaded list, or any id before the list loads, gives -1.
int TimerScreenController::selectedProjectIndex() const
{
    if (!m_session || !m_session->selectedProjectId()) {
        return 0;
    }
    if (const QList<Project>* projects = loadedProjects(m_scope)) {
        for (qsizetype i = 0; i < projects->size(); ++i) {
            if (projects->at(i).id() == *m_session->selectedProjectId()) {
                return int(i) + 1;
            }
        }
    }
    return -1;
}

void TimerScreenController::chooseProjectAt(int row)
{
    // Out-of-range rows are ignored. Row 0 passes the empty id, which clears the selection.
    if (row >= 0 && row < m_projectOptions->rows().size()) {
        chooseProject(m_projectOptions->rows().at(row).id);
    }
}

void TimerScreenController::chooseTaskAt(int row)
{
    if (row >= 0 && row < m_taskOptions->rows().size()) {
        chooseTask(m_taskOptions->rows().at(row).id);
    }
}

void TimerScreenController::chooseProject(const QString& projectId)
{
    if (!m_session) {
        return;
    }
    // An empty id means no project, and choosing the current selection again does nothing. While
    // tracking, a real project is handed to switchProject and nothing else is set here.
    const std::optional<QString> choice = projectId.isEmpty() ? std::nullopt : std::optional<QString>(projectId);
    if (choice == m_session->selectedProjectId()) {
        return;
    }
    if (choice && m_session->isTracking()) {
        m_session->switchProject(projectId);
        return;
    }
    // Idle, or "General" while an entry runs: the selection only; the
    // running entry keeps its project.
    m_session->setSelectedProjectId(projectId);
    // The selected task belongs to the previous project, so it is cleared along with it.
    m_session->setSelectedTaskId(QString());
}

QString TimerScreenController::tasksState() const
{
    // The state is hidden while no project is selected, or when that project's task list is
    // absent, failed or not loaded. An empty list gives creator, and anything else gives picker.
    if (!m_scope || m_tasksProjectId.isEmpty()) {
        return QStringLiteral("hidden");
    }
    const auto* tasks = m_scope->peek(tasksForProjectProvider, m_tasksProjectId);
    if (!tasks || tasks->hasError() || !tasks->hasValue()) {
        return QStringLiteral("hidden");
    }
    return tasks->value()->isEmpty() ? QStringLiteral("creator") : QStringLiteral("picker");
}

int TimerScreenController::selectedTaskIndex() const
{
    // No selected task maps to row 0. The search starts at 1 to skip the no-task row, and -1 means
    // the selected task is not among the current rows.
    if (!m_session || !m_session->selectedTaskId()) {
        return 0;
    }
    const QList<TaskOption>& options = m_taskOptions->rows();
    for (qsizetype i = 1; i < options.size(); ++i) {
        if (options[i].id == *m_session->selectedTaskId()) {
            return int(i);
        }
    }
    return -1;
}

void TimerScreenController::chooseTask(const QString& taskId)
{
    if (m_session) {
        m_session->setSelectedTaskId(taskId);
    }
}

void TimerScreenController::punchIn()
{
    if (m_session) {
        m_session->punchIn();
    }
}

void TimerScreenController::punchOut()
{
    if (m_session) {
        m_session->punchOut();
    }
}

void TimerScreenController::toggleBreak()
{
    if (!m_session) {
        return;
    }
    if (m_session->isPaused()) {
        m_session->endBreak();
    } else {
        // A break is always taken with the reason text Break.
        m_session->takeBreak(QStringLiteral("Break"));
    }
}

void TimerScreenController::submitDescription()
{
    // Submitting the description starts tracking only when idle and no other session action is in
    // flight; otherwise it does nothing.
    if (m_session && !m_session->isTracking() && !m_session->busy()) {
        m_session->punchIn();
    }
}

void TimerScreenController::createTask(const QString& name)
{
    fireAndForget(_createTask(name), QString::fromLatin1(kComponent));
}

QCoro::Task<> TimerScreenController::_createTask(QString name)
{
    // Empty names, no selected project, or a creation already running all end the call before any
    // request is made.
    const QString title = name.trimmed();
    if (!m_session) {
        co_return;
    }
    const QString projectId = m_session->selectedProjectIdText();
    if (title.isEmpty() || projectId.isEmpty() || m_taskCreating) {
        co_return;
    }
    // QPointers let the code detect the controller or the scope being destroyed while the request
    // is awaited.
    QPointer<TimerScreenController> self(this);
    QPointer<IdentityScope> scope = m_scope;
    // m_taskCreating blocks a second concurrent creation and drives the busy signal.
    m_taskCreating = true;
    emit taskCreatingChanged();
    try {
        auto create = scope->read(rododavApiProvider).createTask(projectId, title);
        const Task task = co_await std::move(create);
        if (!self) {
            co_return;
        }
        if (!scope || scope != m_scope) {
            // Another person is signed in now: nothing of this is theirs.
            m_taskCreating = false;
            emit taskCreatingChanged();
            co_return;
        }
        refreshTasksForProject(*scope, projectId);
        // The person may have picked another project while waiting, and in that case the new task
        // is not selected.
        if (m_session && m_session->selectedProjectIdText() == projectId) {
            m_session->setSelectedTaskId(task.id());
        }
        emit taskCreated();
    } catch (...) {
        // Once the controller is gone, nothing may touch its members, so the flag reset below is
        // skipped as well.
        if (!self) {
            co_return;
        }
        log::warning(kComponent, QStringLiteral("Creating a task failed: ") + describeException(std::current_exception()));
        toast(QStringLiteral("Failed to create task: ") + userFacingMessage(std::current_exception()), QStringLiteral("error"));
    }
    m_taskCreating = false;
    emit taskCreatingChanged();
}

// ---- templates -----------------------------------------------------------------

bool TimerScreenController::templatesVisible() const
{
    if (!m_scope) {
        return false;
    }
    const auto& templates = m_scope->read(templatesProvider);
    // A value that also carries an error still hides the bar.
    return templates.hasValue() && !templates.hasError();
}

bool TimerScreenController::canSaveTemplate() const
{
    // This only requires a selected project; whether that project is in the loaded list is checked
    // at save time.
    return m_session && m_session->selectedProjectId().has_value();
}

void TimerScreenController::applyTemplate(int index)
{
    // templatesVisible guarantees a scope and a loaded value, so the dereference below has both.
    if (!templatesVisible()) {
        return;
    }
    const auto& templates = *m_scope->read(templatesProvider).value();
    if (index >= 0 && index < templates.size()) {
        _applyTemplate(templates[index]);
    }
}

void TimerScreenController::_applyTemplate(const EntryTemplate& t)
{
    if (!m_session) {
        return;
    }
    // Project and task are overwritten, and a template without a task clears the task. A template
    // without a description keeps the current text.
    m_session->setSelectedProjectId(t.projectId);
    m_session->setSelectedTaskId(t.taskId.value_or(QString()));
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
    if (!m_session) {
        co_return;
    }
    const std::optional<QString> projectId = m_session->selectedProjectId();
    if (!projectId) {
        co_return;
    }
    const Project* project = findProject(m_scope, projectId);
    if (!project) {
        co_return; // not in the loaded list: silently nothing
    }
    // The project and task names are copied as they are now, so the template shows them even if
    // they are renamed later.
    EntryTemplate t;
    // Milliseconds since the epoch, made strictly increasing so two saves in
    // the same millisecond still get two ids.
    qint64 id = nowFrom(m_clock).millisecondsSinceEpoch();
    // For example, two saves at 1000 ms get ids 1000 and 1001, and a clock that steps back still
    // gets the last id + 1.
    if (id <= m_lastTemplateId) {
        id = m_lastTemplateId + 1;
    }
    m_lastTemplateId = id;
    t.id = QString::number(id);
    t.projectId = *projectId;
    t.projectName = project->name();
    t.taskId = m_session->selectedTaskId();
    if (t.taskId) {
        // The task name is filled only from the project's task list when that list is present and
        // has a value. Otherwise the template keeps the task id without a name.
        if (const auto* tasks = m_scope->peek(tasksForProjectProvider, *projectId); tasks && tasks->hasValue()) {
            for (const Task& task : *tasks->value()) {
                if (task.id() == *t.taskId) {
                    t.taskName = task.title();
                }
            }
        }
    }
    // A description that is only whitespace is left unset.
    const QString description = m_session->description().trimmed();
    if (!description.isEmpty()) {
        t.description = description;
    }
    QPointer<TimerScreenController> self(this);
    QPointer<IdentityScope> c = m_scope;
    try {
        auto save = c->read(templateServiceProvider).saveTemplate(t);
        co_await std::move(save);
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Saving a template failed: ") + describeException(std::current_exception()));
        if (self) {
            toast(QStringLiteral("Failed to save template: ") + userFacingMessage(std::current_exception()), QStringLiteral("error"));
        }
        co_return;
    }
    // If the scope went away during the save, nothing is refreshed and no success is shown.
    if (!c) {
        co_return;
    }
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
    const auto& templates = *m_scope->read(templatesProvider).value();
    if (index >= 0 && index < templates.size()) {
        // The coroutine receives the template's id, not its index, so a reload during the request
        // cannot change which template is deleted.
        fireAndForget(_deleteTemplate(templates[index].id), QString::fromLatin1(kComponent));
    }
}

QCoro::Task<> TimerScreenController::_deleteTemplate(QString id)
{
    QPointer<TimerScreenController> self(this);
    QPointer<IdentityScope> c = m_scope;
    // The delete runs against the scope bound at the time of the call; with none, there is nothing
    // to delete from.
    if (!c) {
        co_return;
    }
    try {
        auto remove = c->read(templateServiceProvider).deleteTemplate(id);
        co_await std::move(remove);
    } catch (...) {
        log::warning(kComponent, QStringLiteral("Deleting a template failed: ") + describeException(std::current_exception()));
        if (self) {
            toast(QStringLiteral("Failed to delete template: ") + userFacingMessage(std::current_exception()), QStringLiteral("error"));
        }
        co_return;
    }
    if (c) {
        c->read(templatesProvider).invalidate();
    }
}

// ---- summary and footer --------------------------------------------------------

void TimerScreenController::updateSummary()
{
    // summaryChanged is emitted on a difference, or once after a rebind. The activity percent is
    // tracked separately with its own signal.
    const TimerSummary next = computeSummary();
    if (next != m_summary || std::exchange(m_summaryRebound, false)) {
        m_summary = next;
        emit summaryChanged();
    }
    // Screenshots and activity: today's uploads of this app (live or
    // replayed), for the signed-in person; no upload yet shows 0%.
    const int activity = m_scope ? m_scope->read(todayCapturesProvider).activityPercent().value_or(0) : 0;
    if (activity != m_activityPercent) {
        m_activityPercent = activity;
        emit activityPercentChanged();
    }
}

TimerSummary TimerScreenController::computeSummary() const
{
    // An unloaded or failed summary returns the default summary; only a loaded one is marked
    // ready.
    TimerSummary summary;
    if (!m_scope) {
        return summary;
    }
    const auto& source = m_scope->read(todaySummaryProvider);
    if (source.hasError() || !source.hasValue()) {
        return summary;
    }
    const TodayCaptures& captures = m_scope->read(todayCapturesProvider);
    const qint64 activity = captures.activityPercent().value_or(0);
    summary.ready = true;
    // Worked time uses the live count below, breaks come straight from the summary, and activity
    // is 0% until the first upload.
    summary.worked = formatDuration(liveWorkedSeconds());
    summary.breaks = formatDuration(source.value()->totalBreakSeconds);
    summary.activity = QString::number(activity) + QLatin1Char('%');
    summary.activityColor = timer_format::activityColor(activity);
    summary.screenshots = QString::number(captures.count());
    return summary;
}

qint64 TimerScreenController::liveWorkedSeconds() const
{
    if (!m_scope) {
        return 0;
    }
    const auto& source = m_scope->read(todaySummaryProvider);
    if (!source.hasValue()) {
        return 0;
    }
    const TodaySummary& summary = *source.value();
    qint64 seconds = summary.totalSeconds;
    // The running entry counts as the session's clock shows it now (worked
    // time, breaks left out), not as of the summary's last computation.
    if (m_session && m_session->isTracking()) {
        // For example, with a total of 3600 s, a running entry matching the session's at 600 s,
        // and session elapsed 900 s, the result is 3600 - 600 + 900 = 3900. With no running entry
        // in the summary, the elapsed time is simply added, and a different running entry is left
        // as computed.
        if (summary.runningEntryId == m_session->activeEntryIdValue()) {
            seconds -= summary.runningSeconds;
        }
        if (!summary.runningEntryId || summary.runningEntryId == m_session->activeEntryIdValue()) {
            seconds += m_session->elapsedSeconds();
        }
    }
    return std::max<qint64>(0, seconds);
}

bool TimerScreenController::online() const
{
    if (!container()) {
        return true;
    }
    // The latest published sync status wins. Before any status exists, the sync service is asked
    // if one exists, and no container or no service counts as online.
    const auto& latest = container()->read(syncStatusProvider).latest();
    if (latest) {
        return latest->isOnline;
    }
    const SyncService* sync = container()->peek(syncServiceProvider);
    return !sync || sync->connectivity() == ConnectivityStatus::online;
}

QString TimerScreenController::connectivityText() const
{
    qint64 pending = 0;
    std::optional<QString> held;
    if (container()) {
        if (const auto& latest = container()->read(syncStatusProvider).latest()) {
            pending = latest->pendingCount;
            held = latest->held;
        }
    }
    // For example, online with 3 pending and a held reason gives "3 waiting · " plus the reason,
    // and without a reason "Syncing 3". Offline with 3 pending gives "Offline · 3 pending", and
    // with no published status the pending count is 0.
    if (online()) {
        if (pending > 0 && held) {
            // Said for as long as it holds, not per retry: what waits, and why.
            return QString::number(pending) + QStringLiteral(" waiting \u00b7 ") + *held;
        }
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
    return container() && container()->read(miniModeProvider).value();
}

QString TimerScreenController::miniProjectName() const
{
    // Empty when nothing is selected or the selected project is not in the loaded list.
    const Project* project = m_session ? findProject(m_scope, m_session->selectedProjectId()) : nullptr;
    return project ? project->name() : QString();
}

void TimerScreenController::toggleMiniMode()
{
    if (container()) {
        // m_window is passed as it stands; it is still null until attach has run.
        rododav::toggleMiniMode(*container(), m_window);
    }
}

// ---- dialogs -------------------------------------------------------------------

QVariantList TimerScreenController::achievementRows() const
{
    // A static default state is used while signed out, so every row still shows a number.
    static const GamificationState none;
    const GamificationState& s = m_scope ? m_scope->read(gamificationProvider).state() : none;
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
void TimerScreenController::showWeekEntries()
{
    if (container()) {
        container()->read(routerProvider).push(QStringLiteral("/entries"));
    }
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
    // The rows are computed once, when the dialog opens, and do not update while it stays open.
    QVariantMap properties { { QStringLiteral("rows"), achievementRows() } };
    auto shown
        = container()->read(dialogOpenerProvider).open(qmlModuleUrl(QStringLiteral("features/timer/AchievementsDialog.qml")), properties);
    co_await std::move(shown);
}

QCoro::Task<> TimerScreenController::_showManualEntryDialog()
{
    // The scope is captured before opening, so the refresh after closing goes to the person who
    // opened the dialog. The refresh is skipped if that scope is gone, and it runs whatever the
    // dialog returned.
    QPointer<IdentityScope> scope = m_scope;
    auto shown = container()->read(dialogOpenerProvider).open(qmlModuleUrl(QStringLiteral("features/timer/ManualEntryDialog.qml")));
    co_await std::move(shown);
    if (scope) {
        refreshDataSource(*scope, todayEntriesProvider);
    }
}

QString TimerScreenController::versionText()
{
    return QStringLiteral("v") + appVersion();
}

QCoro::Task<> TimerScreenController::_editEntry(QString entryId)
{
    // Only entries in today's list can be edited. The dialog gets the loaded projects with parsed
    // colours, plus the entry's current project and description.
    const TimeEntry* entry = m_todayEntries->entry(entryId);
    if (!entry) {
        co_return;
    }
    QVariantList projects;
    if (const QList<Project>* loaded = loadedProjects(m_scope)) {
        for (const Project& p : *loaded) {
            projects << projectItem(p.id(), p.name(), timer_format::_parseColor(p.color()));
        }
    }
    const QVariantMap properties {
        { QStringLiteral("projects"), projects },
        { QStringLiteral("projectId"), entry->projectId().value_or(QString()) },
        { QStringLiteral("description"), entry->description().value_or(QString()) },
    };
    QPointer<TimerScreenController> self(this);
    QPointer<IdentityScope> c = m_scope;
    auto shown
        = container()->read(dialogOpenerProvider).open(qmlModuleUrl(QStringLiteral("features/entries/EditEntryDialog.qml")), properties);
    const QVariant result = co_await std::move(shown);
    // The entry belongs to whoever was signed in when the dialog opened.
    if (!self || !c || c != m_scope) {
        co_return;
    }
    // Only a Save goes on: the dialog resolves with its values then.
    const QVariant answer = result.metaType() == QMetaType::fromType<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    const QVariantMap values = answer.toMap();
    if (answer.typeId() != QMetaType::QVariantMap || !isExactlyTrue(values.value(QStringLiteral("saved")))) {
        co_return;
    }
    const QString projectId = values.value(QStringLiteral("projectId")).toString();
    const QString description = values.value(QStringLiteral("description")).toString().trimmed();
    // An empty project id clears the entry's project.
    auto update = entryEditor().update(entryId, description, projectId.isEmpty() ? std::nullopt : std::optional<QString>(projectId));
    co_await std::move(update);
}

QCoro::Task<> TimerScreenController::_deleteEntry(QString entryId)
{
    QPointer<TimerScreenController> self(this);
    QPointer<IdentityScope> c = m_scope;
    if (!c) {
        co_return;
    }
    auto shown = container()->read(dialogOpenerProvider).open(qmlModuleUrl(QStringLiteral("features/timer/DeleteEntryDialog.qml")));
    const QVariant result = co_await std::move(shown);
    // The entry belongs to whoever was signed in when the dialog opened.
    if (!self || !c || c != m_scope || !isExactlyTrue(result)) {
        co_return;
    }
    // The removal goes through the same editor as edits, so today's list is refreshed after it.
    auto remove = entryEditor().remove(entryId);
    co_await std::move(remove);
}

EntryEditor TimerScreenController::entryEditor()
{
    // Bundles the scope's API, the toasts and the session control for one edit or removal, which
    // requires a bound scope and a container. onChanged holds a QPointer, so a refresh after
    // sign-out is skipped.
    EntryEditor editor;
    editor.words = EntryEditWords::todayList();
    editor.api = &m_scope->read(rododavApiProvider);
    editor.toasts = &container()->read(toastProvider);
    editor.session = &container()->read(sessionControlProvider);
    editor.scope = m_scope.data();
    // Said only while this screen is shown.
    editor.view = this;
    editor.toastsNeedView = true;
    editor.onChanged = [scope = QPointer<IdentityScope>(m_scope)](bool) {
        if (scope) {
            refreshDataSource(*scope, todayEntriesProvider);
        }
    };
    return editor;
}

void TimerScreenController::toast(const QString& message, const QString& type)
{
    // Without a container, the message is dropped.
    if (container()) {
        container()->read(toastProvider).show(message, type);
    }
}

} // namespace rododav
