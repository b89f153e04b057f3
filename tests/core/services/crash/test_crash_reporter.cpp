/*
 * Exercises the reporter without process hooks. Env supplies in-memory replacements for the
 * upload, the device-information source and the clock, and can make chosen uploads fail. The
 * checks cover the JSON layout of one report, loading older and damaged file layouts, and
 * gathering device information from a fake system. They also cover the reporter's lifecycle:
 * initialize loads the file and starts an upload pass, each capture is saved and queued, and
 * whenIdle waits until saves and uploads settle. Uploads go out one at a time, oldest first, and a
 * pass stops at its first failure, leaving that report and the later ones pending. Toolkit errors
 * wait for the next pass, repeats within a minute are merged, and only the newest hundred reports
 * are kept.
 */
#include "core/container/container.h"
#include "core/services/crash/crash_device_info_collector.h"
#include "core/services/crash/crash_report_file.h"
#include "core/services/crash/crash_reporter.h"
#include "core/storage/private_files.h"
#include "support/await.h"
#include "support/fakes/fake_system_info.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPromise>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <stdexcept>

using namespace rododav;

namespace {
// 2026-03-04T05:06:07.000 local time
Instant at(qint64 secondsAfterStart)
{
    const QDateTime start(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
    // Offsets are whole seconds, so at(60) is one minute after at(0), the step the toolkit-error
    // merge window is checked against.
    return Instant::fromMicroseconds((start.toMSecsSinceEpoch() + secondsAfterStart * 1000) * 1000, false);
}

// The server, the clock and the device of one test.
struct Env {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("talvo_crash_reports.json"));
    // This is the clock value returned to the reporter, which tests move forward by assigning to
    // it.
    Instant now = at(0);
    // Every upload body is kept in call order, including failed ones, because post appends before
    // deciding whether to fail.
    QList<QByteArray> posted;
    QSet<int> failingCalls; // 1-based; every call from failFrom on fails as well
    // Zero disables this rule. For example, failFrom = 1 makes every upload fail, so everything
    // stays pending.
    int failFrom = 0;
    // Counts device-info collections, so initialize can be shown to collect only once.
    int collects = 0;
    CrashDeviceInfo device { { "platform", "linux" }, { "hostname", "box" } };
    CrashReportFile::Writer writer; // of the reporter; empty: the real one

    static QCoro::Task<> post(Env* env, QByteArray body)
    {
        env->posted.append(body);
        const int call = int(env->posted.size());
        // The call number is the list length after appending. With failingCalls {2}, the second
        // upload throws after the first has succeeded.
        if (env->failingCalls.contains(call) || (env->failFrom > 0 && call >= env->failFrom)) {
            throw std::runtime_error("HTTP 500 from /crash-reports");
        }
        co_return;
    }

    static QCoro::Task<CrashDeviceInfo> collect(Env* env)
    {
        ++env->collects;
        CrashDeviceInfo device = env->device; // QCoro moves from a co_returned lvalue
        co_return device;
    }

    std::unique_ptr<CrashReporter> reporter()
    {
        CrashReporterOptions options;
        options.filePath = path;
        // Each callback captures this, so the Env must outlive the reporter. Tests declare the Env
        // first so it is destroyed last.
        options.collectDeviceInfo = [this] { return collect(this); };
        options.upload = [this](QByteArray body) { return post(this, std::move(body)); };
        options.clock = [this] { return now; };
        options.writeFile = writer;
        // With hooks off, tests call the capture methods directly and no process-wide handler is
        // changed.
        options.installHooks = false;
        return std::make_unique<CrashReporter>(std::move(options));
    }

    void writeFile(const QByteArray& text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QJsonArray fileReports() const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        // A file holding an object or broken JSON yields an empty list plus a warning, rather than
        // a partial result.
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            qWarning("crash file is not a JSON list");
            return {};
        }
        return document.array();
    }

    QStringList postedErrors() const
    {
        QStringList errors;
        for (const QByteArray& body : posted) {
            errors.append(QJsonDocument::fromJson(body).object().value("error").toString());
        }
        return errors;
    }
};

QStringList errorsOf(const QJsonArray& reports)
{
    QStringList errors;
    for (const QJsonValue& report : reports) {
        errors.append(report.toObject().value("error").toString());
    }
    return errors;
}

QStringList errorsOf(const QList<CrashReport>& reports)
{
    QStringList errors;
    for (const CrashReport& report : reports) {
        errors.append(report.error());
    }
    return errors;
}

QByteArray storedReports(const QStringList& errors)
{
    QList<CrashReport> reports;
    for (const QString& error : errors) {
        // Each report is an app_error stamped a minute before at(0), in the serialised layout the
        // reporter reads back.
        reports.append(CrashReport(CrashReport::appErrorType, error, "at main", at(-60), "2.1.10", { { "platform", "linux" } }));
    }
    return CrashReportFile::serialise(reports);
}
} // namespace

class TestCrashReporter : public QObject {
    Q_OBJECT

private slots:
    // A fixed time zone makes local timestamps and the timezone device key predictable.
    void initTestCase() { qputenv("TZ", "Europe/Berlin"); }

    void toJsonPutsFiveKeysFirstAndDeviceKeysOverride()
    {
        const CrashReport report(CrashReport::appErrorType, "boom", "at main", at(0), "2.1.11",
            { { "platform", "linux" }, { "type", "device-type" }, { "cpuCores", "8" } });
        const OrderedJsonObject json = report.toJson();
        // The five report keys come first in a fixed order and device keys follow. A device key
        // that shares a report key's name replaces that value in place instead of being appended,
        // so type reads device-type while staying first.
        QCOMPARE(json.keys(), QStringList({ "type", "error", "stack", "appVersion", "timestamp", "platform", "cpuCores" }));
        QCOMPARE(json.value("type").toString(), QStringLiteral("device-type"));
        QCOMPARE(json.value("timestamp").toString(), QStringLiteral("2026-03-04T05:06:07.000")); // local, no Z
        QCOMPARE(json.value("cpuCores").toString(), QStringLiteral("8"));
    }

    void loadsStoredLayouts_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("appVersion");
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<QStringList>("device"); // key=value, in order

        // Legacy names stackTrace and version are read as stack and appVersion. A nested numeric
        // value such as cpuCores 4 becomes the string 4.
        QTest::newRow("legacy keys and nested device info")
            << QByteArray(
                   R"({"type":"ui_error","error":"e","stackTrace":"old stack","version":"2.0.1","timestamp":"2025-01-02T03:04:05.000",)"
                   R"("deviceInfo":{"platform":"windows","cpuCores":4}})")
            << "ui_error"
            << "old stack"
            << "2.0.1"
            << "2025-01-02T03:04:05.000" << QStringList { "platform=windows", "cpuCores=4" };
        // Unknown top-level keys become device info in file order with null values dropped. A
        // nested deviceInfo entry overrides a flat one of the same name while keeping its
        // position.
        QTest::newRow("flattened device keys keep their order, nulls skipped, nested wins")
            << QByteArray(R"({"error":"e","zeta":"1","stack":"s","alpha":true,"gone":null,"appVersion":"2.1.11","hostname":"a",)"
                          R"("timestamp":"2025-01-02T03:04:05.000Z","deviceInfo":{"hostname":"b"}})")
            << "app_error"
            << "s"
            << "2.1.11"
            << "2025-01-02T03:04:05.000Z" << QStringList { "zeta=1", "alpha=true", "hostname=b" };
        // A null stack falls back to stackTrace, and an unreadable timestamp becomes the time
        // passed to parse.
        QTest::newRow("missing and unreadable timestamp give now")
            << QByteArray(R"({"error":"e","timestamp":"yesterday","stack":null,"stackTrace":"t"})") << "app_error"
            << "t"
            << ""
            << "2026-03-04T05:06:07.000" << QStringList {};
    }

    void loadsStoredLayouts()
    {
        QFETCH(QByteArray, element);
        QFETCH(QString, type);
        QFETCH(QString, stack);
        QFETCH(QString, appVersion);
        QFETCH(QString, timestamp);
        QFETCH(QStringList, device);

        // The element is wrapped between a number and a string. Non-object elements are skipped
        // without an error, so exactly one report is expected.
        const auto loaded = CrashReportFile::parse("[7, " + element + ", \"skipped\"]", at(0));
        QCOMPARE(loaded.error, QString());
        QCOMPARE(loaded.reports.size(), 1);
        const CrashReport& report = loaded.reports.first();
        QCOMPARE(report.type(), type);
        QCOMPARE(report.error(), QStringLiteral("e"));
        QCOMPARE(report.stack(), stack);
        QCOMPARE(report.appVersion(), appVersion);
        QCOMPARE(report.timestamp().toIso8601(), timestamp);
        QStringList entries;
        for (const auto& [key, value] : report.deviceInfo().entries()) {
            entries.append(key + "=" + value);
        }
        QCOMPARE(entries, device);
    }

    void deviceInfoFromTheSystem()
    {
        test::FakeSystemInfo system;
        system.environment = { { "USER", "unix-name" }, { "USERNAME", "win-name" } };
        // 16 GiB minus 60 MiB is about 15.94 GiB, which is expected to be shown with one decimal
        // as 15.9 GB.
        system.totalMemory = qint64(16) * 1024 * 1024 * 1024 - qint64(60) * 1024 * 1024; // 15.94 GiB
        system.architecture = "arm64-little_endian-lp64";
        const CrashDeviceInfo info = collectCrashDeviceInfo(system);
        QCOMPARE(info.keys(),
            QStringList({ "platform", "platformVersion", "arch", "locale", "qtVersion", "hostname", "cpuCores", "timezone", "username",
                "deviceId", "totalMemory" }));
        QCOMPARE(info.value("platform"), QStringLiteral("linux"));
        QCOMPARE(info.value("platformVersion"), QStringLiteral("Test OS 1.0"));
        // Only the first dash-separated part of the architecture string is kept.
        QCOMPARE(info.value("arch"), QStringLiteral("arm64"));
        QCOMPARE(info.value("locale"), QStringLiteral("en_US"));
        QCOMPARE(info.value("qtVersion"), QString::fromLatin1(QLibraryInfo::build()));
        QCOMPARE(info.value("hostname"), QStringLiteral("test-host"));
        QCOMPARE(info.value("cpuCores"), QStringLiteral("4"));
        QCOMPARE(info.value("timezone"), QStringLiteral("Europe/Berlin"));
        // Both user variables are set, and the USERNAME value is the one reported.
        QCOMPARE(info.value("username"), QStringLiteral("win-name"));
        QCOMPARE(info.value("deviceId"), *system.machine);
        QCOMPARE(info.value("totalMemory"), QStringLiteral("15.9 GB"));
    }

    void deviceInfoLeavesOutWhatCannotBeRead()
    {
        test::FakeSystemInfo system;
        system.environment = {};
        system.machine.reset();
        system.totalMemory.reset();
        system.host.reset();
        test::LogCapture log;
        // Unreadable values are left out rather than stored empty. A missing user name becomes
        // unknown, and the failure is logged.
        const CrashDeviceInfo info = collectCrashDeviceInfo(system);
        QVERIFY(!info.contains("deviceId"));
        QVERIFY(!info.contains("totalMemory"));
        QVERIFY(!info.contains("hostname"));
        QCOMPARE(info.value("username"), QStringLiteral("unknown"));
        QVERIFY(log.containsPart("[CrashReporter] Device info collection error: "));
    }

    void initializeTakesTheSystemInformationFromTheContainer()
    {
        Env env;
        Container container;
        // The provider is replaced, so initialize(container) must build its device info from this
        // fake. The result must match collecting from a fresh fake directly.
        container.overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new test::FakeSystemInfo); });
        CrashReporterOptions options;
        options.filePath = env.path;
        options.installHooks = false;
        CrashReporter reporter(std::move(options));
        test::await(reporter.initialize(container));
        QCOMPARE(reporter.deviceInfo(), collectCrashDeviceInfo(test::FakeSystemInfo()));
    }

    void firstStartWithoutFileMakesNoRequest()
    {
        Env env;
        auto reporter = env.reporter();
        test::await(reporter->initialize());
        test::await(reporter->whenIdle());
        QVERIFY(env.posted.isEmpty());
        QVERIFY(reporter->pendingReports().isEmpty());
        // With no file and nothing captured, nothing is written either.
        QVERIFY(!QFile::exists(env.path));
    }

    void failedUploadKeepsItAndLaterReportsInOrder()
    {
        Env env;
        env.writeFile(storedReports({ "first", "second", "third" }));
        // Upload 2 fails. first goes out, second is attempted and kept, and third is never tried
        // because the pass stops there.
        env.failingCalls = { 2 };
        test::LogCapture log;
        auto reporter = env.reporter();
        test::await(reporter->initialize());
        test::await(reporter->whenIdle());

        QCOMPARE(env.postedErrors(), QStringList({ "first", "second" }));
        QVERIFY(log.contains("[CrashReporter] Upload failed, will retry: HTTP 500 from /crash-reports"));
        QCOMPARE(errorsOf(reporter->pendingReports()), QStringList({ "second", "third" }));
        QCOMPARE(errorsOf(env.fileReports()), QStringList({ "second", "third" }));
        // The body is the stored report as it was written.
        QCOMPARE(env.posted.first(), storedReports({ "first" }).mid(1).chopped(1));
    }

    void damagedFileIsLoggedAndNextCaptureWritesFreshList_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("not JSON") << QByteArray("[{\"error\":") << QStringList {};
        QTest::newRow("not a list") << QByteArray("{\"error\":\"x\"}") << QStringList {};
        QTest::newRow("entry of the wrong type") << QByteArray(R"([{"error":"ok"},{"error":5},{"error":"after"}])") << QStringList { "ok" };
    }

    void damagedFileIsLoggedAndNextCaptureWritesFreshList()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, kept);
        Env env;
        env.writeFile(text);
        env.failFrom = 1; // the server is down: everything stays pending
        test::LogCapture log;
        auto reporter = env.reporter();
        test::await(reporter->initialize());
        test::await(reporter->whenIdle());
        QVERIFY(log.containsPart("[CrashReporter] Load error: "));
        // Reports before the first bad entry are kept, while the bad entry and those after it are
        // dropped. A file that is not a list keeps nothing.
        QCOMPARE(errorsOf(reporter->pendingReports()), kept);

        reporter->captureException("fresh", "at main");
        test::await(reporter->whenIdle());
        // The next save writes a well-formed list, the kept reports plus the new one, replacing
        // the damaged text.
        QCOMPARE(errorsOf(env.fileReports()), kept + QStringList { "fresh" });
    }

    void toolkitErrorIsSavedButWaitsForTheNextUpload()
    {
        Env env;
        test::LogCapture log;
        auto reporter = env.reporter();
        test::await(reporter->initialize());

        // Called directly because hooks are off. The report is saved, but no upload is started for
        // it.
        reporter->_captureFrameworkError("Binding loop on width");
        test::await(reporter->whenIdle());
        QVERIFY(env.posted.isEmpty());
        QVERIFY(log.contains("[CrashReporter] Toolkit error captured: Binding loop on width"));
        const QJsonArray stored = env.fileReports();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0)["type"].toString(), QStringLiteral("ui_error"));
        QCOMPARE(stored.at(0)["stack"].toString(), QStringLiteral("No stack trace"));
        // Device info is flattened into the stored report, so Env's hostname shows up as a
        // top-level key.
        QCOMPARE(stored.at(0)["hostname"].toString(), QStringLiteral("box"));
        QCOMPARE(stored.at(0)["appVersion"].toString(), QStringLiteral("2.1.11"));

        // An app error starts a pass that sends the waiting toolkit error first and then the new
        // one, emptying both the file and the list.
        reporter->captureException("std::bad_alloc", "at main");
        test::await(reporter->whenIdle());
        QCOMPARE(env.postedErrors(), QStringList({ "Binding loop on width", "std::bad_alloc" }));
        QCOMPARE(QJsonDocument::fromJson(env.posted.last()).object()["type"].toString(), QStringLiteral("app_error"));
        QVERIFY(env.fileReports().isEmpty());
        QVERIFY(reporter->pendingReports().isEmpty());
    }

    void initializeRunsOnce()
    {
        Env env;
        env.writeFile(storedReports({ "stored" }));
        env.failFrom = 1;
        auto reporter = env.reporter();
        // Two overlapping calls and a third one afterwards must share a single run. That means one
        // device-info collection, one file load and one upload pass.
        auto first = reporter->initialize();
        auto second = reporter->initialize();
        test::await(std::move(second));
        test::await(std::move(first));
        test::await(reporter->initialize());
        test::await(reporter->whenIdle());
        QCOMPARE(env.collects, 1);
        QCOMPARE(env.posted.size(), 1); // one pass
        QCOMPARE(errorsOf(reporter->pendingReports()), QStringList({ "stored" })); // loaded once
        QCOMPARE(reporter->deviceInfo(), env.device);
    }

    void failingDeviceInfoIsLoggedAndReportsGoOut()
    {
        Env env;
        test::LogCapture log;
        CrashReporterOptions options;
        options.filePath = env.path;
        options.installHooks = false;
        options.collectDeviceInfo = []() -> QCoro::Task<CrashDeviceInfo> { throw std::runtime_error("no system information"); };
        options.upload = [&env](QByteArray body) { return Env::post(&env, std::move(body)); };
        CrashReporter reporter(std::move(options));
        test::await(reporter.initialize());
        QVERIFY(log.contains("[CrashReporter] Device info collection error: no system information"));
        reporter.captureException("boom", "at main");
        test::await(reporter.whenIdle());
        // With device info unavailable, the body holds only the five report keys.
        QCOMPARE(QJsonDocument::fromJson(env.posted.value(0)).object().keys().size(), 5);
    }

    void capturesBeforeTheLoadJoinTheStoredOnes()
    {
        Env env;
        env.writeFile(storedReports({ "stored" }));
        env.failFrom = 1;
        auto reporter = env.reporter();
        // Captures before initialize are only queued, since writing them now would replace stored
        // reports that are not loaded yet.
        reporter->captureException("early", "at main");
        reporter->_captureFrameworkError("early toolkit");
        QCOMPARE(errorsOf(env.fileReports()), QStringList({ "stored" })); // not overwritten yet
        test::await(reporter->initialize());
        test::await(reporter->whenIdle());
        // After loading, the early captures are appended behind the stored ones in capture order.
        QCOMPARE(errorsOf(env.fileReports()), QStringList({ "stored", "early", "early toolkit" }));
    }

    void overlappingSavesLeaveTheNewestHundred_data()
    {
        QTest::addColumn<int>("captures");
        QTest::newRow("below the cap") << 40;
        QTest::newRow("over the cap") << 130;
    }

    void overlappingSavesLeaveTheNewestHundred()
    {
        QFETCH(int, captures);
        Env env;
        env.failFrom = 1;
        auto reporter = env.reporter();
        test::await(reporter->initialize());
        test::LogCapture log;
        QStringList expected;
        for (int i = 0; i < captures; ++i) {
            // All in one event-loop turn: every capture starts a save.
            const QString error = QStringLiteral("%1 %2").arg(i % 2 == 0 ? "app" : "toolkit").arg(i);
            if (i % 2 == 0) {
                reporter->captureException(error, "at main");
            } else {
                reporter->_captureFrameworkError(error);
            }
            expected.append(error);
        }
        test::await(reporter->whenIdle());
        // Keeps the newest 100. For example, 130 captures leave indices 30 to 129.
        expected = expected.mid(qMax(0, captures - 100));
        QCOMPARE(errorsOf(env.fileReports()), expected);
        QCOMPARE(errorsOf(reporter->pendingReports()), expected);
        // The trim is logged only when something is actually dropped.
        QCOMPARE(log.containsPart("oldest reports: at most 100 are kept"), captures > 100);
        QCOMPARE(env.posted.size(), 1); // one pass at a time, and it stopped at its first failure
    }

    void aStormOfCapturesIsSavedOnceFromTheNewestList()
    {
        // The first write waits for the test, so the whole storm comes while
        // a save is under way: it must leave one save waiting, not a thousand.
        Env env;
        env.failFrom = 1;
        QSemaphore firstWriteMayEnd;
        std::atomic<int> writesBegun { 0 };
        QList<QByteArray> written; // by the writer thread; read after it is idle
        // Counts every write. The first one blocks on the semaphore until the storm has been
        // queued, then each write goes through the real atomic writer.
        env.writer = [&](const QString& path, const QByteArray& text) {
            if (++writesBegun == 1) {
                firstWriteMayEnd.acquire();
            }
            written.append(text);
            return writePrivateFileAtomically(path, text);
        };
        auto reporter = env.reporter();
        test::await(reporter->initialize());
        reporter->captureException("capture 0", "at main");
        // Spins the event loop until the first save is inside the writer.
        QTRY_COMPARE(writesBegun.load(), 1);

        QStringList expected { "capture 0" };
        for (int i = 1; i < 1000; ++i) {
            const QString error = QStringLiteral("capture %1").arg(i);
            reporter->captureException(error, "at main");
            expected.append(error);
        }
        // Releasing lets the first write finish, after which exactly one more write should follow,
        // built from the state after the storm.
        firstWriteMayEnd.release();
        test::await(reporter->whenIdle());
        QCOMPARE(writesBegun.load(), 2);
        // The blocked write holds only the first capture, taken before the storm began.
        QCOMPARE(errorsOf(QJsonDocument::fromJson(written.at(0)).array()), QStringList { "capture 0" });
        // Of the 1000 captures, only the newest 100, numbers 900 to 999, remain.
        QCOMPARE(errorsOf(env.fileReports()), expected.mid(900));
        QCOMPARE(errorsOf(reporter->pendingReports()), expected.mid(900));
    }

    void capturesDuringAPassGoOutInTheSamePassOneAtATime()
    {
        Env env;
        // Stays unfinished until the test finishes it, so the first upload suspends in the middle
        // of the pass.
        QPromise<void> gate;
        gate.start();
        int inFlight = 0;
        int mostInFlight = 0;
        CrashReporterOptions options;
        options.filePath = env.path;
        options.installHooks = false;
        // Tracks concurrent uploads. A value of mostInFlight above 1 would mean two posts
        // overlapped.
        options.upload = [&](QByteArray body) -> QCoro::Task<> {
            ++inFlight;
            mostInFlight = qMax(mostInFlight, inFlight);
            env.posted.append(body);
            if (env.posted.size() == 1) {
                QFuture<void> opened = gate.future();
                co_await opened; // the first POST waits for the test
            }
            --inFlight;
        };
        CrashReporter reporter(std::move(options));
        test::await(reporter.initialize());
        reporter.captureException("A", "at main");
        reporter.captureException("B", "at main");
        reporter.captureException("C", "at main");
        // B and C are queued while A is suspended, and no second upload starts.
        QCOMPARE(env.posted.size(), 1);
        gate.finish();
        test::await(reporter.whenIdle());
        // Once released, the same pass picks up B and C in order.
        QCOMPARE(env.postedErrors(), QStringList({ "A", "B", "C" }));
        QCOMPARE(mostInFlight, 1);
        QVERIFY(reporter.pendingReports().isEmpty());
        QVERIFY(env.fileReports().isEmpty());
    }

    void repeatedToolkitErrorsCountOncePerMinute()
    {
        Env env;
        auto reporter = env.reporter();
        test::await(reporter->initialize());
        reporter->_captureFrameworkError("TypeError: x is null");
        env.now = at(30);
        reporter->_captureFrameworkError("TypeError: x is null");
        reporter->_captureFrameworkError("ReferenceError: y");
        // 59 seconds after the counted occurrence is still inside the minute, so this repeat is
        // merged.
        env.now = at(59);
        reporter->_captureFrameworkError("TypeError: x is null");
        // The window runs from the counted occurrence at 0, not from the merged one at 30, so at
        // 60 seconds the error counts again.
        env.now = at(60);
        reporter->_captureFrameworkError("TypeError: x is null");
        reporter->captureException("TypeError: x is null", "app errors are never merged");
        reporter->captureException("TypeError: x is null", "app errors are never merged");
        test::await(reporter->whenIdle());
        // Expected are the first TypeError, the ReferenceError, the one at 60 seconds, and both
        // app errors. The repeats at 30 and 59 seconds were merged away.
        QCOMPARE(env.postedErrors(),
            QStringList(
                { "TypeError: x is null", "ReferenceError: y", "TypeError: x is null", "TypeError: x is null", "TypeError: x is null" }));
    }

    void defaultFileIsInTheOwnerOnlyCacheFolder()
    {
        // Home is redirected to a temporary folder, so defaultPath must resolve inside it.
        test::TempHome home;
        const QString path = CrashReportFile::defaultPath();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("talvo_crash_reports.json"));
        QVERIFY(path.startsWith(home.path()));
        const QFileInfo folder(QFileInfo(path).absolutePath());
        QCOMPARE(
            folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), QFileDevice::Permissions());

        CrashReportFile file(path);
        // saveLatest takes a callback that yields the snapshot to write. Its future holds an error
        // text, which is empty on success.
        QFuture<QString> saved = file.saveLatest([] {
            return CrashReportFile::Snapshot { { CrashReport("app_error", "e", "s", at(0), "2.1.11", {}) }, 1 };
        });
        saved.waitForFinished();
        QCOMPARE(saved.result(), QString());
        // The saved file must not be readable by the group or by others.
        QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    void saveFailureIsLoggedAndListKept()
    {
        Env env;
        // A directory sitting at the file path makes every save fail.
        QVERIFY(QDir().mkpath(env.path)); // a folder where the file should be
        test::LogCapture log;
        auto reporter = env.reporter();
        env.failFrom = 1;
        test::await(reporter->initialize());
        reporter->_captureFrameworkError("kept in memory");
        test::await(reporter->whenIdle());
        QVERIFY(log.containsPart("[CrashReporter] Save error: "));
        // A failed save leaves the report pending in memory.
        QCOMPARE(errorsOf(reporter->pendingReports()), QStringList({ "kept in memory" }));
    }
};

QTEST_GUILESS_MAIN(TestCrashReporter)
#include "test_crash_reporter.moc"
