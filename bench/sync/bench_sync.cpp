// Queues N commands through the sync service, replays them against the local
// scripted server, and reports operations per second, peak memory and the
// longest stall of the event loop while the database and the network work.
#include "core/database/app_database.h"
#include "core/network/http_client.h"
#include "core/services/sync/sync_service.h"
#include "support/await.h"
#include "support/scripted_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace rododav;
using namespace rododav::test;

namespace {

qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Ticks every millisecond and keeps the longest gap between two ticks.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 gap = m_clock.nsecsElapsed();
            m_clock.restart();
            m_longest = std::max(m_longest, gap);
            if (gap > 17'000'000) {
                ++m_over16;
            }
        });
    }
    void start()
    {
        m_longest = 0;
        m_over16 = 0;
        m_clock.start();
        m_timer.start(1);
    }
    double longestMs() const { return (m_longest - 1'000'000) / 1e6; } // minus the tick itself
    int stallsOver16Ms() const { return m_over16; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_over16 = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int operations = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    QTemporaryDir dir;
    ScriptedHttpServer server;
    server.on("GET", "/health", ScriptedResponse::empty(200));
    server.on("POST", "/api/time-entries/*", ScriptedResponse::json(QJsonObject {}));
    auto database = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("rododav.sqlite")));
    HttpClientOptions options;
    options.baseUrl = server.url(QStringLiteral("/api"));
    options.connectTimeout = std::chrono::seconds(10);
    options.sendTimeout = std::chrono::seconds(30);
    options.receiveTimeout = std::chrono::seconds(30);
    HttpClient client(options);
    SyncService service(database, client, server.url(QStringLiteral("/health")));
    StallMeter stalls;

    stalls.start();
    QElapsedTimer elapsed;
    elapsed.start();
    auto queueAll = [&]() -> QCoro::Task<> {
        for (int i = 0; i < operations; ++i) {
            co_await service.queueOperation(QStringLiteral("entry%1").arg(i), QStringLiteral("stop"));
        }
    };
    await(queueAll());
    const double queueSeconds = elapsed.nsecsElapsed() / 1e9;
    const double queueStall = stalls.longestMs();
    const int queueStalls = stalls.stallsOver16Ms();

    stalls.start();
    elapsed.restart();
    int passes = 0;
    while (await(service.getPendingCount()) > 0) {
        await(service.syncAll());
        ++passes;
    }
    const double replaySeconds = elapsed.nsecsElapsed() / 1e9;
    const double replayStall = stalls.longestMs();
    const int replayStalls = stalls.stallsOver16Ms();

    std::printf("operations        %d\n", operations);
    std::printf("queue             %.0f ops/s (%.2f s), longest event-loop stall %.1f ms, stalls over 16 ms: %d\n",
        operations / queueSeconds, queueSeconds, queueStall, queueStalls);
    std::printf("replay            %.0f ops/s (%.2f s, %d passes), longest event-loop stall %.1f ms, stalls over 16 ms: %d\n",
        operations / replaySeconds, replaySeconds, passes, replayStall, replayStalls);
    std::printf("peak memory       %lld KiB\n", peakResidentKiB());
    std::printf("requests served   %d\n", server.count("POST", QStringLiteral("/api/time-entries/*")));
    return 0;
}
