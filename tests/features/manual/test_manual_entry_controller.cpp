/*
 * Tests ManualEntryController against a scripted server and a fixture clock fixed at 14:37:12
 * local time on Thursday 5 March 2026. Each test gets a fresh PagesFixture whose default routes
 * serve the two projects and a 201 create reply; a test that needs another reply registers the
 * route again before building the form. A typical test selects a project, picks times, awaits
 * `_submit()` and then checks the inline error, the last toast and the recorded POSTs. Dialog
 * pickers are answered from the fixture's queue, and a container-built form is checked to share
 * the projects source and clock with other forms.
 */
#include "core/tracking/rododav_data_sources.h"
#include "features/manual/manual_entry_controller.h"
#include "features/pages_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// Two projects in server order; the second has no colour. Index 0 maps to "p1" and index 1 to
// "p2", which the create test relies on.
const QJsonArray kProjects { QJsonObject { { "_id", "p1" }, { "name", "Website" }, { "color", "#3366ff" } },
    QJsonObject { { "_id", "p2" }, { "name", "Backend" } } };

// Body of the create reply; the form's behaviour after success is checked, not how it reads these
// fields.
QJsonObject createdEntry()
{
    return QJsonObject { { "_id", "m1" }, { "startTime", "2026-03-05T09:00:00" }, { "endTime", "2026-03-05T10:30:00" },
        { "status", "completed" }, { "isManual", true } };
}
} // namespace

class TestManualEntryController : public QObject {
    Q_OBJECT

    std::unique_ptr<PagesFixture> f;

    // Builds a form from the fixture's API, toast notifier, projects source, dialog opener and
    // clock, then waits until the projects finish loading so tests see either the list or the
    // failure. The wait's result is discarded, so a load that never ends surfaces later as a
    // failed comparison.
    std::unique_ptr<ManualEntryController> makeForm()
    {
        auto form = std::make_unique<ManualEntryController>(
            *f->api, f->container.read(toastProvider), f->scope().read(projectsProvider), f->dialogs.opener, f->clock());
        (void)QTest::qWaitFor([&] { return !form->projectsLoading(); });
        return form;
    }

private slots:
    void init()
    {
        // A new fixture per test, so recorded requests, toasts and queued dialog answers never
        // carry over.
        f = std::make_unique<PagesFixture>();
        f->server.on("GET", "/api/projects", ScriptedResponse::envelope(kProjects));
        f->server.on("POST", "/api/time-entries/manual", ScriptedResponse::envelope(createdEntry(), 201));
    }
    void cleanup() { f.reset(); }

    // With the clock at 14:37:12, the start is rounded down to the hour (14:00) and the end is the
    // current minute with seconds dropped (14:37).
    void newFormStartsAtTheCurrentHourAndEndsNow()
    {
        auto form = makeForm();
        QCOMPARE(form->projectNames(), (QStringList { "Website", "Backend" }));
        // No project is preselected even though two have loaded.
        QCOMPARE(form->selectedProjectIndex(), -1);
        QCOMPARE(form->date(), QDate(2026, 3, 5));
        QCOMPARE(form->dateText(), QStringLiteral("Thu, Mar 5, 2026"));
        QCOMPARE(form->startTime(), QTime(14, 0));
        QCOMPARE(form->endTime(), QTime(14, 37));
        // Compared through `formatTime` with its default locale rather than a literal, so the
        // check holds under any locale the run uses.
        QCOMPARE(form->startTimeText(), ManualEntryController::formatTime(QTime(14, 0)));
        QVERIFY(!form->isSubmitting());
    }

    void timesShowHoursAndMinutesOfTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("English, 12-hour clock") << QLocale(QLocale::English, QLocale::UnitedStates) << "3:00 PM";
        QTest::newRow("German, 24-hour clock") << QLocale(QLocale::German, QLocale::Germany) << "15:00";
        // The C locale row checks that seconds are left out there too, not only in named locales.
        QTest::newRow("C locale: no seconds") << QLocale::c() << "15:00";
    }

    void timesShowHoursAndMinutesOfTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QCOMPARE(ManualEntryController::formatTime(QTime(15, 0), locale), text);
    }

    void projectsThatFailToLoadLeaveNoChoice()
    {
        // A 500 on the projects route, registered after init, replaces the default list.
        f->server.on("GET", "/api/projects", ScriptedResponse::json(500, QJsonObject { { "message", "down" } }));
        auto form = makeForm();
        QVERIFY(form->projectsFailed());
        QVERIFY(form->projectNames().isEmpty());
        // Index 0 on an empty list must leave nothing selected, so the submit is refused.
        form->selectProjectAt(0);
        await(form->_submit());
        QCOMPARE(f->toastTexts().last(), QStringLiteral("Please select a project"));
    }

    void validation_data()
    {
        // `error` is the form's inline message and `toast` the last toast text, both empty when
        // absent; `sent` says whether a POST reached the server.
        QTest::addColumn<int>("project"); // index, -1 for none
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("sent");
        // A missing project is reported only as a toast, while time errors use the inline message
        // and no toast.
        QTest::newRow("no project") << -1 << QTime(9, 0) << QTime(10, 0) << ""
                                    << "Please select a project" << false;
        // Equal times are refused like an earlier end: the end must be strictly after the start.
        QTest::newRow("end equals start") << 0 << QTime(9, 0) << QTime(9, 0) << "End time must be after start time."
                                          << "" << false;
        QTest::newRow("end before start") << 0 << QTime(9, 0) << QTime(8, 59) << "End time must be after start time."
                                          << "" << false;
        QTest::newRow("valid") << 0 << QTime(9, 0) << QTime(10, 30) << ""
                               << "Entry created" << true;
    }

    void validation()
    {
        QFETCH(int, project);
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        QFETCH(QString, error);
        QFETCH(QString, toast);
        QFETCH(bool, sent);
        auto form = makeForm();
        form->selectProjectAt(project);
        form->pickStartTime(start.hour(), start.minute());
        form->pickEndTime(end.hour(), end.minute());
        await(form->_submit());
        QCOMPARE(form->errorMessage(), error);
        // With no toast at all, an empty string stands for "none" so every row compares the same
        // way.
        QCOMPARE(f->toastTexts().isEmpty() ? QString() : f->toastTexts().last(), toast);
        // `requestsTo` matches by path prefix, so any POST under the manual route counts.
        QCOMPARE(f->requestsTo("POST", "/api/time-entries/manual").size(), sent ? 1 : 0);
        QVERIFY(!form->isSubmitting());
    }

    void createRequestCarriesLocalTimesAndTrimmedDescription_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QJsonValue>("sent");
        QTest::newRow("text") << "  Fix login  " << QJsonValue("Fix login");
        // Blanks only must drop the key altogether: `QJsonObject::value` returns Undefined for a
        // missing key, not an empty string.
        QTest::newRow("blanks only") << "   " << QJsonValue(QJsonValue::Undefined);
    }

    void createRequestCarriesLocalTimesAndTrimmedDescription()
    {
        QFETCH(QString, typed);
        QFETCH(QJsonValue, sent);
        bool reloaded = false;
        auto form = makeForm();
        form->setAfterCreate([&] { reloaded = true; });
        form->selectProjectAt(1);
        // 2 March lies inside the 30-day window ending on 5 March, so the pick is accepted.
        QVERIFY(form->pickDate(QDate(2026, 3, 2)));
        form->pickStartTime(9, 0);
        form->pickEndTime(10, 30);
        form->setDescription(typed);
        await(form->_submit());

        const auto posts = f->requestsTo("POST", "/api/time-entries/manual");
        QCOMPARE(posts.size(), 1);
        const QJsonObject body = posts.first().jsonObject();
        QCOMPARE(body.value("projectId").toString(), QStringLiteral("p2"));
        // Local wall-clock times with milliseconds and no zone offset, built from the picked date
        // and times.
        QCOMPARE(body.value("startTime").toString(), QStringLiteral("2026-03-02T09:00:00.000"));
        QCOMPARE(body.value("endTime").toString(), QStringLiteral("2026-03-02T10:30:00.000"));
        QCOMPARE(body.value("description"), sent);
        QCOMPARE(body.value("source").toString(), QStringLiteral("desktop"));
        // Only its presence is checked; its value is not compared.
        QVERIFY(!posts.first().header("x-idempotency-key").isEmpty());

        // Page form: ready for the next entry, project and date kept.
        QCOMPARE(f->toastTexts().last(), QStringLiteral("Entry created"));
        // After success the page form keeps project and date, clears the description, and takes
        // fresh times from the clock again (14:00 and 14:37).
        QCOMPARE(form->selectedProjectId(), QStringLiteral("p2"));
        QCOMPARE(form->date(), QDate(2026, 3, 2));
        QCOMPARE(form->description(), QString());
        QCOMPARE(form->startTime(), QTime(14, 0));
        QCOMPARE(form->endTime(), QTime(14, 37));
        QVERIFY(reloaded);
    }

    void dialogFormClosesAfterCreate()
    {
        auto form = makeForm();
        // Set as a dynamic property, as QML would, to switch the form into dialog mode.
        form->setProperty("isDialog", true);
        QSignalSpy closed(form.get(), &ManualEntryController::closeRequested);
        form->selectProjectAt(0);
        form->pickStartTime(9, 0);
        form->pickEndTime(9, 30);
        await(form->_submit());
        // One successful create in dialog mode emits `closeRequested` exactly once.
        QCOMPARE(closed.size(), 1);
    }

    void pickersOpenOnTheDialogHost_data()
    {
        // Each row queues one answer for the dialog; an empty QVariant is what a cancelled dialog
        // returns.
        QTest::addColumn<QString>("picker"); // "date", "start" or "end"
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        const QDate today(2026, 3, 5);
        // Date answers are "yyyy-MM-dd" strings.
        QTest::newRow("date chosen") << "date" << QVariant("2026-03-02") << QDate(2026, 3, 2) << QTime(14, 0) << QTime(14, 37);
        QTest::newRow("date cancelled") << "date" << QVariant() << today << QTime(14, 0) << QTime(14, 37);
        // 1 January is before the first allowed date (3 February), so the answer is ignored and
        // today stays.
        QTest::newRow("date out of range") << "date" << QVariant("2026-01-01") << today << QTime(14, 0) << QTime(14, 37);
        // JavaScript numbers arrive as doubles; this row and the integer row below check both are
        // accepted.
        QTest::newRow("start chosen") << "start" << QVariant(QVariantMap { { "hour", 9.0 }, { "minute", 15.0 } }) << today << QTime(9, 15)
                                      << QTime(14, 37);
        QTest::newRow("end chosen") << "end" << QVariant(QVariantMap { { "hour", 18 }, { "minute", 5 } }) << today << QTime(14, 0)
                                    << QTime(18, 5);
        QTest::newRow("time cancelled") << "end" << QVariant() << today << QTime(14, 0) << QTime(14, 37);
        // Hour 24 is not a valid time, so neither time changes.
        QTest::newRow("time out of range") << "start" << QVariant(QVariantMap { { "hour", 24 }, { "minute", 0 } }) << today << QTime(14, 0)
                                           << QTime(14, 37);
    }

    void pickersOpenOnTheDialogHost()
    {
        QFETCH(QString, picker);
        QFETCH(QVariant, answer);
        QFETCH(QDate, date);
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        auto form = makeForm();
        f->dialogs.answers.enqueue(answer);
        // `_pickTime(true)` opens the start picker and `false` the end picker.
        await(picker == "date" ? form->_pickDate() : form->_pickTime(picker == "start"));
        QCOMPARE(f->dialogs.opened.size(), 1);
        const ScriptedDialogs::Opened& opened = f->dialogs.opened.first();
        if (picker == "date") {
            QCOMPARE(opened.component, QStringLiteral("features/manual/DatePickerDialog.qml"));
            // The date picker gets the current date and the allowed range as "yyyy-MM-dd" keys: 30
            // days back to today.
            QCOMPARE(opened.properties.value("chosenKey").toString(), QStringLiteral("2026-03-05"));
            QCOMPARE(opened.properties.value("firstKey").toString(), QStringLiteral("2026-02-03"));
            QCOMPARE(opened.properties.value("lastKey").toString(), QStringLiteral("2026-03-05"));
        } else {
            QCOMPARE(opened.component, QStringLiteral("features/manual/TimePickerDialog.qml"));
            QCOMPARE(opened.properties.value("hour").toInt(), 14);
            // The time picker opens on the value being edited: start 14:00, end 14:37.
            QCOMPARE(opened.properties.value("minute").toInt(), picker == "start" ? 0 : 37);
        }
        QCOMPARE(form->date(), date);
        QCOMPARE(form->startTime(), start);
        QCOMPARE(form->endTime(), end);
    }

    // The form on the container reads the shared projects (one fetch for every
    // form and the timer screen), takes the container's clock and reloads
    // today's entries after a create.
    void containerFormUsesTheSharedSources()
    {
        // The container's clock is replaced with the fixture's so container-built forms see 14:37
        // on 5 March.
        f->container.overrideWith(dataSourceClockProvider, [this](Container&) { return std::make_unique<Clock>(f->clock()); });
        // Built without arguments; the form gets everything from the container handed to it.
        ManualEntryController first;
        first.setContainerObject(&f->container);
        // Projects load asynchronously after the container is set, hence the retrying check.
        QTRY_VERIFY(!first.projectNames().isEmpty());
        ManualEntryController second;
        second.setContainerObject(&f->container);
        QCOMPARE(second.projectNames(), (QStringList { "Website", "Backend" }));
        // The second form found the list already loaded, so only one GET was ever sent.
        QCOMPARE(f->requestsTo("GET", "/api/projects").size(), 1);
        QCOMPARE(second.startTime(), QTime(14, 0));
        QCOMPARE(second.date(), QDate(2026, 3, 5));

        f->server.on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray {}));
        // Reading the source starts its fetch; waiting for a value fixes the request count before
        // the create.
        AsyncValue<QList<TimeEntry>>& today = f->scope().read(todayEntriesProvider);
        QTRY_VERIFY(today.hasValue());
        const int fetched = f->requestsTo("GET", "/api/time-entries").size();
        second.selectProjectAt(0);
        second.pickStartTime(9, 0);
        second.pickEndTime(10, 0);
        await(second._submit());
        QCOMPARE(f->toastTexts().last(), QStringLiteral("Entry created"));
        // The create triggers exactly one more fetch of today's entries, and it happens
        // asynchronously.
        QTRY_COMPARE(f->requestsTo("GET", "/api/time-entries").size(), fetched + 1);
    }

    void dateRange_data()
    {
        QTest::addColumn<QDate>("picked");
        QTest::addColumn<bool>("accepted");
        // Both ends are inclusive: today and exactly 30 days back (3 February) are accepted.
        QTest::newRow("today") << QDate(2026, 3, 5) << true;
        QTest::newRow("30 days back") << QDate(2026, 2, 3) << true;
        QTest::newRow("31 days back") << QDate(2026, 2, 2) << false;
        QTest::newRow("tomorrow") << QDate(2026, 3, 6) << false;
    }

    void dateRange()
    {
        QFETCH(QDate, picked);
        QFETCH(bool, accepted);
        auto form = makeForm();
        QCOMPARE(form->firstDate(), QDate(2026, 2, 3));
        QCOMPARE(form->lastDate(), QDate(2026, 3, 5));
        QCOMPARE(form->pickDate(picked), accepted);
        QCOMPARE(form->date(), accepted ? picked : QDate(2026, 3, 5));
    }

    void serverRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        // For this row a message mentioning an overlap, in any case, is replaced by this fixed
        // text with advice added.
        const QString overlapAdjust = "This entry overlaps with another entry on the same day. Adjust the time range and try again.";
        QTest::newRow("409 with message") << 409 << j("{'message': 'Project is archived'}") << "Project is archived";
        // A 409 whose body is not JSON shows the default overlap text without the advice.
        QTest::newRow("409 plain text") << 409 << QByteArray("conflict") << "This entry overlaps with another entry on the same day.";
        QTest::newRow("overlap in capitals") << 400 << j("{'message': 'OVERLAP with entry 7'}") << overlapAdjust;
        // A nested `error.message` is preferred even when the top-level message mentions an
        // overlap.
        QTest::newRow("nested error wins") << 400 << j("{'message': 'overlap', 'error': {'message': 'Range too long'}}")
                                           << "Range too long";
        // A plain string in `error` is shown as it is.
        QTest::newRow("error text") << 422 << j("{'error': 'Invalid range'}") << "Invalid range";
    }

    void serverRefusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // Bodies starting with '{' are served as JSON objects, anything else as plain text.
        f->server.on("POST", "/api/time-entries/manual",
            body.startsWith('{') ? ScriptedResponse::json(status, QJsonDocument::fromJson(body).object())
                                 : ScriptedResponse::text(status, body));
        auto form = makeForm();
        form->selectProjectAt(0);
        form->pickStartTime(9, 0);
        form->pickEndTime(10, 0);
        form->setDescription("kept");
        await(form->_submit());
        QCOMPARE(form->errorMessage(), shown);
        // The same text also goes to a toast.
        QCOMPARE(f->toastTexts().last(), shown);
        // A refused create keeps what was typed, unlike a successful one.
        QCOMPARE(form->description(), QStringLiteral("kept"));
        QVERIFY(!form->isSubmitting());
    }

    void noConnectionNamesTheFailure()
    {
        // The connection is dropped, so there is no HTTP status or body to read a message from.
        f->server.on("POST", "/api/time-entries/manual", ScriptedResponse::closeConnection());
        auto form = makeForm();
        form->selectProjectAt(0);
        form->pickStartTime(9, 0);
        form->pickEndTime(10, 0);
        await(form->_submit());
        // Only the prefix is fixed; the rest comes from the network error, so it is printed if the
        // check fails.
        QVERIFY2(form->errorMessage().startsWith("Failed to create entry: "), qPrintable(form->errorMessage()));
    }

    void requestEndingAfterTheFormWentShowsNothing()
    {
        // The reply is held by the server until `releaseHeld()`, keeping the request open while
        // the form goes away.
        f->server.on("POST", "/api/time-entries/manual", ScriptedResponse::envelope(createdEntry(), 201).heldBack());
        auto form = makeForm();
        form->selectProjectAt(0);
        form->pickStartTime(9, 0);
        form->pickEndTime(10, 0);
        // Called without awaiting; the retrying check waits until the request has reached the
        // server.
        form->submit();
        QTRY_COMPARE(f->requestsTo("POST", "/api/time-entries/manual").size(), 1);
        QVERIFY(form->isSubmitting());
        // The form is destroyed while its request is still pending.
        form.reset();
        f->server.releaseHeld();
        // Gives the released reply time to arrive; nothing may toast on behalf of the destroyed
        // form.
        QTest::qWait(50);
        QVERIFY(f->toastTexts().isEmpty());
    }
};

QTEST_MAIN(TestManualEntryController)
#include "test_manual_entry_controller.moc"
