// The weekly report and the dashboard as the analytics page reads them: a
// table of report shapes (missing keys, nulls, strings for numbers, negative
// and fractional values), the figures, the bar and heat rules, and the
// page model over a scripted server (states, Retry, a change of user).
#include "core/identity/identity_scope.h"
#include "core/services/api/api_fixture.h"
#include "core/tracking/rododav_data_sources.h"
#include "features/analytics/analytics_controller.h"
#include "features/analytics/weekly_report.h"
#include "support/test_identity.h"

#include <QTest>

#include <limits>

using namespace rododav;
using namespace rododav::test;

// Registers these list types with Qt's meta-type system so they can travel in a QVariant.
Q_DECLARE_METATYPE(QList<rododav::_DayData>)
Q_DECLARE_METATYPE(QList<rododav::_ProjectData>)

namespace {
// Wednesday 2025-01-08, 10:00 local time.
Instant wednesday()
{
    // Fixed "now" for the extraction and the page model. Its week runs from Monday 2025-01-06 to
    // Sunday 2025-01-12.
    return Instant::fromDateTime(QDateTime(QDate(2025, 1, 8), QTime(10, 0)));
}

// Writes the days in list order as "date=seconds" joined by spaces, so each comparison checks the
// order as well as the values.
QString describe(const QList<_DayData>& days)
{
    QStringList parts;
    for (const _DayData& d : days) {
        parts << d.date.toString(Qt::ISODate) + "=" + QString::number(d.seconds);
    }
    return parts.join(' ');
}

QString describe(const QList<_ProjectData>& projects)
{
    QStringList parts;
    for (const _ProjectData& p : projects) {
        parts << p.name + "=" + QString::number(p.seconds);
    }
    return parts.join(' ');
}

// Expected result when no day can be read: seven zero days of the clock's week, Monday to Sunday.
const char* emptyWeek = "2025-01-06=0 2025-01-07=0 2025-01-08=0 2025-01-09=0 2025-01-10=0 2025-01-11=0 2025-01-12=0";
} // namespace

class TestWeeklyReport : public QObject {
    Q_OBJECT

private slots:
    void dailyData_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("days");

        // totalHours is multiplied by 3600: 2.5 gives 9000 and 6 gives 21600. The output is sorted
        // by date even though 2025-01-08 comes first in the input.
        QTest::newRow("data.report with hours")
            << j("{'data':{'report':[{'_id':'2025-01-08','totalHours':6},{'_id':'2025-01-06','totalHours':2.5}]}}")
            << "2025-01-06=9000 2025-01-08=21600";
        // The first list found wins: "report" is read and "days" is ignored.
        QTest::newRow("top-level lists in their order")
            << j("{'report':[{'date':'2025-01-07','totalSeconds':60}],'days':[{'date':'2025-01-09','seconds':5}]}") << "2025-01-07=60";
        QTest::newRow("entries, then days") << j("{'entries':null,'days':[{'day':'2025-01-09','seconds':5}]}") << "2025-01-09=5";
        QTest::newRow("a list that is no list falls through")
            << j("{'data':{'report':'x'},'report':{'a':1},'entries':[{'label':'2025-01-10','duration':7}]}") << "2025-01-10=7";
        QTest::newRow("data that is no object") << j("{'data':[1],'days':[{'_id':'2025-01-06','seconds':1}]}") << "2025-01-06=1";
        // On the first item totalSeconds beats the others, on the second totalDuration beats
        // duration, and the third has only seconds.
        QTest::newRow("seconds key order") << j(
            "{'report':[{'_id':'2025-01-06','totalSeconds':1,'totalDuration':2,'duration':3,'seconds':4},"
            "{'_id':'2025-01-07','totalDuration':2,'duration':3},{'_id':'2025-01-08','seconds':4}]}")
                                           << "2025-01-06=1 2025-01-07=2 2025-01-08=4";
        QTest::newRow("null keys count as absent")
            << j("{'report':[{'_id':null,'date':'2025-01-06','totalHours':null,'totalSeconds':null,'duration':30}]}") << "2025-01-06=30";
        // The string values for totalHours and totalSeconds are skipped and seconds 9 is used. The
        // second item has only a string, so it counts 0.
        QTest::newRow("strings for numbers fall through to the next key or 0") << j(
            "{'report':[{'_id':'2025-01-06','totalHours':'2','totalSeconds':'7200','seconds':9},"
            "{'_id':'2025-01-07','totalHours':'1'}]}") << "2025-01-06=9 2025-01-07=0";
        QTest::newRow("a date of the wrong type falls through")
            << j("{'report':[{'_id':20250106,'date':{'x':1},'day':'2025-01-06','seconds':3}]}") << "2025-01-06=3";
        QTest::newRow("negative values count as nothing")
            << j("{'report':[{'_id':'2025-01-06','totalHours':-2},{'_id':'2025-01-07','seconds':-60}]}") << "2025-01-06=0 2025-01-07=0";
        // 0.0001389 hours is 0.50004 seconds, which rounds to 1. 59.5 seconds rounds to 60.
        QTest::newRow("fractions are rounded to whole seconds")
            << j("{'report':[{'_id':'2025-01-06','totalHours':0.0001389},{'_id':'2025-01-07','seconds':59.5}]}")
            << "2025-01-06=1 2025-01-07=60";
        QTest::newRow("date-times are read as days") << j("{'report':[{'_id':'2025-01-07T12:00:00','seconds':1}]}") << "2025-01-07=1";
        // Only the last item survives: the others are non-objects, have no date key, or have an
        // unparseable date.
        QTest::newRow("items without a usable date and non-objects are skipped")
            << j("{'report':[1,'x',null,[],{'seconds':5},{'_id':'soon','seconds':5},{'_id':'2025-01-09','seconds':2}]}") << "2025-01-09=2";
        QTest::newRow("no readable day: this week, empty") << j("{'report':[{'_id':'nope'}]}") << emptyWeek;
        QTest::newRow("nothing at all") << j("{}") << emptyWeek;
        // 1e300 hours cannot be held as seconds, so that key is passed over and seconds 4 is used
        // instead.
        QTest::newRow("a huge number does not overflow")
            << j("{'report':[{'_id':'2025-01-06','totalHours':1e300,'seconds':4}]}") << "2025-01-06=4";
    }

    void dailyData()
    {
        QFETCH(QByteArray, report);
        QFETCH(QString, days);
        const QJsonObject json = QJsonDocument::fromJson(report).object();
        // The clock value matters only when no day is readable, where it picks the week for
        // emptyWeek.
        QCOMPARE(describe(_extractDailyData(json, wednesday())), days);
    }

    void topProjects_data()
    {
        QTest::addColumn<QByteArray>("dashboard");
        QTest::addColumn<QString>("projects");

        // totalHours 2 becomes 7200 seconds, so B sorts before A with its 3600.
        QTest::newRow("name and duration, largest first")
            << j("{'data':{'topProjects':[{'projectName':'A','duration':3600},{'name':'B','totalHours':2}]}}") << "B=7200 A=3600";
        // The nameless item becomes "Unknown", while the zero and negative items are dropped.
        QTest::newRow("nameless is Unknown, empty is skipped")
            << j("{'topProjects':[{'seconds':5},{'name':'Zero','seconds':0},{'name':'Neg','totalSeconds':-5}]}") << "Unknown=5";
        QTest::newRow("_id as name, null and wrong types fall through")
            << j("{'projects':[{'name':null,'projectName':7,'_id':'p1','totalHours':'1','totalSeconds':null,'duration':10}]}") << "p1=10";
        QTest::newRow("projectBreakdown") << j("{'projectBreakdown':[{'name':'X','seconds':1}]}") << "X=1";
        // An object where a list belongs yields no projects, so the string is empty.
        QTest::newRow("no list") << j("{'topProjects':{'name':'X'}}") << "";
        QTest::newRow("non-objects skipped") << j("{'topProjects':[1,null,'x',{'name':'Y','seconds':2}]}") << "Y=2";
    }

    void topProjects()
    {
        QFETCH(QByteArray, dashboard);
        QFETCH(QString, projects);
        QCOMPARE(describe(_extractTopProjects(QJsonDocument::fromJson(dashboard).object())), projects);
    }

    void figures_data()
    {
        QTest::addColumn<QString>("days"); // date=seconds ...
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("average");
        QTest::addColumn<int>("score");

        // The average is the total over the listed days: 30600 / 2 = 15300.
        QTest::newRow("two weekdays") << "2025-01-06=9000 2025-01-08=21600" << 30600LL << 15300LL << 53;
        // The zero weekdays count toward the average: 14400 / 6 = 2400.
        QTest::newRow("Saturday only, five empty weekdays")
            << "2025-01-06=0 2025-01-07=0 2025-01-08=0 2025-01-09=0 2025-01-10=0 2025-01-11=14400" << 14400LL << 2400LL << 10;
        // With no weekday listed the score is 0, even though the total is 7200.
        QTest::newRow("weekend only") << "2025-01-11=3600 2025-01-12=3600" << 7200LL << 3600LL << 0;
        QTest::newRow("clamped to 100") << "2025-01-06=86400" << 86400LL << 86400LL << 100;
        QTest::newRow("no days") << "" << 0LL << 0LL << 0;
        // Each value fits in 64 bits but their sum does not. The total saturates at the largest
        // qint64 and the average is that value over two days.
        QTest::newRow("a sum beyond 64 bits") << "2025-01-06=9000000000000000000 2025-01-07=9000000000000000000"
                                              << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() / 2 << 100;
    }

    void figures()
    {
        QFETCH(QString, days);
        QList<_DayData> list;
        for (const QString& part : days.split(' ', Qt::SkipEmptyParts)) {
            // Splits "date=seconds". section('=', 1) keeps everything after the first '=' for
            // toLongLong.
            list.append({ QDate::fromString(part.section('=', 0, 0), Qt::ISODate), part.section('=', 1).toLongLong() });
        }
        QTEST(totalSeconds(list), "total");
        QTEST(dailyAverageSeconds(list), "average");
        QTEST(_calcProductivityScore(list), "score");
    }

    void barsAndHeat()
    {
        const QList<_DayData> days { { QDate(2025, 1, 6), 9000 }, { QDate(2025, 1, 8), 21600 } };
        // The largest day, 21600 seconds, gives a scale of 6 whole hours.
        QCOMPARE(barScaleHours(days), 6);
        // 9000 / (6 × 3600) is 41.67 percent, which rounds to 42.
        QCOMPARE(qRound(barHeight(9000, 6)), 42);
        QCOMPARE(barHeight(21600, 6), 100.0);
        // An empty day still gets a minimum bar height of 4.
        QCOMPARE(barHeight(0, 6), 4.0);
        QCOMPARE(barScaleHours({ { QDate(2025, 1, 6), 0 } }), 1);
        // A scale that would exceed an int is clamped to the int maximum.
        QCOMPARE(barScaleHours({ { QDate(2025, 1, 6), Q_INT64_C(9000000000000000) } }), std::numeric_limits<int>::max());
        QCOMPARE(barLabel(59 * 60), QString("59m"));
        // Below an hour the label is in whole minutes; from an hour up it is in hours with one
        // decimal.
        QCOMPARE(barLabel(60 * 60), QString("1.0h"));
        QCOMPARE(barLabel(7.5 * 3600), QString("7.5h"));
        QCOMPARE(barLabel(0), QString("0m"));
        QCOMPARE(heatOpacity(0, 100), 0.0);
        QCOMPARE(heatOpacity(100, 100), 1.0);
        QCOMPARE(heatOpacity(50, 100), 0.6);
        QCOMPARE(heatOpacity(5, 0), 0.0); // a largest day <= 0 divides nothing
        QCOMPARE(heatOpacity(5, -3), 0.0);
    }

    // The page over a scripted server: loading, loaded figures, a failing
    // dashboard showing no projects, a failing report with Retry.
    void pageStates()
    {
        ApiFixture f;
        // The clock returns the fixed Wednesday, so 2025-01-08 is marked as today.
        f.container.overrideWith(dataSourceClockProvider, [](Container&) { return std::make_unique<Clock>([] { return wednesday(); }); });
        TestIdentity identity(f.container);
        f.server.on("GET", "/api/reports/time",
            ScriptedResponse::json(
                200, jsonObject("{'data':{'report':[{'_id':'2025-01-06','totalHours':2.5},{'_id':'2025-01-08','totalHours':6}]}}")));
        // A failing dashboard must not fail the page; the projects just stay empty.
        f.server.on("GET", "/api/reports/dashboard", ScriptedResponse::json(500, jsonObject("{'message':'down'}")));

        AnalyticsController model(f.container);
        // The state reads "loading" synchronously on construction, before any reply has arrived.
        QCOMPARE(model.state(), QString("loading"));
        QTRY_COMPARE(model.state(), QString("loaded"));
        // Waits for the dashboard request to settle so the empty projects list below reflects the
        // failure, not a pending request.
        QTRY_VERIFY(!identity.scope().read(dashboardSummaryProvider).isLoading());
        // 2.5 h plus 6 h gives "8h 30m"; over two days the average is "4h 15m".
        QCOMPARE(model.totalText(), QString("8h 30m"));
        QCOMPARE(model.averageText(), QString("4h 15m"));
        QCOMPARE(model.scoreText(), QString("53%"));
        QCOMPARE(model.scoreColor(), QString("#d29922"));
        QCOMPARE(model.days().size(), 2);
        QCOMPARE(model.days().at(1).toMap().value("isToday").toBool(), true);
        QCOMPARE(model.days().at(1).toMap().value("label").toString(), QString("6.0h"));
        QCOMPARE(model.projects().size(), 0); // the dashboard failed quietly
        QCOMPARE(f.server.count("GET", "/api/reports/time"), 1);

        // A second page (another tab, a rebuilt host) fetches nothing.
        AnalyticsController again(f.container);
        // The kept figures are read at once, with no new request.
        QCOMPARE(again.state(), QString("loaded"));
        QCOMPARE(f.server.count("GET", "/api/reports/time"), 1);

        f.server.on("GET", "/api/reports/time", ScriptedResponse::json(500, jsonObject("{'message':'down'}")));
        // The next fetch meets the 500 reply scripted just above, so the page moves to "failed".
        identity.scope().read(weeklySummaryProvider).invalidate();
        QTRY_COMPARE(model.state(), QString("failed"));

        QList<QJsonObject> six;
        for (int i = 1; i <= 6; ++i) {
            // Six projects, P1 to P6, with 600 to 3600 seconds.
            six.append(QJsonObject { { "name", QString("P%1").arg(i) }, { "seconds", i * 600 } });
        }
        QJsonArray projects;
        for (const QJsonObject& p : six) {
            projects.append(p);
        }
        f.server.on("GET", "/api/reports/time", ScriptedResponse::json(200, jsonObject("{'report':[]}")));
        f.server.on("GET", "/api/reports/dashboard", ScriptedResponse::json(200, QJsonObject { { "topProjects", projects } }));
        model.retry();
        QTRY_COMPARE(model.state(), QString("loaded"));
        // Only five projects are shown, the largest first.
        QTRY_COMPARE(model.projects().size(), 5);
        QCOMPARE(model.projects().at(0).toMap().value("name").toString(), QString("P6"));
        // The fill is relative to the largest project: P6 with 3600 seconds gives 1.0.
        QCOMPARE(model.projects().at(0).toMap().value("fill").toDouble(), 1.0);
        QCOMPARE(model.projects().at(0).toMap().value("duration").toString(), QString("1h 0m"));
        // An empty report has no readable day, so the page shows the seven days of the clock's
        // week.
        QCOMPARE(model.days().size(), 7); // no readable day: this week
        QCOMPARE(model.scoreText(), QString("0%"));
        QCOMPARE(model.scoreColor(), QString("#f85149"));
    }

    // Another user or organisation never sees the kept figures: they go with
    // the scope at once (a late answer is dropped) and the next person's are
    // fetched once.
    void changeOfUserDropsTheReports()
    {
        ApiFixture f;
        f.container.overrideWith(dataSourceClockProvider, [](Container&) { return std::make_unique<Clock>([] { return wednesday(); }); });
        TestIdentity identity(f.container, "u1", "o1");
        f.server.on(
            "GET", "/api/reports/time", ScriptedResponse::json(200, jsonObject("{'report':[{'_id':'2025-01-06','seconds':3600}]}")));
        f.server.on("GET", "/api/reports/dashboard", ScriptedResponse::json(200, jsonObject("{}")));
        AnalyticsController model(f.container);
        QTRY_COMPARE(model.state(), QString("loaded"));
        QCOMPARE(model.totalText(), QString("1h 0m"));

        // Setting the same user and organisation keeps the scope, so the page stays loaded with no
        // new fetch.
        identity.set("u1", "o1"); // the same sign-in: nothing
        QCOMPARE(model.state(), QString("loaded"));

        identity.signOut(); // gone, nothing fetched
        // After sign-out the page drops back to "loading" at once, no scope is held, and nothing
        // is fetched.
        QCOMPARE(model.state(), QString("loading"));
        QVERIFY(!f.container.read(identityScopesProvider).held());
        QCOMPARE(f.server.count("GET", "/api/reports/time"), 1);

        f.server.on("GET", "/api/reports/time", ScriptedResponse::json(200, jsonObject("{'report':[{'_id':'2025-01-06','seconds':120}]}")));
        // A new user gets a new scope, so there is a second request whose 120 seconds show as
        // "2m".
        identity.set("u2", "o1");
        QTRY_COMPARE(model.state(), QString("loaded"));
        QCOMPARE(model.totalText(), QString("2m"));
        QCOMPARE(f.server.count("GET", "/api/reports/time"), 2);

        // Switching organisation while an answer is under way drops it.
        f.server.on("GET", "/api/reports/time",
            ScriptedResponse::json(200, jsonObject("{'report':[{'_id':'2025-01-06','seconds':60}]}")).heldBack());
        // The invalidation sends a third request, and the reply scripted just above is held back
        // for it.
        identity.scope().read(weeklySummaryProvider).invalidate();
        f.server.on("GET", "/api/reports/time", ScriptedResponse::json(200, jsonObject("{'report':[{'_id':'2025-01-06','seconds':180}]}")));
        // Switching organisation triggers a fourth request, which meets the 180-second reply
        // scripted just above.
        identity.set("u2", "o2");
        // The held 60-second reply arrives only now, after the switch, and must be dropped.
        f.server.releaseHeld();
        QTRY_COMPARE(model.state(), QString("loaded"));
        QTRY_COMPARE(f.server.count("GET", "/api/reports/time"), 4);
        // Gives any late reply time to land before checking that the total is still the 180-second
        // one, "3m".
        QTest::qWait(50);
        QCOMPARE(model.totalText(), QString("3m"));
    }
};

QTEST_GUILESS_MAIN(TestWeeklyReport)
#include "test_weekly_report.moc"
