// Queues rows as fast as it can and prints the id of every insert that has
// returned, until it is killed. test_database_kill checks that each printed
// id is still in the file afterwards.
#include "core/database/app_database.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace rododav;

namespace {
QCoro::Task<> writeForever(AppDatabase& database)
{
    const QByteArray image(2048, 'x');
    for (qint64 round = 0;; ++round) {
        const QDateTime now = QDateTime::currentDateTime();
        auto op = database.insertOp(PendingOperationsCompanion::insert("stop", "e", "stop_e_" + QString::number(round)));
        const qint64 opId = co_await std::move(op);
        std::printf("op %lld\n", static_cast<long long>(opId));
        auto shot = database.insertScreenshot(PendingScreenshotsCompanion::insert(now, "s.jpg", image));
        const qint64 shotId = co_await std::move(shot);
        std::printf("ss %lld\n", static_cast<long long>(shotId));
        std::fflush(stdout);
    }
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    AppDatabase database(QString::fromLocal8Bit(argv[1]));
    QTimer::singleShot(0, [&] {
        auto task = writeForever(database);
        Q_UNUSED(task);
    });
    return app.exec();
}
