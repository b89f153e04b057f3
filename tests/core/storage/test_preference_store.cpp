/*
 * Tests PreferenceStore, a key-value store kept in a JSON file, whose setters return awaitable
 * tasks and whose getters return optionals. Each test works in a QTemporaryDir, and a second store
 * reopened on the same path shows what actually reached disk, not only what is held in memory.
 * test::await runs each task to completion, and LogCapture records the store's log lines so its
 * messages can be checked.
 */
#include "core/storage/preference_store.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;

class TestPreferenceStore : public QObject {
    Q_OBJECT

private slots:
    void roundTripsEveryTypeAcrossRuns()
    {
        QTemporaryDir dir;
        // The file sits in a folder that does not exist yet, so the store must create the folder
        // on its first write.
        const QString path = dir.filePath("support/preferences.json");
        {
            PreferenceStore store(path);
            test::await(store.setString("name", "Ana"));
            test::await(store.setBool("flag", true));
            test::await(store.setDouble("goal", 7.5));
            test::await(store.setInt("count", 12));
            test::await(store.setStringList("list", { "a", "b" }));
            QCOMPARE(store.getString("name").value(), QStringLiteral("Ana")); // served from memory
        }
        PreferenceStore reopened(path);
        QCOMPARE(reopened.getString("name").value(), QStringLiteral("Ana"));
        QCOMPARE(reopened.getBool("flag").value(), true);
        QCOMPARE(reopened.getDouble("goal").value(), 7.5);
        QCOMPARE(reopened.getInt("count").value(), 12);
        QCOMPARE(reopened.getStringList("list").value(), QStringList({ "a", "b" }));
        QVERIFY(!reopened.getInt("goal").has_value()); // 7.5 is not whole
        QVERIFY(!reopened.getString("flag").has_value()); // wrong type reads as absent
        // Neither group nor others may read the file.
        QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    }

    void removeDropsKeys()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        PreferenceStore store(path);
        test::await(store.setString("settings_a", "1"));
        test::await(store.setString("settings_b", "2"));
        // A key that is not present, here "missing", is simply ignored; all the keys go in one
        // call.
        test::await(store.removeKeys({ "settings_a", "settings_b", "missing" }));
        QVERIFY(store.keys().isEmpty());
        PreferenceStore reopened(path);
        QVERIFY(reopened.keys().isEmpty());
    }

    void damagedFileIsMovedAsideAndStoreStartsEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A truncated JSON object stands for a file cut off mid-write.
            file.write("{\"half\": ");
        }
        // Capture starts before construction because the store reports the damaged file while
        // being constructed.
        test::LogCapture logs;
        PreferenceStore store(path);
        QVERIFY(store.keys().isEmpty());
        QVERIFY(logs.containsPart("[Preferences] Damaged preference file moved to"));
        // The bad file is renamed with a suffix after "damaged-", leaving exactly one such copy
        // and freeing the original path for new writes, as the reopen below shows.
        QCOMPARE(QDir(dir.path()).entryList({ "p.json.damaged-*" }).size(), 1);
        test::await(store.setString("k", "v"));
        PreferenceStore reopened(path);
        QCOMPARE(reopened.getString("k").value(), QStringLiteral("v"));
    }

    void manyQuickWritesLeaveTheNewestState()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        PreferenceStore store(path);
        for (int i = 0; i < 200; ++i) {
            test::await(store.setInt("n", i)); // the tasks run eagerly; awaiting keeps it simple
        }
        // flush waits for pending writes, so the file read next holds the last value, 199.
        test::await(store.flush());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("n").toInt(), 199);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).size() == 1); // no temporary files left behind
    }

    void unwritableFolderFailsTheWrite()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PreferenceStore store(dir.filePath("blocker/p.json")); // parent is a file
        test::LogCapture logs;
        // The write failure reaches the caller as a PreferenceStoreError thrown from the awaited
        // task, and it is logged too.
        QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, test::await(store.setString("k", "v")));
        QVERIFY(logs.containsPart("[Preferences] Failed to save preferences"));
    }
};

QTEST_GUILESS_MAIN(TestPreferenceStore)
#include "test_preference_store.moc"
