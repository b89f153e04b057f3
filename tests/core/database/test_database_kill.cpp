#include "core/database/app_database.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace rododav;

// A writer killed with SIGKILL at any moment loses nothing it reported as
// stored, and leaves a file that opens and passes the integrity check.
class TestDatabaseKill : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLosesNoReturnedInsert()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("rododav.sqlite");
        QRandomGenerator random(20261215); // fixed seed: the same kill moments every run
        QSet<qint64> reportedOps;
        QSet<qint64> reportedShots;
        constexpr int kRounds = 12;
        for (int round = 0; round < kRounds; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(KILL_WRITER_PATH), { path });
            QVERIFY2(writer.waitForStarted(5000), qPrintable(writer.errorString()));
            // Kill once the writer has reported a random number of lines: the
            // kill lands at a random point of an insert, a commit or a checkpoint.
            const int target = 1 + static_cast<int>(random.bounded(400));
            QByteArray output;
            while (output.count('\n') < target) {
                QVERIFY2(writer.waitForReadyRead(5000), "the writer stopped reporting");
                output += writer.readAllStandardOutput();
            }
            writer.kill();
            writer.waitForFinished(5000);
            output += writer.readAllStandardOutput();
            for (const QByteArray& line : output.split('\n')) {
                if (!line.endsWith('\n') && line.isEmpty()) {
                    continue;
                }
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() != 2) {
                    continue; // a line cut by the kill
                }
                (parts[0] == "op" ? reportedOps : reportedShots).insert(parts[1].toLongLong());
            }

            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement check(db, "PRAGMA integrity_check");
            QVERIFY(check.executeStep());
            QCOMPARE(QString::fromStdString(check.getColumn(0).getString()), QStringLiteral("ok"));
            QSet<qint64> storedOps;
            SQLite::Statement ops(db, "SELECT id FROM pending_operations");
            while (ops.executeStep()) {
                storedOps.insert(ops.getColumn(0).getInt64());
            }
            QSet<qint64> storedShots;
            SQLite::Statement shots(db, "SELECT id FROM pending_screenshots WHERE length(image_bytes) = 2048");
            while (shots.executeStep()) {
                storedShots.insert(shots.getColumn(0).getInt64());
            }
            QVERIFY2(storedOps.contains(reportedOps), qPrintable(QStringLiteral("round %1 lost an operation").arg(round)));
            QVERIFY2(storedShots.contains(reportedShots), qPrintable(QStringLiteral("round %1 lost a screenshot").arg(round)));
        }
        QVERIFY(reportedOps.size() > kRounds);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseKill)
#include "test_database_kill.moc"
