/*
 * Exercises RododavApi against ApiFixture's scripted server on 127.0.0.1. A table of calls checks
 * the method, path, query, exact body and idempotency key that each call sends. Further tests
 * check how answers are read, which shapes fail with JsonTypeError or HttpError, how lists are
 * fetched page by page, and how screenshots and faces go out as multipart forms. Every API object
 * gets an injected clock, mostly fixedNow, and the process time zone is set through TZ before each
 * test so that offsets and week ranges are reproducible. The calls() table and requests_data must
 * use the same row names, because requests() looks up each call by the current data tag.
 */
#include "api_fixture.h"

#include "core/network/http_error.h"
#include "core/services/api/rododav_api.h"
#include "core/util/json_fields.h"

#include <QJsonArray>
#include <QTest>

#include <ctime>
#include <functional>

using namespace rododav;
using namespace rododav::test;

namespace {
// Setting TZ alone leaves the C library's zone as it was; tzset makes it read TZ again before the
// next local-time conversion.
void setTimeZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

// Wraps a task of any result type into Task<> so that calls with different return types fit one
// table; awaiting the wrapper still awaits the call itself.
template <class T> QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await task;
}

using Call = std::function<QCoro::Task<>(RododavApi&)>;

// Every call of the table, by row name.
const QMap<QString, Call>& calls()
{
    // Built once on first use. A row in requests_data without a key here makes requests() fail at
    // QVERIFY(call).
    static const QMap<QString, Call> table {
        { "getProjects", [](RododavApi& api) { return discard(api.getProjects()); } },
        { "getTasksByProject", [](RododavApi& api) { return discard(api.getTasksByProject(QStringLiteral("p 1/x"))); } },
        { "createTask", [](RododavApi& api) { return discard(api.createTask(QStringLiteral("p1"), QStringLiteral("Fix the build"))); } },
        { "getTimeEntries today", [](RododavApi& api) { return discard(api.getTimeEntries(100, QStringLiteral("2026-12-15"))); } },
        { "getTimeEntries month",
            [](RododavApi& api) { return discard(api.getTimeEntries(500, QStringLiteral("2026-12-01"), QStringLiteral("2026-12-31"))); } },
        { "getActiveEntry", [](RododavApi& api) { return discard(api.getActiveEntry()); } },
        { "startTimer full",
            [](RododavApi& api) {
                // No start instant is given here, so the body has no clientTime, as the matching
                // row shows.
                return discard(api.startTimer({ QStringLiteral("notes"), QStringLiteral("p1"), QStringLiteral("t1"), std::nullopt }));
            } },
        { "startTimer bare", [](RododavApi& api) { return discard(api.startTimer({})); } },
        { "startTimer at the click",
            [](RododavApi& api) {
                RododavApi::StartTimer options;
                // The start instant goes out as clientTime with its milliseconds kept, as
                // 08:59:58.250Z.
                options.startedAt = Instant::parseIso8601(QStringLiteral("2026-12-15T08:59:58.250Z"));
                return discard(api.startTimer(options));
            } },
        { "stopTimer", [](RododavApi& api) { return discard(api.stopTimer(QStringLiteral("e/1"))); } },
        { "pauseTimer", [](RododavApi& api) { return discard(api.pauseTimer(QStringLiteral("e1"), QStringLiteral("break"))); } },
        { "resumeTimer", [](RododavApi& api) { return discard(api.resumeTimer(QStringLiteral("e1"))); } },
        { "sendHeartbeat", [](RododavApi& api) { return api.sendHeartbeat(QStringLiteral("e1")); } },
        { "createManualEntry",
            [](RododavApi& api) {
                // Instants given with Z go out with three fraction digits, so 09:15:00.5Z becomes
                // 09:15:00.500Z.
                return discard(
                    api.createManualEntry(QStringLiteral("p1"), Instant::parseIso8601(QStringLiteral("2026-12-15T08:00:00Z")).value(),
                        Instant::parseIso8601(QStringLiteral("2026-12-15T09:15:00.5Z")).value(), QStringLiteral("call")));
            } },
        { "createManualEntry bare",
            [](RododavApi& api) {
                // Times parsed without a zone go out without Z and without any shift, even under
                // Asia/Kolkata. With no description given, that key is left out of the body.
                return discard(
                    api.createManualEntry(QStringLiteral("p1"), Instant::parseIso8601(QStringLiteral("2026-12-15T08:00:00")).value(),
                        Instant::parseIso8601(QStringLiteral("2026-12-15T09:00:00")).value()));
            } },
        { "updateTimeEntry",
            [](RododavApi& api) {
                return discard(api.updateTimeEntry(QStringLiteral("e1"), QStringLiteral("notes"), QStringLiteral("p2")));
            } },
        { "updateTimeEntry notes only",
            [](RododavApi& api) { return discard(api.updateTimeEntry(QStringLiteral("e1"), QStringLiteral("notes"))); } },
        { "updateTimeEntryNotes", [](RododavApi& api) { return api.updateTimeEntryNotes(QStringLiteral("e1"), QStringLiteral("n")); } },
        { "deleteTimeEntry", [](RododavApi& api) { return api.deleteTimeEntry(QStringLiteral("e1")); } },
        { "getDashboardSummary", [](RododavApi& api) { return discard(api.getDashboardSummary()); } },
        { "getWeeklySummary", [](RododavApi& api) { return discard(api.getWeeklySummary()); } },
        { "checkConsentRequired", [](RododavApi& api) { return discard(api.checkConsentRequired()); } },
        { "submitConsent", [](RododavApi& api) { return discard(api.submitConsent(false, true, true, false)); } },
        { "getEnrollment", [](RododavApi& api) { return discard(api.getEnrollment()); } },
        { "reportDeviceStatus", [](RododavApi& api) { return api.reportDeviceStatus(true); } },
        { "pingDevice",
            [](RododavApi& api) {
                // The record's id goes out as deviceId, and the other fields follow in their
                // order.
                return discard(api.pingDevice(jsonObject("{'id':'d1','name':'Linux PC (box)','platform':'linux','userId':'u1'}")));
            } },
        { "pingDevice keeps deviceId",
            [](RododavApi& api) { return discard(api.pingDevice(jsonObject("{'id':'d1','deviceId':'d0','userId':'u1'}"))); } },
        { "verifyDevice",
            [](RododavApi& api) {
                // The code comes first among the arguments, but the body lists deviceId,
                // verificationId and then code.
                return discard(api.verifyDevice(QStringLiteral("123456"), QStringLiteral("d1"), QStringLiteral("v1")));
            } },
        { "resendDeviceVerification",
            [](RododavApi& api) { return discard(api.resendDeviceVerification(QStringLiteral("d1"), QStringLiteral("v1"))); } },
    };
    return table;
}

// An answer every call can read: a time entry that is also a task and a
// project (the lists answer a list of it).
const char* kRecord = "{'_id':'x1','startTime':'2026-12-15T09:30:00Z','title':'T','name':'N'}";

// Wednesday 16 December 2026, 11:00 local time.
QDateTime fixedNow()
{
    // In Asia/Kolkata (UTC+5:30) this instant is 05:30Z, the timestamp that submitConsent sends.
    // Its week runs from Monday 14 to Sunday 20 December.
    return QDateTime(QDate(2026, 12, 16), QTime(11, 0));
}
} // namespace

// Each test function builds its own ApiFixture, so each starts with an empty request log on a new
// server and a new in-memory secret store.
class TestRododavApi : public QObject {
    Q_OBJECT

private slots:
    // Kolkata has a fixed +5:30 offset with no daylight saving, which is where the timezoneOffset
    // of 330 minutes in the startTimer bodies comes from.
    void init() { setTimeZone("Asia/Kolkata"); }
    // Restoring UTC keeps the zone of one test, such as Berlin in the daylight-saving test, from
    // leaking into the next.
    void cleanup() { setTimeZone("UTC"); }

    // call -> method, path, query and body as they reach the server.
    void requests_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body"); // exact text; empty: no body

        // The body defaults to empty, which means the request must carry no body at all.
        auto row = [](const char* call, const char* method, const char* path, const char* query, QByteArray body = {}) {
            QTest::newRow(call) << QString::fromLatin1(method) << QString::fromLatin1(path) << QString::fromLatin1(query) << body;
        };
        row("getProjects", "GET", "/api/projects", "limit=100&status=active");
        // The space and the slash in the project id are percent-encoded in the query, so "p 1/x"
        // becomes p%201%2Fx.
        row("getTasksByProject", "GET", "/api/tasks", "projectId=p%201%2Fx&limit=100");
        row("createTask", "POST", "/api/tasks", "", j("{'projectId':'p1','title':'Fix the build'}"));
        // With only a start date given, no endDate is sent, and page=1 leads the query.
        row("getTimeEntries today", "GET", "/api/time-entries", "page=1&limit=100&startDate=2026-12-15");
        row("getTimeEntries month", "GET", "/api/time-entries", "page=1&limit=500&startDate=2026-12-01&endDate=2026-12-31");
        row("getActiveEntry", "GET", "/api/time-entries/active", "");
        // Key order is part of the exact text being compared: first the fields that were set, then
        // source, then timezoneOffset in minutes, then the zone name.
        row("startTimer full", "POST", "/api/time-entries/start", "",
            j("{'projectId':'p1','taskId':'t1','description':'notes','source':'desktop','timezoneOffset':330,'timezone':'Asia/Kolkata'}"));
        row("startTimer bare", "POST", "/api/time-entries/start", "",
            j("{'source':'desktop','timezoneOffset':330,'timezone':'Asia/Kolkata'}"));
        row("startTimer at the click", "POST", "/api/time-entries/start", "",
            j("{'source':'desktop','timezoneOffset':330,'timezone':'Asia/Kolkata','clientTime':'2026-12-15T08:59:58.250Z'}"));
        // The slash in the id is encoded inside the path, so e/1 stays a single path segment.
        row("stopTimer", "POST", "/api/time-entries/e%2F1/stop", "");
        row("pauseTimer", "POST", "/api/time-entries/e1/pause", "", j("{'reason':'break'}"));
        row("resumeTimer", "POST", "/api/time-entries/e1/resume", "");
        row("sendHeartbeat", "POST", "/api/time-entries/e1/heartbeat", "");
        row("createManualEntry", "POST", "/api/time-entries/manual", "",
            j("{'projectId':'p1','startTime':'2026-12-15T08:00:00.000Z','endTime':'2026-12-15T09:15:00.500Z','description':'call','source':"
              "'desktop'}"));
        row("createManualEntry bare", "POST", "/api/time-entries/manual", "",
            j("{'projectId':'p1','startTime':'2026-12-15T08:00:00.000','endTime':'2026-12-15T09:00:00.000','source':'desktop'}"));
        // Only the arguments given are sent, so the notes-only row below leaves projectId out.
        row("updateTimeEntry", "PUT", "/api/time-entries/e1", "", j("{'description':'notes','projectId':'p2'}"));
        row("updateTimeEntry notes only", "PUT", "/api/time-entries/e1", "", j("{'description':'notes'}"));
        row("updateTimeEntryNotes", "PUT", "/api/time-entries/e1", "", j("{'description':'n'}"));
        row("deleteTimeEntry", "DELETE", "/api/time-entries/e1", "");
        row("getDashboardSummary", "GET", "/api/reports/dashboard", "");
        // fixedNow falls on Wednesday 16 December, so the week runs from the 14th to the 20th.
        row("getWeeklySummary", "GET", "/api/reports/time", "groupBy=day&startDate=2026-12-14&endDate=2026-12-20");
        row("checkConsentRequired", "GET", "/api/consent/check", "");
        // This row pins which argument of submitConsent lands on which permission. The timestamp
        // is fixedNow, 11:00 in Kolkata, written as 05:30 UTC.
        row("submitConsent", "POST", "/api/consent", "",
            j("{'consentVersion':'1.0.0','permissions':{'screenshots':true,'activity':false,'apps':true,'urls':false},'timestamp':'2026-12-"
              "16T05:30:00.000Z'}"));
        row("getEnrollment", "GET", "/api/verifications/enrollment", "");
        row("reportDeviceStatus", "POST", "/api/verifications/device-status", "", j("{'hasCamera':true}"));
        row("pingDevice", "POST", "/api/auth/devices/ping", "",
            j("{'deviceId':'d1','name':'Linux PC (box)','platform':'linux','userId':'u1'}"));
        // When the record carries its own deviceId, that value is sent and the record's id is left
        // out.
        row("pingDevice keeps deviceId", "POST", "/api/auth/devices/ping", "", j("{'deviceId':'d0','userId':'u1'}"));
        row("verifyDevice", "POST", "/api/auth/devices/verify", "", j("{'deviceId':'d1','verificationId':'v1','code':'123456'}"));
        row("resendDeviceVerification", "POST", "/api/auth/devices/resend", "", j("{'deviceId':'d1','verificationId':'v1'}"));
    }

    void requests()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        ApiFixture fixture;
        // Any method on any /api path answers kRecord inside the envelope. The three list paths
        // below answer a one-element list instead, so that list calls have a list to read.
        fixture.server.on("*", "/api/*", ScriptedResponse::envelope(jsonValue(kRecord)));
        for (const char* list : { "/api/projects", "/api/tasks", "/api/time-entries" }) {
            fixture.server.on("GET", list, ScriptedResponse::envelope(QJsonArray { jsonValue(kRecord) }));
        }
        // Counts calls of the key generator; each key it makes carries the next number.
        int keysMade = 0;
        RododavApi api(
            fixture.client(), [] { return Instant::fromDateTime(fixedNow()); },
            [&keysMade] { return QStringLiteral("call-key-%1").arg(++keysMade); });
        // The data tag is the row name passed to row() in requests_data.
        const Call call = calls().value(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(call);
        await(call(api));
        // Each call, list calls included, makes exactly one request here, since none of these
        // answers carries pagination.
        QCOMPARE(fixture.server.requests().size(), 1);
        const RecordedRequest request = fixture.server.requests().constFirst();
        QCOMPARE(QString::fromLatin1(request.method), method);
        QCOMPARE(request.path, path);
        // FullyEncoded keeps the escapes as they were sent, so p%201%2Fx is compared without being
        // decoded.
        QCOMPARE(request.query.toString(QUrl::FullyEncoded), query);
        QCOMPARE(request.body, body);
        // Every call that changes something carries one key made for it.
        const bool changes = method != QLatin1String("GET");
        // Every method other than GET carries the first key made, call-key-1. A GET never asks the
        // generator, so keysMade stays at 0.
        QCOMPARE(request.header("X-Idempotency-Key"), changes ? QByteArray("call-key-1") : QByteArray());
        QCOMPARE(keysMade, changes ? 1 : 0);
    }

    // A key handed in is the one sent; the API makes none of its own then.
    void givenKeysAreSent()
    {
        // The explicit keys for stop, pause and upload must reach the server unchanged, and the
        // generator must not be called for them.
        ApiFixture fixture;
        fixture.server.on("*", "/api/*", ScriptedResponse::envelope(jsonValue(kRecord)));
        int keysMade = 0;
        RododavApi api(
            fixture.client(), [] { return Instant::fromDateTime(fixedNow()); },
            [&keysMade] { return QStringLiteral("made-%1").arg(++keysMade); });
        await(api.stopTimer(QStringLiteral("e1"), QStringLiteral("stop-live-1")));
        await(api.pauseTimer(QStringLiteral("e1"), QStringLiteral("idle"), QStringLiteral("pause-live-1")));
        ScreenshotUpload shot;
        shot.imageBytes = QByteArray("\xff\xd8\xff\xd9");
        shot.filename = QStringLiteral("s.jpg");
        await(api.uploadScreenshot(shot, QStringLiteral("ss-live-1")));
        await(api.enrollFace(QByteArray("\xff\xd8"), QStringLiteral("face.jpg")));
        QCOMPARE(fixture.server.last("POST", "/api/time-entries/e1/stop").header("X-Idempotency-Key"), QByteArray("stop-live-1"));
        QCOMPARE(fixture.server.last("POST", "/api/time-entries/e1/pause").header("X-Idempotency-Key"), QByteArray("pause-live-1"));
        QCOMPARE(fixture.server.last("POST", "/api/screenshots").header("X-Idempotency-Key"), QByteArray("ss-live-1"));
        // enrollFace is given no key, so the API makes one: made-1. After four calls, keysMade is
        // therefore 1.
        QCOMPARE(fixture.server.last("POST", "/api/verifications/enroll").header("X-Idempotency-Key"), QByteArray("made-1"));
        QCOMPARE(keysMade, 1);
    }

    // Each row gives the Monday and Sunday of the calendar week that contains the given day.
    void weekOf_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("monday");
        QTest::addColumn<QString>("sunday");
        QTest::newRow("wednesday") << QDate(2024, 5, 8) << "2024-05-06"
                                   << "2024-05-12";
        QTest::newRow("monday") << QDate(2024, 5, 6) << "2024-05-06"
                                << "2024-05-12";
        QTest::newRow("sunday") << QDate(2024, 5, 12) << "2024-05-06"
                                << "2024-05-12";
        // 1 January 2027 is a Friday, so its week starts on Monday 28 December 2026, in the
        // previous year.
        QTest::newRow("across new year") << QDate(2027, 1, 1) << "2026-12-28"
                                         << "2027-01-03";
        // The year is written without padding to four digits, as _fmtDate formats it.
        QTest::newRow("year 999") << QDate(999, 3, 3) << "999-02-25"
                                  << "999-03-03";
    }

    void weekOf()
    {
        QFETCH(QDate, today);
        QFETCH(QString, monday);
        QFETCH(QString, sunday);
        // weekOf returns the Monday and the Sunday as a pair of dates.
        const auto [first, last] = RododavApi::weekOf(today);
        QCOMPARE(RododavApi::_fmtDate(first), monday);
        QCOMPARE(RododavApi::_fmtDate(last), sunday);
    }

    // Late in the evening of a week with a daylight-saving change, 24-hour
    // steps would land on the wrong day; calendar steps do not.
    void weeklyRangeAcrossDaylightSaving_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("query");
        // Berlin falls back on 25 October 2026. Sunday 23:30 CET is 22:30Z, and six 24-hour steps
        // back give 22:30Z on the 19th, which is already 00:30 on Tuesday 20 October in summer
        // time.
        QTest::newRow("sunday after fall-back")
            << QDateTime(QDate(2026, 10, 25), QTime(23, 30)) << "groupBy=day&startDate=2026-10-19&endDate=2026-10-25";
        // Berlin springs forward on 29 March 2026. Monday 23:30 CET is 22:30Z, and six 24-hour
        // steps forward give 22:30Z on the 29th, which is 00:30 on Monday 30 March in summer time.
        QTest::newRow("monday before spring-forward")
            << QDateTime(QDate(2026, 3, 23), QTime(23, 30)) << "groupBy=day&startDate=2026-03-23&endDate=2026-03-29";
    }

    void weeklyRangeAcrossDaylightSaving()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, query);
        // Set after init's Kolkata and before the fixture and the clock are built; cleanup then
        // restores UTC.
        setTimeZone("Europe/Berlin");
        ApiFixture fixture;
        fixture.server.on("GET", "/api/reports/time", ScriptedResponse::envelope(jsonValue("{'total':1}")));
        // The data row's QDateTime was made before the zone change. Rebuilding it from its date
        // and time reads the wall clock in Berlin.
        const QDateTime local = QDateTime(now.date(), now.time()); // in the zone set above
        // No key generator is passed, since this test sends only a GET.
        RododavApi api(fixture.client(), [local] { return Instant::fromDateTime(local); });
        QCOMPARE(await(api.getWeeklySummary()), jsonObject("{'total':1}"));
        QCOMPARE(fixture.server.last("GET", "/api/reports/time").query.toString(QUrl::FullyEncoded), query);
    }

    // The entry is taken from timeEntry when that is an object, from entry when timeEntry is null,
    // and otherwise from the body itself. A timeEntry of another type, a top-level list, or an
    // unreadable startTime fails with JsonTypeError.
    void timeEntryShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("id"); // empty: JsonTypeError
        // When both are present, timeEntry wins, so e1 is read and not e2.
        QTest::newRow("under timeEntry") << j("{'timeEntry':{'_id':'e1','startTime':'2026-12-15T09:30:00Z'},'entry':{'_id':'e2'}}") << "e1";
        QTest::newRow("under entry") << j("{'timeEntry':null,'entry':{'_id':'e2','startTime':'2026-12-15T09:30:00Z'}}") << "e2";
        QTest::newRow("the entry itself") << j("{'_id':'e3','startTime':'2026-12-15T09:30:00Z'}") << "e3";
        QTest::newRow("timeEntry not an object") << j("{'timeEntry':'e1'}") << "";
        QTest::newRow("list") << j("[{'_id':'e1','startTime':'2026-12-15T09:30:00Z'}]") << "";
        QTest::newRow("bad entry") << j("{'timeEntry':{'_id':'e1','startTime':'never'}}") << "";
    }

    void timeEntryShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, id);
        ApiFixture fixture;
        // The body goes out as given, without the envelope, so each shape reaches the reader
        // exactly as written in the row.
        fixture.server.on("POST", "/api/time-entries/e1/stop", ScriptedResponse::text(200, body, "application/json"));
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        if (id.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(api.stopTimer(QStringLiteral("e1"))));
        } else {
            QCOMPARE(await(api.stopTimer(QStringLiteral("e1"))).id(), id);
        }
    }

    // Only 404 means that no entry is running. Any other failed status, and any 200 body that is
    // not JSON, throws HttpError instead of reading as no entry.
    void activeEntry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("id"); // empty: no entry; "!": the call fails
        QTest::newRow("entry under timeEntry") << 200 << j("{'data':{'timeEntry':{'_id':'e1','startTime':'2026-12-15T09:30:00Z'}}}")
                                               << "e1";
        QTest::newRow("entry itself") << 200 << j("{'data':{'_id':'e2','startTime':'2026-12-15T09:30:00Z'}}") << "e2";
        // A null data field, a null timeEntry without _id, and an empty list all read as no
        // running entry.
        QTest::newRow("envelope holds null") << 200 << j("{'data':null}") << "";
        QTest::newRow("timeEntry null, no _id") << 200 << j("{'timeEntry':null}") << "";
        QTest::newRow("list") << 200 << j("{'data':[]}") << "";
        QTest::newRow("404") << 404 << j("{'message':'none'}") << "";
        QTest::newRow("500") << 500 << j("{'message':'down'}") << "!";
        // An answer that is not JSON tells nothing about the running entry.
        QTest::newRow("cut off on the way") << 200 << j("{'success':true,'data':{'_id':'e") << "!";
        QTest::newRow("a proxy's page") << 200 << QByteArray("<html>Sign in to the network</html>") << "!";
    }

    void activeEntry()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, id);
        ApiFixture fixture;
        fixture.server.on("GET", "/api/time-entries/active", ScriptedResponse::text(status, body, "application/json"));
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        if (id == QLatin1String("!")) {
            QVERIFY_THROWS_EXCEPTION(HttpError, await(api.getActiveEntry()));
            return;
        }
        const auto entry = await(api.getActiveEntry());
        // An empty id in the row stands for no entry returned.
        QCOMPARE(entry ? entry->id() : QString(), id);
    }

    // The device calls return an object even when the server does not send one. A ping answered
    // with text gives trusted true with reason unexpected_answer, a ping answered with 404 gives
    // trusted true with reason endpoint_missing, and a verify answered with a list gives trusted
    // false. Other failed statuses throw HttpError.
    void fallbacksOfObjectAnswers_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected"); // empty: the call fails
        QTest::newRow("ping answers text") << "pingDevice" << 200 << QByteArray("\"ok\"")
                                           << j("{'trusted':true,'reason':'unexpected_answer'}");
        QTest::newRow("ping answers object") << "pingDevice" << 200
                                             << j("{'trusted':false,'requiresVerification':true,'verificationId':'v1'}")
                                             << j("{'trusted':false,'requiresVerification':true,'verificationId':'v1'}");
        QTest::newRow("ping 404") << "pingDevice" << 404 << j("{}") << j("{'trusted':true,'reason':'endpoint_missing'}");
        QTest::newRow("ping 500") << "pingDevice" << 500 << j("{}") << QByteArray();
        QTest::newRow("verify answers list") << "verifyDevice" << 200 << j("[true]") << j("{'trusted':false}");
        QTest::newRow("verify 400") << "verifyDevice" << 400 << j("{'message':'wrong code'}") << QByteArray();
    }

    void fallbacksOfObjectAnswers()
    {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        ApiFixture fixture;
        // Every method on every /api path gets the row's status and body.
        fixture.server.on("*", "/api/*", ScriptedResponse::text(status, body, "application/json"));
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        auto run = [&]() -> QJsonObject {
            if (call == QLatin1String("pingDevice")) {
                return await(api.pingDevice(jsonObject("{'id':'d1'}")));
            }
            if (call == QLatin1String("verifyDevice")) {
                return await(api.verifyDevice(QStringLiteral("1"), QStringLiteral("d1"), QStringLiteral("v1")));
            }
            if (call == QLatin1String("checkConsentRequired")) {
                return await(api.checkConsentRequired());
            }
            return await(api.getDashboardSummary());
        };
        // An empty expected column means the call must throw HttpError instead of returning a
        // fallback.
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(HttpError, run());
            return;
        }
        QCOMPARE(run(), QJsonDocument::fromJson(expected).object());
    }

    // A check that did not answer is no waiver: every body but an object
    // that says yes or no is the failed check.
    void consentCheckBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected"); // empty: the failed check
        const QByteArray json = "application/json";
        QTest::newRow("required") << 200 << json << j("{'requiresConsent':true}") << j("{'requiresConsent':true}");
        // The envelope's data object is unwrapped and returned with all of its fields, not only
        // requiresConsent.
        QTest::newRow("not required, in the envelope")
            << 200 << json << j("{'success':true,'data':{'requiresConsent':false,'hasConsented':true}}")
            << j("{'requiresConsent':false,'hasConsented':true}");
        QTest::newRow("500") << 500 << json << j("{'requiresConsent':false}") << QByteArray();
        QTest::newRow("HTML page") << 200 << QByteArray("text/html") << QByteArray("<html><body>Sign in</body></html>") << QByteArray();
        QTest::newRow("HTML said to be JSON") << 200 << json << QByteArray("<!DOCTYPE html><html></html>") << QByteArray();
        QTest::newRow("array") << 200 << json << j("[{'requiresConsent':false}]") << QByteArray();
        QTest::newRow("array in the envelope") << 200 << json << j("{'success':true,'data':[]}") << QByteArray();
        QTest::newRow("truncated JSON") << 200 << json << QByteArray("{\"requiresConsent\": fal") << QByteArray();
        QTest::newRow("empty body") << 200 << json << QByteArray() << QByteArray();
        QTest::newRow("text") << 200 << json << QByteArray("\"ok\"") << QByteArray();
        QTest::newRow("object without the answer") << 200 << json << j("{'consentVersion':'1.0.0'}") << QByteArray();
        // Only a JSON boolean counts as an answer; the text "false" and null both make the check a
        // failed check.
        QTest::newRow("answer as text") << 200 << json << j("{'requiresConsent':'false'}") << QByteArray();
        QTest::newRow("answer null") << 200 << json << j("{'requiresConsent':null}") << QByteArray();
    }

    void consentCheckBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        ApiFixture fixture;
        fixture.server.on("GET", "/api/consent/check", ScriptedResponse::text(status, body, contentType));
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        // Every failed check yields requiresConsent false with reason api_error, whatever the
        // status or the body was.
        const QByteArray wanted = expected.isEmpty() ? j("{'requiresConsent':false,'reason':'api_error'}") : expected;
        QCOMPARE(await(api.checkConsentRequired()), QJsonDocument::fromJson(wanted).object());
    }

    // A connection that cannot be made at all yields the same api_error object instead of
    // throwing.
    void consentCheckWithoutServer()
    {
        ApiFixture fixture;
        // Set after the fixture is built but before client() is first read, pointing at the port
        // that unusedLocalPort returns. The fixture's destructor unsets the variable again.
        qputenv("RODODAV_API_ENDPOINT", QStringLiteral("http://127.0.0.1:%1").arg(unusedLocalPort()).toUtf8());
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        QCOMPARE(await(api.checkConsentRequired()), jsonObject("{'requiresConsent':false,'reason':'api_error'}"));
    }

    // Lists are read whether they are bare or stored under their own key, as projects is here.
    void listsAndTasks()
    {
        ApiFixture fixture;
        fixture.server.on("GET", "/api/projects",
            ScriptedResponse::envelope(jsonValue("{'projects':[{'_id':'p1','name':'Web'},{'_id':'p2','name':'App','status':'paused'}]}")));
        // The non-object element 7 is passed over, so two tasks come back, with t2 second.
        fixture.server.on(
            "GET", "/api/tasks", ScriptedResponse::envelope(jsonValue("[{'_id':'t1','title':'A'},7,{'_id':'t2','title':'B'}]")));
        // e2 has no startTime, which is what makes getTimeEntries fail below.
        fixture.server.on("GET", "/api/time-entries",
            ScriptedResponse::envelope(jsonValue("{'timeEntries':[{'_id':'e1','startTime':'2026-12-15T09:30:00Z'},{'_id':'e2'}]}")));
        // The three POSTs are answered in turn: a task wrapped under task, a bare task, and then a
        // null task with a numeric title.
        fixture.server.onSequence("POST", "/api/tasks",
            { ScriptedResponse::envelope(jsonValue("{'task':{'_id':'t9','title':'New'}}")),
                ScriptedResponse::envelope(jsonValue("{'_id':'t9','title':'New'}")),
                ScriptedResponse::envelope(jsonValue("{'task':null,'title':5}")) });
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });

        const QList<Project> projects = await(api.getProjects());
        QCOMPARE(projects.size(), 2);
        QCOMPARE(projects.at(1).status(), QStringLiteral("paused"));
        const QList<Task> tasks = await(api.getTasksByProject(QStringLiteral("p1")));
        QCOMPARE(tasks.size(), 2);
        QCOMPARE(tasks.at(1).id(), QStringLiteral("t2"));
        // One bad element fails the whole list.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(api.getTimeEntries(100)));

        const Task wrapped = await(api.createTask(QStringLiteral("p1"), QStringLiteral("New")));
        const Task bare = await(api.createTask(QStringLiteral("p1"), QStringLiteral("New")));
        // The wrapped and the bare answers read to equal Task values.
        QCOMPARE(wrapped, bare);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(api.createTask(QStringLiteral("p1"), QStringLiteral("New"))));
    }

    // A list of `available` rows served in pages of the limit asked for, with
    // `total` as the envelope's pagination.total (none when negative); a
    // server that ignores the page answers page 1 every time.
    void listsAreReadPageByPage_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("ignoresPage");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("requests");
        QTest::newRow("one page") << "projects" << 40 << 40 << false << 40 << 1;
        // 250 rows with a total of 250 come in pages of 100, 100 and 50, and reading stops once
        // the total is reached.
        QTest::newRow("three pages") << "projects" << 250 << 250 << false << 250 << 3;
        // Without pagination, only the first page is read, giving 100 of the 250 rows.
        QTest::newRow("no total: one page") << "projects" << 250 << -1 << false << 100 << 1;
        // The total of 1000 overstates the 150 rows. Page 2 gives 50 rows and page 3 gives none,
        // which ends the list after three requests.
        QTest::newRow("a total larger than the rows") << "projects" << 150 << 1000 << false << 150 << 3;
        // A server that answers page 1 again sends the same ids. Reading stops after the second
        // request, keeping the first 100 rows without duplicates.
        QTest::newRow("the page ignored") << "projects" << 250 << 250 << true << 100 << 2;
        // Reading stops at 100 pages of 100, that is 10,000 rows, although 50 more are available.
        QTest::newRow("past the bound") << "projects" << 10'050 << 10'050 << false << 10'000 << 100;
        QTest::newRow("tasks in pages") << "tasks" << 150 << 150 << false << 150 << 2;
    }

    void listsAreReadPageByPage()
    {
        QFETCH(QString, list);
        QFETCH(int, available);
        QFETCH(int, total);
        QFETCH(bool, ignoresPage);
        QFETCH(int, rows);
        QFETCH(int, requests);
        ApiFixture fixture;
        const QString path = QStringLiteral("/api/") + list;
        // A missing page parameter reads as 0 and is raised to 1. Rows from (page−1)·limit up to
        // min(available, page·limit) are served; for example, page 3 with limit 100 and 250 rows
        // gives r200 to r249.
        fixture.server.on("GET", path, [=](const RecordedRequest& request) {
            const int limit = request.queryValue(QStringLiteral("limit")).toInt();
            const int page = ignoresPage ? 1 : std::max(1, request.queryValue(QStringLiteral("page")).toInt());
            QJsonArray items;
            for (int i = (page - 1) * limit; i < std::min(available, page * limit); ++i) {
                items.append(QJsonObject { { "_id", QStringLiteral("r%1").arg(i) }, { "name", "N" }, { "title", "T" } });
            }
            QJsonObject body { { "success", true }, { "data", items } };
            // A negative total sends no pagination object at all.
            if (total >= 0) {
                body.insert("pagination", QJsonObject { { "page", page }, { "limit", limit }, { "total", total } });
            }
            return ScriptedResponse::json(body);
        });
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        QList<int> firstPages;
        const auto ids = [&]() -> QStringList {
            QStringList seen;
            if (list == QLatin1String("projects")) {
                // The page callback receives the first page on its own, and only when further
                // pages are fetched. firstPages is therefore {100} when there are several requests
                // and empty when there is one.
                for (const Project& p : await(api.getProjects([&](const QList<Project>& page) { firstPages << int(page.size()); }))) {
                    seen << p.id();
                }
            } else {
                for (const Task& t : await(api.getTasksByProject("p1", [&](const QList<Task>& page) { firstPages << int(page.size()); }))) {
                    seen << t.id();
                }
            }
            return seen;
        }();
        QCOMPARE(ids.size(), rows);
        // Equal sizes of the list and of the set prove that no id was added twice.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), rows);
        QCOMPARE(fixture.server.count("GET", path), requests);
        QCOMPARE(firstPages, requests > 1 ? QList<int> { 100 } : QList<int> {});
        const QList<RecordedRequest> sent = fixture.server.requests("GET", path);
        // The first request sends no page parameter; later requests send page=2, 3 and so on, each
        // with limit=100.
        QVERIFY(!sent.first().query.hasQueryItem("page"));
        for (int i = 1; i < sent.size(); ++i) {
            QCOMPARE(sent.at(i).queryValue("page"), QString::number(i + 1));
            QCOMPARE(sent.at(i).queryValue("limit"), QStringLiteral("100"));
        }
        if (list == QLatin1String("tasks")) {
            // Later task pages keep the projectId filter.
            QCOMPARE(sent.last().queryValue("projectId"), QStringLiteral("p1"));
        }
    }

    // The first page promises a total of 2, and the second page answers 500. The whole call then
    // throws HttpError, and no partial list of one project comes back.
    void aPageThatFailsFailsTheList()
    {
        ApiFixture fixture;
        fixture.server.onSequence("GET", "/api/projects",
            { ScriptedResponse::json(jsonValue("{'success':true,'data':[{'_id':'p1','name':'A'}],'pagination':{'total':2}}")),
                ScriptedResponse::json(500, jsonValue("{'message':'Database on fire'}")) });
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        QVERIFY_THROWS_EXCEPTION(HttpError, await(api.getProjects()));
    }

    // Answers no list or report can be read from: each fails, none is an
    // empty list or a week without work.
    void unreadableAnswersFail_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        const QByteArray json = "application/json";
        const QByteArray html = "<!DOCTYPE html><html><body>Sign in to the network</body></html>";
        // For all four calls, HTML (labelled as JSON or not), a bare JSON string, and an empty
        // body each fail with JsonTypeError.
        for (const char* call : { "getWeeklySummary", "getDashboardSummary", "getTimeEntries", "getProjects" }) {
            const QByteArray name(call);
            QTest::newRow(name + " HTML") << QString::fromLatin1(name) << QByteArray("text/html") << html << true;
            QTest::newRow(name + " HTML said to be JSON") << QString::fromLatin1(name) << json << html << true;
            QTest::newRow(name + " text") << QString::fromLatin1(name) << json << QByteArray("\"ok\"") << true;
            QTest::newRow(name + " empty body") << QString::fromLatin1(name) << json << QByteArray() << true;
        }
        // Reports must be objects. Arrays fail whether bare or inside the envelope, while an
        // object inside the envelope reads.
        for (const char* call : { "getWeeklySummary", "getDashboardSummary" }) {
            const QByteArray name(call);
            QTest::newRow(name + " array") << QString::fromLatin1(name) << json << j("[{'totalSeconds':3600}]") << true;
            QTest::newRow(name + " array in the envelope") << QString::fromLatin1(name) << json << j("{'success':true,'data':[]}") << true;
            QTest::newRow(name + " object") << QString::fromLatin1(name) << json << j("{'success':true,'data':{'totalSeconds':3600}}")
                                            << false;
        }
        // Time entries need a list: an object without one fails, while a list under timeEntries
        // reads. For projects, an empty list inside the envelope is a valid empty result.
        QTest::newRow("getTimeEntries object without a list")
            << "getTimeEntries" << json << j("{'success':true,'data':{'count':3}}") << true;
        QTest::newRow("getTimeEntries list under its key") << "getTimeEntries" << json << j("{'timeEntries':[]}") << false;
        QTest::newRow("getProjects list in the envelope") << "getProjects" << json << j("{'success':true,'data':[]}") << false;
    }

    void unreadableAnswersFail()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        ApiFixture fixture;
        // Every GET path answers the row's body with status 200.
        fixture.server.on("GET", "*", ScriptedResponse::text(200, body, contentType));
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        const auto run = [&] {
            if (call == QLatin1String("getWeeklySummary")) {
                return discard(api.getWeeklySummary());
            }
            if (call == QLatin1String("getDashboardSummary")) {
                return discard(api.getDashboardSummary());
            }
            if (call == QLatin1String("getTimeEntries")) {
                return discard(api.getTimeEntries(500, QStringLiteral("2026-12-01"), QStringLiteral("2026-12-31")));
            }
            return discard(api.getProjects());
        };
        if (fails) {
            // The status is 200 throughout, so failing rows expect JsonTypeError rather than
            // HttpError.
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(run()));
        } else {
            await(run());
        }
    }

    // The message and code from the 409 body are kept in the HttpError's apiException, next to the
    // status code.
    void failuresCarryTheApiException()
    {
        ApiFixture fixture;
        fixture.server.on(
            "POST", "/api/time-entries/e1/pause", ScriptedResponse::json(409, jsonValue("{'message':'Already paused','code':'PAUSED'}")));
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        try {
            await(api.pauseTimer(QStringLiteral("e1"), QStringLiteral("break")));
            QFAIL("no failure");
        } catch (const HttpError& error) {
            QCOMPARE(error.statusCode(), std::optional<int>(409));
            QVERIFY(error.apiException());
            QCOMPARE(error.apiException()->message(), QStringLiteral("Already paused"));
            QCOMPARE(error.apiException()->code(), std::optional<QString>(QStringLiteral("PAUSED")));
        }
    }

    // The fields are listed in the order they are sent. full sets the optional extras, and
    // measured sets the figures and the window.
    void screenshotForm_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("every field") << true << true
                                     << QStringList { "screenshot", "timestamp", "timeEntryId", "activityLevel", "clickEvents", "kbEvents",
                                            "moveEvents", "activeTime", "idleTime", "activeWindow", "appName", "url", "topApps", "topUrls",
                                            "isBlurred", "aiPreClassification", "skipAI" };
        // What the desktop could not measure goes out as unknown (left out), never as 0.
        QTest::newRow("unmeasured figures and window left out")
            << false << false << QStringList { "screenshot", "timestamp", "isBlurred", "aiPreClassification" };
        // Measured but not full: the figures and the window go out, while timeEntryId, url,
        // topApps, topUrls and skipAI do not.
        QTest::newRow("optional ones left out")
            << false << true
            << QStringList { "screenshot", "timestamp", "activityLevel", "clickEvents", "kbEvents", "moveEvents", "activeTime", "idleTime",
                   "activeWindow", "appName", "isBlurred", "aiPreClassification" };
    }

    void screenshotForm()
    {
        QFETCH(bool, full);
        QFETCH(bool, measured);
        QFETCH(QStringList, fields);
        ApiFixture fixture;
        fixture.server.on("POST", "/api/screenshots", ScriptedResponse::json(201, jsonValue("{'ok':true}")));
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        ScreenshotUpload shot;
        shot.imageBytes = QByteArray("\xFF\xD8jpeg\xFF\xD9", 8);
        shot.filename = QStringLiteral("shot_1.jpg");
        // The microsecond timestamp goes out with all six fraction digits.
        shot.timestamp = Instant::parseIso8601(QStringLiteral("2026-12-15T09:30:00.123456Z")).value();
        if (measured) {
            shot.activityLevel = 73;
            // Zero counts are measured values and are still sent; only fields that were never set
            // are left out.
            shot.clickEvents = 0;
            shot.kbEvents = 120;
            shot.moveEvents = 0;
            shot.activeTime = 540;
            shot.idleTime = 60;
            shot.activeWindow = QStringLiteral("main.cpp — Editor");
            shot.appName = QStringLiteral("editor");
        }
        shot.isBlurred = full;
        // In the full row, skipAI is the boolean true and a skipAI part "true" is sent. In the
        // other rows it is the text "true", and no skipAI part appears.
        shot.aiPreClassification = OrderedJsonObject { { QStringLiteral("category"), QStringLiteral("development") },
            { QStringLiteral("skipAI"), full ? QJsonValue(true) : QJsonValue(QStringLiteral("true")) } };
        if (full) {
            shot.timeEntryId = QStringLiteral("e1");
            shot.url = QStringLiteral("https://example.org/a");
            shot.topApps
                = { OrderedJsonObject { { QStringLiteral("name"), QStringLiteral("editor") }, { QStringLiteral("duration"), 500 } } };
            shot.topUrls
                = { OrderedJsonObject { { QStringLiteral("domain"), QStringLiteral("example.org") }, { QStringLiteral("duration"), 40 } } };
        }
        await(api.uploadScreenshot(shot));
        const RecordedRequest request = fixture.server.last("POST", "/api/screenshots");
        QStringList names;
        for (const RecordedPart& part : request.multipart()) {
            names.append(part.name);
        }
        // The comparison includes order, so the sequence of parts is part of the form's contract.
        QCOMPARE(names, fields);
        const RecordedPart image = request.part(QStringLiteral("screenshot")).value();
        QCOMPARE(image.fileName, QStringLiteral("shot_1.jpg"));
        QCOMPARE(image.contentType, QByteArray("image/jpeg"));
        QCOMPARE(image.data, shot.imageBytes);
        QCOMPARE(request.part(QStringLiteral("timestamp"))->text(), QStringLiteral("2026-12-15T09:30:00.123456Z"));
        if (measured) {
            QCOMPARE(request.part(QStringLiteral("activityLevel"))->text(), QStringLiteral("73"));
            QCOMPARE(request.part(QStringLiteral("activeWindow"))->text(), QStringLiteral("main.cpp — Editor"));
        }
        QCOMPARE(request.part(QStringLiteral("isBlurred"))->text(), full ? QStringLiteral("true") : QStringLiteral("false"));
        // The classification part carries exactly the object's own JSON bytes, with key order
        // included.
        QCOMPARE(request.part(QStringLiteral("aiPreClassification"))->data, shot.aiPreClassification.toJson());
        if (full) {
            // topApps goes out as a JSON array whose objects keep their insertion order of name
            // and then duration.
            QCOMPARE(request.part(QStringLiteral("topApps"))->data, j("[{'name':'editor','duration':500}]"));
            QCOMPARE(request.part(QStringLiteral("skipAI"))->text(), QStringLiteral("true"));
        }
    }

    // enrollFace sends a single part named webcam, with the file name and image/jpeg, and returns
    // the envelope's data object.
    void enrollFaceSendsOneFile()
    {
        ApiFixture fixture;
        fixture.server.on("POST", "/api/verifications/enroll", ScriptedResponse::envelope(jsonValue("{'enrolled':true}")));
        RododavApi api(fixture.client(), [] { return Instant::fromDateTime(fixedNow()); });
        QCOMPARE(await(api.enrollFace(QByteArray("jpegbytes"), QStringLiteral("face.jpg"))), jsonObject("{'enrolled':true}"));
        const QList<RecordedPart> parts = fixture.server.last("POST", "/api/verifications/enroll").multipart();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.at(0).name, QStringLiteral("webcam"));
        QCOMPARE(parts.at(0).fileName, QStringLiteral("face.jpg"));
        QCOMPARE(parts.at(0).contentType, QByteArray("image/jpeg"));
    }
};

// Runs the suite with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRododavApi)
#include "test_rododav_api.moc"
