// Replays the command queue of a database file against a server until it is
// empty, printing every log line as it is written, until it is killed.
// test_sync_kill kills it at random moments and starts it again.
//
//   sync_kill_replayer <database> <api base URL> <origin> <access token> <clock offset s>
#include "core/database/app_database.h"
#include "core/network/http_client.h"
#include "core/services/sync/sync_service.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>

using namespace rododav;
using namespace std::chrono_literals;

namespace {
void printLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stdout, "%s\n", qPrintable(message));
    std::fflush(stdout);
}

// Every pass moves "now" past any back-off, so a row deferred by a lost
// answer is due at the next pass; the offset keeps the clock ahead of what
// an earlier, killed run stored.
std::atomic<qint64> g_skipped { 0 };

QCoro::Task<> replayAll(SyncService& service)
{
    while (true) {
        auto counting = service.getPendingCount();
        if (co_await std::move(counting) == 0) {
            break;
        }
        auto pass = service.syncAll();
        co_await std::move(pass);
        g_skipped += 301;
        auto pause = QCoro::sleepFor(5ms);
        co_await std::move(pause);
    }
    std::fprintf(stdout, "drained\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 6) {
        return 2;
    }
    qInstallMessageHandler(printLine);
    const qint64 offset = QByteArray(argv[5]).toLongLong();
    Clock clock = [offset] { return Instant::fromDateTime(QDateTime::currentDateTime().addSecs(offset + g_skipped)); };
    auto database = std::make_shared<AppDatabase>(QString::fromLocal8Bit(argv[1]), clock);
    HttpClientOptions options;
    options.baseUrl = QString::fromLocal8Bit(argv[2]);
    options.connectTimeout = 2s;
    options.sendTimeout = 2s;
    options.receiveTimeout = 2s;
    options.headers.set("Authorization", QByteArray("Bearer ") + argv[4]);
    HttpClient client(options);
    SyncService service(database, client, QString::fromLocal8Bit(argv[3]) + QStringLiteral("/health"), clock);
    QTimer::singleShot(0, [&] {
        auto task = replayAll(service);
        Q_UNUSED(task);
    });
    return app.exec();
}
