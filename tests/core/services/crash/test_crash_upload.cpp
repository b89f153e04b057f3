/*
 * Checks how the crash reporter delivers stored reports through crash_upload::post. The first test
 * seeds the report file with three reports and scripts a 201, a 500 and a 201 answer. One pass
 * posts in file order, stops at the 500 and keeps the unsent reports pending; a later captured
 * error starts another pass that sends the rest, reusing each report's idempotency key on its
 * retry. The second test aims uploads at an unused local port and expects the report to stay
 * pending. Hooks are off, so only initialize, captureException and whenIdle drive the reporter.
 */
#include "core/services/crash/crash_report_file.h"
#include "core/services/crash/crash_report_upload.h"
#include "core/services/crash/crash_reporter.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;

namespace {
// One app-error report per message, all with the same stack, version and device fields, so the
// reports differ only in their error text.
QList<CrashReport> reports(const QStringList& errors)
{
    QList<CrashReport> list;
    for (const QString& error : errors) {
        list.append(CrashReport(CrashReport::appErrorType, error, "at main", Instant::nowLocal(), "2.1.11",
            { { "platform", "linux" }, { "hostname", "box" } }));
    }
    return list;
}
} // namespace

class TestCrashUpload : public QObject {
    Q_OBJECT

private slots:
    void passPostsInOrderWithoutSignInAndStopsAtTheFirstFailure()
    {
        test::ScriptedHttpServer server;
        // Answers are used one per POST: "first" gets the 201, "second" gets the 500, and the
        // third answer serves the retry of "second" on the later pass.
        server.onSequence("POST", "/api/crash-reports",
            { test::ScriptedResponse::json(201, QJsonObject { { "ok", true } }),
                test::ScriptedResponse::json(500, QJsonObject { { "message", "down" } }),
                test::ScriptedResponse::json(201, QJsonObject { { "ok", true } }) });
        QTemporaryDir dir;
        const QString path = dir.filePath("talvo_crash_reports.json");
        const QList<CrashReport> stored = reports({ "first", "second", "third" });
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written with the serializer the reporter reads, so initialize finds three pending
        // reports before anything is captured.
        file.write(CrashReportFile::serialise(stored));
        file.close();

        CrashReporterOptions options;
        options.filePath = path;
        options.installHooks = false;
        const QString baseUrl = server.url("/api");
        // Binds the scripted server's base URL here; the reporter itself only sees a function from
        // request body to upload task.
        options.upload = [baseUrl](QByteArray body) { return crash_upload::post(std::move(body), baseUrl); };
        CrashReporter reporter(std::move(options));
        test::LogCapture log;
        test::await(reporter.initialize());
        // whenIdle waits for the pass that initialize started, so the checks below see its final
        // outcome rather than a pass still running.
        test::await(reporter.whenIdle());

        const QList<test::RecordedRequest> posted = server.requests("POST", "/api/crash-reports");
        // The 500 on "second" ends the pass, so "third" was never posted.
        QCOMPARE(posted.size(), 2);
        // A byte comparison: the body must be the report's own JSON serialisation, not an object
        // re-encoded on the way.
        QCOMPARE(posted.at(0).body, stored.at(0).toJson().toJson()); // keys in report order
        QCOMPARE(posted.at(1).jsonObject().value("error").toString(), QStringLiteral("second"));
        QVERIFY(posted.at(0).header("Content-Type").startsWith("application/json"));
        QVERIFY(!posted.at(0).hasHeader("Authorization"));
        QVERIFY(!posted.at(0).hasHeader("X-Device-Id"));
        QVERIFY(log.containsPart("[CrashReporter] Upload failed, will retry: "));
        // The delivered "first" is gone; "second" and "third" stay, still in their order.
        QCOMPARE(reporter.pendingReports().size(), 2);
        QCOMPARE(reporter.pendingReports().first().error(), QStringLiteral("second"));

        // The next application error makes the next pass, which delivers the rest in order.
        reporter.captureException("fourth", "at main");
        test::await(reporter.whenIdle());
        // Two earlier posts plus "second", "third" and "fourth" on this pass: 2 + 3 = 5.
        QCOMPARE(server.count("POST", "/api/crash-reports"), 5);
        // One key per report, kept across its attempts: the failed "second" went again under its first key.
        const QList<test::RecordedRequest> all = server.requests("POST", "/api/crash-reports");
        QVERIFY(all.at(1).header("X-Idempotency-Key").startsWith("crash_"));
        // Post 1 is the failed try of "second" and post 2 its retry, so their keys match; post 0
        // belongs to "first", so its key differs.
        QCOMPARE(all.at(2).header("X-Idempotency-Key"), all.at(1).header("X-Idempotency-Key"));
        QVERIFY(all.at(0).header("X-Idempotency-Key") != all.at(1).header("X-Idempotency-Key"));
        // The unfiltered list: index 4 is the fifth request, the new report, sent last.
        QCOMPARE(server.requests().at(4).jsonObject().value("error").toString(), QStringLiteral("fourth"));
        QVERIFY(reporter.pendingReports().isEmpty());
    }

    void unreachableServerKeepsTheReport()
    {
        QTemporaryDir dir;
        CrashReporterOptions options;
        options.filePath = dir.filePath("reports.json");
        options.installHooks = false;
        // Nothing listens on this port, so the post fails when connecting rather than with an HTTP
        // status.
        const QString baseUrl = QStringLiteral("http://127.0.0.1:%1/api").arg(test::unusedLocalPort());
        options.upload = [baseUrl](QByteArray body) { return crash_upload::post(std::move(body), baseUrl); };
        CrashReporter reporter(std::move(options));
        test::await(reporter.initialize());
        test::LogCapture log;
        reporter.captureException("offline", "at main");
        test::await(reporter.whenIdle());
        QVERIFY(log.containsPart("[CrashReporter] Upload failed, will retry: "));
        // The failed report stays pending for a later pass.
        QCOMPARE(reporter.pendingReports().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCrashUpload)
#include "test_crash_upload.moc"
