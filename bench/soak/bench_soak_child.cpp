// Queues commands and screenshots through the sync service as fast as it can
// and prints a line for every row once its insert has returned (the commit is
// done), until it is killed:
//   op <idempotency key>
//   ss <file name>
// bench_soak checks afterwards that every printed row is in the file.
#include "core/database/app_database.h"
#include "core/network/http_client.h"
#include "core/services/sync/sync_service.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace rododav;

namespace {
QCoro::Task<> queueForever(SyncService& service, QString round)
{
    const QByteArray image(4096, 'x');
    for (qint64 n = 0;; ++n) {
        const QString key = QStringLiteral("soak_%1_%2").arg(round).arg(n);
        auto op = service.queueOperation(QStringLiteral("entry%1").arg(n % 7), QStringLiteral("stop"), std::nullopt, key);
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
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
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
    return app.exec();
}
