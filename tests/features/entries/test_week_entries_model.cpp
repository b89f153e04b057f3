/*
 * Tests the week list end to end. It covers a WeekEntries that loads entries through the API from
 * a start date given by the fixture clock, a WeekEntriesModel that turns them into rows, chips and
 * texts, and a WeekEntriesController that edits and deletes through dialogs, toasts and the
 * session. open must run before show: it builds the fixture with scripted GET, PUT and DELETE
 * answers, and then the week. show builds the model and controller over that week and waits for
 * the first load. cleanup destroys them in reverse order and restores the process time zone.
 */
#include "core/identity/week_entries.h"
#include "core/signin/auth_provider.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/util/duration_format.h"
#include "features/entries/week_entries_controller.h"
#include "features/entries/week_entries_model.h"
#include "features/pages_fixture.h"

#include <QTest>

#include <ctime>

using namespace rododav;
using namespace rododav::test;

namespace {
// Builds one entry as the server sends it. A missing end becomes an explicit null endTime, which
// the model shows as still running, and _project is added only when given, so leaving it out
// yields "No project".
QJsonObject entry(const char* id, const char* start, std::optional<const char*> end, int duration, std::optional<QJsonObject> project,
    const char* description = "")
{
    QJsonObject json { { "_id", id }, { "startTime", start }, { "duration", duration }, { "description", description } };
    json.insert("endTime", end ? QJsonValue(*end) : QJsonValue());
    if (project) {
        json.insert("_project", *project);
    }
    return json;
}

const QJsonObject kWebsite { { "name", "Website" }, { "color", "#3366ff" } };
// This colour does not parse, so rowTexts can check the fallback colour through a real row.
const QJsonObject kBackend { { "name", "Backend" }, { "color", "#zz11aa" } };

// Wednesday's and Monday's entries, sent with a zone designator (held in UTC).
QJsonArray weekOfEntries()
{
    // e3 starts at 23:30 UTC with no end and no project, so a zone ahead of UTC moves it to the
    // next local day and it shows as running.
    return QJsonArray { entry("e1", "2026-03-04T08:00:00Z", "2026-03-04T08:30:00Z", 1800, kWebsite, "Standup"),
        entry("e2", "2026-03-04T09:30:00Z", "2026-03-04T10:15:00Z", 2700, kBackend),
        entry("e3", "2026-03-02T23:30:00Z", std::nullopt, 600, std::nullopt) };
}

void setTimeZone(const QByteArray& zone)
{
    // tzset makes the C runtime read the new TZ before the next local-time conversion; cleanup
    // undoes both steps.
    qputenv("TZ", zone);
    tzset();
}
} // namespace

class TestWeekEntriesModel : public QObject {
    Q_OBJECT

    std::unique_ptr<PagesFixture> f;
    std::unique_ptr<WeekEntries> week;
    std::unique_ptr<WeekEntriesModel> model;
    std::unique_ptr<WeekEntriesController> actions;

    // An invalid now, the default, means Wednesday at 10:00 local time, so the Wednesday entries
    // fall on "Today".
    void open(QDateTime now = {})
    {
        f = std::make_unique<PagesFixture>(now.isValid() ? now : QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::LocalTime));
        f->server.on("GET", "/api/time-entries", ScriptedResponse::envelope(weekOfEntries()));
        // An edit answers with the entry as it now is.
        f->server.on("PUT", "/api/time-entries/*", ScriptedResponse::envelope(weekOfEntries().at(0).toObject()));
        f->server.on("DELETE", "/api/time-entries/*", ScriptedResponse::envelope(QJsonObject {}));
        RododavApi* api = f->api.get();
        // The week asks for at most 200 entries from the date it computes from the fixture clock.
        week = std::make_unique<WeekEntries>([api](QString startDate) { return api->getTimeEntries(200, startDate); }, f->clock());
    }

    void show()
    {
        model = std::make_unique<WeekEntriesModel>(*week);
        // The controller reaches the server, toasts, session and dialog opener directly, while the
        // model sees only the week.
        actions = std::make_unique<WeekEntriesController>(*week, *f->api, f->container.read(toastProvider), f->session, f->dialogs.opener);
        // The first load is asynchronous; QTRY_VERIFY spins the event loop until it ends.
        QTRY_VERIFY(!model->refreshing());
    }

    QString at(int row, const char* role) const
    {
        const QHash<int, QByteArray> roles = model->roleNames();
        // The role is looked up by its name in roleNames, so cases name roles as QML does, and
        // every value is read as a string.
        return model->data(model->index(row), roles.key(role)).toString();
    }

private slots:
    void cleanup()
    {
        // The controller and model hold references to the week and to fixture parts, so they go
        // first and the fixture goes last.
        actions.reset();
        model.reset();
        week.reset();
        f.reset();
        qunsetenv("TZ");
        tzset();
    }

    void weekStartsOnMonday_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("monday");
        // A Sunday belongs to the week that began six days earlier, and a Monday starts its own
        // week.
        QTest::newRow("sunday") << QDate(2026, 3, 8) << "2026-03-02";
        QTest::newRow("monday") << QDate(2026, 3, 2) << "2026-03-02";
        // A Wednesday early in a month reaches back to a Monday in the previous month.
        QTest::newRow("wednesday across a month") << QDate(2026, 4, 1) << "2026-03-30";
    }

    void weekStartsOnMonday()
    {
        QFETCH(QDate, today);
        QFETCH(QString, monday);
        open(QDateTime(today, QTime(9, 0), Qt::LocalTime));
        show();
        const auto gets = f->requestsTo("GET", "/api/time-entries");
        QCOMPARE(gets.size(), 1);
        QCOMPARE(gets.first().queryValue("startDate"), monday);
        QCOMPARE(gets.first().queryValue("limit"), QStringLiteral("200"));
        // Only the start is sent; the week's end is not requested from the server.
        QVERIFY(!gets.first().query.hasQueryItem("endDate"));
    }

    void groupsByLocalDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("subtitles");
        QTest::newRow("UTC") << QByteArray("UTC") << QStringList { "2026-03-04", "2026-03-04", "2026-03-02" }
                             << QStringList { "Today", "Today", "Monday, Mar 2" }
                             << QStringList { "Website · 08:00 – 08:30", "Backend · 09:30 – 10:15", "No project · 23:30 – now" };
        // Tokyo is nine hours ahead of UTC: 08:00Z shows as 17:00 on the same day, but e3's 23:30Z
        // becomes 08:30 on Tuesday, so it leaves Monday's group.
        QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << QStringList { "2026-03-04", "2026-03-04", "2026-03-03" }
                               << QStringList { "Today", "Today", "Tuesday, Mar 3" }
                               << QStringList { "Website · 17:00 – 17:30", "Backend · 18:30 – 19:15", "No project · 08:30 – now" };
    }

    void groupsByLocalDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, subtitles);
        setTimeZone(zone);
        open();
        show();
        QCOMPARE(model->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(at(row, "dayKey"), keys.at(row));
            QCOMPARE(at(row, "dayLabel"), labels.at(row));
            QCOMPARE(at(row, "subtitle"), subtitles.at(row));
        }
        // The day total adds durations: 1800 + 2700 = 4500 seconds, which is 1h 15m.
        QCOMPARE(at(0, "dayTotal"), QStringLiteral("1h 15m"));
        // The running entry's total comes from its duration field, 600 seconds, not from an end
        // time.
        QCOMPARE(at(2, "dayTotal"), QStringLiteral("10m"));
    }

    void rowTexts()
    {
        setTimeZone("UTC");
        open();
        show();
        // The title is the description when there is one, else the project name, else "No
        // project".
        QCOMPARE(at(0, "title"), QStringLiteral("Standup"));
        QCOMPARE(at(1, "title"), QStringLiteral("Backend"));
        QCOMPARE(at(2, "title"), QStringLiteral("No project"));
        QCOMPARE(at(0, "durationText"), QStringLiteral("30m"));
        // A six-digit colour is given an opaque ff alpha in front.
        QCOMPARE(at(0, "projectColor"), QStringLiteral("#ff3366ff"));
        QCOMPARE(at(1, "projectColor"), QStringLiteral("#ff82de09")); // not hexadecimal
        QCOMPARE(at(2, "projectColor"), QStringLiteral("#ff82de09"));
    }

    void formatDur_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // Seconds are floored to whole minutes, so 59 seconds reads 0m.
        QTest::newRow("under a minute") << qint64(59) << "0m";
        QTest::newRow("minutes") << qint64(2700) << "45m";
        // Once there are hours, minutes are always shown, even when zero.
        QTest::newRow("one hour") << qint64(3600) << "1h 0m";
        QTest::newRow("hours and minutes") << qint64(7500) << "2h 5m";
    }

    void formatDur()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(seconds), text);
    }

    void parseColor_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("colour");
        QTest::newRow("rgb") << "#3366ff"
                             << "#ff3366ff";
        // An eight-digit colour already has its alpha and is kept as it is.
        QTest::newRow("argb keeps alpha") << "#803366ff"
                                          << "#803366ff";
        // Empty and unparsable input both give the same fallback colour.
        QTest::newRow("empty") << ""
                               << "#ff82de09";
        QTest::newRow("not hex") << "#gg0000"
                                 << "#ff82de09";
    }

    void parseColor()
    {
        QFETCH(QString, input);
        QFETCH(QString, colour);
        QCOMPARE(WeekEntriesModel::_parseColor(input), colour);
    }

    void filterKeepsOneProjectAndNamesItWhenEmpty()
    {
        setTimeZone("UTC");
        open();
        show();
        // Each named project gives one chip; the entry with no project adds none.
        QCOMPARE(model->chipNames(), (QStringList { "Website", "Backend" }));
        model->selectFilter("Backend");
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(at(0, "entryId"), QStringLiteral("e2"));
        // With the filter on, the day total counts only the rows that remain: 2700 seconds reads
        // 45m.
        QCOMPARE(at(0, "dayTotal"), QStringLiteral("45m"));

        // A filter naming a project that is gone shows the empty text for it.
        f->server.on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray { weekOfEntries().at(0) }));
        model->refresh();
        QTRY_VERIFY(!model->refreshing());
        // The reload keeps the filter even though Backend no longer appears, so no row matches and
        // the empty text names the filter.
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->emptyText(), QStringLiteral("No entries for \"Backend\""));
        QCOMPARE(model->chipNames(), QStringList { "Website" });
        model->selectFilter("");
        QCOMPARE(model->rowCount(), 1);

        // The filter lives with the shared week, not with the page.
        model->selectFilter("Website");
        model.reset();
        show();
        // The new model reads the filter back from the shared week.
        QCOMPARE(model->filter(), QStringLiteral("Website"));
        f->server.on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray {}));
        model->selectFilter("");
        model->refresh();
        QTRY_VERIFY(!model->refreshing());
        // With no filter and no entries, the empty text speaks of the week instead, and there are
        // no chips.
        QCOMPARE(model->emptyText(), QStringLiteral("No entries this week"));
        QVERIFY(model->chipNames().isEmpty());
    }

    void failedFirstLoadShowsRetryAndRecovers()
    {
        open();
        f->server.on("GET", "/api/time-entries", ScriptedResponse::json(500, QJsonObject { { "message", "down" } }));
        show();
        // A failed first load sets failed and leaves no chips.
        QVERIFY(model->failed());
        QVERIFY(model->chipNames().isEmpty());
        f->server.on("GET", "/api/time-entries", ScriptedResponse::envelope(weekOfEntries()));
        model->refresh();
        QVERIFY(model->failed()); // the failure stays until the reload ends
        QTRY_VERIFY(!model->refreshing());
        QVERIFY(!model->failed());
        QCOMPARE(model->rowCount(), 3);
    }

    void editSendsTrimmedTextOnlyWhenConfirmed_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("sent");
        // Only an answer that is exactly the bool true sends the edit; false, an empty answer and
        // the integer 1 send nothing.
        QTest::newRow("save") << QVariant(true) << 1;
        QTest::newRow("cancel") << QVariant(false) << 0;
        QTest::newRow("dismissed") << QVariant() << 0;
        QTest::newRow("truthy but not true") << QVariant(1) << 0;
    }

    void editSendsTrimmedTextOnlyWhenConfirmed()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, sent);
        open();
        show();
        await(actions->_editEntry("e1", answer, "  Planning  "));
        const auto puts = f->requestsTo("PUT", "/api/time-entries/e1");
        QCOMPARE(puts.size(), sent);
        if (sent) {
            // The text is trimmed and sent alone, with no project id.
            QCOMPARE(puts.first().jsonObject(), (QJsonObject { { "description", "Planning" } }));
            QCOMPARE(f->toastTexts().last(), QStringLiteral("Entry updated"));
            // A saved edit triggers a second GET, which the loop waits for.
            QTRY_COMPARE(f->requestsTo("GET", "/api/time-entries").size(), 2); // reloaded
        }
    }

    void deleteOfTheRunningEntryEndsTheSession_data()
    {
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QStringList>("sessionCalls");
        // Only deleting the entry the session is running ends the session locally; deleting
        // another entry leaves the session untouched.
        QTest::newRow("running entry") << "e3" << QStringList { "endLocally" };
        QTest::newRow("finished entry") << "e1" << QStringList {};
    }

    void deleteOfTheRunningEntryEndsTheSession()
    {
        QFETCH(QString, deleted);
        QFETCH(QStringList, sessionCalls);
        open();
        f->session.running = QStringLiteral("e3");
        show();
        await(actions->_deleteEntry(deleted, true));
        QCOMPARE(f->requestsTo("DELETE", "/api/time-entries/" + deleted).size(), 1);
        QCOMPARE(f->session.calls, sessionCalls);
        QCOMPARE(f->toastTexts().last(), QStringLiteral("Entry deleted"));
    }

    // The pencil and the bin ask on the dialog host; only a confirmed answer
    // reaches the server.
    void dialogsOnTheHost_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("sent");
        QTest::newRow("edit saved") << "edit"
                                    << QVariant(QVariantMap { { "saved", true }, { "projectId", "" }, { "description", " Retro " } }) << 1;
        QTest::newRow("edit cancelled") << "edit" << QVariant(false) << 0;
        QTest::newRow("edit dismissed") << "edit" << QVariant() << 0;
        QTest::newRow("delete confirmed") << "delete" << QVariant(true) << 1;
        QTest::newRow("delete cancelled") << "delete" << QVariant(false) << 0;
        QTest::newRow("delete dismissed") << "delete" << QVariant() << 0;
    }

    void dialogsOnTheHost()
    {
        QFETCH(QString, action);
        QFETCH(QVariant, answer);
        QFETCH(int, sent);
        open();
        show();
        // One answer is queued for the only dialog that should open, and the final check makes
        // sure no second dialog opens.
        f->dialogs.answers.enqueue(answer);
        if (action == "edit") {
            await(actions->_openEdit("e1"));
            QCOMPARE(f->dialogs.opened.first().component, QStringLiteral("features/entries/EditEntryDialog.qml"));
            // The edit dialog opens prefilled with the entry's current description.
            QCOMPARE(f->dialogs.opened.first().properties.value("description").toString(), QStringLiteral("Standup"));
            const auto puts = f->requestsTo("PUT", "/api/time-entries/e1");
            QCOMPARE(puts.size(), sent);
            if (sent) {
                QCOMPARE(puts.first().jsonObject(), (QJsonObject { { "description", "Retro" } }));
            }
        } else {
            await(actions->_openDelete("e2"));
            const QVariantMap properties = f->dialogs.opened.first().properties;
            QCOMPARE(f->dialogs.opened.first().component, QStringLiteral("core/controls/TalvoConfirmDialog.qml"));
            QCOMPARE(properties.value("title").toString(), QStringLiteral("Delete Entry?"));
            QCOMPARE(properties.value("text").toString(), QStringLiteral("This cannot be undone."));
            QCOMPARE(properties.value("confirmLabel").toString(), QStringLiteral("Delete"));
            QCOMPARE(f->requestsTo("DELETE", "/api/time-entries/e2").size(), sent);
        }
        QCOMPARE(f->dialogs.opened.size(), 1);
    }

    // Another user or organisation never sees the previous account's week:
    // the page on the container binds to the next person's scope, whose
    // week (and filter) starts afresh.
    void accountChangeDropsTheWeekAndTheFilter()
    {
        open();
        // The container builds its own week, so its clock is pointed at the fixture's time so that
        // "today" matches the entries.
        f->container.overrideWith(dataSourceClockProvider, [this](Container&) { return std::make_unique<Clock>(f->clock()); });
        model = std::make_unique<WeekEntriesModel>();
        // The model is given no week; it takes one from the container for the current account.
        model->setContainerObject(&f->container);
        QTRY_COMPARE(model->rowCount(), 3);
        model->selectFilter("Website");
        QCOMPARE(model->rowCount(), 1);

        f->server.on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray { weekOfEntries().at(2) }));
        f->identity.set("u2", "o2");
        // The filter is gone as soon as the identity changes, before the new week has loaded.
        QVERIFY(!model->hasFilter());
        QTRY_COMPARE(model->rowCount(), 1); // the new account's week, nothing of the old one
        QCOMPARE(at(0, "entryId"), QStringLiteral("e3"));
    }

    void failedDeleteKeepsListAndSession()
    {
        open();
        f->session.running = QStringLiteral("e3");
        // A refused delete must leave the session running and the list unchanged.
        f->server.on("DELETE", "/api/time-entries/*", ScriptedResponse::json(500, QJsonObject { { "message", "Server error" } }));
        show();
        await(actions->_deleteEntry("e3", true));
        QVERIFY2(f->toastTexts().last().startsWith("Delete failed: "), qPrintable(f->toastTexts().last()));
        QVERIFY(f->session.calls.isEmpty());
        // Only the first load happened, so a failed delete triggers no reload.
        QCOMPARE(f->requestsTo("GET", "/api/time-entries").size(), 1);
        QCOMPARE(model->rowCount(), 3);
    }
};

QTEST_MAIN(TestWeekEntriesModel)
#include "test_week_entries_model.moc"
