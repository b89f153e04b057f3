// The month calendar over a scripted server: what a month asks for, the grid
// (leading blanks, day counts, levels, today and future days), navigation
// with kept months, the selected day's panel, a failed month with its retry,
// and entries landing on their local day under two time zones.
#include "core/identity/month_entries_source.h"
#include "core/services/api/api_fixture.h"
#include "core/tracking/rododav_data_sources.h"
#include "features/calendar/month_calendar_controller.h"
#include "support/test_identity.h"

#include <QTest>

#include <ctime>
#include <memory>

using namespace rododav;
using namespace rododav::test;

namespace {
// Builds one time-entry object as the server sends it. endTime is left out when empty, as for
// running entries, and _project is left out when no name is given, which the panel shows as "No
// project".
QJsonObject entry(const QString& id, const QString& start, const QString& end, qint64 duration, const QString& status = "completed",
    const QString& project = {})
{
    QJsonObject json { { "_id", id }, { "startTime", start }, { "status", status }, { "duration", duration } };
    if (!end.isEmpty()) {
        json.insert("endTime", end);
    }
    if (!project.isEmpty()) {
        json.insert("_project", QJsonObject { { "name", project } });
    }
    return json;
}

// Returns the first non-blank cell whose day number matches, or an empty map, so a missing day
// reads as false, zero or empty text in the checks.
QVariantMap dayCell(const MonthCalendarController& model, int day)
{
    for (const QVariant& cell : model.cells()) {
        const QVariantMap map = cell.toMap();
        if (!map.value("blank").toBool() && map.value("day").toInt() == day) {
            return map;
        }
    }
    return {};
}

// Counts every cell marked blank; grid() treats them all as the leading blanks before day 1.
int blanks(const MonthCalendarController& model)
{
    int count = 0;
    for (const QVariant& cell : model.cells()) {
        count += cell.toMap().value("blank").toBool() ? 1 : 0;
    }
    return count;
}

// tzset makes the C runtime re-read TZ. In POSIX TZ strings the sign is inverted, so "UTC-3" is
// three hours east of UTC.
void setZone(const QByteArray& tz)
{
    qputenv("TZ", tz);
    tzset();
}

// A container over a scripted server with a clock the test moves.
struct World {
    ApiFixture f;
    TestIdentity identity { f.container, "u1", "o1" };
    // Shared with the clock lambda, so a test that moves *now moves the time every data source in
    // the container reads.
    std::shared_ptr<Instant> now = std::make_shared<Instant>();
    // Overrides the clock before any controller exists and scripts an empty list, so every month
    // fetch succeeds with no entries until answer() is called.
    explicit World(const QDateTime& at)
    {
        *now = Instant::fromDateTime(at);
        auto clock = now;
        f.container.overrideWith(
            dataSourceClockProvider, [clock](Container&) { return std::make_unique<Clock>([clock] { return *clock; }); });
        answer({});
    }
    // Replaces the scripted reply; only fetches made after this call get the new list.
    void answer(const QJsonArray& entries) { f.server.on("GET", "/api/time-entries", ScriptedResponse::envelope(entries)); }
    // Used to prove that a kept month is not fetched again.
    int fetches() const { return f.server.count("GET", "/api/time-entries"); }
};
} // namespace

class TestMonthCalendar : public QObject {
    Q_OBJECT

private slots:
    // Every test starts in UTC; entriesOnTheirLocalDay switches zones per row.
    void init() { setZone("UTC0"); }
    void cleanupTestCase() { qunsetenv("TZ"); }

    // Weeks start on Monday. 1 Jan 2024 is a Monday (0 blanks), 1 Oct 2023 a Sunday (6), 1 Feb
    // 2024 a Thursday (3) and 1 Feb 2025 a Saturday (5). The leap year gives 29 days.
    void grid_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("leading");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("title");
        QTest::newRow("first day a Monday") << QDate(2024, 1, 15) << 0 << 31 << "January 2024";
        QTest::newRow("first day a Sunday") << QDate(2023, 10, 2) << 6 << 31 << "October 2023";
        QTest::newRow("February 2024") << QDate(2024, 2, 10) << 3 << 29 << "February 2024";
        QTest::newRow("February 2025") << QDate(2025, 2, 10) << 5 << 28 << "February 2025";
    }

    void grid()
    {
        QFETCH(QDate, today);
        World w(QDateTime(today, QTime(12, 0)));
        MonthCalendarController model(w.f.container);
        // The first fetch starts in the constructor, so the state is already "loading" before the
        // event loop runs.
        QCOMPARE(model.state(), QString("loading"));
        QTRY_COMPARE(model.state(), QString("loaded"));
        QTEST(blanks(model), "leading");
        // Day cells are the total cells minus the blanks.
        QTEST(int(model.cells().size()) - blanks(model), "days");
        QTEST(model.monthTitle(), "title");
        // A month asks for page 1 with limit 500, bounded by its first and last ISO dates; for
        // February 2024 these are 2024-02-01 and 2024-02-29.
        const RecordedRequest request = w.f.server.last("GET", "/api/time-entries");
        QCOMPARE(request.queryValue("page"), QString("1"));
        QCOMPARE(request.queryValue("limit"), QString("500"));
        QCOMPARE(request.queryValue("startDate"), QDate(today.year(), today.month(), 1).toString(Qt::ISODate));
        QCOMPARE(request.queryValue("endDate"), QDate(today.year(), today.month(), today.daysInMonth()).toString(Qt::ISODate));

        // Today's cell has a border and bold type, and with no entries its tooltip reads "<day>:
        // No activity".
        const QVariantMap todayCell = dayCell(model, today.day());
        QVERIFY(todayCell.value("border").toBool());
        QVERIFY(todayCell.value("bold").toBool());
        QCOMPARE(todayCell.value("tooltip").toString(), QString("%1: No activity").arg(today.day()));
        // Tomorrow is marked future, with no tooltip and the fixed fill #111111. Every row's day
        // is at most 15, so day + 1 exists.
        const QVariantMap future = dayCell(model, today.day() + 1);
        QVERIFY(future.value("future").toBool());
        QCOMPARE(future.value("tooltip").toString(), QString());
        QCOMPARE(future.value("fill").toString(), QString("#111111"));
        QVERIFY(!dayCell(model, today.day() - 1).value("future").toBool());
    }

    // The rows pin the edges. 119 minutes is still level 1, exactly 7200 s is level 2, 14400 s is
    // 3 and 21600 s is 4. Zero and negative times are 0.
    void levels_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("level");
        QTest::newRow("nothing") << 0LL << 0;
        QTest::newRow("1 h 59 min") << qint64(119 * 60) << 1;
        QTest::newRow("2 h") << 7200LL << 2;
        QTest::newRow("4 h") << 14400LL << 3;
        QTest::newRow("6 h") << 21600LL << 4;
        QTest::newRow("negative") << -5LL << 0;
    }

    // A static function, tested without a container or server.
    void levels()
    {
        QFETCH(qint64, seconds);
        QTEST(MonthCalendarController::intensityLevel(seconds), "level");
    }

    // Completed entries add up on their day; running and paused ones count nowhere.
    void totalsAndPanel()
    {
        World w(QDateTime(QDate(2025, 1, 20), QTime(12, 0)));
        // e2 is listed before e1, yet the panel below shows e1 first, so entries are ordered by
        // start time and not by server order. e3 and e4 carry 9999 s each that must not count.
        w.answer({ entry("e2", "2025-01-06T13:00:00.000Z", "2025-01-06T15:00:00.000Z", 7200, "completed", "Alpha"),
            entry("e1", "2025-01-06T09:00:00.000Z", "2025-01-06T10:00:00.000Z", 3600),
            entry("e3", "2025-01-06T16:00:00.000Z", {}, 9999, "active"), entry("e4", "2025-01-06T17:00:00.000Z", {}, 9999, "paused"),
            entry("e5", "2025-01-07T22:00:00.000Z", "2025-01-08T04:00:00.000Z", 21600) });
        MonthCalendarController model(w.f.container);
        QTRY_COMPARE(model.state(), QString("loaded"));
        // 7200 + 3600 = 10800 s shows as "3h 0m"; the active and paused entries add nothing.
        QCOMPARE(dayCell(model, 6).value("tooltip").toString(), QString("6: 3h 0m"));
        // 3 h lies between the 2 h and 4 h rows of levels_data, so this is level 2: 0.15 + 0.2 × 2
        // = 0.55.
        QCOMPARE(dayCell(model, 6).value("fillOpacity").toDouble(), 0.15 + 0.2 * 2);
        // 22:00 to 04:00 is 21600 s, all on the 7th and none on the 8th.
        QCOMPARE(dayCell(model, 7).value("tooltip").toString(), QString("7: 6h 0m")); // wholly on its start day
        QCOMPARE(dayCell(model, 8).value("tooltip").toString(), QString("8: No activity"));
        QCOMPARE(dayCell(model, 8).value("numberColor").toString(), QString("#737373"));

        // Only completed entries of the day are listed, so e3 and e4 are left out and the count is
        // 2.
        model.tapDay(6);
        QVERIFY(model.hasSelection());
        QCOMPARE(model.selectedTitle(), QString("January 6, 2025"));
        QCOMPARE(model.selectedTotal(), QString("3h 0m"));
        QCOMPARE(model.selectedEntries().size(), 2);
        const QVariantMap first = model.selectedEntries().at(0).toMap();
        QCOMPARE(first.value("time").toString(), QString("09:00 – 10:00"));
        QCOMPARE(first.value("project").toString(), QString("No project"));
        QCOMPARE(first.value("duration").toString(), QString("1h 0m"));
        QCOMPARE(model.selectedEntries().at(1).toMap().value("project").toString(), QString("Alpha"));
        // While selected, the day's opacity drops to a fixed 0.25, whatever its level.
        QCOMPARE(dayCell(model, 6).value("fillOpacity").toDouble(), 0.25);
        QVERIFY(dayCell(model, 6).value("border").toBool());

        model.tapDay(6); // the selected day again closes the panel
        QVERIFY(!model.hasSelection());
        model.tapDay(25); // a future day does nothing
        QVERIFY(!model.hasSelection());
        // Today is tappable even with nothing tracked; the panel shows "0m" and no entries.
        model.tapDay(20); // today, with nothing tracked
        QCOMPARE(model.selectedTotal(), QString("0m"));
        QCOMPARE(model.selectedEntries().size(), 0);
        model.clearSelection();
        QVERIFY(!model.hasSelection());
    }

    // Back without limit, forward up to the current month; each month fetched
    // once and kept; the selection stays while the month changes.
    void navigation()
    {
        // February 2025 is the current month, so forward is disabled from the start.
        World w(QDateTime(QDate(2025, 2, 10), QTime(12, 0)));
        MonthCalendarController model(w.f.container); // February: nothing
        QTRY_COMPARE(model.state(), QString("loaded"));
        QVERIFY(!model.canGoNext());
        // Scripted before nextMonth() to show that the disabled step sends no request.
        w.answer({ entry("j", "2025-01-06T09:00:00.000Z", "2025-01-06T10:00:00.000Z", 3600) });
        model.nextMonth(); // disabled: nothing
        QCOMPARE(model.currentMonth(), QDate(2025, 2, 1));

        // January is fetched here, which makes two fetches in all.
        model.previousMonth();
        QCOMPARE(model.monthTitle(), QString("January 2025"));
        QVERIFY(model.canGoNext());
        QTRY_COMPARE(model.state(), QString("loaded"));
        QCOMPARE(w.fetches(), 2);
        model.tapDay(6);
        QCOMPARE(model.selectedEntries().size(), 1);

        // February comes from its kept list with no new request, so the state is "loaded" without
        // waiting. The selection still names January 6, but total and entries are read from
        // February's data: "0m" and none.
        model.nextMonth(); // February's kept list, the January day still selected
        QCOMPARE(model.state(), QString("loaded"));
        QCOMPARE(w.fetches(), 2);
        QVERIFY(model.hasSelection());
        QCOMPARE(model.selectedTitle(), QString("January 6, 2025"));
        QCOMPARE(model.selectedTotal(), QString("0m"));
        QCOMPARE(model.selectedEntries().size(), 0);

        // From February, three steps back go to January (kept), then December and November
        // (fetched).
        model.previousMonth();
        model.previousMonth();
        model.previousMonth();
        QCOMPARE(model.currentMonth(), QDate(2024, 11, 1));
        QTRY_COMPARE(model.state(), QString("loaded"));
        QCOMPARE(w.f.server.last("GET", "/api/time-entries").queryValue("endDate"), QString("2024-11-30"));

        // A calendar built again (after mini mode) starts at the current month
        // and finds it kept.
        const int before = w.fetches();
        // Kept months live in the container, not in the controller, so a new controller is
        // "loaded" at once and fetches nothing.
        MonthCalendarController again(w.f.container);
        QCOMPARE(again.currentMonth(), QDate(2025, 2, 1));
        QCOMPARE(again.state(), QString("loaded"));
        QCOMPARE(w.fetches(), before);
    }

    void failedMonthRetries()
    {
        World w(QDateTime(QDate(2025, 1, 20), QTime(12, 0)));
        // A 400 reply with a message body makes the month fail.
        w.f.server.on("GET", "/api/time-entries", ScriptedResponse::json(400, jsonObject("{'message':'no'}")));
        MonthCalendarController model(w.f.container);
        QTRY_COMPARE(model.state(), QString("failed"));
        // A failed month shows no grid at all, but still has a title.
        QCOMPARE(model.cells().size(), 0);
        QVERIFY(!model.monthTitle().isEmpty()); // the navigation row stays
        // The tooltip shows the entry's 60 s duration as "1m", not the hour between startTime and
        // endTime.
        w.answer({ entry("a", "2025-01-02T09:00:00.000Z", "2025-01-02T10:00:00.000Z", 60) });
        model.retry();
        QTRY_COMPARE(model.state(), QString("loaded"));
        QCOMPARE(dayCell(model, 2).value("tooltip").toString(), QString("2: 1m"));
    }

    // A change of user drops the kept months with the scope; the shown month
    // is fetched once for the next person.
    void changeOfUserDropsTheMonths()
    {
        World w(QDateTime(QDate(2025, 1, 20), QTime(12, 0)));
        w.answer({ entry("a", "2025-01-02T09:00:00.000Z", "2025-01-02T10:00:00.000Z", 3600) });
        {
            // Scoped so this controller is destroyed before the next one is built.
            MonthCalendarController model(w.f.container);
            QTRY_COMPARE(model.state(), QString("loaded"));
            w.answer({});
            // Changing the user drops the kept months at once, so the shown month goes back to
            // "loading" with no event loop turn.
            w.identity.set("u2", "o1");
            QCOMPARE(model.state(), QString("loading"));
        }
        // Finds January already fetched again for u2 with the empty list, so there are two fetches
        // in all: one per user.
        MonthCalendarController model(w.f.container);
        QTRY_COMPARE(model.state(), QString("loaded"));
        QCOMPARE(dayCell(model, 2).value("tooltip").toString(), QString("2: No activity"));
        QCOMPARE(w.fetches(), 2);
    }

    // An entry at 23:30 UTC lands on the next local day east of UTC, with its
    // local clock times; the month bounds sent are local dates.
    void entriesOnTheirLocalDay_data()
    {
        // With POSIX TZ strings, "UTC-3" means UTC+3 and "UTC5" means UTC-5.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("time");
        // 23:30Z stays on the 5th in UTC, becomes 02:30 on the 6th at UTC+3 and 18:30 on the 5th
        // at UTC-5.
        QTest::newRow("UTC") << QByteArray("UTC0") << 5 << "23:30 – 00:00";
        QTest::newRow("UTC+3") << QByteArray("UTC-3") << 6 << "02:30 – 03:00";
        QTest::newRow("UTC-5") << QByteArray("UTC5") << 5 << "18:30 – 19:00";
    }

    void entriesOnTheirLocalDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, day);
        // Set before World, so the local noon of 20 January becomes the clock's instant in this
        // zone.
        setZone(zone);
        World w(QDateTime(QDate(2025, 1, 20), QTime(12, 0)));
        w.answer({ entry("late", "2025-01-05T23:30:00.000Z", "2025-01-06T00:00:00.000Z", 1800, "completed", "Alpha") });
        MonthCalendarController model(w.f.container);
        QTRY_COMPARE(model.state(), QString("loaded"));
        // In every zone the month bound is the local date 2025-01-01.
        QCOMPARE(w.f.server.last("GET", "/api/time-entries").queryValue("startDate"), QString("2025-01-01"));
        QCOMPARE(dayCell(model, day).value("tooltip").toString(), QString("%1: 30m").arg(day));
        // Checks the neighbouring day too, so the entry is counted on one day only.
        const int other = day == 5 ? 6 : 5;
        QCOMPARE(dayCell(model, other).value("tooltip").toString(), QString("%1: No activity").arg(other));
        model.tapDay(day);
        QCOMPARE(model.selectedEntries().size(), 1);
        QTEST(model.selectedEntries().at(0).toMap().value("time").toString(), "time");
    }
};

// Runs without a GUI application; the controller needs only an event loop.
QTEST_GUILESS_MAIN(TestMonthCalendar)
#include "test_month_calendar.moc"
