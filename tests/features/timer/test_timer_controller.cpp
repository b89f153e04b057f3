// The timer screen's logic without a window: the control states over the
// session states (a table), the colour rule, today's entries as rows in
// local time, the templates bar's apply / save / delete, mini-mode sizing
// and the hidden-window rule.
#include "app/fake_window_control.h"
#include "core/identity/identity_scope.h"
#include "core/identity/personal_stores.h"
#include "core/services/api/api_fixture.h"
#include "core/services/device/device_identity_service.h"
#include "core/storage/preference_store.h"
#include "core/toasts/toast_notifier.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/tracking/session_fixture.h"
#include "core/tracking/session_recipe.h"
#include "core/util/duration_format.h"
#include "core/wiring/window_state.h"
#include "features/timer/timer_controls.h"
#include "features/timer/timer_format.h"
#include "features/timer/timer_screen_controller.h"
#include "features/timer/today_entries_model.h"
#include "support/log_capture.h"
#include "support/test_identity.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

using namespace rododav;
using namespace rododav::test;

namespace {
// Sets TZ in the process environment and calls tzset so the C library rereads the zone for later
// local-time conversions; in POSIX naming Etc/GMT-3 is UTC+3.
void setZone(const char* tz)
{
    qputenv("TZ", tz);
    tzset();
}

// Builds a TimeEntry from a JSON literal passed through j and then the JSON parser; text that does
// not parse gives an empty object.
TimeEntry entryFrom(const QByteArray& json)
{
    return TimeEntry::fromJson(QJsonDocument::fromJson(j(json)).object());
}

// A project with only an id and a name, enough for the pickers and the templates.
Project projectFrom(const QString& id, const QString& name)
{
    return Project::fromJson(QJsonObject { { "_id", id }, { "name", name } });
}
} // namespace

class TestTimerController : public QObject {
    Q_OBJECT

    // A controller over a container whose API talks to a scripted server;
    // the session's links are recorded.
    struct World {
        // The fixture's container is the one the identity and the controller are built on; members
        // are constructed in declaration order, so the fixture comes first.
        ApiFixture fixture;
        TestIdentity identity { fixture.container };
        QTemporaryDir folder;
        // Keeps the session's links under its own folder; its timers and clock drive the session,
        // so a test moves time by advancing them.
        SessionLinksRecorder links { folder.path() };
        // Set by the override below when the container first builds the window control, and null
        // until then.
        FakeWindowControl* window = nullptr;
        std::unique_ptr<TimerScreenController> controller;

        World()
        {
            // Empty project and entry lists, so the screen's first loads succeed with no data.
            fixture.server.on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray {}));
            fixture.server.on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray {}));
            // Replaces the window control with a fake and keeps a raw pointer to it for the tests,
            // while the container owns it.
            fixture.container.overrideWith(windowControlProvider, [this](Container&) {
                auto fake = std::make_unique<FakeWindowControl>();
                window = fake.get();
                return std::unique_ptr<WindowControl>(std::move(fake));
            });
            // The session is built from the recorded links, so its timers and clock are the fake
            // ones; screen listeners get default links.
            fixture.container.overrideWith(sessionRecipeProvider, [this](Container&) {
                auto recipe = std::make_unique<SessionRecipe>();
                recipe->links = [this](IdentityScope& scope) { return links.links(scope.read(rododavApiProvider)); };
                recipe->listenerLinks = [](IdentityScope&) { return ScreenListenerLinks {}; };
                recipe->timers = &links.timers;
                recipe->clock = links.clock();
                return recipe;
            });
            // The device headers' first load writes the store: done before
            // any request, so nothing of it is left when the world ends.
            await(fixture.container.read(deviceIdentityServiceProvider).load());
            // Created last, once the overrides are in place, so the controller reads the fake
            // window and the recipe.
            controller = std::make_unique<TimerScreenController>(fixture.container);
        }
        ~World()
        {
            // Teardown order: the controller, then the session through sign-out, then outstanding
            // requests, then store writes.
            controller.reset();
            identity.signOut(); // the session goes before its recorded links
            ApiFixture::settleRequests();
            // No write may still be under way when the stores go.
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
            await(links.store.flush());
        }
        Container& c() { return fixture.container; }
        IdentityScope& scope() { return identity.scope(); }
        TrackingSession& session() { return *controller->session(); }
        // Sets the scope's projects directly, without the server, so the pickers show them at
        // once.
        void setProjects(QList<Project> projects) { scope().read(projectsProvider).setValue(std::move(projects)); }
        // Reads the current scope's templates through its template service and waits for them.
        QList<EntryTemplate> templates() { return await(scope().read(templateServiceProvider).getTemplates()); }
        QStringList toasts()
        {
            QStringList texts;
            for (const Toast& t : c().read(toastProvider).toasts()) {
                texts << t.message;
            }
            return texts;
        }
    };

private slots:
    void controlStates_data()
    {
        QTest::addColumn<TimerSessionFlags>("flags");
        // state | punch in (label, enabled) | break (label, enabled) | stop (label, enabled)
        // | project picker | shown extras | footer
        QTest::addColumn<QString>("expected");
        // Flags with only tracking and paused set; each row below switches on one more flag.
        auto f = [](bool tracking, bool paused) {
            TimerSessionFlags flags;
            flags.isTracking = tracking;
            flags.isPaused = paused;
            return flags;
        };
        TimerSessionFlags starting = f(false, false);
        starting.isStarting = true;
        TimerSessionFlags checkFailed = f(false, false);
        checkFailed.startCheckFailed = true;
        // Retrying keeps the failed-check flag and adds starting, and the row expects the starting
        // label rather than "Try Again".
        TimerSessionFlags retrying = checkFailed;
        retrying.isStarting = true;
        TimerSessionFlags pausing = f(true, false);
        pausing.isPausing = true;
        TimerSessionFlags stopping = f(true, false);
        stopping.isStopping = true;
        TimerSessionFlags resuming = f(true, true);
        resuming.isResuming = true;
        TimerSessionFlags switching = f(true, false);
        switching.isSwitchingProject = true;
        // Idle shows only Punch In, with "-" for the hidden break and stop buttons; once running,
        // Punch In is hidden and the break and stop buttons show.
        QTest::newRow("idle") << f(false, false) << "idle|Punch In 1|-|-|picker 1|description templates|Idle";
        QTest::newRow("idle, starting") << starting << "idle|Starting... 0|-|-|picker 1|description templates|Idle";
        QTest::newRow("idle, the check failed") << checkFailed << "idle|Try Again 1|-|-|picker 1|description templates|Idle";
        QTest::newRow("idle, trying again") << retrying << "idle|Starting... 0|-|-|picker 1|description templates|Idle";
        QTest::newRow("running") << f(true, false) << "running|-|Take Break 1|Punch Out 1|picker 1|notes|Tracking";
        QTest::newRow("running, pausing") << pausing << "running|-|Take Break 0|Punch Out 1|picker 1|notes|Tracking";
        QTest::newRow("running, stopping") << stopping << "running|-|Take Break 1|Stopping... 0|picker 1|notes|Tracking";
        // Switching project disables only the picker.
        QTest::newRow("running, switching") << switching << "running|-|Take Break 1|Punch Out 1|picker 0|notes|Tracking";
        // On break the break button reads End Break, and the privacy line and paused badge join
        // the notes.
        QTest::newRow("on break") << f(true, true) << "paused|-|End Break 1|Punch Out 1|picker 1|notes privacy badge|On Break";
        QTest::newRow("on break, resuming") << resuming << "paused|-|End Break 0|Punch Out 1|picker 1|notes privacy badge|On Break";
    }

    void controlStates()
    {
        QFETCH(TimerSessionFlags, flags);
        QFETCH(QString, expected);
        // Turns the controls into one line shaped like the expected text: state, three buttons as
        // label plus 1 or 0 for enabled or "-" when hidden, the picker's enabled flag, the shown
        // extras in a fixed order, and the footer.
        const TimerControls c = timerControlsFor(flags);
        auto button
            = [](bool shown, const QString& label, bool enabled) { return shown ? label + (enabled ? " 1" : " 0") : QStringLiteral("-"); };
        QStringList extras;
        if (c.showDescription) {
            extras << "description";
        }
        if (c.showTemplatesBar) {
            extras << "templates";
        }
        if (c.showNotes) {
            extras << "notes";
        }
        if (c.showPrivacyLine) {
            extras << "privacy";
        }
        if (c.showPausedBadge) {
            extras << "badge";
        }
        const QString actual = QStringList { c.screenState, button(c.showPunchIn, c.punchInLabel, c.punchInEnabled),
            button(c.showSessionButtons, c.breakLabel, c.breakEnabled), button(c.showSessionButtons, c.stopLabel, c.stopEnabled),
            QStringLiteral("picker ") + (c.projectPickerEnabled ? "1" : "0"), extras.join(' '), c.footerStateText }
                                   .join('|');
        QCOMPARE(actual, expected);
    }

    void parseColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<uint>("argb");
        // Absent text, empty text and text that is not hexadecimal all fall back to the same
        // default colour.
        QTest::newRow("absent") << "" << true << 0xFF82DE09u;
        QTest::newRow("empty") << "" << false << 0xFF82DE09u;
        QTest::newRow("six digits with #") << "#3366CC" << false << 0xFF3366CCu;
        QTest::newRow("six digits") << "3366cc" << false << 0xFF3366CCu;
        // With eight digits the first pair is the alpha, so 80 gives a half-opaque colour.
        QTest::newRow("eight digits: alpha first") << "#803366CC" << false << 0x803366CCu;
        // Three digits are not expanded as a shorthand: the expected colour has zero alpha and is
        // not the default either.
        QTest::newRow("three digits: transparent") << "#abc" << false << 0x000FFABCu;
        QTest::newRow("not hexadecimal") << "blue" << false << 0xFF82DE09u;
    }

    void parseColor()
    {
        QFETCH(QString, text);
        QFETCH(bool, absent);
        QFETCH(uint, argb);
        // An absent row passes nullopt rather than an empty string, so the two cases reach the
        // parser differently.
        const QColor color = timer_format::_parseColor(absent ? std::nullopt : std::optional<QString>(text));
        QCOMPARE(color.rgba(), QRgb(argb));
    }

    void todayRowsInLocalTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QByteArray>("overnightStart"); // yesterday evening, local
        QTest::addColumn<QByteArray>("overnightEnd");
        QTest::addColumn<QStringList>("ranges");
        // In UTC+3, e1 at 06:00Z–07:30Z shows 09:00 – 10:30, the overnight entry 20:30Z–04:00Z
        // shows 23:30 – 07:00, and e3 starting at 07:45Z shows 10:45.
        QTest::newRow("UTC+3") << QByteArray("Etc/GMT-3") << QByteArray("2025-01-05T20:30:00.000Z")
                               << QByteArray("2025-01-06T04:00:00.000Z")
                               << QStringList({ "09:00 – 10:30", "23:30 – 07:00", "10:45 – Now" });
        // New York in January is UTC-5: e1 becomes 01:00 – 02:30, the overnight entry
        // 02:30Z–12:00Z becomes 21:30 – 07:00, and e3 becomes 02:45.
        QTest::newRow("New York, UTC-5") << QByteArray("America/New_York") << QByteArray("2025-01-06T02:30:00.000Z")
                                         << QByteArray("2025-01-06T12:00:00.000Z")
                                         << QStringList({ "01:00 – 02:30", "21:30 – 07:00", "02:45 – Now" });
    }

    void todayRowsInLocalTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QByteArray, overnightStart);
        QFETCH(QByteArray, overnightEnd);
        QFETCH(QStringList, ranges);
        setZone(zone.constData());
        // With false as its second argument the source is not loaded yet, so the model stays in
        // loading until setValue gives it a list.
        AsyncValue<QList<TimeEntry>> source([]() -> QCoro::Task<QList<TimeEntry>> { co_return QList<TimeEntry> {}; }, false);
        TodayEntriesModel model(&source);
        QCOMPARE(model.state(), QString("loading"));
        // Five entries in source order; only the completed ones become rows, and they keep that
        // order.
        source.setValue({
            entryFrom("{'_id':'e1','status':'completed','startTime':'2025-01-06T06:00:00.000Z','endTime':'2025-01-06T07:30:00.000Z',"
                      "'duration':5400,'_project':{'name':'Website','color':'#3366CC'},'pauseHistory':[{'pausedAt':'2025-01-06T06:30:00."
                      "000Z'}]}"),
            entryFrom("{'_id':'run','status':'active','startTime':'2025-01-06T08:00:00.000Z','duration':0}"),
            entryFrom("{'_id':'e2','status':'completed','startTime':'" + overnightStart + "','endTime':'" + overnightEnd
                + "','duration':27000,'pauseHistory':[{'pausedAt':'2025-01-05T22:00:00.000Z'},{'pausedAt':'2025-01-05T23:00:00.000Z'}]}"),
            entryFrom("{'_id':'e3','status':'completed','startTime':'2025-01-06T07:45:00.000Z','duration':3599,'_project':{'name':'Ops'}}"),
            entryFrom("{'_id':'p','status':'paused','startTime':'2025-01-06T08:10:00.000Z','duration':0}"),
        });
        QCOMPARE(model.state(), QString("list"));
        QCOMPARE(model.rowCount(), 3); // the running and the paused entry are left out
        auto cell = [&](int row, TodayEntriesModel::Role role) { return model.data(model.index(row), role); };
        QCOMPARE(cell(0, TodayEntriesModel::EntryIdRole).toString(), QString("e1"));
        QCOMPARE(cell(0, TodayEntriesModel::TimeRangeRole).toString(), ranges[0]);
        QCOMPARE(cell(0, TodayEntriesModel::ProjectNameRole).toString(), QString("Website"));
        QCOMPARE(cell(0, TodayEntriesModel::BarColorRole).value<QColor>().rgba(), QRgb(0xFF3366CC));
        // One pauseHistory item gives "1 break", two give "2 breaks", and none gives an empty
        // text.
        QCOMPARE(cell(0, TodayEntriesModel::BreakTextRole).toString(), QString("1 break"));
        // A duration of 5400 s is 1h 30m.
        QCOMPARE(cell(0, TodayEntriesModel::DurationTextRole).toString(), QString("1h 30m"));
        // Started yesterday evening (local), ended this morning.
        QCOMPARE(cell(1, TodayEntriesModel::TimeRangeRole).toString(), ranges[1]);
        QCOMPARE(cell(1, TodayEntriesModel::ProjectNameRole).toString(), QString("No project"));
        QCOMPARE(cell(1, TodayEntriesModel::BarColorRole).value<QColor>().rgba(), QRgb(0xFF82DE09));
        QCOMPARE(cell(1, TodayEntriesModel::BreakTextRole).toString(), QString("2 breaks"));
        // Completed without an end.
        QCOMPARE(cell(2, TodayEntriesModel::TimeRangeRole).toString(), ranges[2]);
        // 3599 s truncates to 59m, and the range ends in "Now" because the entry has no end.
        QCOMPARE(cell(2, TodayEntriesModel::DurationTextRole).toString(), QString("59m"));
        QCOMPARE(cell(2, TodayEntriesModel::BreakTextRole).toString(), QString());
        // The total sums the three rows: 5400 + 27000 + 3599 = 35999 s, that is 9 h 59 min 59 s,
        // shown as 9h 59m.
        QCOMPARE(model.totalText(), QString("9h 59m"));
        // Back to UTC for the tests that follow.
        setZone("UTC");
    }

    void aRefreshKeepsWhatIsShown()
    {
        // A failed first load shows the failure; a list of only the running
        // entry is empty.
        bool fail = true;
        // Throws while fail is true, so the first load fails; afterwards it returns only an active
        // entry.
        AsyncValue<QList<TimeEntry>> source([&fail]() -> QCoro::Task<QList<TimeEntry>> {
            if (fail) {
                throw std::runtime_error("boom");
            }
            co_return QList<TimeEntry> { entryFrom("{'_id':'run','status':'active','startTime':'2025-01-06T08:00:00.000Z'}") };
        });
        TodayEntriesModel model(&source);
        QTRY_COMPARE(model.state(), QString("error"));
        fail = false;
        model.refresh();
        // The active entry is not a row, so a list holding only it counts as empty.
        QTRY_COMPARE(model.state(), QString("empty"));

        // The same rows again (a periodic refresh) keep their delegates.
        source.setValue({ entryFrom("{'_id':'e1','status':'completed','startTime':'2025-01-06T06:00:00.000Z','duration':60}") });
        QCOMPARE(model.rowCount(), 1);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Setting an identical list again must not reset the model, so delegates are kept.
        source.setValue({ entryFrom("{'_id':'e1','status':'completed','startTime':'2025-01-06T06:00:00.000Z','duration':60}") });
        QCOMPARE(resets.count(), 0);
    }

    void pickersFollowTheRules()
    {
        World w;
        w.setProjects({ projectFrom("p1", "Alpha"), projectFrom("p2", "Beta") });
        w.fixture.server.on("GET", "/api/tasks", ScriptedResponse::envelope(QJsonArray {}));
        // Row 0 is No project, so p1 is row 1 and p2 row 2.
        QCOMPARE(w.controller->projectOptions()->rows().first().name, QString("No project"));
        QCOMPARE(w.controller->selectedProjectIndex(), 0);
        w.controller->chooseProject("p2");
        QCOMPARE(w.session().selectedProjectIdText(), QString("p2"));
        QCOMPARE(w.controller->selectedProjectIndex(), 2);
        QCOMPARE(w.controller->miniProjectName(), QString("Beta"));
        // With a loaded project chosen, a template can be saved.
        QVERIFY(w.controller->canSaveTemplate());
        w.session().setSelectedTaskId("t1");
        w.controller->chooseProject("p2"); // the same: nothing
        QCOMPARE(w.session().selectedTaskIdText(), QString("t1"));
        w.controller->chooseProject(""); // General clears project and task
        QVERIFY(!w.session().selectedProjectId());
        QVERIFY(!w.session().selectedTaskId());
        // Picking only reads: every request the server saw is a GET.
        for (const RecordedRequest& r : w.fixture.server.requests()) {
            QCOMPARE(r.method, QByteArray("GET")); // picking sends nothing
        }
    }

    void templatesApplySaveDelete()
    {
        World w;
        w.setProjects({ projectFrom("p1", "Alpha") });
        // The templates bar shows once projects are set; QTRY waits for it.
        QTRY_VERIFY(w.controller->templatesVisible());
        QCOMPARE(w.controller->templateOptions()->rowCount(), 0);

        // Blank description: no description stored; two quick saves: two ids.
        w.controller->chooseProject("p1");
        w.session().setDescription("   ");
        await(w.controller->_saveAsTemplate());
        await(w.controller->_saveAsTemplate());
        QList<EntryTemplate> saved = w.templates();
        QCOMPARE(saved.size(), 2);
        QVERIFY(saved[0].id != saved[1].id);
        QCOMPARE(saved[0].projectName, QString("Alpha"));
        QVERIFY(!saved[0].description);
        QVERIFY(!saved[0].taskId);
        QCOMPARE(w.toasts().last(), QString("Template saved"));
        QTRY_COMPARE(w.controller->templateOptions()->rowCount(), 2);

        // With a task that is not in the loaded list: its id, no name.
        w.session().setSelectedTaskId("t9");
        // The description's surrounding spaces are trimmed when it is saved.
        w.session().setDescription("  Hero section ");
        await(w.controller->_saveAsTemplate());
        saved = w.templates();
        QCOMPARE(saved[2].taskId, std::optional<QString>("t9"));
        QVERIFY(!saved[2].taskName);
        QCOMPARE(saved[2].description, std::optional<QString>("Hero section"));

        // A project that is not loaded: nothing, silently.
        const int toastsBefore = int(w.toasts().size());
        w.session().setSelectedProjectId("gone");
        await(w.controller->_saveAsTemplate());
        QCOMPARE(w.templates().size(), 3);
        QCOMPARE(int(w.toasts().size()), toastsBefore);

        // Apply: without a description the field keeps its text; without a task the task clears.
        w.session().setDescription("typed");
        w.controller->_applyTemplate(saved[0]);
        QCOMPARE(w.session().selectedProjectIdText(), QString("p1"));
        QVERIFY(!w.session().selectedTaskId());
        QCOMPARE(w.session().description(), QString("typed"));
        w.controller->_applyTemplate(saved[2]);
        QCOMPARE(w.session().selectedTaskIdText(), QString("t9"));
        QCOMPARE(w.session().description(), QString("Hero section"));
        // Applying a template never starts tracking.
        QVERIFY(!w.session().isTracking());

        // Delete: gone from the store and the bar.
        QTRY_COMPARE(w.controller->templateOptions()->rowCount(), 3);
        await(w.controller->_deleteTemplate(saved[1].id));
        QCOMPARE(w.templates().size(), 2);
        QTRY_COMPARE(w.controller->templateOptions()->rowCount(), 2);
    }

    void failedTemplateChangesShowAnErrorAndAreLogged()
    {
        World w;
        w.setProjects({ projectFrom("p1", "Alpha") });
        // Stores a list that is not JSON under user_1's templates key, so reading the templates
        // fails and both save and delete take their error paths.
        await(w.c().read(preferenceStoreProvider).setStringList(TemplateService::keyFor("user_1"), { "not json" }));
        w.controller->chooseProject("p1");
        LogCapture log;
        await(w.controller->_saveAsTemplate());
        QVERIFY(w.toasts().last().startsWith("Failed to save template: "));
        QVERIFY(log.containsPart("[TimerScreen] Saving a template failed: "));
        await(w.controller->_deleteTemplate("1"));
        QVERIFY(w.toasts().last().startsWith("Failed to delete template: "));
        QVERIFY(log.containsPart("[TimerScreen] Deleting a template failed: "));
    }

    void miniModeSizing()
    {
        World w;
        // The normal size to return to when leaving mini mode.
        w.c().read(normalWindowSizeProvider).set(QSize(400, 700));
        // Clears the calls made during setup, so only the toggles' calls are compared.
        w.window->calls.clear();
        // The fake cannot go below its minimum and reports each resize at
        // once, so a wrong order shows as a wrong size.
        QList<bool> miniDuringResize;
        // Records the mini-mode flag at each resize, to check that it changed before the window
        // did.
        connect(w.window, &WindowControl::resized, w.controller.get(), [&] { miniDuringResize << w.c().read(miniModeProvider).value(); });
        w.controller->toggleMiniMode();
        QVERIFY(w.controller->miniMode());
        QCOMPARE(w.window->size(), QSize(380, 200));
        // Entering mini mode lowers the minimum before shrinking, else the resize would be held at
        // the old minimum.
        QCOMPARE(w.window->calls, QStringList({ "minimum 380x200", "resize 380x200" }));
        w.window->calls.clear();
        w.controller->toggleMiniMode();
        QVERIFY(!w.controller->miniMode());
        QCOMPARE(w.window->size(), QSize(400, 700));
        // Leaving resizes first and only then raises the minimum back to 340x580.
        QCOMPARE(w.window->calls, QStringList({ "resize 400x700", "minimum 340x580" }));
        QCOMPARE(w.window->minimumSize(), QSize(340, 580));
        // The flag changed before every resize.
        QCOMPARE(miniDuringResize, QList<bool>({ true, false }));
    }

    void hiddenWindowGetsNoViewUpdates_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("hidden") << "hide";
        QTest::newRow("minimised") << "minimize";
    }

    void hiddenWindowGetsNoViewUpdates()
    {
        QFETCH(QString, how);
        World w;
        // The heartbeat route answers, so the running session's posts succeed.
        w.fixture.server.on("POST", "/api/time-entries/run/heartbeat", ScriptedResponse::envelope(QJsonObject {}));
        // Syncs the session to an active entry that started just now on the recorded clock, which
        // starts its tick.
        await(w.session()._syncFromActive(
            entryFrom("{'_id':'run','status':'active','startTime':'" + w.links.now().toIso8601().toUtf8() + "','duration':0}")));
        QVERIFY(w.session().isTickRunning());
        // Two fake seconds give 00:00:02.
        w.links.timers.advance(std::chrono::seconds(2));
        QCOMPARE(w.controller->clockText(), QString("00:00:02"));
        QTRY_COMPARE(w.controller->todayEntries()->state(), QString("empty"));
        const QString footer = w.controller->footerTime();

        // Hiding and minimising both leave the window not shown.
        how == "hide" ? w.window->hide() : w.window->minimize();
        QVERIFY(!w.controller->windowShown());
        QSignalSpy clockSpy(w.controller.get(), &TimerScreenController::clockTextChanged);
        QSignalSpy footerSpy(w.controller.get(), &TimerScreenController::footerTimeChanged);
        QSignalSpy summarySpy(w.controller.get(), &TimerScreenController::summaryChanged);
        QSignalSpy rowsSpy(w.controller->todayEntries(), &TodayEntriesModel::stateChanged);
        w.fixture.server.on("GET", "/api/time-entries",
            ScriptedResponse::envelope(QJsonArray { QJsonDocument::fromJson(j("{'_id':'e1','status':'completed','startTime':"
                                                                              "'2025-01-06T06:00:00.000Z','duration':600}"))
                                                        .object() }));
        // Reloads today's entries while hidden; the new list holds one completed entry.
        refreshDataSource(w.scope(), todayEntriesProvider);
        // Three more minutes: 2 + 180 = 182 elapsed seconds.
        w.links.timers.advance(std::chrono::minutes(3));
        QTRY_VERIFY(w.scope().read(todayEntriesProvider).value() && w.scope().read(todayEntriesProvider).value()->size() == 1);
        QCOMPARE(w.session().elapsedSeconds(), 182); // the session's numbers go on
        // While hidden no clock, footer, summary or row-state signal fires, and the rows still
        // show the old empty state.
        QCOMPARE(clockSpy.count(), 0);
        QCOMPARE(footerSpy.count(), 0);
        QCOMPARE(summarySpy.count(), 0);
        QCOMPARE(rowsSpy.count(), 0);
        QCOMPARE(w.controller->todayEntries()->state(), QString("empty"));

        // Showing pushes the latest values: 182 s shows as 00:03:02 and the rows switch to list.
        w.window->show(); // everything catches up at once
        QVERIFY(w.controller->windowShown());
        QCOMPARE(w.controller->clockText(), QString("00:03:02"));
        QVERIFY(w.controller->footerTime() != footer);
        QCOMPARE(w.controller->todayEntries()->state(), QString("list"));
        QVERIFY(summarySpy.count() >= 1);
        // Ticks reach the clock again once the window is shown.
        w.links.timers.advance(std::chrono::seconds(1));
        QCOMPARE(w.controller->clockText(), QString("00:03:03"));
    }

    // A clock tick repaints the clock alone: the controls and today's cards
    // are signalled only when their own values change (the "Worked" card
    // once a minute).
    void aClockTickSignalsTheClockAlone()
    {
        World w;
        w.fixture.server.on("POST", "/api/time-entries/run/heartbeat", ScriptedResponse::envelope(QJsonObject {}));
        await(w.session()._syncFromActive(
            entryFrom("{'_id':'run','status':'active','startTime':'" + w.links.now().toIso8601().toUtf8() + "','duration':0}")));
        // Waits for the summary to be ready, so its first load is not counted by the spies below.
        QTRY_VERIFY(w.controller->summary().ready);
        QVERIFY(w.controller->hasActiveEntry());
        QSignalSpy clock(w.controller.get(), &TimerScreenController::clockTextChanged);
        QSignalSpy controls(w.controller.get(), &TimerScreenController::controlsChanged);
        QSignalSpy tracking(w.controller.get(), &TimerScreenController::trackingChanged);
        QSignalSpy summary(w.controller.get(), &TimerScreenController::summaryChanged);
        QSignalSpy activity(w.controller.get(), &TimerScreenController::activityPercentChanged);
        // Five one-second ticks: five clock signals and nothing else.
        for (int tick = 0; tick < 5; ++tick) {
            w.links.timers.advance(std::chrono::seconds(1));
        }
        QCOMPARE(clock.count(), 5);
        QCOMPARE(controls.count() + tracking.count() + summary.count() + activity.count(), 0);
        // Sixty more ticks bring the elapsed time to 65 s; the Worked card changes once, when the
        // first full minute passes.
        for (int tick = 0; tick < 60; ++tick) {
            w.links.timers.advance(std::chrono::seconds(1));
        }
        QCOMPARE(summary.count(), 1);
        QCOMPARE(w.controller->summary().worked, formatDuration(w.controller->liveWorkedSeconds()));
        QCOMPARE(controls.count() + tracking.count() + activity.count(), 0);
    }

    // The session is the scope's: every screen shows the same one with the
    // scope's projects, and is told when the scope is replaced.
    void screensShowTheirScopeAndAreToldWhenItChanges()
    {
        World w;
        w.setProjects({ projectFrom("p1", "Alpha") });
        // A QPointer shows whether the session object is destroyed when the scope is replaced.
        QPointer<TrackingSession> first = w.controller->session();
        // A second screen on the same container shares the first screen's session and the scope's
        // projects: No project plus Alpha makes 2 rows.
        TimerScreenController second(w.c());
        QCOMPARE(second.session(), first.data());
        QCOMPARE(second.projectsState(), QString("ready"));
        QCOMPARE(second.projectOptions()->rowCount(), 2);

        QSignalSpy sessions(&second, &TimerScreenController::sessionChanged);
        QSignalSpy projects(&second, &TimerScreenController::projectsChanged);
        QSignalSpy summary(&second, &TimerScreenController::summaryChanged);
        QSignalSpy templates(&second, &TimerScreenController::templatesChanged);
        // Switching identity replaces the scope: the old session is destroyed and each screen gets
        // one sessionChanged.
        w.identity.set("user_2", "org_1");
        QVERIFY(first.isNull());
        QCOMPARE(sessions.count(), 1);
        QVERIFY(projects.count() >= 1);
        QVERIFY(summary.count() >= 1);
        QVERIFY(templates.count() >= 1);
        QVERIFY(second.session());
        QCOMPARE(second.session(), w.controller->session());
        QCOMPARE(second.projectOptions()->rowCount(), 1); // "No project" until the new person's projects arrive

        w.controller.reset(); // a screen going leaves the scope's session alone
        QVERIFY(second.session());
        // After sign-out there is no scope: no session, projects loading, summary not ready.
        w.identity.signOut();
        QVERIFY(!second.session());
        QCOMPARE(second.projectsState(), QString("loading"));
        QCOMPARE(second.summary().ready, false);
    }

    void achievementRowsForANewUser()
    {
        World w;
        // Each row is a map with a title and a subtitle, joined here as "title: subtitle"; a new
        // user's counts are all zero.
        const QVariantList rows = w.controller->achievementRows();
        QStringList texts;
        for (const QVariant& row : rows) {
            texts << row.toMap().value("title").toString() + ": " + row.toMap().value("subtitle").toString();
        }
        QCOMPARE(texts,
            QStringList({ "Streak Master: 0 day streak", "Point Collector: 0 points earned", "Dedicated Rododav: 0 days tracked",
                "Time Warrior: 0.0h tracked", "Achievements: 0 unlocked" }));
    }
};

QTEST_MAIN(TestTimerController)
#include "test_timer_controller.moc"
