// The child that bench_soak starts and kills with SIGKILL, in one of two modes:
//
//   bench_soak_child <database> <round>
//     queues commands and screenshots through the sync service as fast as it
//     can and prints a line for every row once its insert has returned (the
//     commit is done), until it is killed:
//       op <idempotency key>
//       ss <file name>
//   bench_soak_child replay <database> <API base URL> <health URL> <round> <live commands>
//     replays the queue through the server until it is empty, and meanwhile
//     gives live commands as the tracking session does (behind its entry's
//     queued commands while it has any, else sent at once and queued when
//     the server cannot be reached); prints "ack <key>" once a live command
//     is stored or answered, every log line that counts a retry as
//     "charged <line>", and "drained" at the end.
// bench_soak checks afterwards that nothing acknowledged is missing.
#include "core/database/app_database.h"
#include "core/network/http_client.h"
#include "core/network/http_error.h"
#include "core/network/response_unwrap_interceptor.h"
#include "core/services/api/rododav_api.h"
#include "core/services/sync/sync_service.h"
#include "core/util/fire_and_forget.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <atomic>
#include <cstdio>

using namespace rododav;
using namespace std::chrono_literals;

namespace {
QCoro::Task<> queueForever(SyncService& service, QString round)
{
    const QByteArray image(4096, 'x');
    for (qint64 n = 0;; ++n) {
        const QString key = QStringLiteral("soak_%1_%2").arg(round).arg(n);
        auto op = service.queueCommand(EntryCommand::stop(QStringLiteral("entry%1").arg(n % 7), std::nullopt, key));
        co_await std::move(op);
        std::printf("op %s\n", qPrintable(key));
        if (n % 4 == 0) {
            ScreenshotUpload upload;
            upload.imageBytes = image;
            upload.filename = QStringLiteral("soak_%1_%2.jpg").arg(round).arg(n);
            upload.timestamp = Instant::fromDateTime(QDateTime::currentDateTime());
            auto shot = service.queueScreenshot(upload);
            co_await std::move(shot);
            std::printf("ss %s\n", qPrintable(upload.filename));
        }
        std::fflush(stdout);
    }
}

int queueMode(int argc, char* argv[])
{
    if (argc < 3) {
        return 2;
    }
    auto database = std::make_shared<AppDatabase>(QString::fromLocal8Bit(argv[1]));
    HttpClientOptions options;
    options.baseUrl = QStringLiteral("http://127.0.0.1:9/api"); // never reached: the service is not started
    HttpClient client(options);
    SyncService service(database, client, SyncService::healthUrlFor(options.baseUrl));
    const QString round = QString::fromLocal8Bit(argv[2]);
    QTimer::singleShot(0, [&] {
        auto task = queueForever(service, round);
        Q_UNUSED(task);
    });
    return QCoreApplication::exec();
}

// Back-offs are skipped: every pass moves "now" on by more than the longest.
// The offset keeps the clock ahead of what an earlier, killed run stored.
std::atomic<qint64> g_skipped { 0 };

// One live command, as the session gives it.
QCoro::Task<> liveCommand(SyncService& service, HttpClient& client, QString entry, QString key)
{
    auto asking = service.hasQueuedCommands(entry);
    const bool behind = co_await std::move(asking);
    if (!behind) {
        try {
            HttpRequest request = HttpRequest::post(QStringLiteral("/time-entries/") + entry + QStringLiteral("/stop"));
            request.withHeader("X-Idempotency-Key", key);
            auto sending = client.fetch(request);
            HttpResponse answer = co_await std::move(sending);
            // Read as the session reads it: a page that is not the entry
            // (a portal's) is said to the person and kept nowhere.
            ResponseUnwrapInterceptor::unwrap(answer);
            try {
                RododavApi::_parseTimeEntry(answer.data);
            } catch (const std::exception&) {
                co_return;
            }
            std::printf("ack %s\n", qPrintable(key));
            std::fflush(stdout);
            co_return;
        } catch (const HttpError& error) {
            if (!error.isNetworkFailure() && !(error.statusCode().value_or(0) >= 500)) {
                co_return; // refused: the session would say so; nothing to keep
            }
        }
    }
    auto queueing = service.queueCommand(EntryCommand::stop(entry, std::nullopt, key));
    co_await std::move(queueing);
    std::printf("ack %s\n", qPrintable(key));
    std::fflush(stdout);
    fireAndForget(service.syncAll(), QStringLiteral("SyncService")); // the session asks for the replay at once
}

QCoro::Task<> replayWhileLive(SyncService& service, HttpClient& client, int round, int liveCommands, int entries)
{
    QRandomGenerator random(quint32(1000 + round));
    int given = 0;
    bool drained = false;
    while (!drained) {
        if (given < liveCommands) {
            // Keys grow with the order commands are given, also across rounds.
            const QString key = QStringLiteral("soak-%1").arg(10'000'000 + round * 10'000 + given);
            const QString entry = QStringLiteral("entry%1").arg(random.bounded(entries));
            ++given;
            auto live = liveCommand(service, client, entry, key);
            co_await std::move(live);
        }
        auto probe = service.checkConnectivity(); // back online after a refusal
        co_await std::move(probe);
        while (service.isSyncing()) {
            co_await QCoro::sleepFor(1ms);
        }
        auto pass = service.syncAll();
        co_await std::move(pass);
        g_skipped += 301;
        auto pending = service.getPendingCount();
        const qint64 left = co_await std::move(pending);
        drained = given >= liveCommands && left == 0;
    }
    std::printf("drained\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

int replayMode(int argc, char* argv[])
{
    if (argc < 7) {
        return 2;
    }
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QLatin1String("(retry ")) || message.contains(QLatin1String("permanently failed"))) {
            std::printf("charged %s\n", qPrintable(message));
            std::fflush(stdout);
        }
    });
    const int round = QByteArray(argv[4]).toInt();
    const int liveCommands = QByteArray(argv[5]).toInt();
    const int entries = QByteArray(argv[6]).toInt();
    const qint64 offset = qint64(round) * 1'000'000;
    Clock clock = [offset] { return Instant::fromDateTime(QDateTime::fromSecsSinceEpoch(1'700'000'000).addSecs(offset + g_skipped)); };
    auto database = std::make_shared<AppDatabase>(QString::fromLocal8Bit(argv[1]), clock);
    HttpClientOptions options;
    options.baseUrl = QString::fromLocal8Bit(argv[2]);
    options.connectTimeout = 2s;
    options.sendTimeout = 2s;
    options.receiveTimeout = 250ms; // a stalled answer ends here
    HttpClient client(options);
    SyncService service(database, client, QString::fromLocal8Bit(argv[3]), clock);
    QTimer::singleShot(0, [&] {
        auto task = replayWhileLive(service, client, round, liveCommands, entries);
        Q_UNUSED(task);
    });
    return QCoreApplication::exec();
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "replay") {
        return replayMode(argc - 1, argv + 1);
    }
    return queueMode(argc, argv);
}
