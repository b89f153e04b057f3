/*
 * Raises real fatal signals in child processes and checks that each becomes exactly one crash
 * report on a later start. The same executable plays both sides: main reads a scenario from the
 * environment and, when one is set, runs it as a child that installs the reporter's fatal-signal
 * handlers, keeping a record in a given folder, and then dies in the chosen way. The parent runs
 * the child through QProcess, checks how it ended and that one record file remains, then starts a
 * fresh reporter over that folder, uploading either to a local test::OrgServer or through an
 * upload that always fails. Tests then read the server's state to check what arrived, that records
 * are removed once converted, and that repeated or interrupted starts never report one crash
 * twice.
 */
#include "core/config/endpoints.h"
#include "core/services/crash/crash_report_upload.h"
#include "core/services/crash/crash_reporter.h"
#include "core/services/crash/native_crash_handler.h"
#include "core/services/crash/native_crash_record.h"
#include "support/await.h"
#include "support/org_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace rododav;

namespace {
// Environment variables that carry the scenario and the record folder to the child; a non-empty
// scenario turns main into the child.
constexpr const char* kChildScenario = "RODODAV_NATIVE_CRASH_CHILD";
constexpr const char* kChildFolder = "RODODAV_NATIVE_CRASH_FOLDER";

// The ways the child dies. Each does the real thing where the processor
// allows, so the kernel raises the signal with its own code and address.
[[gnu::noinline]] void crashWithSegv()
{
    *reinterpret_cast<volatile int*>(std::uintptr_t(0x10)) = 1;
}

// The page address is printed and flushed before the read, because the read ends the process; the
// bus test matches the address in the report against this output.
[[gnu::noinline]] void crashWithBus(const QString& folder)
{
    // Reading a shared mapping past the end of its file.
    const int fd = ::open(QFile::encodeName(folder + "/empty.bin").constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // One page over a zero-length file: the mapping succeeds, but no byte of the page is backed by
    // the file.
    auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    std::printf("%p\n", static_cast<void*>(const_cast<char*>(page)));
    std::fflush(stdout);
    (void)page[0];
}

// Kept out of the undefined-behaviour checks of sanitized runs, which would
// report the division and abort before the processor traps.
[[gnu::noinline, gnu::no_sanitize_undefined]] void crashWithFpe()
{
#if defined(__x86_64__) || defined(__i386__)
    // Both volatile: 1 / x alone compiles to a comparison.
    volatile int one = 1;
    volatile int zero = 0;
    volatile int quotient = one / zero;
    (void)quotient;
#else
    // raise gives no faulting address, which is why the FPE and ILL patterns make the address
    // optional.
    std::raise(SIGFPE); // integer division does not trap here
#endif
}

[[gnu::noinline]] void crashWithIll()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_trap(); // ud2
#else
    std::raise(SIGILL);
#endif
}

[[gnu::noinline]] void crashWithAbort()
{
    std::abort();
}

// Deeper than any stack: ends on the guard page long before the bound.
[[gnu::noinline]] int overflowStack(int depth)
{
    // Each frame is 4096 bytes and written to, so it is kept; the bound of 1 << 30 frames is far
    // past any stack, and the addition after the call keeps the recursion from becoming a loop, so
    // it can only end by overflow.
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth > (1 << 30)) {
        return frame[0];
    }
    return overflowStack(depth + 1) + frame[0];
}

[[gnu::noinline]] void throwLogicError()
{
    throw std::logic_error("escaped a noexcept function");
}

// Being noexcept, this function cannot let the exception through, so the runtime calls
// std::terminate, which the hook installed by initialize reports.
void throwThroughNoexcept() noexcept
{
    throwLogicError();
}

// Lets the hook inside the handler release the thread that raises the second signal.
sem_t g_secondSignalGo;

// Runs in the child: the real reporter catches fatal signals into `folder`, then the crash.
int runChild(const QByteArray& scenario, const QString& folder)
{
    // No core files from the deliberate crashes.
    const rlimit noCoreDump { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCoreDump);
    CrashReporterOptions options;
    options.filePath = folder + "/reports.json";
    options.nativeCrashFolder = folder;
    CrashReporter reporter(std::move(options));
    // The fatal-signal handlers go in before any scenario runs, so every crash below reaches them.
    reporter.catchFatalSignals();

    if (scenario == "segv") {
        crashWithSegv();
    } else if (scenario == "bus") {
        crashWithBus(folder);
    } else if (scenario == "fpe") {
        crashWithFpe();
    } else if (scenario == "ill") {
        crashWithIll();
    } else if (scenario == "abort") {
        crashWithAbort();
    } else if (scenario == "overflow") {
        // Returns only if the recursion ended; the overflow ends the process first.
        return overflowStack(0);
    } else if (scenario == "fault in handler") {
        // The hook runs inside the handler; this write faults while the fatal signals are blocked,
        // so the kernel ends the process by SIGSEGV and the record keeps only the abort's error,
        // with no stack.
        native_crash::setHandlerTestHook([](int) { *reinterpret_cast<volatile int*>(std::uintptr_t(0x20)) = 1; });
        crashWithAbort();
    } else if (scenario == "second signal") {
        // Another thread dies of SIGBUS while the handler writes the SIGSEGV record.
        sem_init(&g_secondSignalGo, 0, 0);
        // sem_wait can return early with an error, so it is retried until the post arrives; raise
        // then sends SIGBUS to this thread.
        std::thread other([] {
            while (sem_wait(&g_secondSignalGo) != 0) { }
            std::raise(SIGBUS);
        });
        other.detach();
        // The hook wakes the other thread and then sleeps 200 ms, so the SIGBUS arrives while the
        // handler is still writing the SIGSEGV record.
        native_crash::setHandlerTestHook([](int) {
            sem_post(&g_secondSignalGo);
            timespec pause { 0, 200'000'000 };
            nanosleep(&pause, nullptr);
        });
        crashWithSegv();
    } else if (scenario == "live") {
        // "ready" tells the parent that the handlers are in place; the read then blocks on stdin
        // until the parent kills the child.
        std::printf("ready\n");
        std::fflush(stdout);
        char ignored = 0;
        (void)::read(STDIN_FILENO, &ignored, 1); // until killed
        return 0;
    } else if (scenario == "terminate") {
        // initialize installs the terminate hook; no other scenario calls it.
        test::await(reporter.initialize()); // the terminate hook
        throwThroughNoexcept();
    }
    // Reached only for an unknown scenario or a crash that did not happen: a normal exit with code
    // 3, which fails the CrashExit checks.
    return 3;
}

// How a child run ended; finished is false when the 20 s limit ran out.
struct ChildEnd {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = 0; // the signal, when it crashed
    QByteArray output;
};

// The child is this same executable, run with the parent's environment plus the two variables and
// without arguments.
void prepareChild(QProcess& child, const QByteArray& scenario, const QString& folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildScenario, QString::fromLatin1(scenario));
    environment.insert(kChildFolder, folder);
    child.setProcessEnvironment(environment);
    child.setProgram(QCoreApplication::applicationFilePath());
}

// A child still running after 20 s is killed and given 2 s more, and finished stays false, so a
// hung handler fails the test instead of stalling it. Output is read after the end, so it holds
// everything the child printed, such as the bus page address.
ChildEnd runCrashingChild(const QByteArray& scenario, const QString& folder)
{
    QProcess child;
    prepareChild(child, scenario, folder);
    child.start();
    ChildEnd end;
    end.finished = child.waitForFinished(20000);
    if (!end.finished) {
        child.kill();
        child.waitForFinished(2000);
    }
    end.status = child.exitStatus();
    end.code = child.exitCode();
    end.output = child.readAllStandardOutput();
    return end;
}

// Only names ending in the native record suffix, so reports.json and other files in the folder are
// not counted.
QStringList recordFiles(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral("*") + QLatin1String(native_crash_format::fileSuffix) }, QDir::Files);
}

// Fixed device fields, so the server sees the hostname "box" whatever machine runs the test.
QCoro::Task<CrashDeviceInfo> fixedDevice()
{
    co_return CrashDeviceInfo { { "platform", "linux" }, { "hostname", "box" } };
}

// Always fails, like an unreachable server; co_return makes this a coroutine, so the throw happens
// inside the task rather than at the call.
QCoro::Task<> refuseUpload(QByteArray)
{
    throw std::runtime_error("server down");
    co_return;
}

// A start of the reporter over the child's folder; completes once it has
// converted, saved and uploaded what it found.
std::unique_ptr<CrashReporter> startReporter(const QString& folder, const QString& apiBaseUrl)
{
    CrashReporterOptions options;
    options.filePath = folder + "/reports.json";
    options.nativeCrashFolder = folder;
    options.installHooks = false;
    options.collectDeviceInfo = fixedDevice;
    // An empty base URL selects the failing upload.
    if (apiBaseUrl.isEmpty()) {
        options.upload = refuseUpload;
    } else {
        options.upload = [apiBaseUrl](QByteArray body) { return crash_upload::post(std::move(body), apiBaseUrl); };
    }
    auto reporter = std::make_unique<CrashReporter>(std::move(options));
    // initialize converts the records and stores the reports; whenIdle waits for the upload pass
    // it starts.
    test::await(reporter->initialize());
    test::await(reporter->whenIdle());
    return reporter;
}

// Keeps only pending reports of the native-crash type.
QList<CrashReport> nativeReports(const CrashReporter& reporter)
{
    QList<CrashReport> reports;
    for (const CrashReport& report : reporter.pendingReports()) {
        if (report.type() == CrashReport::nativeCrashType) {
            reports.append(report);
        }
    }
    return reports;
}
} // namespace

class TestNativeCrash : public QObject {
    Q_OBJECT

    std::unique_ptr<test::OrgServer> m_server;

    // Each entry of crashReports is one received post, with the report itself under "report".
    QJsonArray receivedReports() { return m_server->control("GET", "/state").value("crashReports").toArray(); }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<test::OrgServer>();
        // One server for the whole suite; init resets it before each test, so received counts
        // start at zero.
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    }

    void init() { m_server->control("POST", "/reset"); }

    void fatalSignalBecomesOneReportAtTheNextStart_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<int>("signal"); // the child's end
        QTest::addColumn<QString>("error"); // the report's, as a pattern
        QTest::addColumn<QString>("frame"); // a function the stack names

        // Each row: scenario, the signal the child dies of, an error pattern matched against the
        // whole text, and a function the stack must name; 0x10 is the address crashWithSegv writes
        // to.
        QTest::newRow("segmentation fault") << QByteArray("segv") << SIGSEGV << R"(SIGSEGV \(Segmentation fault\) at 0x10)"
                                            << "(anonymous namespace)::crashWithSegv()";
        QTest::newRow("bus error") << QByteArray("bus") << SIGBUS << R"(SIGBUS \(Bus error\) at 0x[0-9a-f]+)"
                                   << "(anonymous namespace)::crashWithBus(QString const&)";
        QTest::newRow("division by zero") << QByteArray("fpe") << SIGFPE << R"(SIGFPE \(Floating-point exception\)( at 0x[0-9a-f]+)?)"
                                          << "(anonymous namespace)::crashWithFpe()";
        QTest::newRow("illegal instruction") << QByteArray("ill") << SIGILL << R"(SIGILL \(Illegal instruction\)( at 0x[0-9a-f]+)?)"
                                             << "(anonymous namespace)::crashWithIll()";
        QTest::newRow("abort") << QByteArray("abort") << SIGABRT << R"(SIGABRT \(Aborted\))"
                               << "(anonymous namespace)::crashWithAbort()";
        // Runs on the alternate stack: the thread's own is used up.
        QTest::newRow("stack overflow") << QByteArray("overflow") << SIGSEGV << R"(SIGSEGV \(Segmentation fault\) at 0x[0-9a-f]+)"
                                        << "(anonymous namespace)::overflowStack(int)";
    }

    void fatalSignalBecomesOneReportAtTheNextStart()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(int, signal);
        QFETCH(QString, error);
        QFETCH(QString, frame);
        QTemporaryDir dir;
        const QString folder = dir.path();

        const ChildEnd end = runCrashingChild(scenario, folder);
        QVERIFY(end.finished);
        // The default action still ends the process, by the same signal.
        QCOMPARE(end.status, QProcess::CrashExit);
        QCOMPARE(end.code, signal);
        // One crash, one record file.
        QCOMPARE(recordFiles(folder).size(), 1);

        // The first start uploads the crash and removes the record.
        const auto first = startReporter(folder, m_server->apiBaseUrl());
        QVERIFY(first->pendingReports().isEmpty()); // delivered
        QCOMPARE(recordFiles(folder), QStringList());
        QJsonArray received = receivedReports();
        QCOMPARE(received.size(), 1);
        const QJsonObject report = received.at(0).toObject().value("report").toObject();
        QCOMPARE(report.value("type").toString(), CrashReport::nativeCrashType);
        const QString receivedError = report.value("error").toString();
        // anchoredPattern makes the pattern match the whole error text, not just a part of it.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(error)).match(receivedError).hasMatch(), qPrintable(receivedError));
        if (scenario == "bus") {
            // For SIGBUS the address in the error ends with the page address the child printed.
            QVERIFY2(receivedError.endsWith(QString::fromLatin1(end.output.trimmed())), end.output.constData());
        }
        QCOMPARE(report.value("appVersion").toString(), appVersion());
        QCOMPARE(report.value("hostname").toString(), QStringLiteral("box"));
        // Named where the build has symbols, each frame with its module and offset.
        const QString stack = report.value("stack").toString();
        // Frames name the executable by its file name only.
        const QString module = QCoreApplication::applicationFilePath().section('/', -1);
        QVERIFY2(stack.startsWith("#0 "), qPrintable(stack));
        QVERIFY2(stack.contains(QRegularExpression("#\\d+ " + QRegularExpression::escape(module) + "\\+0x[0-9a-f]+ "
                     + QRegularExpression::escape(frame) + " at test_native_crash\\.cpp:\\d+")),
            qPrintable(stack));
        // For abort the signal is raised inside std::abort itself, so the top frame need not lie
        // in the executable.
        if (scenario != "abort") {
            QVERIFY2(stack.startsWith("#0 " + module + "+0x"), qPrintable(stack)); // the faulting instruction first
        }

        // The next start finds nothing more to send.
        const auto second = startReporter(folder, m_server->apiBaseUrl());
        QVERIFY(second->pendingReports().isEmpty());
        // The server still holds only the single report from the first start.
        QCOMPARE(receivedReports().size(), 1);
    }

    void signalSentByAnotherProcess_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("kill -SEGV") << SIGSEGV << "SIGSEGV (Segmentation fault)";
        QTest::newRow("kill -ABRT") << SIGABRT << "SIGABRT (Aborted)";
    }

    void signalSentByAnotherProcess()
    {
        QFETCH(int, signal);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QProcess child;
        // A child that installs the handlers and then waits, so the signal comes from outside.
        prepareChild(child, "live", dir.path());
        child.start();
        // Waits for "ready", so the handlers are installed before the signal is sent.
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(::kill(pid_t(child.processId()), signal), 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), signal);

        const auto reporter = startReporter(dir.path(), m_server->apiBaseUrl());
        const QJsonArray received = receivedReports();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0)["report"]["type"].toString(), CrashReport::nativeCrashType);
        // The sender is this test process, so the error names its own pid.
        QCOMPARE(received.at(0)["report"]["error"].toString(), name + QStringLiteral(" sent by process %1").arg(::getpid()));
        QCOMPARE(recordFiles(dir.path()), QStringList());
    }

    void aCrashInsideTheHandlerOrASecondSignalEndsTheProcess_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QList<int>>("endings"); // the signals the child may die of
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hasStack");

        // The fault strikes while the fatal signals are blocked: the kernel ends the process at once.
        QTest::newRow("fault in the handler") << QByteArray("fault in handler") << QList<int> { SIGSEGV } << "SIGABRT (Aborted)" << false;
        // Either signal may end the child, but the report is the first signal's, SIGSEGV, with its
        // stack.
        QTest::newRow("second signal from another thread")
            << QByteArray("second signal") << QList<int> { SIGSEGV, SIGBUS } << "SIGSEGV (Segmentation fault) at 0x10" << true;
    }

    void aCrashInsideTheHandlerOrASecondSignalEndsTheProcess()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QList<int>, endings);
        QFETCH(QString, error);
        QFETCH(bool, hasStack);
        QTemporaryDir dir;

        const ChildEnd end = runCrashingChild(scenario, dir.path());
        QVERIFY(end.finished); // no loop, no hang
        QCOMPARE(end.status, QProcess::CrashExit);
        QVERIFY2(endings.contains(end.code), qPrintable(QString::number(end.code)));

        const auto reporter = startReporter(dir.path(), m_server->apiBaseUrl());
        const QJsonArray received = receivedReports();
        QCOMPARE(received.size(), 1); // the first signal's, once
        const QJsonObject report = received.at(0).toObject().value("report").toObject();
        QCOMPARE(report.value("error").toString(), error);
        // noStackTrace marks a report whose record held no stack.
        QCOMPARE(report.value("stack").toString() != CrashReport::noStackTrace, hasStack);
        QCOMPARE(recordFiles(dir.path()), QStringList());
    }

    void aRecordIsReportedOnceAcrossInterruptedStarts()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        QVERIFY(runCrashingChild("segv", folder).finished);
        const QStringList records = recordFiles(folder);
        QCOMPARE(records.size(), 1);
        const QString record = QDir(folder).filePath(records.first());
        const QString copy = dir.filePath("record.copy");
        // The copy lets the test put the record back, as if a start had been killed before
        // removing it.
        QVERIFY(QFile::copy(record, copy));
        const auto putBack = [&] {
            QFile::remove(record);
            QVERIFY(QFile::copy(copy, record));
        };

        // Killed after storing the report, before removing the record (the
        // server unreachable meanwhile): the next start stores nothing twice.
        QCOMPARE(nativeReports(*startReporter(folder, {})).size(), 1);
        putBack();
        // With the record back, the start finds the report already stored and adds no second one;
        // this time the record is removed.
        QCOMPARE(nativeReports(*startReporter(folder, {})).size(), 1);
        QCOMPARE(recordFiles(folder), QStringList());

        // Delivered, then the record comes back (killed before removing it
        // once more): the report goes again under the same key, which the
        // server recognises.
        startReporter(folder, m_server->apiBaseUrl());
        QCOMPARE(receivedReports().size(), 1);
        putBack();
        // The restored record becomes the same report again and is posted under its old
        // idempotency key.
        const auto again = startReporter(folder, m_server->apiBaseUrl());
        QVERIFY(again->pendingReports().isEmpty());
        QCOMPARE(recordFiles(folder), QStringList());
        QCOMPARE(receivedReports().size(), 1);
        // keys maps each idempotency key the server saw to how often it was used: one key, used
        // twice, while only one report was stored.
        const QJsonObject counts = m_server->control("GET", "/idempotency").value("keys").toObject();
        QCOMPARE(counts.size(), 1);
        QVERIFY(counts.keys().first().startsWith("crash_"));
        QCOMPARE(counts.begin().value().toInt(), 2);
    }

    void recordsOfLiveProcessesStayAndThoseEndedWithoutASignalGo()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        QProcess live;
        prepareChild(live, "live", folder);
        live.start();
        QVERIFY(live.waitForReadyRead(10000));
        // The record exists as soon as the live child has installed its handlers.
        QCOMPARE(recordFiles(folder).size(), 1);

        // Its process holds the record: the start leaves it alone.
        startReporter(folder, m_server->apiBaseUrl());
        QCOMPARE(recordFiles(folder).size(), 1);

        // Killed outright, no handler ran: a record without a signal, dropped.
        live.kill();
        QVERIFY(live.waitForFinished(10000));
        QCOMPARE(recordFiles(folder).size(), 1);
        const auto reporter = startReporter(folder, m_server->apiBaseUrl());
        QCOMPARE(recordFiles(folder), QStringList());
        QVERIFY(reporter->pendingReports().isEmpty());
        // Nothing is sent for a record without a signal.
        QCOMPARE(receivedReports().size(), 0);
    }

    void terminateIsReportedOnceNotAlsoAsASignal()
    {
        QTemporaryDir dir;
        // The terminate hook reports the error, and then the process aborts.
        const ChildEnd end = runCrashingChild("terminate", dir.path());
        QVERIFY(end.finished);
        // Ends by SIGABRT, yet the handler's record of that signal must not yield a second report.
        QCOMPARE(end.code, SIGABRT);
        const auto reporter = startReporter(dir.path(), m_server->apiBaseUrl());
        const QJsonArray received = receivedReports();
        QCOMPARE(received.size(), 1);
        // The one report is the app error from the terminate hook, not a native crash.
        QCOMPARE(received.at(0)["report"]["type"].toString(), CrashReport::appErrorType);
        QCOMPARE(recordFiles(dir.path()), QStringList());
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray scenario = qgetenv(kChildScenario);
    // A set scenario makes this process the child: it runs that scenario and never reaches the
    // test suite.
    if (!scenario.isEmpty()) {
        return runChild(scenario, QString::fromLocal8Bit(qgetenv(kChildFolder)));
    }
    TestNativeCrash suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "test_native_crash.moc"
