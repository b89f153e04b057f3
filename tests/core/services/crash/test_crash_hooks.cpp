/*
 * Checks that a reporter created with hooks installed turns failures that escape normal handling
 * into stored crash reports: an error thrown from a fire-and-forget coroutine, a critical log
 * message, and, in a child process, an exception escaping a noexcept function or a fatal message.
 * The same executable plays both roles, because main runs runChild instead of the suite whenever a
 * scenario is set in the environment. For the crash cases, the parent seeds the report file with
 * one earlier report and starts itself as the child, passing the scenario and the file path. After
 * the child crashes, the parent reads the JSON list back and expects the old report followed by
 * the new one.
 */
#include "core/services/crash/crash_report_file.h"
#include "core/services/crash/crash_reporter.h"
#include "core/util/fire_and_forget.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <sys/resource.h>

using namespace rododav;

namespace {
// These environment variables carry the scenario and the report-file path from the parent to the
// child process. A non-empty scenario is what switches main into child mode.
constexpr const char* kChildScenario = "RODODAV_CRASH_CHILD";
constexpr const char* kChildFile = "RODODAV_CRASH_FILE";

// The process-wide hooks stay in place for as long as the returned reporter lives.
std::unique_ptr<CrashReporter> hookedReporter(const QString& path)
{
    CrashReporterOptions options;
    options.filePath = path;
    options.installHooks = true;
    return std::make_unique<CrashReporter>(std::move(options));
}

// Returns an empty array when the file cannot be opened, and also when its contents are not a JSON
// array, since array() of a non-array document is empty.
QJsonArray readReports(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).array();
}

// The throw happens inside the coroutine body, so the error is carried by the task rather than
// raised at the call. The co_return only makes this function a coroutine.
QCoro::Task<> failingWork()
{
    throw std::runtime_error("sync pass exploded");
    co_return;
}

[[gnu::noinline]] void throwLogicError()
{
    throw std::logic_error("escaped a noexcept function");
}

// An exception leaving a noexcept function makes the runtime call std::terminate, which is the
// crash path the terminate scenario drives.
void throwThroughNoexcept() noexcept
{
    throwLogicError();
}

// Runs in a child process: a reporter with hooks, one stored report, then the crash.
int runChild(const QByteArray& scenario)
{
    // Core dumps are switched off so the deliberate crash leaves no dump file behind.
    const rlimit noCoreDump { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCoreDump);
    const QString path = QString::fromLocal8Bit(qgetenv(kChildFile));
    auto reporter = hookedReporter(path);
    // Awaited before crashing so the parent's seeded report is loaded, since the parent expects it
    // to survive as the first entry.
    test::await(reporter->initialize());
    if (scenario == "terminate") {
        throwThroughNoexcept();
    }
    if (scenario == "fatal") {
        qFatal("Fatal toolkit failure %d", 42);
    }
    // Reached only for an unrecognised scenario. A normal exit makes the parent's CrashExit
    // comparison fail.
    return 3;
}
} // namespace

class TestCrashHooks : public QObject {
    Q_OBJECT

private slots:
    void fireAndForgetErrorsBecomeAppErrors()
    {
        QTemporaryDir dir;
        auto reporter = hookedReporter(dir.filePath("reports.json"));
        test::await(reporter->initialize());
        test::LogCapture log;
        // The task fails at once. fireAndForget is expected to log the error under the given tag
        // and hand it to the hooked reporter, and whenIdle then waits for the resulting save.
        fireAndForget(failingWork(), "SyncService");
        test::await(reporter->whenIdle());
        const QList<CrashReport> pending = reporter->pendingReports();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().type(), QStringLiteral("app_error"));
        QCOMPARE(pending.first().error(), QStringLiteral("sync pass exploded"));
        QVERIFY(!pending.first().stack().isEmpty());
        QVERIFY(log.contains("[SyncService] Unhandled error: sync pass exploded"));
    }

    void criticalMessagesAreRecordedAndStillPrinted()
    {
        QTemporaryDir dir;
        test::LogCapture log; // installed first: the reporter chains to it
        auto reporter = hookedReporter(dir.filePath("reports.json"));
        test::await(reporter->initialize());
        // The critical message must become a ui_error report while the warning only passes
        // through. Both must still reach the capture installed before the reporter.
        qCritical("QQuickWindow: scene graph failed");
        qWarning("plain warning");
        QCoreApplication::processEvents(); // the capture is handed to the event loop
        test::await(reporter->whenIdle());
        QVERIFY(log.contains("QQuickWindow: scene graph failed"));
        QVERIFY(log.contains("plain warning"));
        QVERIFY(log.contains("[CrashReporter] Toolkit error captured: QQuickWindow: scene graph failed"));
        const QList<CrashReport> pending = reporter->pendingReports();
        QCOMPARE(pending.size(), 1); // warnings are not errors
        QCOMPARE(pending.first().type(), QStringLiteral("ui_error"));
        // The stack recorded for a critical message is expected to be a frame listing that starts
        // at frame #0.
        QVERIFY(pending.first().stack().contains(QStringLiteral("#0 ")));

        reporter.reset(); // hooks removed with the reporter
        qCritical("after the reporter");
        // Messages still reach the capture after the reporter is destroyed, so its teardown hands
        // the previous handler back.
        QVERIFY(log.contains("after the reporter"));
    }

    void crashesAreWrittenBeforeTheProcessEnds_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("error");
        QTest::newRow("terminate") << QByteArray("terminate") << "app_error"
                                   << "escaped a noexcept function";
        QTest::newRow("fatal message") << QByteArray("fatal") << "ui_error"
                                       << "Fatal toolkit failure 42";
    }

    void crashesAreWrittenBeforeTheProcessEnds()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, type);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath("reports.json");
        QFile stored(path);
        QVERIFY(stored.open(QIODevice::WriteOnly));
        // Seeds one report as if left by an earlier run. The child must append to this list, not
        // replace it.
        stored.write(CrashReportFile::serialise({ CrashReport("app_error", "from last run", "s", Instant::nowLocal(), "2.1.11", {}) }));
        stored.close();

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildScenario, QString::fromLatin1(scenario));
        environment.insert(kChildFile, path);
        child.setProcessEnvironment(environment);
        // Starts this same executable. With the scenario variable set, its main runs runChild
        // instead of the suite.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        // An abnormal end proves the report reached the file before the process died, not during a
        // clean shutdown.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QJsonArray reports = readReports(path);
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports.at(0)["error"].toString(), QStringLiteral("from last run"));
        QCOMPARE(reports.at(1)["type"].toString(), type);
        QCOMPARE(reports.at(1)["error"].toString(), error);
        QVERIFY(!reports.at(1)["stack"].toString().isEmpty());
        if (scenario == "fatal") {
            QVERIFY(child.readAllStandardError().contains("Fatal toolkit failure 42")); // still printed
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray scenario = qgetenv(kChildScenario);
    // An empty scenario runs the test suite. Anything else runs the crash child and returns its
    // result as the exit code.
    if (!scenario.isEmpty()) {
        return runChild(scenario);
    }
    TestCrashHooks suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "test_crash_hooks.moc"
