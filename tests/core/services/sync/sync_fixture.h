#pragma once

#include "core/database/app_database.h"
#include "core/network/http_client.h"
#include "core/services/sync/sync_service.h"
#include "support/await.h"
#include "support/scripted_http_server.h"

#include <QCoroTimer>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace rododav::test {

// What the server answers a replayed stop, pause or resume: the entry, in
// the API's envelope. Anything less is not an answer the replay accepts.
inline ScriptedResponse entryAnswer(const QString& id = QStringLiteral("e1"))
{
    return ScriptedResponse::envelope(
        QJsonObject { { "_id", id }, { "startTime", "2023-11-14T22:13:20.000Z" }, { "status", "completed" }, { "source", "desktop" } });
}

// A clock the tests move by hand; the database and the service share it.
struct ManualClock {
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    Clock function()
    {
        return [this] { return Instant::fromDateTime(now); };
    }
    void advance(qint64 seconds) { now = now.addSecs(seconds); }
};

// A sync service over a fresh database file, talking to a scripted server.
struct SyncFixture {
    QTemporaryDir dir;
    ManualClock clock;
    ScriptedHttpServer server;
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<SyncService> service;
    QList<SyncStatus> statuses;

    explicit SyncFixture(std::chrono::milliseconds receiveTimeout = std::chrono::seconds(2))
    {
        database = std::make_shared<AppDatabase>(dir.filePath("rododav.sqlite"), clock.function());
        HttpClientOptions options;
        options.baseUrl = server.url("/api");
        options.connectTimeout = std::chrono::seconds(2);
        options.sendTimeout = std::chrono::seconds(2);
        options.receiveTimeout = receiveTimeout;
        client = std::make_unique<HttpClient>(options);
        service = std::make_unique<SyncService>(database, *client, server.url("/health"), clock.function());
        QObject::connect(service.get(), &SyncService::statusPublished, [this](const SyncStatus& status) { statuses.append(status); });
        server.on("GET", "/health", ScriptedResponse::empty(200));
    }

    // Every publication requested so far has been delivered once a later
    // statement has run (the worker answers in order).
    void settle() { await(database->countPending()); }

    // Runs the event loop (without QTest::qWait's sleeps) until no pass runs.
    void waitForPassEnd()
    {
        auto wait = [this]() -> QCoro::Task<> {
            while (service->isSyncing()) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            }
        };
        await(wait());
    }
};

} // namespace rododav::test
