#pragma once

#include "core/container/container_controller.h"
#include "core/tracking/tracking_session.h"
#include "core/util/clock.h"
#include "core/util/one_shot_timers.h"
#include "core/util/repeating_timer.h"
#include "features/entries/entry_editor.h"
#include "features/timer/timer_controls.h"
#include "features/timer/timer_pickers.h"
#include "features/timer/timer_screen_lifecycle.h"
#include "features/timer/timer_summary.h"
#include "features/timer/today_entries_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace rododav {

class Container;
class IdentityScope;
class WindowControl;
struct EntryTemplate;

// The logic of the timer screen: it shows the tracking session of the
// signed-in identity's scope (core/identity/identity_scope.h) and turns the
// session and that scope's data sources into what the view shows (control
// states, picker items, summary cards, footer, today's entries, templates),
// and runs the screen's actions (pickers, templates, task creation, the
// entry dialogs, mini mode). When the scope is replaced (sign-out, another
// user or organisation) the screen binds to the new one and every property
// it shows signals a change; while nobody is signed in it shows nothing.
//
// Hidden-window rule: while the window (windowControlProvider) is hidden or
// minimised, nothing is pushed to the view: the clock text, the footer
// clock, today's rows and the other change signals wait, and the view
// catches up at once when the window is shown again. The session's own
// numbers go on.
//
// The view's named areas for the panels are in TimerScreen.qml. QML sets
// `container` (the AppContainer singleton), which also runs the start-up
// checks after the first frame; tests use the second constructor.
class TimerScreenController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(rododav::TrackingSession* session READ session NOTIFY sessionChanged)
    Q_PROPERTY(rododav::TodayEntriesModel* todayEntries READ todayEntries CONSTANT)
    Q_PROPERTY(rododav::TimerControls controls READ controls NOTIFY controlsChanged)
    // An entry runs (working or on break), and whether it is on break.
    Q_PROPERTY(bool hasActiveEntry READ hasActiveEntry NOTIFY trackingChanged)
    Q_PROPERTY(bool isOnBreak READ isOnBreak NOTIFY trackingChanged)
    // The footer's count of this session's screenshots: "" hides it.
    Q_PROPERTY(QString footerScreenshots READ footerScreenshots NOTIFY footerScreenshotsChanged)
    Q_PROPERTY(bool windowShown READ windowShown NOTIFY windowShownChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY clockTextChanged)
    Q_PROPERTY(QString footerTime READ footerTime NOTIFY footerTimeChanged)
    Q_PROPERTY(QString projectsState READ projectsState NOTIFY projectsChanged)
    // "General" first; roles id, name, color.
    Q_PROPERTY(rododav::AsyncListModelBase* projectOptions READ projectOptions CONSTANT)
    Q_PROPERTY(int selectedProjectIndex READ selectedProjectIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString tasksState READ tasksState NOTIFY tasksChanged)
    // "No task" first; roles id, title.
    Q_PROPERTY(rododav::AsyncListModelBase* taskOptions READ taskOptions CONSTANT)
    Q_PROPERTY(int selectedTaskIndex READ selectedTaskIndex NOTIFY tasksChanged)
    Q_PROPERTY(bool taskCreating READ taskCreating NOTIFY taskCreatingChanged)
    Q_PROPERTY(bool templatesVisible READ templatesVisible NOTIFY templatesChanged)
    // Roles id, projectName, description.
    Q_PROPERTY(rododav::AsyncListModelBase* templateOptions READ templateOptions CONSTANT)
    Q_PROPERTY(bool canSaveTemplate READ canSaveTemplate NOTIFY selectionChanged)
    Q_PROPERTY(bool hasProject READ canSaveTemplate NOTIFY selectionChanged)
    Q_PROPERTY(rododav::TimerSummary summary READ summary NOTIFY summaryChanged)
    // Today's activity for the header: the mean of today's uploads, 0 before
    // the first; it does not wait for today's summary.
    Q_PROPERTY(int activityPercent READ activityPercent NOTIFY activityPercentChanged)
    Q_PROPERTY(bool online READ online NOTIFY syncChanged)
    Q_PROPERTY(QString connectivityText READ connectivityText NOTIFY syncChanged)
    Q_PROPERTY(bool notesExpanded READ notesExpanded WRITE setNotesExpanded NOTIFY notesExpandedChanged)
    Q_PROPERTY(bool miniMode READ miniMode NOTIFY miniModeChanged)
    Q_PROPERTY(QString miniProjectName READ miniProjectName NOTIFY selectionChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)

public:
    explicit TimerScreenController(QObject* parent = nullptr);
    explicit TimerScreenController(Container& container, QObject* parent = nullptr);
    ~TimerScreenController() override;

    // The session of the current scope (null before `container` is set and
    // while nobody is signed in).
    TrackingSession* session() const { return m_session.data(); }
    IdentityScope* scope() const { return m_scope.data(); }
    TodayEntriesModel* todayEntries() const { return m_todayEntries; }
    TimerControls controls() const { return m_controls; }
    bool hasActiveEntry() const { return m_hasActiveEntry; }
    bool isOnBreak() const { return m_isOnBreak; }
    QString footerScreenshots() const { return m_footerScreenshots; }
    bool windowShown() const;
    QString clockText() const { return m_clockText; }
    QString footerTime() const { return m_footerTime; }
    QString projectsState() const;
    ProjectOptionsModel* projectOptions() const { return m_projectOptions; }
    int selectedProjectIndex() const;
    QString tasksState() const;
    TaskOptionsModel* taskOptions() const { return m_taskOptions; }
    int selectedTaskIndex() const;
    bool taskCreating() const { return m_taskCreating; }
    bool templatesVisible() const;
    TemplateOptionsModel* templateOptions() const { return m_templateOptions; }
    bool canSaveTemplate() const;
    TimerSummary summary() const { return m_summary; }
    int activityPercent() const { return m_activityPercent; }
    bool online() const;
    QString connectivityText() const;
    bool notesExpanded() const { return m_notesExpanded; }
    void setNotesExpanded(bool open);
    bool miniMode() const;
    QString miniProjectName() const;
    static QString versionText(); // "v" and the version the build was made with

    // The project picker: "" is "General". A project chosen while an entry
    // runs switches the entry to it; otherwise only the selection changes.
    Q_INVOKABLE void chooseProject(const QString& projectId);
    Q_INVOKABLE void chooseTask(const QString& taskId);
    // The same by the picker's row.
    Q_INVOKABLE void chooseProjectAt(int row);
    Q_INVOKABLE void chooseTaskAt(int row);
    // Enter in the description field: starts when still idle.
    Q_INVOKABLE void submitDescription();
    Q_INVOKABLE void punchIn();
    Q_INVOKABLE void punchOut();
    // The break button: a break while working, back to work while on break.
    Q_INVOKABLE void toggleBreak();
    Q_INVOKABLE void createTask(const QString& name);
    Q_INVOKABLE void applyTemplate(int index);
    Q_INVOKABLE void saveAsTemplate();
    Q_INVOKABLE void deleteTemplate(int index);
    Q_INVOKABLE void toggleMiniMode();
    Q_INVOKABLE void showAchievements();
    Q_INVOKABLE void showManualEntry();
    // Today's worked seconds with the running entry at the session's clock.
    qint64 liveWorkedSeconds() const;
    // "View all" under today's entries: this week's entries, Back returns here.
    Q_INVOKABLE void showWeekEntries();
    Q_INVOKABLE void editEntry(const QString& entryId);
    Q_INVOKABLE void deleteEntry(const QString& entryId);
    // The five rows of the achievements dialog, read once.
    Q_INVOKABLE QVariantList achievementRows() const;

    // The same, awaitable for tests.
    QCoro::Task<> _createTask(QString name);
    void _applyTemplate(const EntryTemplate& entryTemplate);
    QCoro::Task<> _saveAsTemplate();
    QCoro::Task<> _deleteTemplate(QString id);
    QCoro::Task<> _editEntry(QString entryId);
    QCoro::Task<> _deleteEntry(QString entryId);
    QCoro::Task<> _showManualEntryDialog();
    QCoro::Task<> _showAchievementsDialog();

signals:
    void sessionChanged();
    void controlsChanged();
    void windowShownChanged();
    void clockTextChanged();
    void footerTimeChanged();
    void projectsChanged();
    void selectionChanged();
    void tasksChanged();
    void taskCreatingChanged();
    void templatesChanged();
    void summaryChanged();
    void activityPercentChanged();
    void trackingChanged();
    void footerScreenshotsChanged();
    void syncChanged();
    void notesExpandedChanged();
    void miniModeChanged();
    void taskCreated(); // the inline task views clear their field

private:
    EntryEditor entryEditor();
    // Change signals held back while the window cannot be seen.
    enum Change : unsigned {
        ControlsChange = 1u << 0,
        ProjectsChange = 1u << 1,
        SelectionChange = 1u << 2,
        TasksChange = 1u << 3,
        TemplatesChange = 1u << 4,
        SummaryChange = 1u << 5,
        SyncChange = 1u << 6,
    };
    void attach(Container* container) override;
    void bindScope(IdentityScope* scope);
    void followSession();
    void followTasks();
    void updateClockText();
    void updateFooterTime();
    void updateSummary();
    void updateTracking();
    TimerSummary computeSummary() const;
    void followShown();
    void setListsLive(bool live);
    void notify(Change change);
    void toast(const QString& message, const QString& type);

    QPointer<IdentityScope> m_scope;
    QPointer<TrackingSession> m_session;
    QList<QMetaObject::Connection> m_scopeConnections; // to the scope's objects
    // Made by QML: the start-up checks run once the container is set. A test
    // that builds the screen with its container runs them itself.
    bool m_runsStartupChecks = true;
    std::unique_ptr<TimerScreenLifecycle> m_lifecycle;
    std::unique_ptr<OneShotTimers> m_ownTimers;
    Clock m_clock;
    TodayEntriesModel* m_todayEntries;
    ProjectOptionsModel* m_projectOptions;
    TaskOptionsModel* m_taskOptions;
    TemplateOptionsModel* m_templateOptions;
    TimerControls m_controls;
    TimerSummary m_summary;
    int m_activityPercent = 0;
    bool m_hasActiveEntry = false;
    bool m_isOnBreak = false;
    QString m_footerScreenshots;
    bool m_controlsRebound = false; // signal these once after a scope change
    bool m_summaryRebound = false;
    QPointer<WindowControl> m_window;
    std::unique_ptr<RepeatingTimer> m_footerClock;
    QString m_clockText = QStringLiteral("00:00:00");
    QString m_footerTime;
    QString m_tasksProjectId; // the project whose task list is followed
    unsigned m_pending = 0;
    bool m_taskCreating = false;
    bool m_notesExpanded = false;
    bool m_shown = true;
    qint64 m_lastTemplateId = 0;
};

} // namespace rododav
