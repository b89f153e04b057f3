// The daily goal bar, the weekly total and the breakdown charts: their
// figures, texts and colours from fixtures.
#include "support/await.h"

#include "core/container/async_value.h"
#include "core/settings/settings_notifier.h"
#include "core/storage/preference_store.h"
#include "features/timer/panels/breakdown_charts_controller.h"
#include "features/timer/panels/daily_goal_controller.h"
#include "features/timer/panels/weekly_total_controller.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace rododav;

namespace {

// Expected colours shared by the rows below; faded() derives the translucent variants from them.
const QColor kAccent(0x82, 0xDE, 0x09);
const QColor kInfo(0x58, 0xA6, 0xFF);
const QColor kWarning(0xD2, 0x99, 0x22);
const QColor kMuted(0x73, 0x73, 0x73);

// Takes the colour by value and returns a copy with the alpha set, so the constants above stay
// opaque.
QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(opacity);
    return colour;
}

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// The static counter gives every entry in the run a unique id (e1, e2, ...); all entries start at
// the same instant. A project object is attached only when a name or a colour is given, so passing
// neither gives an entry with no project.
TimeEntry entry(const QString& status, qint64 seconds, std::optional<QString> project = std::nullopt,
    std::optional<QString> color = std::nullopt, std::optional<QString> description = std::nullopt)
{
    static int next = 0;
    TimeEntry::Fields fields;
    fields.id = QStringLiteral("e%1").arg(++next);
    fields.startTime = Instant::parseIso8601("2024-03-04T09:00:00Z").value();
    fields.status = status;
    fields.duration = seconds;
    fields.description = std::move(description);
    if (project || color) {
        fields.denormalizedProject = DenormalizedProject(std::move(project), std::move(color));
    }
    return TimeEntry(fields);
}

// Flattens items to "name=seconds" strings, so one QCOMPARE checks names, totals and their order
// together.
QStringList names(const QList<BreakdownItem>& items)
{
    QStringList out;
    for (const BreakdownItem& item : items) {
        out << QStringLiteral("%1=%2").arg(item.name).arg(item.seconds);
    }
    return out;
}

// The members are initialised in declaration order, so the temporary dir exists before the store
// opens its file and the store exists before the notifier reads it.
struct Settings {
    QTemporaryDir dir;
    PreferenceStore store { dir.filePath("preferences.json") };
    SettingsNotifier notifier { store };

    void set(double dailyGoal, double weeklyTarget)
    {
        // Only the two goals change; copyWith keeps every other setting, and the update is awaited
        // so that the controllers have seen it before the next check.
        test::await(notifier.update(
            [&](const AppSettings& s) { return s.copyWith({ .dailyGoalHours = dailyGoal, .weeklyTargetHours = weeklyTarget }); }));
    }
};

} // namespace

class TestGoalAndBreakdown : public QObject {
    Q_OBJECT

private slots:
    void dailyGoal_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<double>("goal");
        QTest::addColumn<double>("fill");
        QTest::addColumn<QString>("figures");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QColor>("bar");
        QTest::addColumn<QColor>("figure");
        QTest::addColumn<QColor>("border");
        // Border used by every row that is below 100 %: a half-transparent grey.
        const QColor faintBorder = faded(QColor(0x26, 0x26, 0x26), 0.5);
        // 28800 s is 8.0 h of 8 h: ratio 1.0, full accent.
        QTest::newRow("goal reached") << 28800LL << 8.0 << 1.0 << "8.0h / 8h"
                                      << "100%" << kAccent << kAccent << faded(kAccent, 0.18);
        // 32040 s is 8.9 h; 8.9 / 8 = 1.1125 shows as 111 %, and a ratio above 1.1 switches to the
        // overtime colour while fill stays capped at 1.
        QTest::newRow("8.9 h is overtime") << 32040LL << 8.0 << 1.0 << "8.9h / 8h"
                                           << "111% (overtime)" << kInfo << kInfo << faded(kInfo, 0.18);
        // 31680 s is 8.8 h, a ratio of exactly 1.1; only a strictly greater ratio counts as
        // overtime.
        QTest::newRow("8.8 h (exactly 1.1) is not") << 31680LL << 8.0 << 1.0 << "8.8h / 8h"
                                                    << "110%" << kAccent << kAccent << faded(kAccent, 0.18);
        QTest::newRow("80 %") << 23040LL << 8.0 << 0.8 << "6.4h / 8h"
                              << "80%" << faded(kAccent, 0.85) << kMuted << faintBorder;
        // 14400 s is 4 h, exactly half: the bar takes the warning colour while the figure stays
        // muted.
        QTest::newRow("50 %") << 14400LL << 8.0 << 0.5 << "4.0h / 8h"
                              << "50%" << kWarning << kMuted << faintBorder;
        // 5400 s is 1.5 h; 1.5 / 8 = 0.1875 is the fill, and the percentage rounds it to 19 %.
        QTest::newRow("below half") << 5400LL << 8.0 << 0.1875 << "1.5h / 8h"
                                    << "19%" << faded(kAccent, 0.55) << kMuted << faintBorder;
        // A goal of zero or below gives fill 0 and 0 % instead of dividing; the goal text still
        // shows the stored value.
        QTest::newRow("zero goal guarded") << 3600LL << 0.0 << 0.0 << "1.0h / 0h"
                                           << "0%" << faded(kAccent, 0.55) << kMuted << faintBorder;
        QTest::newRow("negative goal guarded") << 3600LL << -2.0 << 0.0 << "1.0h / -2h"
                                               << "0%" << faded(kAccent, 0.55) << kMuted << faintBorder;
        // The goal is shown rounded to whole hours: 7.5 becomes 8h.
        QTest::newRow("goal 7.5 shows 8h") << 0LL << 7.5 << 0.0 << "0.0h / 8h"
                                           << "0%" << faded(kAccent, 0.55) << kMuted << faintBorder;
        // 23220 s is 6.45 h and shows as 6.5h (half rounds up); the fill keeps the exact 6.45 / 8
        // = 0.80625, which shows as 81 %.
        QTest::newRow("hours round half up") << 23220LL << 8.0 << 6.45 / 8 << "6.5h / 8h"
                                             << "81%" << faded(kAccent, 0.85) << kMuted << faintBorder;
    }
    void dailyGoal()
    {
        QFETCH(qint64, seconds);
        QFETCH(double, goal);
        QFETCH(double, fill);
        QFETCH(QString, figures);
        QFETCH(QString, percent);
        QFETCH(QColor, bar);
        QFETCH(QColor, figure);
        QFETCH(QColor, border);
        const DailyGoalView view = dailyGoalView(seconds, goal);
        QCOMPARE(view.fill, fill);
        QCOMPARE(view.hoursText + view.goalText, figures);
        QCOMPARE(view.percentText, percent);
        QCOMPARE(view.barColor, bar);
        QCOMPARE(view.figureColor, figure);
        QCOMPARE(view.borderColor, border);
    }

    void dailyGoalFollowsTheSettings()
    {
        Settings settings;
        DailyGoalController model(settings.notifier);
        // 4 h giving 50 % means the default daily goal is 8 h.
        model.setTodaySeconds(4 * 3600);
        QCOMPARE(model.percentText(), QStringLiteral("50%"));
        QSignalSpy changed(&model, &DailyGoalController::viewChanged);
        // Changing the settings must emit viewChanged; with a 4 h goal the same 4 h reach 100 %.
        settings.set(4.0, 40.0);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(model.percentText(), QStringLiteral("100%"));
        QCOMPARE(model.goalText(), QStringLiteral(" / 4h"));
    }

    void weeklyTotalSeconds_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("totalSeconds") << R"({"totalSeconds": 9000})" << 9000LL;
        // 9000.9 is cut to 9000, and a top-level totalSeconds wins over data.totals.totalHours.
        QTest::newRow("totalSeconds cut to whole") << R"({"totalSeconds": 9000.9, "data": {"totals": {"totalHours": 1}}})" << 9000LL;
        // 2.5 h × 3600 = 9000 s.
        QTest::newRow("data.totals.totalHours") << R"({"data": {"totals": {"totalHours": 2.5}}})" << 9000LL;
        // Without totalHours in totals, the report's hours are summed: 1.5 + 2 = 3.5 h = 12600 s.
        QTest::newRow("report when totals lack hours")
            << R"({"data": {"totals": {"entries": 3}, "report": [{"totalHours": 1.5}, {"totalHours": 2}]}})" << 12600LL;
        // Only numeric totalHours count; "3" and 7 are skipped, and 0.0001 h (0.36 s) together
        // with 1 h comes out at 3600 s.
        QTest::newRow("report items of other shapes add nothing")
            << R"({"data": {"report": [{"totalHours": "3"}, 7, {"totalHours": 0.0001}, {"totalHours": 1}]}})" << 3600LL;
        // 60 + 30 + 10 = 100: seconds are truncated (30.7 → 30), and items that are empty or not
        // objects add nothing.
        QTest::newRow("entries") << R"({"entries": [{"totalSeconds": 60}, {"seconds": 30.7}, {"duration": 10}, {}, "x"]})" << 100LL;
        QTest::newRow("seconds before duration") << R"({"days": [{"seconds": 5, "duration": 100}]})" << 5LL;
        // An empty days list is still taken, so the daily list after it is never read and the
        // total is 0.
        QTest::newRow("first list present wins") << R"({"days": [], "daily": [{"seconds": 9}]})" << 0LL;
        // entries holds an object, not an array, so it is passed over and daily gives 9.
        QTest::newRow("a list that is no list is skipped") << R"({"entries": {"seconds": 1}, "daily": [{"seconds": 9}]})" << 9LL;
        QTest::newRow("totalSeconds as text is skipped") << R"({"totalSeconds": "9000", "days": [{"seconds": 4}]})" << 4LL;
        QTest::newRow("data as a list is skipped") << R"({"data": [1], "entries": [{"seconds": 2}]})" << 2LL;
        QTest::newRow("nothing") << "{}" << 0LL;
    }
    void weeklyTotalSeconds()
    {
        QFETCH(QString, summary);
        QFETCH(qint64, seconds);
        QCOMPARE(_extractTotalSeconds(json(summary.toUtf8().constData())), seconds);
    }

    void weeklyTotalLine()
    {
        Settings settings;
        // Nothing is fetched until refresh() runs, which is why the model is not ready at first.
        AsyncValue<QJsonObject> summary([]() -> QCoro::Task<QJsonObject> { co_return json(R"({"totalSeconds": 9000})"); }, false);
        WeeklyTotalController model(summary, settings.notifier);
        QVERIFY(!model.ready()); // nothing fetched yet
        test::await(summary.refresh());
        QVERIFY(model.ready());
        // 9000 s is shown as 2h 30m against the default 40 h weekly target.
        QCOMPARE(model.totalText() + model.targetText(), QStringLiteral("2h 30m / 40h"));
        settings.set(8.0, 37.5);
        // A target of 37.5 h is shown rounded to 38h.
        QCOMPARE(model.targetText(), QStringLiteral(" / 38h"));

        AsyncValue<QJsonObject> failing(
            []() -> QCoro::Task<QJsonObject> {
                // The co_return below makes the lambda a coroutine, so this throw reaches the
                // controller through the task instead of escaping the constructor.
                throw std::runtime_error("offline");
                co_return QJsonObject();
            },
            false);
        WeeklyTotalController empty(failing, settings.notifier);
        test::await(failing.refresh());
        // A failed fetch leaves the controller not ready and its text empty.
        QVERIFY(!empty.ready());
        QCOMPARE(empty.totalText(), QString());
    }

    void breakdowns()
    {
        // Only completed entries count: the active and paused ones (5000 s each) are ignored.
        // Projects: Site 600 + 900 = 1500, no project 1200 + 300 = 1500, Docs 1200. Tasks: Mail
        // 1200 + 1200 = 2400 and Review 600 + 900 = 1500; the empty description is dropped.
        const QList<TimeEntry> entries {
            entry("completed", 600, "Site", std::nullopt, "Review"),
            entry("completed", 1200, std::nullopt, std::nullopt, "Mail"),
            entry("completed", 900, "Site", "#FF0000", "Review"),
            entry("completed", 300, std::nullopt, "#00FF00", ""),
            entry("active", 5000, "Site", "#0000FF", "Review"),
            entry("paused", 5000, "Other", std::nullopt, "Paused work"),
            entry("completed", 1200, "Docs", std::nullopt, "Mail"),
        };
        const QList<BreakdownItem> projects = _computeProjectBreakdown(entries);
        // "No project": no embedded project, or one without a name; ties keep their first-seen order.
        QCOMPARE(names(projects), (QStringList { "Site=1500", "No project=1500", "Docs=1200" }));
        QCOMPARE(projects[0].color, std::optional<QString>("#FF0000")); // the later colour wins; a running entry adds none
        QCOMPARE(projects[1].color, std::optional<QString>("#00FF00"));
        QCOMPARE(names(_computeTaskBreakdown(entries)), (QStringList { "Mail=2400", "Review=1500" }));

        // Row 2 is Docs, which has no colour and so gets the accent; its fill is 1200 / 1500 = 0.8
        // of the largest row, and 1200 s is shown as 20m.
        const QVariantList rows = breakdownRows(projects);
        QCOMPARE(rows[0].toMap().value("color").value<QColor>(), QColor(0xFF, 0, 0));
        QCOMPARE(rows[2].toMap().value("color").value<QColor>(), kAccent);
        QCOMPARE(rows[2].toMap().value("fill").toDouble(), 0.8);
        QCOMPARE(rows[2].toMap().value("duration").toString(), QStringLiteral("20m"));
    }

    void breakdownRowsKeepEightAndGuardZero()
    {
        QList<BreakdownItem> ten;
        for (int i = 0; i < 10; ++i) {
            // Ten items of 3600 to 4140 s; only eight rows are kept, and the first row is still P0
            // (3600 s), so the rows follow the given order and are not re-sorted.
            ten.append({ QStringLiteral("P%1").arg(i), 3600 + i * 60, std::nullopt });
        }
        QCOMPARE(breakdownRows(ten).size(), 8);
        QCOMPARE(breakdownRows(ten).first().toMap().value("duration").toString(), QStringLiteral("1h 0m"));
        // A largest value of zero gives fill 0 instead of dividing by zero.
        const QVariantList zero = breakdownRows({ { "Idle", 0, std::nullopt } });
        QCOMPARE(zero.first().toMap().value("fill").toDouble(), 0.0);
        QCOMPARE(zero.first().toMap().value("duration").toString(), QStringLiteral("0m"));
    }

    void itemColours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("six digits") << "#3B82F6" << true << QColor(0x3B, 0x82, 0xF6);
        // Eight digits are read as alpha first, then red, green and blue.
        QTest::newRow("eight digits carry alpha") << "#803B82F6" << true << QColor::fromRgba(0x803B82F6);
        QTest::newRow("three digits are transparent") << "F00" << true << QColor::fromRgba(0x000FFF00);
        // Every '#' anywhere in the text is removed first, leaving 00FF00.
        QTest::newRow("every # removed") << "##00#FF00" << true << QColor(0, 0xFF, 0);
        // Text that is not hexadecimal, a leading sign, an empty string and a missing colour all
        // fall back to the accent.
        QTest::newRow("not hexadecimal") << "red" << true << kAccent;
        QTest::newRow("sign is not hexadecimal") << "+FF0000" << true << kAccent;
        QTest::newRow("empty") << "" << true << kAccent;
        QTest::newRow("none") << "" << false << kAccent;
    }
    void itemColours()
    {
        QFETCH(QString, text);
        QFETCH(bool, present);
        QFETCH(QColor, colour);
        // rgba() is compared so that the alpha takes part in the comparison.
        QCOMPARE(breakdownItemColor(present ? std::optional<QString>(text) : std::nullopt).rgba(), colour.rgba());
    }

    void expandedFlagsSurviveNewEntries()
    {
        // Defaults: the project section is expanded and the task section is collapsed.
        BreakdownChartsController model;
        QVERIFY(!model.hasEntries());
        QVERIFY(model.projectExpanded());
        QVERIFY(!model.taskExpanded());
        model.toggleProject();
        model.toggleTask();
        // Both toggles are made before any entries exist, and setEntries must not reset them.
        model.setEntries({ entry("completed", 60, "A", std::nullopt, "x") });
        QVERIFY(model.hasEntries());
        QVERIFY(!model.projectExpanded());
        QVERIFY(model.taskExpanded());
        QCOMPARE(model.taskRows().size(), 1);
        model.setEntries({});
        QVERIFY(model.projectRows().isEmpty()); // both sections then show nothing
        QVERIFY(model.taskExpanded());
    }
};

QTEST_GUILESS_MAIN(TestGoalAndBreakdown)
#include "test_goal_and_breakdown.moc"
