// The pure rules of a tracking session and today's summary, as tables.
#include "core/network/api_exception.h"
#include "core/network/http_error.h"
#include "core/services/tracking/session_rules.h"
#include "core/services/tracking/today_summary.h"
#include "core/util/duration_format.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace rododav;
using namespace rododav::session_rules;

namespace {
// Swaps single quotes for double quotes so the tables can write JSON without escapes; any
// apostrophe inside a text would be turned into a quote as well.
QJsonObject obj(const char* text)
{
    QByteArray json(text);
    json.replace('\'', '"');
    return QJsonDocument::fromJson(json).object();
}

// Fills in an id and a start time when the text has none, so table rows only name the fields they
// test.
TimeEntry entry(const char* text)
{
    QJsonObject json = obj(text);
    if (!json.contains("_id")) {
        json.insert("_id", "e1");
    }
    if (!json.contains("startTime")) {
        json.insert("startTime", "2025-01-06T09:00:00.000Z");
    }
    return TimeEntry::fromJson(json);
}

Instant at(const char* iso)
{
    // Dereferences the parsed result without a check, so it is only called with literal,
    // well-formed timestamps.
    return *Instant::parseIso8601(QString::fromLatin1(iso));
}

std::exception_ptr httpError(
    HttpErrorKind kind, std::optional<int> status, QJsonValue body = {}, QString message = "msg", QString path = "/time-entries/start")
{
    // A response is attached only when a status is given, which is how the tables model a request
    // that got no answer.
    std::optional<HttpResponse> response;
    if (status) {
        HttpResponse r;
        r.statusCode = *status;
        r.data = body;
        response = r;
    }
    // The default path reappears in the "status only" message expected below.
    return std::make_exception_ptr(HttpError(kind, HttpRequest::post(path), response, message));
}
} // namespace

// Lets exception_ptr values be stored in QTest data columns.
Q_DECLARE_METATYPE(std::exception_ptr)

class TestSessionRules : public QObject {
    Q_OBJECT

private slots:
    void durationFormat_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("shortForm");
        QTest::addColumn<QString>("both");
        QTest::addColumn<QString>("clock");
        // Columns are formatDuration, formatDurationHoursMinutes and formatClock; seconds below a
        // minute are cut off, not rounded (59 gives "0m").
        QTest::newRow("zero") << qint64(0) << "0m"
                              << "0h 0m"
                              << "00:00:00";
        QTest::newRow("under a minute") << qint64(59) << "0m"
                                        << "0h 0m"
                                        << "00:00:59";
        QTest::newRow("45 minutes") << qint64(2700) << "45m"
                                    << "0h 45m"
                                    << "00:45:00";
        QTest::newRow("59m59s") << qint64(3599) << "59m"
                                << "0h 59m"
                                << "00:59:59";
        QTest::newRow("one hour") << qint64(3600) << "1h 0m"
                                  << "1h 0m"
                                  << "01:00:00";
        QTest::newRow("2h 5m 9s") << qint64(7509) << "2h 5m"
                                  << "2h 5m"
                                  << "02:05:09";
        // Hours are not capped or wrapped: 360000 seconds give 100 hours in all three forms.
        QTest::newRow("beyond 99 hours") << qint64(360000) << "100h 0m"
                                         << "100h 0m"
                                         << "100:00:00";
        QTest::newRow("negative counts as 0") << qint64(-5) << "0m"
                                              << "0h 0m"
                                              << "00:00:00";
    }
    void durationFormat()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, shortForm);
        QFETCH(QString, both);
        QFETCH(QString, clock);
        QCOMPARE(formatDuration(seconds), shortForm);
        QCOMPARE(formatDurationHoursMinutes(seconds), both);
        QCOMPARE(formatClock(seconds), clock);
    }

    void elapsedRules_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("elapsed");
        // A non-zero durationAtPause wins over duration; only 0 falls back to duration, and an
        // entry without either gives 0.
        QTest::newRow("durationAtPause counts") << "{'durationAtPause': 600, 'duration': 900}" << qint64(600);
        QTest::newRow("durationAtPause 0: duration") << "{'durationAtPause': 0, 'duration': 1200}" << qint64(1200);
        QTest::newRow("durationAtPause 1 is used") << "{'durationAtPause': 1, 'duration': 1200}" << qint64(1);
        QTest::newRow("both 0") << "{}" << qint64(0);
    }
    void elapsedRules()
    {
        QFETCH(QString, json);
        QFETCH(qint64, elapsed);
        QCOMPARE(elapsedFromEntry(entry(json.toLatin1().constData())), elapsed);
    }

    void runningElapsedCutsTowardZero()
    {
        // Fractions of a second are cut off: 1.999 seconds give 1.
        QCOMPARE(runningElapsed(at("2025-01-06T09:00:00.000Z"), at("2025-01-06T09:00:01.999Z")), qint64(1));
        QCOMPARE(runningElapsed(at("2025-01-06T09:00:00.000Z"), at("2025-01-06T10:00:00.000Z")), qint64(3600));
        // A current time before the start clamps to 0 rather than going negative.
        QCOMPARE(runningElapsed(at("2025-01-06T09:00:00.000Z"), at("2025-01-06T08:59:00.000Z")), qint64(0));
        // wholeSecondsBetween is signed: the second time is 31.5 seconds earlier, which cuts
        // toward zero to -31, not -32.
        QCOMPARE(wholeSecondsBetween(at("2025-01-06T09:00:31.500Z"), at("2025-01-06T09:00:00.000Z")), qint64(-31));
    }

    void networkErrorOverTheKinds_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("gone");
        // Timeouts and connection errors without an answer count as network errors; unknown counts
        // only when no response was received.
        QTest::newRow("connect time-out") << httpError(HttpErrorKind::connectTimeout, {}) << true << false;
        QTest::newRow("send time-out") << httpError(HttpErrorKind::sendTimeout, {}) << true << false;
        QTest::newRow("receive time-out") << httpError(HttpErrorKind::receiveTimeout, {}) << true << false;
        QTest::newRow("connection error") << httpError(HttpErrorKind::connectionError, {}) << true << false;
        QTest::newRow("unknown without answer") << httpError(HttpErrorKind::unknown, {}) << true << false;
        QTest::newRow("unknown with answer") << httpError(HttpErrorKind::unknown, 200) << false << false;
        QTest::newRow("bad certificate") << httpError(HttpErrorKind::badCertificate, {}) << false << false;
        QTest::newRow("cancelled") << httpError(HttpErrorKind::cancelled, {}) << false << false;
        QTest::newRow("500") << httpError(HttpErrorKind::badResponse, 500) << false << false;
        // A 404, or a 409 whose code or error field names the entry as not active or already
        // stopped, marks the entry as gone.
        QTest::newRow("404") << httpError(HttpErrorKind::badResponse, 404) << false << true;
        QTest::newRow("409 not active") << httpError(
            HttpErrorKind::badResponse, 409, obj("{'code': 'ENTRY_NOT_ACTIVE', 'message': 'Time entry is not running'}"))
                                        << false << true;
        QTest::newRow("409 already stopped") << httpError(HttpErrorKind::badResponse, 409, obj("{'error': 'ENTRY_ALREADY_STOPPED'}"))
                                             << false << true;
        // The rows from here on miss the gone rule on one point each: a 400 with only a text body,
        // another 409 code, and a 401 whose message says not active.
        QTest::newRow("400 'not active' text") << httpError(HttpErrorKind::badResponse, 400, QJsonValue("Entry is not active")) << false
                                               << false;
        QTest::newRow("409 already paused") << httpError(HttpErrorKind::badResponse, 409, obj("{'code': 'ENTRY_ALREADY_PAUSED'}")) << false
                                            << false;
        QTest::newRow("401 saying not active") << httpError(HttpErrorKind::badResponse, 401, obj("{'message': 'not active'}")) << false
                                               << false;
        // Anything that is not an HttpError, and a null exception_ptr, is neither kind.
        QTest::newRow("no HttpError") << std::make_exception_ptr(std::runtime_error("boom")) << false << false;
        QTest::newRow("nothing") << std::exception_ptr() << false << false;
    }
    void networkErrorOverTheKinds()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(bool, network);
        QFETCH(bool, gone);
        QCOMPARE(_isNetworkError(error), network);
        QCOMPARE(isEntryGoneError(error), gone);
    }

    void serverErrorText_data()
    {
        QTest::addColumn<int>("kind");
        // The kind is stored as an int and cast back to HttpErrorKind when the test runs.
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        const auto k = [](HttpErrorKind kind) { return int(kind); };
        // With a body object, "message" is used first, then "error", then "msg", each followed by
        // the status in parentheses.
        QTest::newRow("message and status") << k(HttpErrorKind::badResponse) << 400
                                            << QJsonValue(obj("{'message': 'Project is not active', 'error': 'X'}")) << "m"
                                            << "Project is not active (HTTP 400)";
        QTest::newRow("error when no message") << k(HttpErrorKind::badResponse) << 422 << QJsonValue(obj("{'error': 'Bad input'}")) << "m"
                                               << "Bad input (HTTP 422)";
        QTest::newRow("msg last") << k(HttpErrorKind::badResponse) << 500 << QJsonValue(obj("{'msg': 'Oops'}")) << "m"
                                  << "Oops (HTTP 500)";
        QTest::newRow("text body") << k(HttpErrorKind::badResponse) << 502 << QJsonValue("Bad gateway") << "m"
                                   << "Bad gateway (HTTP 502)";
        // With a status but no usable body the text names the status and the request path.
        QTest::newRow("status only") << k(HttpErrorKind::badResponse) << 503 << QJsonValue() << "m"
                                     << "Server error HTTP 503 (/time-entries/start)";
        QTest::newRow("time-out") << k(HttpErrorKind::receiveTimeout) << 0 << QJsonValue() << "m"
                                  << "Connection timed out — check your network.";
        QTest::newRow("connect time-out") << k(HttpErrorKind::connectTimeout) << 0 << QJsonValue() << "m"
                                          << "Connection timed out — check your network.";
        // The error's message goes in parentheses; an empty message is replaced by "connection
        // error".
        QTest::newRow("connection error") << k(HttpErrorKind::connectionError) << 0 << QJsonValue() << "Refused"
                                          << "Cannot reach server (Refused).";
        QTest::newRow("connection error, no message") << k(HttpErrorKind::connectionError) << 0 << QJsonValue() << ""
                                                      << "Cannot reach server (connection error).";
        // For a certificate error the message is returned as it is.
        QTest::newRow("certificate") << k(HttpErrorKind::badCertificate) << 0 << QJsonValue() << "Bad cert"
                                     << "Bad cert";
        QTest::newRow("unknown, no message") << k(HttpErrorKind::unknown) << 0 << QJsonValue() << ""
                                             << "Unknown network error";
    }
    void serverErrorText()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, message);
        QFETCH(QString, text);
        test::LogCapture logs;
        std::exception_ptr error = httpError(HttpErrorKind(kind), status ? std::optional<int>(status) : std::nullopt, body, message);
        // Rethrowing turns the exception_ptr back into an HttpError reference for the function
        // under test.
        try {
            std::rethrow_exception(error);
        } catch (const HttpError& http) {
            QCOMPARE(_extractServerError(http), text);
        }
        // Extracting the text also writes a log line under this tag, which the capture checks.
        QVERIFY(logs.containsPart("[Rododav] startTimer"));
    }

    void activeEntryExists()
    {
        // Each body goes with a 409 answer; the final return is reached only if the rethrown
        // exception is not an HttpError.
        const auto check = [](QJsonValue body) {
            try {
                std::rethrow_exception(httpError(HttpErrorKind::badResponse, 409, body));
            } catch (const HttpError& http) {
                return isActiveEntryExists(http);
            }
            return false;
        };
        // The marker counts under "error" and the sentence under "message"; the same marker under
        // "code", or the sentence as a plain text body, does not count.
        QVERIFY(check(obj("{'error': 'ACTIVE_ENTRY_EXISTS'}")));
        QVERIFY(check(obj("{'message': 'You already have an active time entry'}")));
        QVERIFY(!check(obj("{'code': 'ACTIVE_ENTRY_EXISTS'}")));
        QVERIFY(!check(QJsonValue("You already have an active time entry")));
    }

    void todaySummary_data()
    {
        QTest::addColumn<QString>("entries"); // a JSON list
        QTest::addColumn<QString>("active"); // an entry or ""
        QTest::addColumn<QString>("expected");
        // Every row is computed with the current time 2025-01-06T12:00:00Z.
        QTest::newRow("nothing") << "[]"
                                 << ""
                                 << "{'totalSeconds':0,'totalBreakSeconds':0,'entryCount':0,'projectBreakdown':[],'taskBreakdown':[]}";
        // now is 2025-01-06T12:00:00Z
        QTest::newRow("active entry not in the list goes first")
            << "[{'_id':'a','status':'completed','duration':600,'_project':{'name':'Beta'}}]"
            << "{'_id':'b','status':'active','startTime':'2025-01-05T23:00:00.000Z','totalPausedTime':600,'_project':{'name':'Alpha'}}"
            << "{'totalSeconds':46800,'totalBreakSeconds':600,'entryCount':2,'projectBreakdown':[{'name':'Alpha','seconds':46200},{'name':'"
               "Beta','seconds':600}],'taskBreakdown':[]}";
        // When the running entry's id is already in the list, the listed copy is used: total 60,
        // not 60 plus the hour since 11:00.
        QTest::newRow("active entry already listed counts once")
            << "[{'_id':'b','status':'completed','duration':60}]"
            << "{'_id':'b','status':'active','startTime':'2025-01-06T11:00:00.000Z'}"
            << "{'totalSeconds':60,'totalBreakSeconds':0,'entryCount':1,'projectBreakdown':[{'name':'No "
               "project','seconds':60}],'taskBreakdown':[]}";
        // Started at 11:50, so 600 seconds elapsed; 900 paused seconds would make it negative, so
        // it counts 0 while the 900 still count as break.
        QTest::newRow("pauses beyond the elapsed time count 0")
            << "[{'_id':'a','status':'active','startTime':'2025-01-06T11:50:00.000Z','totalPausedTime':900}]"
            << ""
            << "{'totalSeconds':0,'totalBreakSeconds':900,'entryCount':1,'projectBreakdown':[{'name':'No "
               "project','seconds':0}],'taskBreakdown':[]}";
        // Paused entries follow the same rule as elapsedFromEntry: a durationAtPause of 0 falls
        // back to duration.
        QTest::newRow("paused: duration when durationAtPause is 0")
            << "[{'_id':'a','status':'paused','durationAtPause':0,'duration':1200}]"
            << ""
            << "{'totalSeconds':1200,'totalBreakSeconds':0,'entryCount':1,'projectBreakdown':[{'name':'No "
               "project','seconds':1200}],'taskBreakdown':[]}";
        // 09:00 to 10:30 is 5400 seconds, minus 600 paused, gives 4800.
        QTest::newRow("completed without duration: end minus start minus pauses")
            << "[{'_id':'a','status':'completed','duration':0,'startTime':'2025-01-06T09:00:00.000Z','endTime':'2025-01-06T10:30:00.000Z','"
               "totalPausedTime':600}]"
            << ""
            << "{'totalSeconds':4800,'totalBreakSeconds':600,'entryCount':1,'projectBreakdown':[{'name':'No "
               "project','seconds':4800}],'taskBreakdown':[]}";
        // Breaks are 300 given directly plus 600 from 12:00 to 12:10; the open pause from 12:20
        // starts after the current time and adds nothing, giving 900.
        QTest::newRow("breaks from the pause history")
            << "[{'_id':'a','status':'completed','duration':60,'pauseHistory':[{'duration':300},{'pausedAt':'2025-01-06T12:00:00.000Z','"
               "resumedAt':'2025-01-06T12:10:00.000Z'},{'pausedAt':'2025-01-06T12:20:00.000Z'}]}]"
            << ""
            << "{'totalSeconds':60,'totalBreakSeconds':900,'entryCount':1,'projectBreakdown':[{'name':'No "
               "project','seconds':60}],'taskBreakdown':[]}";
        // Projects: Alpha 1200+2400=3600, Beta 1800, and 300 under "No project" from the entry
        // without a project and the one whose project has no name. Tasks: Review 1800+1200=3000; a
        // description of one space is its own row, while empty or missing descriptions give no
        // row.
        QTest::newRow("rows by project and by description, largest first")
            << "[{'_id':'a','status':'completed','duration':1800,'_project':{'name':'Beta'},'description':'Review'},"
               "{'_id':'b','status':'completed','duration':1200,'_project':{'name':'Alpha'},'description':'Review'},"
               "{'_id':'c','status':'completed','duration':2400,'_project':{'name':'Alpha'},'description':' '},"
               "{'_id':'d','status':'completed','duration':100,'description':''},"
               "{'_id':'e','status':'completed','duration':200,'_project':{'color':'#fff'}}]"
            << ""
            << "{'totalSeconds':5700,'totalBreakSeconds':0,'entryCount':5,'projectBreakdown':[{'name':'Alpha','seconds':3600},{'name':'"
               "Beta','seconds':1800},{'name':'No project','seconds':300}],"
               "'taskBreakdown':[{'name':'Review','seconds':3000},{'name':' ','seconds':2400}]}";
    }
    void todaySummary()
    {
        QFETCH(QString, entries);
        QFETCH(QString, active);
        QFETCH(QString, expected);
        QList<TimeEntry> list;
        QByteArray listJson = entries.toLatin1();
        listJson.replace('\'', '"');
        // Only the start time is filled in here; every listed row sets its own id.
        for (const QJsonValue& value : QJsonDocument::fromJson(listJson).array()) {
            QJsonObject json = value.toObject();
            if (!json.contains("startTime")) {
                json.insert("startTime", "2025-01-06T09:00:00.000Z");
            }
            list.append(TimeEntry::fromJson(json));
        }
        const std::optional<TimeEntry> running
            = active.isEmpty() ? std::nullopt : std::optional<TimeEntry>(entry(active.toLatin1().constData()));
        const TodaySummary summary = _computeTodaySummary(list, running, at("2025-01-06T12:00:00.000Z"));
        // Compared as JSON objects, so key order in the expected text does not matter.
        QCOMPARE(summary.toJson(), obj(expected.toLatin1().constData()));
    }
};

QTEST_GUILESS_MAIN(TestSessionRules)
#include "test_session_rules.moc"
