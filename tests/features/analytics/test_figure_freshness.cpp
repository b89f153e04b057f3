// The figures built from the entries against the bundled local organisation
// server: the weekly report ("This Week" on the timer, the analytics tab),
// the dashboard, the calendar's month and this week's list. A manual entry,
// a stop, a replayed command and a stop elsewhere mark them stale; what is on
// screen is fetched again at once, the rest when it is shown, and nothing is
// fetched again without a change (counted at the server).
#include "core/identity/identity_scope.h"
#include "core/identity/week_entries.h"
#include "core/router/app_router.h"
#include "core/services/api/api_fixture.h"
#include "core/services/api/rododav_api.h"
#include "core/services/socket/socket_service.h"
#include "core/services/sync/sync_service.h"
#include "core/signin/auth_provider.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/tracking/session_fixture.h"
#include "core/wiring/entry_changes.h"
#include "core/wiring/window_state.h"
#include "features/analytics/analytics_controller.h"
#include "features/analytics/figure_freshness.h"
#include "features/calendar/month_calendar_controller.h"
#include "support/org_server.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace rododav;
using namespace rododav::test;

class TestFigureFreshness : public QObject {
    Q_OBJECT

    OrgServer m_org;

    // Requests the server saw: the weekly report, the dashboard, the month
    // and this week's list.
    struct Counts {
        int weekly = 0, dashboard = 0, month = 0, week = 0;
        bool operator==(const Counts&) const = default;
    };
    Counts counts()
    {
        Counts c;
        c.weekly = m_org.control("GET", "/requests?path=/api/reports/time").value("requests").toArray().size();
        c.dashboard = m_org.control("GET", "/requests?path=/api/reports/dashboard").value("requests").toArray().size();
        for (const QJsonValue& r : m_org.control("GET", "/requests?path=/api/time-entries").value("requests").toArray()) {
            const QJsonObject query = r.toObject().value("query").toObject();
            if (query.contains("endDate")) {
                ++c.month;
            } else if (query.value("startDate").toString() == WeekEntries::mondayOf(QDate::currentDate())
                && QDate::currentDate().dayOfWeek() != 1) {
                ++c.week;
            }
        }
        return c;
    }
    static QString describe(const Counts& c)
    {
        return QStringLiteral("weekly %1, dashboard %2, month %3, week %4").arg(c.weekly).arg(c.dashboard).arg(c.month).arg(c.week);
    }

private slots:
    void initTestCase() { QVERIFY2(m_org.start(), qPrintable(m_org.errorString())); }

    void everyChangeReachesTheFiguresOnce()
    {
        if (QDate::currentDate().dayOfWeek() == 1) {
            QSKIP("on a Monday this week's list and today's list ask the same question");
        }
        QVERIFY(m_org.control("POST", "/reset").value("ok").toBool());
        ApiFixture fixture;
        qputenv("RODODAV_API_ENDPOINT", m_org.origin().toUtf8());
        Container& c = fixture.container;
        (void)QTest::qWaitFor([&] { return !c.read(authStateProvider).state().isLoading(); });
        await(c.read(authStateProvider).login(OrgServer::demoEmail(), OrgServer::demoPassword()));
        AppRouter& router = c.read(routerProvider);
        router.setAuth(RouteAuth { false, true }, QStringLiteral("signed-in"));
        router.go("/");
        c.read(viewIndexProvider).set(0);
        // The signed-in person's scope holds the figures and their keeper.
        IdentityScope& scope = *currentScope(c);
        QPointer<FigureFreshness> freshness = &scope.read(figureFreshnessProvider);

        AnalyticsController analytics(c);
        MonthCalendarController calendar(c);
        WeekEntries& week = scope.read(entriesProvider);
        week.ensureLoaded();
        QTRY_COMPARE(analytics.state(), QString("loaded"));
        QTRY_COMPARE(calendar.state(), QString("loaded"));
        QTRY_VERIFY(week.entries().hasValue());
        QTRY_COMPARE(describe(counts()), describe({ 1, 1, 1, 1 }));
        const qint64 weekBefore = scope.read(weeklySummaryProvider).value()->value("totalSeconds").toInteger();

        // A manual entry of up to an hour that ended a minute ago, inside this
        // week (the server refuses one that ends in the future, so a fixed
        // clock time would fail the run just after midnight): "This Week" is
        // on screen.
        RododavApi& api = c.read(rododavApiProvider);
        const QDateTime end = QDateTime::currentDateTime().addSecs(-60);
        const QDate today = end.date();
        const QDateTime weekStart(today.addDays(1 - today.dayOfWeek()), QTime(0, 0), Qt::LocalTime);
        const qint64 length = std::min<qint64>(3600, weekStart.secsTo(end));
        if (length < 60) {
            QSKIP("the week began less than two minutes ago: no room for an entry inside it");
        }
        const TimeEntry manual = await(api.createManualEntry(
            "proj_website", Instant::fromDateTime(end.addSecs(-length)), Instant::fromDateTime(end), QStringLiteral("Planning")));
        scope.read(entryChangesProvider).note(manual.id());
        QTRY_COMPARE(describe(counts()), describe({ 2, 1, 1, 1 }));
        QTRY_COMPARE(scope.read(weeklySummaryProvider).value()->value("totalSeconds").toInteger(), weekBefore + length);

        // Each stale tab once when shown; shown again without a change, nothing.
        c.read(viewIndexProvider).set(1);
        QTRY_COMPARE(describe(counts()), describe({ 2, 2, 1, 1 }));
        c.read(viewIndexProvider).set(2);
        QTRY_COMPARE(describe(counts()), describe({ 2, 2, 2, 1 }));
        router.push("/entries");
        QTRY_COMPARE(describe(counts()), describe({ 2, 2, 2, 2 }));
        QTRY_VERIFY(std::any_of(
            week.entries().value()->begin(), week.entries().value()->end(), [&](const TimeEntry& e) { return e.id() == manual.id(); }));
        router.pop();
        c.read(viewIndexProvider).set(0);
        c.read(viewIndexProvider).set(1);
        c.read(viewIndexProvider).set(2);
        QTest::qWait(100);
        QCOMPARE(describe(counts()), describe({ 2, 2, 2, 2 }));

        // A stop of this app while the calendar shows: the calendar at once.
        QTemporaryDir folder;
        SessionLinksRecorder links { folder.path() };
        await(links.consent.loadForUser("user_1", "org_1"));
        await(links.consent.completeWizard(true, true, true, false, true));
        links.onEntryChanged = [&scope](const QString& id) { scope.read(entryChangesProvider).note(id); };
        TrackingSessionLinks l = links.links(api);
        TrackingSession session(l);
        await(session._startTimer());
        QVERIFY(session.isTracking());
        const QString stopped = session.activeEntryIdText();
        await(session._stopTimer());
        QTRY_COMPARE(describe(counts()), describe({ 2, 2, 3, 2 }));
        // The server's own news of that stop is its echo: nothing more.
        c.read(socketServiceProvider).events().publish(SocketEvent { "timeEntry:stopped", QJsonObject { { "entryId", stopped } } });
        c.read(viewIndexProvider).set(1);
        QTRY_COMPARE(describe(counts()), describe({ 3, 3, 3, 2 }));

        // A stop elsewhere, and a command replayed from the offline queue.
        c.read(socketServiceProvider).events().publish(SocketEvent { "timeEntry:deleted", QJsonObject { { "entryId", "elsewhere" } } });
        QTRY_COMPARE(describe(counts()), describe({ 4, 4, 3, 2 }));
        emit c.read(syncServiceProvider).operationReplayed("stop", "queued");
        QTRY_COMPARE(describe(counts()), describe({ 5, 5, 3, 2 }));
        router.push("/entries");
        QTRY_COMPARE(describe(counts()), describe({ 5, 5, 3, 3 }));

        // The server's word of our change may come before our answer: one change.
        c.read(socketServiceProvider).events().publish(SocketEvent { "timeEntry:updated", QJsonObject { { "entryId", manual.id() } } });
        scope.read(entryChangesProvider).note(manual.id());
        QTRY_COMPARE(describe(counts()), describe({ 5, 5, 3, 4 }));
        router.pop();
        QTRY_COMPARE(describe(counts()), describe({ 6, 6, 3, 4 }));
        QTest::qWait(100);
        QCOMPARE(describe(counts()), describe({ 6, 6, 3, 4 }));
        // A sign-out ends the person's figures and their keeper with the scope.
        await(c.read(authStateProvider).logout());
        QVERIFY(!freshness);
        await(links.store.flush());
        await(c.read(preferenceStoreProvider).flush());
        QVERIFY(ApiFixture::settleRequests());
    }
};

QTEST_GUILESS_MAIN(TestFigureFreshness)
#include "test_figure_freshness.moc"
