// The workspace's data sources over a scripted server: what they ask, that a
// refresh keeps the previous value (and a failure the previous error) until
// its own result, today's summary following its sources, and the list model
// the lists of the views build on.
#include "core/container/async_list_model.h"
#include "core/identity/tracking_session_wiring.h"
#include "core/services/api/api_fixture.h"
#include "core/storage/preference_store.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"
#include "support/test_identity.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// A minimal active project in the server's JSON shape.
QJsonObject project(const QString& id, const QString& name)
{
    return QJsonObject { { "_id", id }, { "name", name }, { "status", "active" } };
}

// Every entry shares a fixed start time; `_project` is added only when a name is given, so entries
// without one carry no project object.
QJsonObject entry(const QString& id, const QString& status, int duration, const QString& projectName = {})
{
    QJsonObject json { { "_id", id }, { "startTime", "2025-01-06T09:00:00.000Z" }, { "status", status }, { "duration", duration } };
    if (!projectName.isEmpty()) {
        json.insert("_project", QJsonObject { { "name", projectName } });
    }
    return json;
}

// Polls until the source has finished loading and fails the test if it never does.
template <class T> void settle(AsyncValue<T>& source)
{
    QTRY_VERIFY(!source.isLoading());
}
} // namespace

class TestDataSources : public QObject {
    Q_OBJECT

    struct World {
        ApiFixture fixture;
        TestIdentity identity { fixture.container };
        // The data sources' clock is pinned, so "today" in their queries is always the same fixed
        // day.
        World()
        {
            // 2025-01-06 10:00 local time
            const Instant now = Instant::fromDateTime(QDateTime(QDate(2025, 1, 6), QTime(10, 0)));
            fixture.container.overrideWith(
                dataSourceClockProvider, [now](Container&) { return std::make_unique<Clock>([now] { return now; }); });
        }
        ~World()
        {
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
        }
        ScriptedHttpServer& server() { return fixture.server; }
        // The signed-in person's scope: it holds the sources and passes the
        // shared objects on.
        IdentityScope& scope() { return identity.scope(); }
        // The identity scope serves as the container for these tests, so every source is read
        // through the signed-in scope.
        Container& container() { return scope(); }
    };

private slots:
    void refreshKeepsThePreviousValueAndErrorsUntilASuccess()
    {
        World w;
        w.server().on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray { project("p1", "Alpha") }));
        auto& projects = w.container().read(projectsProvider);
        // Reading the source starts its first fetch, so it is already loading before the server
        // answers.
        QVERIFY(projects.isLoading());
        settle(projects);
        QCOMPARE(projects.value()->size(), 1);
        QCOMPARE(w.server().last("GET", "/api/projects").queryValue("status"), QString("active"));
        QCOMPARE(w.server().last("GET", "/api/projects").queryValue("limit"), QString("100"));

        // A refresh: loading, the old rows still there.
        w.server().on(
            "GET", "/api/projects", ScriptedResponse::envelope(QJsonArray { project("p1", "Alpha"), project("p2", "Beta") }).heldBack());
        refreshDataSource(w.container(), projectsProvider);
        QVERIFY(projects.isLoading());
        QCOMPARE(projects.value()->size(), 1);
        // Waits until the request has actually arrived, so releasing it cannot come too early.
        QVERIFY(w.server().waitForHeld(1));
        w.server().releaseHeld();
        settle(projects);
        QCOMPARE(projects.value()->size(), 2);

        // A failure keeps the value and shows the error; the error stays through
        // the next refresh and goes with a success.
        w.server().on("GET", "/api/projects", ScriptedResponse::json(500, QJsonObject { { "message", "Server on fire" } }));
        await(projects.refresh());
        QVERIFY(projects.hasError());
        // The error text is the HTTP error's description followed by the server's message.
        QCOMPARE(projects.errorMessage(), QString("HttpError(badResponse, 500): Server on fire"));
        QCOMPARE(projects.value()->size(), 2);
        w.server().on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray {}).heldBack());
        // Invalidation starts a reload while the earlier error stays, so the source is both
        // loading and in error.
        projects.invalidate();
        QVERIFY(projects.isLoading() && projects.hasError());
        QVERIFY(w.server().waitForHeld(1));
        w.server().releaseHeld();
        settle(projects);
        QVERIFY(!projects.hasError());
        // An empty list counts as a value, so it clears the error.
        QCOMPARE(projects.value()->size(), 0);
    }

    void refreshOfAnUnreadSourceFetchesNothing()
    {
        World w;
        refreshDataSource(w.container(), todayEntriesProvider);
        refreshTasksForProject(w.container(), "p1");
        // A refresh of a source that nobody has read leaves it unbuilt: peek still finds nothing,
        // and no request was sent.
        QVERIFY(!w.container().peek(todayEntriesProvider));
        QVERIFY(!w.container().peek(tasksForProjectProvider, "p1"));
    }

    void whatEachSourceAsks()
    {
        World w;
        w.server().on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray { entry("a", "completed", 60) }));
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        // The reply copies the requested project id into the task id, so each per-project source
        // shows which key it fetched.
        w.server().on("GET", "/api/tasks", [](const RecordedRequest& r) {
            return ScriptedResponse::envelope(QJsonArray { QJsonObject { { "_id", "t-" + r.queryValue("projectId") }, { "title", "T" } } });
        });
        w.server().on("GET", "/api/reports/time", ScriptedResponse::envelope(QJsonObject { { "totalSeconds", 7200 } }));
        // The dashboard reply is an array, not an object.
        w.server().on("GET", "/api/reports/dashboard", ScriptedResponse::envelope(QJsonArray { 1, 2 }));

        auto& today = w.container().read(todayEntriesProvider);
        settle(today);
        const RecordedRequest asked = w.server().last("GET", "/api/time-entries");
        QCOMPARE(asked.queryValue("startDate"), QString("2025-01-06"));
        QCOMPARE(asked.queryValue("limit"), QString("100"));
        // Today's query gives only a start date and a limit.
        QVERIFY(!asked.query.hasQueryItem("endDate"));

        auto& active = w.container().read(activeEntryProvider);
        settle(active);
        // A null reply is still a value: it holds an empty optional, meaning there is no active
        // entry.
        QVERIFY(active.hasValue() && !active.value()->has_value());

        auto& tasksA = w.container().read(tasksForProjectProvider, "pA");
        auto& tasksB = w.container().read(tasksForProjectProvider, "pB");
        // Each key gets its own source, and reading the same key again returns the same instance.
        QVERIFY(&tasksA != &tasksB);
        settle(tasksA);
        settle(tasksB);
        QCOMPARE(tasksA.value()->first().id(), QString("t-pA"));
        QCOMPARE(&w.container().read(tasksForProjectProvider, "pA"), &tasksA);
        refreshTasksForProject(w.container(), "pA");
        settle(tasksA);
        // Three requests: pA, pB, then the refresh of pA.
        QCOMPARE(w.server().count("GET", "/api/tasks"), 3);

        auto& weekly = w.container().read(weeklySummaryProvider);
        auto& dashboard = w.container().read(dashboardSummaryProvider);
        settle(weekly);
        settle(dashboard);
        QCOMPARE(weekly.value()->value("totalSeconds").toInt(), 7200);
        // No object is no figure: an error, never an empty report.
        QVERIFY(dashboard.hasError());
        QVERIFY(!dashboard.hasValue());
    }

    void summaryFollowsItsSources()
    {
        World w;
        w.server().on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray { entry("a", "completed", 3600, "Alpha") }));
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(entry("b", "paused", 600, "Beta")));
        auto& summary = w.container().read(todaySummaryProvider);
        QTRY_VERIFY(summary.hasValue() && !summary.isLoading());
        // The completed 3600 s plus the active entry's 600 s gives 4200 s over two entries.
        QCOMPARE(summary.value()->totalSeconds, qint64(4200));
        QCOMPARE(summary.value()->entryCount, qint64(2));

        // The active entry is gone on the server: recomputed, no flicker to empty.
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null).heldBack());
        refreshDataSource(w.container(), activeEntryProvider);
        QVERIFY(w.server().waitForHeld(1));
        // While the new active entry is held back, the summary keeps its old total rather than
        // dropping to empty.
        QCOMPARE(summary.value()->totalSeconds, qint64(4200));
        w.server().releaseHeld();
        // Without an active entry, only the completed 3600 s remains.
        QTRY_COMPARE(summary.value()->totalSeconds, qint64(3600));

        // A failing source fails the summary with its error; its previous value stays.
        w.server().on("GET", "/api/time-entries", ScriptedResponse::json(503, QJsonObject { { "message", "Maintenance" } }));
        refreshDataSource(w.container(), todayEntriesProvider);
        QTRY_VERIFY(summary.hasError() && !summary.isLoading());
        QVERIFY(summary.errorMessage().contains("Maintenance"));
        // The error comes with the last good total, which is not cleared.
        QCOMPARE(summary.value()->totalSeconds, qint64(3600));
        w.server().on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray {}));
        refreshDataSource(w.container(), todayEntriesProvider);
        QTRY_VERIFY(!summary.hasError() && !summary.isLoading());
        // An empty list of today's entries sums to 0 and clears the error.
        QCOMPARE(summary.value()->totalSeconds, qint64(0));
    }

    void summaryWaitsThroughSeveralChangesInOneTurn()
    {
        // Changes arriving together while the summary waits for a loading
        // source must resume its wait once, not once per change.
        World w;
        w.server().on(
            "GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray { entry("a", "completed", 3600, "Alpha") }).heldBack());
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        auto& summary = w.container().read(todaySummaryProvider);
        QVERIFY(w.server().waitForHeld(1));
        // The same source the summary is already waiting on, since reading a provider again
        // returns its existing instance.
        auto& entries = w.container().read(todayEntriesProvider);
        for (int i = 0; i < 3; ++i) {
            emit entries.changed();
        }
        // Delivers all three changes in one event-loop turn while the fetch is still held.
        QCoreApplication::processEvents();
        w.server().releaseHeld();
        QTRY_VERIFY(summary.hasValue() && !summary.isLoading());
        // One correct result after the release, not a duplicated or stuck one.
        QCOMPARE(summary.value()->totalSeconds, qint64(3600));
    }

    void summaryWaitingForASourceThatGoesEndsItsRefresh()
    {
        // A summary waiting for a loading source must not wait for ever when
        // the source goes (dropped, or with the container): it ends its refresh.
        World w;
        w.server().on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray {}).heldBack());
        w.server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(QJsonValue::Null));
        auto& summary = w.container().read(todaySummaryProvider);
        QVERIFY(w.server().waitForHeld(1));
        QVERIFY(summary.isLoading());
        // Dropping the awaited source while its fetch is held tests that the summary stops waiting
        // and ends in error.
        w.container().invalidate(todayEntriesProvider);
        QTRY_VERIFY(!summary.isLoading());
        QVERIFY(summary.hasError());
    }

    void sessionLinksReachTheSharedObjects()
    {
        World w;
        w.server().on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray { project("proj_website", "Website Redesign") }));
        // The links come from the scope, so they must point at the scope's own shared state cells.
        const TrackingSessionLinks links = trackingSessionLinksFor(w.scope());
        QVERIFY(links.api && links.consent && links.focus && links.queue && links.prompts && links.outlets);
        QCOMPARE(links.activeEntryId, &w.container().read(activeEntryIdProvider));
        QCOMPARE(links.isTrackingActive, &w.container().read(isTrackingActiveProvider));
        // Names come only from projects already loaded in the scope, so nothing is found yet.
        QCOMPARE(links.outlets->projectNameFor("proj_website"), std::nullopt); // the projects are not loaded
        // Passing on a refresh does not build today's entries, so no fetch happens.
        links.outlets->refreshTodayEntries(); // nobody reads them yet: nothing fetched
        QVERIFY(!w.container().peek(todayEntriesProvider));
        auto& projects = w.container().read(projectsProvider);
        settle(projects);
        QCOMPARE(links.outlets->projectNameFor("proj_website"), std::optional<QString>("Website Redesign"));
        QCOMPARE(links.outlets->projectNameFor("proj_other"), std::nullopt);
        QVERIFY(!links.focus->isActive());
    }

    void listModelKeepsRowsWhileRefreshing()
    {
        World w;
        w.server().on(
            "GET", "/api/projects", ScriptedResponse::envelope(QJsonArray { project("p1", "Alpha"), project("p2", "Beta") }).heldBack());
        auto& projects = w.container().read(projectsProvider);
        // Roles are numbered from Qt::UserRole + 1 in the order they are listed.
        AsyncListModel<Project> model({ { "projectId", [](const Project& p) { return QVariant(p.id()); } },
                                          { "name", [](const Project& p) { return QVariant(p.name()); } } },
            &projects);
        QCOMPARE(model.roleNames().value(Qt::UserRole + 1), QByteArray("projectId"));
        QCOMPARE(model.roleNames().value(Qt::UserRole + 2), QByteArray("name"));
        QVERIFY(model.loading());
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(w.server().waitForHeld(1));
        w.server().releaseHeld();
        QTRY_VERIFY(!model.loading());
        QCOMPARE(model.count(), 2);
        QCOMPARE(model.data(model.index(1), Qt::UserRole + 2).toString(), QString("Beta"));
        // A role past the listed ones gives an invalid QVariant.
        QVERIFY(!model.data(model.index(1), Qt::UserRole + 3).isValid());

        // A refresh with the same rows resets nothing; an error keeps the rows.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        w.server().on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray { project("p1", "Alpha"), project("p2", "Beta") }));
        model.refresh();
        QVERIFY(model.loading());
        QCOMPARE(model.count(), 2);
        QTRY_VERIFY(!model.loading());
        // A refresh that returns the same rows causes no model reset.
        QCOMPARE(resets.count(), 0);
        w.server().on("GET", "/api/projects", ScriptedResponse::json(500, QJsonObject { { "message", "Server on fire" } }));
        model.refresh();
        QTRY_VERIFY(model.hasError());
        QVERIFY(model.errorMessage().contains("Server on fire"));
        // A failed refresh keeps the rows that were already shown.
        QCOMPARE(model.count(), 2);
        w.server().on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray { project("p3", "Gamma") }));
        model.refresh();
        QTRY_VERIFY(!model.loading() && !model.hasError());
        QCOMPARE(model.count(), 1);
        // Different rows cause exactly one reset.
        QCOMPARE(resets.count(), 1);
        model.setSource(nullptr);
        // Without a source, the model shows no rows at all, not even the selected ones.
        QCOMPARE(model.count(), 0);
    }

    // The rows are `select` of the source; while nobody sees the list its
    // source's changes wait; a new source never shows the rows of the one
    // before it, not even while waiting.
    void listModelWaitsWhileNotLiveAndNeverKeepsAnotherSourcesRows()
    {
        auto nothing = []() -> QCoro::Task<QList<QString>> { co_return QList<QString> {}; };
        AsyncValue<QList<QString>> mine(nothing, false);
        AsyncValue<QList<QString>> theirs(nothing, false);
        AsyncListModel<QString> model(
            { { "name", [](const QString& name) { return QVariant(name); } } },
            [](const QList<QString>& names) { return QList<QString> { "none" } + names; }, &mine);
        auto names = [&model] {
            QStringList shown;
            for (int row = 0; row < model.count(); ++row) {
                shown << model.get(row).value("name").toString();
            }
            return shown;
        };
        // Before the source has any value, the model shows the select of an empty list and is not
        // yet loaded.
        QCOMPARE(names(), QStringList { "none" }); // before any value
        QVERIFY(!model.loaded());
        mine.setValue({ "a", "b" });
        QCOMPARE(names(), (QStringList { "none", "a", "b" }));
        QVERIFY(model.loaded());

        model.setLive(false);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // While not live, the change is held: no new rows and no reset.
        mine.setValue({ "a" });
        QCOMPARE(names(), (QStringList { "none", "a", "b" }));
        QCOMPARE(resets.count(), 0);
        model.setLive(true);
        // Going live again applies the held change.
        QCOMPARE(names(), (QStringList { "none", "a" }));

        theirs.setValue({ "x" });
        model.setLive(false);
        // Switching source while not live drops the old rows at once; the new source's value waits
        // until the model is live again.
        model.setSource(&theirs);
        QCOMPARE(names(), QStringList { "none" });
        QVERIFY(!model.loaded());
        model.setLive(true);
        QCOMPARE(names(), (QStringList { "none", "x" }));
        // A row past the end gives an empty map.
        QVERIFY(model.get(5).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDataSources)
#include "test_data_sources.moc"
