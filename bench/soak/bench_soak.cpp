// The soak figures of the database and the sync service, printed as one table:
//   1. kill -9 rounds of a child that queues commands and screenshots and
//      acknowledges each row on stdout once its insert has returned; after
//      every kill the file must pass PRAGMA integrity_check and hold every
//      acknowledged row;
//   2. queued commands and 250 KB screenshots replayed through a local server
//      that fails 45 % of requests: a 500, a connection dropped without an
//      answer, an answer that never comes (the client's receive time-out
//      ends it), a redirect to a captive portal, the portal's own page with
//      a 200, or an answer that stops half-way; half of the dropped and
//      stalled requests and every answer cut half-way take effect first, as
//      when only the answer is lost. The server applies each idempotency
//      key once and counts the effects of every queued row.
//   3. the same kind of queue (over 50 entries) drained by a child that is
//      killed with SIGKILL at random moments and started again, while the
//      server also refuses new connections now and then and the child gives
//      live commands that go behind their entry's queued ones: nothing
//      acknowledged lost, no effect twice, every entry in order, no row
//      charged a retry for a failure without a verdict.
// Back-offs are skipped with an injected clock and the receive time-out is
// short, so the run takes a few minutes.
//   build/bench/soak/bench_soak [kill rounds] [operations] [screenshots]
#include "core/database/app_database.h"
#include "core/network/http_client.h"
#include "core/services/sync/sync_service.h"
#include "support/await.h"
#include "support/scripted_http_server.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdio>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

namespace {

qint64 residentKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

QString mib(qint64 kib)
{
    return QString::number(kib / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

struct Row {
    QString name;
    QString count;
    QString acknowledged = QStringLiteral("-");
    QString lost;
    QString duplicated = QStringLiteral("-");
    QString outOfOrder = QStringLiteral("-");
    QString givenUp = QStringLiteral("-");
    QString integrity = QStringLiteral("-");
    QString time;
    QString memory;
};

void printTable(const QList<Row>& rows)
{
    const QStringList header { "soak", "rows", "acknowledged", "lost", "duplicated effects", "out of entry order", "given up (said)",
        "integrity_check", "time", "memory before -> after" };
    QList<QStringList> cells { header };
    for (const Row& row : rows) {
        cells.append({ row.name, row.count, row.acknowledged, row.lost, row.duplicated, row.outOfOrder, row.givenUp, row.integrity,
            row.time, row.memory });
    }
    QList<qsizetype> widths(header.size(), 0);
    for (const QStringList& line : cells) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], line[i].size());
        }
    }
    for (qsizetype n = 0; n < cells.size(); ++n) {
        QString text = QStringLiteral("|");
        for (qsizetype i = 0; i < cells[n].size(); ++i) {
            text += QLatin1Char(' ') + cells[n][i].leftJustified(widths[i]) + QStringLiteral(" |");
        }
        std::printf("%s\n", qPrintable(text));
        if (n == 0) {
            QString rule = QStringLiteral("|");
            for (qsizetype width : widths) {
                rule += QString(width + 2, QLatin1Char('-')) + QLatin1Char('|');
            }
            std::printf("%s\n", qPrintable(rule));
        }
    }
}

// 1. The kill rounds.
Row killRounds(int rounds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rododav.sqlite"));
    QRandomGenerator random(20261216);
    QSet<QString> acknowledgedOps;
    QSet<QString> acknowledgedShots;
    int intact = 0;
    qint64 lost = 0;
    const qint64 memoryBefore = residentKiB("VmRSS:");
    QElapsedTimer elapsed;
    elapsed.start();
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QStringLiteral(SOAK_CHILD_PATH), { path, QString::number(round) });
        if (!child.waitForStarted(5000)) {
            std::fprintf(stderr, "the child did not start: %s\n", qPrintable(child.errorString()));
            std::exit(1);
        }
        // Killed after a random number of rows: the kill lands anywhere in an
        // insert, a commit or a checkpoint.
        const int target = 1 + static_cast<int>(random.bounded(200));
        QByteArray output;
        while (output.count('\n') < target) {
            if (!child.waitForReadyRead(10000)) {
                std::fprintf(stderr, "the child stopped acknowledging in round %d\n", round);
                std::exit(1);
            }
            output += child.readAllStandardOutput();
        }
        child.kill(); // SIGKILL
        child.waitForFinished(5000);
        output += child.readAllStandardOutput();
        QSet<QString> roundOps;
        QSet<QString> roundShots;
        for (const QByteArray& line : output.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2 && !parts[1].isEmpty()) { // a line cut by the kill has no name yet
                (parts[0] == "op" ? roundOps : roundShots).insert(QString::fromUtf8(parts[1]));
            }
        }
        acknowledgedOps += roundOps;
        acknowledgedShots += roundShots;

        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement check(db, "PRAGMA integrity_check");
        if (check.executeStep() && check.getColumn(0).getString() == "ok") {
            ++intact;
        }
        // Every row acknowledged so far, not only this round's: a later
        // round must not lose an earlier one either.
        QSet<QString> storedOps;
        SQLite::Statement ops(db, "SELECT idempotency_key FROM pending_operations");
        while (ops.executeStep()) {
            storedOps.insert(QString::fromStdString(ops.getColumn(0).getString()));
        }
        QSet<QString> storedShots;
        SQLite::Statement shots(db, "SELECT filename FROM pending_screenshots WHERE length(image_bytes) = 4096");
        while (shots.executeStep()) {
            storedShots.insert(QString::fromStdString(shots.getColumn(0).getString()));
        }
        lost = (acknowledgedOps - storedOps).size() + (acknowledgedShots - storedShots).size();
        if (lost > 0) {
            std::fprintf(stderr, "round %d: %lld acknowledged rows are missing\n", round, lost);
        }
    }
    Row row;
    row.name = QStringLiteral("kill -9 while queueing");
    row.count = QStringLiteral("%1 rounds").arg(rounds);
    row.acknowledged = QStringLiteral("%1 (%2 commands, %3 screenshots)")
                           .arg(acknowledgedOps.size() + acknowledgedShots.size())
                           .arg(acknowledgedOps.size())
                           .arg(acknowledgedShots.size());
    row.lost = QString::number(lost);
    row.integrity = QStringLiteral("%1/%2 ok").arg(intact).arg(rounds);
    row.time = QStringLiteral("%1 s").arg(elapsed.nsecsElapsed() / 1e9, 0, 'f', 1);
    row.memory = mib(memoryBefore) + QStringLiteral(" -> ") + mib(residentKiB("VmRSS:"));
    return row;
}

// A clock moved by hand; the database and the service share it.
struct ManualClock {
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    Clock function()
    {
        return [this] { return Instant::fromDateTime(now); };
    }
};

// The server side of the replay: fails 45 % of requests (the faults of a
// hostile network, see the top) and applies each idempotency key once.
class FlakyServer {
public:
    explicit FlakyServer(ScriptedHttpServer& server) : m_server(server)
    {
        server.on("GET", "/health", ScriptedResponse::empty(200));
        server.on("POST", "/api/time-entries/*", [this](const RecordedRequest& request) {
            return answer(request, QString::fromUtf8(request.header("X-Idempotency-Key")), request.path.section(QLatin1Char('/'), 3, 3));
        });
        server.on("POST", "/api/screenshots", [this](const RecordedRequest& request) {
            const std::optional<RecordedPart> picture = request.part(QStringLiteral("screenshot"));
            return answer(request, picture ? picture->fileName : QString(), {});
        });
    }

    // Effects per queued row (its entry and command, or the picture's name).
    const QHash<QString, int>& effects() const { return m_effects; }
    int requests() const { return m_requests; }
    int failed() const { return m_failed; }
    int outOfOrder() const { return m_outOfOrder; } // commands applied before an older one of their entry

private:
    ScriptedResponse answer(const RecordedRequest& request, const QString& row, const QString& entry)
    {
        ++m_requests;
        const quint32 roll = m_random.bounded(100);
        if (roll < 10) {
            ++m_failed;
            return ScriptedResponse::json(500, QJsonObject {});
        }
        if (roll < 30) {
            ++m_failed;
            if (roll % 2 == 0) {
                apply(request, row, entry); // the effect happened, its answer is lost
            }
            return roll < 20 ? ScriptedResponse::closeConnection() : ScriptedResponse::stall();
        }
        if (roll < 35) {
            ++m_failed; // a captive portal: the API never sees the request
            return ScriptedResponse::redirect(QStringLiteral("http://portal.invalid/login"));
        }
        if (roll < 40) {
            ++m_failed; // the portal's page, as a success
            return ScriptedResponse::text(200, "<html><body>Accept the terms of this network</body></html>", "text/html");
        }
        apply(request, row, entry);
        // A command's answer is the entry, as the replay expects it.
        ScriptedResponse answer = entry.isEmpty() ? ScriptedResponse::json(QJsonObject {})
                                                  : ScriptedResponse::envelope(QJsonObject { { "_id", entry },
                                                      { "startTime", "2023-11-14T22:13:20.000Z" }, { "status", "completed" } });
        if (roll < 45) {
            ++m_failed; // it stops half-way, once the effect has happened
            answer.withBodyStalledAfter(answer.body.size() / 2);
        }
        return answer;
    }

    void apply(const RecordedRequest& request, const QString& row, const QString& entry)
    {
        const QByteArray key = request.header("X-Idempotency-Key");
        if (key.isEmpty() || m_applied.contains(key)) {
            return; // the stored answer again, no second effect
        }
        m_applied.insert(key);
        ++m_effects[row];
        if (!entry.isEmpty()) {
            // "soak-<n>": n grows with the queueing order, so it must grow per entry.
            const int n = row.section(QLatin1Char('-'), 1).toInt();
            if (n < m_lastOfEntry.value(entry, -1)) {
                ++m_outOfOrder;
            }
            m_lastOfEntry[entry] = std::max(n, m_lastOfEntry.value(entry, -1));
        }
    }

    ScriptedHttpServer& m_server;
    QRandomGenerator m_random { 30 };
    QSet<QByteArray> m_applied;
    QHash<QString, int> m_effects;
    int m_requests = 0;
    int m_failed = 0;
    QHash<QString, int> m_lastOfEntry;
    int m_outOfOrder = 0;
};

// 2. The replay through the failing server.
QList<Row> flakyReplay(int operations, int screenshots)
{
    QTemporaryDir dir;
    ManualClock clock;
    ScriptedHttpServer server;
    FlakyServer flaky(server);
    auto database = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("rododav.sqlite")), clock.function());
    HttpClientOptions options;
    options.baseUrl = server.url(QStringLiteral("/api"));
    options.connectTimeout = 2s;
    options.sendTimeout = 2s;
    options.receiveTimeout = 250ms; // a stalled answer ends here
    HttpClient client(options);
    SyncService service(database, client, server.url(QStringLiteral("/health")), clock.function());

    QByteArray image(250 * 1024, Qt::Uninitialized);
    QRandomGenerator(26).fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    auto queueAll = [&]() -> QCoro::Task<> {
        for (int i = 0; i < operations; ++i) {
            // 400 entries' commands interleaved, each entry with a history to keep in order.
            auto queueing = service.queueCommand(
                EntryCommand::stop(QStringLiteral("entry%1").arg(i % 400), std::nullopt, QStringLiteral("soak-%1").arg(i)));
            co_await std::move(queueing);
        }
        for (int i = 0; i < screenshots; ++i) {
            ScreenshotUpload upload;
            upload.imageBytes = image;
            upload.filename = QStringLiteral("screenshot_%1.jpg").arg(i);
            upload.timestamp = Instant::fromDateTime(clock.now);
            co_await service.queueScreenshot(upload);
        }
    };
    await(queueAll());
    const qint64 memoryBefore = residentKiB("VmRSS:");

    QElapsedTimer elapsed;
    elapsed.start();
    int passes = 0;
    while (await(service.getPendingCount()) > 0 && passes < 2000) {
        await(service.checkConnectivity()); // back online after a failure that took it offline (starts a pass itself)
        auto wait = [&]() -> QCoro::Task<> {
            while (service.isSyncing()) {
                co_await QCoro::sleepFor(1ms);
            }
        };
        await(wait());
        await(service.syncAll());
        clock.now = clock.now.addSecs(301); // every back-off has passed
        server.clearLog(); // the bodies are the benchmark's to forget
        ++passes;
    }
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    const qint64 memoryAfter = residentKiB("VmRSS:");

    SQLite::Database db(database->filePath().toStdString());
    QSet<QString> givenUpOps;
    SQLite::Statement failed(db, "SELECT idempotency_key FROM pending_operations WHERE status = 'failed'");
    while (failed.executeStep()) {
        givenUpOps.insert(QString::fromStdString(failed.getColumn(0).getString()));
    }
    int lostOps = 0;
    int duplicatedOps = 0;
    for (int i = 0; i < operations; ++i) {
        const QString row = QStringLiteral("soak-%1").arg(i);
        const int effects = flaky.effects().value(row);
        // Lost: no effect and not given up with a message (a given-up row may
        // still have taken effect through an answer that was lost).
        lostOps += effects == 0 && !givenUpOps.contains(row) ? 1 : 0;
        duplicatedOps += effects > 1 ? 1 : 0;
    }
    int lostShots = 0;
    int duplicatedShots = 0;
    for (int i = 0; i < screenshots; ++i) {
        const int effects = flaky.effects().value(QStringLiteral("screenshot_%1.jpg").arg(i));
        lostShots += effects == 0 ? 1 : 0;
        duplicatedShots += effects > 1 ? 1 : 0;
    }
    const QString time = QStringLiteral("%1 s, %2 passes, %3 requests (%4 failed)")
                             .arg(seconds, 0, 'f', 1)
                             .arg(passes)
                             .arg(flaky.requests())
                             .arg(flaky.failed());
    const QString memory = mib(memoryBefore) + QStringLiteral(" -> ") + mib(memoryAfter);
    Row commands;
    commands.name = QStringLiteral("replay, 45 % failing: commands");
    commands.count = QString::number(operations);
    commands.lost = QString::number(lostOps);
    commands.duplicated = QString::number(duplicatedOps);
    commands.givenUp = QString::number(givenUpOps.size());
    commands.outOfOrder = QString::number(flaky.outOfOrder());
    commands.time = time;
    commands.memory = memory;
    Row shots;
    shots.name = QStringLiteral("replay, 45 % failing: screenshots");
    shots.count = QStringLiteral("%1 of 250 KiB").arg(screenshots);
    shots.lost = QString::number(lostShots);
    shots.duplicated = QString::number(duplicatedShots);
    shots.givenUp = QStringLiteral("0 (transient: uncounted)");
    shots.time = QStringLiteral("(same run)");
    shots.memory = QStringLiteral("(same run)");
    return { commands, shots };
}

// 3. The hidden-fault replay: the queue drained by a child process that is
// killed with SIGKILL at random moments and started again, through a server
// that fails 45 % of requests and now and then refuses every new connection
// for a moment, while the child gives live commands that must go behind
// their entry's queued ones.
QList<Row> killedReplay(int operations, int entries, int screenshots)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rododav.sqlite"));
    ScriptedHttpServer server;
    FlakyServer flaky(server);
    {
        ManualClock clock;
        auto database = std::make_shared<AppDatabase>(path, clock.function());
        HttpClientOptions options;
        options.baseUrl = server.url(QStringLiteral("/api"));
        HttpClient client(options);
        SyncService service(database, client, server.url(QStringLiteral("/health")), clock.function());
        QByteArray image(250 * 1024, Qt::Uninitialized);
        QRandomGenerator(27).fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
        auto queueAll = [&]() -> QCoro::Task<> {
            for (int i = 0; i < operations; ++i) {
                auto queueing = service.queueCommand(
                    EntryCommand::stop(QStringLiteral("entry%1").arg(i % entries), std::nullopt, QStringLiteral("soak-%1").arg(i)));
                co_await std::move(queueing);
            }
            for (int i = 0; i < screenshots; ++i) {
                ScreenshotUpload upload;
                upload.imageBytes = image;
                upload.filename = QStringLiteral("screenshot_%1.jpg").arg(i);
                upload.timestamp = Instant::fromDateTime(clock.now);
                upload.idempotencyKey = QStringLiteral("ss_capture_%1").arg(i); // the key of its capture
                co_await service.queueScreenshot(upload);
            }
        };
        await(queueAll());
        await(database->close());
    }
    // Now and then the server takes no new connection for a moment.
    QTimer refusals;
    bool refusing = false;
    QObject::connect(&refusals, &QTimer::timeout, [&] {
        refusing = !refusing;
        try {
            server.refuseNewConnections(refusing);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            std::exit(1);
        }
        refusals.start(refusing ? 40 : 400);
    });
    refusals.start(400);

    QRandomGenerator random(20261217);
    QSet<QString> acknowledged;
    int rounds = 0;
    int kills = 0;
    int intact = 0;
    int charged = 0;
    bool drained = false;
    const qint64 memoryBefore = residentKiB("VmRSS:");
    QElapsedTimer elapsed;
    elapsed.start();
    while (!drained && rounds < 500) {
        QProcess child;
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QStringLiteral(SOAK_CHILD_PATH),
            { QStringLiteral("replay"), path, server.url(QStringLiteral("/api")), server.url(QStringLiteral("/health")),
                QString::number(rounds), QStringLiteral("4"), QString::number(entries) });
        if (!child.waitForStarted(5000)) {
            std::fprintf(stderr, "the child did not start: %s\n", qPrintable(child.errorString()));
            std::exit(1);
        }
        // Killed at a random moment of its run; the server answers meanwhile.
        const qint64 killAt = 20 + random.bounded(600);
        QElapsedTimer running;
        running.start();
        while (child.state() != QProcess::NotRunning && running.elapsed() < killAt) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (child.state() != QProcess::NotRunning) {
            child.kill(); // SIGKILL
            ++kills;
        }
        // (waitForFinished says false, too, for a child that has already ended)
        while (child.state() != QProcess::NotRunning) {
            child.waitForFinished(1);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        server.clearLog();
        const QByteArray output = child.readAllStandardOutput();
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("ack ")) {
                acknowledged.insert(QString::fromUtf8(line.mid(4)));
            } else if (line.startsWith("charged ")) {
                ++charged;
            } else if (line == "drained") {
                drained = true;
            }
        }
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement check(db, "PRAGMA integrity_check");
        if (check.executeStep() && check.getColumn(0).getString() == "ok") {
            ++intact;
        }
        ++rounds;
    }
    refusals.stop();
    server.refuseNewConnections(false);
    const double seconds = elapsed.nsecsElapsed() / 1e9;

    SQLite::Database db(path.toStdString());
    SQLite::Statement failedRows(db, "SELECT COUNT(*) FROM pending_operations WHERE status = 'failed'");
    failedRows.executeStep();
    const qint64 givenUp = failedRows.getColumn(0).getInt64();
    int lostOps = 0;
    int duplicatedOps = 0;
    for (int i = 0; i < operations; ++i) {
        const int effects = flaky.effects().value(QStringLiteral("soak-%1").arg(i));
        lostOps += effects == 0 ? 1 : 0;
        duplicatedOps += effects > 1 ? 1 : 0;
    }
    int lostLive = 0;
    for (const QString& key : acknowledged) {
        const int effects = flaky.effects().value(key);
        lostLive += effects == 0 ? 1 : 0;
        duplicatedOps += effects > 1 ? 1 : 0;
    }
    int lostShots = 0;
    int duplicatedShots = 0;
    for (int i = 0; i < screenshots; ++i) {
        const int effects = flaky.effects().value(QStringLiteral("screenshot_%1.jpg").arg(i));
        lostShots += effects == 0 ? 1 : 0;
        duplicatedShots += effects > 1 ? 1 : 0;
    }
    Row commands;
    commands.name = QStringLiteral("replay killed -9, 45 % failing, live commands: commands");
    commands.count = QStringLiteral("%1 over %2 entries + %3 live").arg(operations).arg(entries).arg(acknowledged.size());
    commands.acknowledged = QString::number(operations + acknowledged.size());
    commands.lost = QString::number(lostOps + lostLive);
    commands.duplicated = QString::number(duplicatedOps);
    commands.outOfOrder = QString::number(flaky.outOfOrder());
    commands.givenUp = QStringLiteral("%1; charged for a failure without a verdict: %2").arg(givenUp).arg(charged);
    commands.integrity = QStringLiteral("%1/%2 ok").arg(intact).arg(rounds);
    commands.time = QStringLiteral("%1 s, %2 runs (%3 killed), %4 requests (%5 failed)")
                        .arg(seconds, 0, 'f', 1)
                        .arg(rounds)
                        .arg(kills)
                        .arg(flaky.requests())
                        .arg(flaky.failed());
    commands.memory = mib(memoryBefore) + QStringLiteral(" -> ") + mib(residentKiB("VmRSS:"));
    if (!drained) {
        commands.lost += QStringLiteral(" (not drained)");
    }
    Row shots;
    shots.name = QStringLiteral("replay killed -9, 45 % failing, live commands: screenshots");
    shots.count = QStringLiteral("%1 of 250 KiB").arg(screenshots);
    shots.lost = QString::number(lostShots);
    shots.duplicated = QString::number(duplicatedShots);
    shots.givenUp = QStringLiteral("0 (transient: uncounted)");
    shots.time = QStringLiteral("(same run)");
    shots.memory = QStringLiteral("(same run)");
    return { commands, shots };
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int operations = argc > 2 ? QByteArray(argv[2]).toInt() : 2000;
    const int screenshots = argc > 3 ? QByteArray(argv[3]).toInt() : 200;
    // The service logs every row; the table is what this run is for.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    });

    QList<Row> rows { killRounds(rounds) };
    rows += flakyReplay(operations, screenshots);
    rows += killedReplay(operations, 50, screenshots);
    printTable(rows);
    std::printf("peak memory %s\n", qPrintable(mib(residentKiB("VmHWM:"))));
    const bool clean = std::all_of(rows.begin(), rows.end(), [](const Row& row) { return row.lost == QLatin1String("0"); })
        && std::all_of(rows.begin() + 1, rows.end(), [](const Row& row) { return row.duplicated == QLatin1String("0"); })
        && rows[3].outOfOrder == QLatin1String("0");
    return clean ? 0 : 1;
}
