/*
 * Tests the template service, which keeps entry templates as a list of JSON strings under the
 * "entry_templates" preference key. Each test starts from a removed preferences file inside a
 * temporary directory, builds a PreferenceStore on it and a TemplateService over that store, then
 * checks saving, ordering, persistence across a reopened store, deletion, and how damaged stored
 * data is handled.
 */
#include "core/services/templates/template_service.h"
#include "core/storage/preference_store.h"
#include "core/util/json_fields.h"
#include "support/await.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;

class TestTemplateService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The directory lives as long as the test object, so every test function reuses the same file
    // path.
    QString path() const { return m_dir.filePath("preferences.json"); }

    // Only id, project id and project name are set; the three optional fields stay unset, so their
    // keys are left out of the stored JSON.
    static EntryTemplate bare(const QString& id) { return EntryTemplate { id, "p1", "Website", {}, {}, {} }; }

private slots:
    // Runs before each test function, so no test sees templates saved by another.
    void init() { QFile::remove(path()); }

    void roundTripInOrder()
    {
        PreferenceStore store(path());
        TemplateService service(store);
        QVERIFY(test::await(service.getTemplates()).isEmpty());

        test::await(service.saveTemplate(bare("1")));
        // The stored form is compact JSON with keys in a fixed order and no keys for unset fields.
        QCOMPARE(store.getStringList("entry_templates").value(),
            QStringList({ "{\"id\":\"1\",\"projectId\":\"p1\",\"projectName\":\"Website\"}" }));

        const EntryTemplate full { "2", "p2", "App", QString("t1"), QString("Login"), QString("Fix \"quotes\"") };
        test::await(service.saveTemplate(full));
        test::await(service.saveTemplate(full)); // duplicates are kept
        // A fresh store on the same file proves the templates were written to disk, not only held
        // in memory.
        PreferenceStore reopened(path());
        TemplateService again(reopened);
        const auto templates = test::await(again.getTemplates());
        QCOMPARE(templates.size(), 3);
        // Templates come back in the order they were saved.
        QCOMPARE(templates.at(0), bare("1"));
        QCOMPARE(templates.at(1), full);
        QCOMPARE(templates.at(2), full);
    }

    void deleteRules()
    {
        PreferenceStore store(path());
        TemplateService service(store);
        test::await(service.saveTemplate(bare("a")));
        test::await(service.saveTemplate(bare("b")));
        test::await(service.saveTemplate(bare("a")));
        // An id that matches nothing leaves the list unchanged and throws nothing.
        test::await(service.deleteTemplate("zzz"));
        QCOMPARE(test::await(service.getTemplates()).size(), 3);
        test::await(service.deleteTemplate("a")); // both with that id
        const auto left = test::await(service.getTemplates());
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id, QStringLiteral("b"));
    }

    void damagedElementFailsEveryOperation_data()
    {
        // Each row stores one damaged element: a required field missing, a field of the wrong JSON
        // type, or text that is not JSON.
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("missing projectName") << QStringList({ "{\"id\":\"1\",\"projectId\":\"p\"}" });
        QTest::newRow("taskId not text") << QStringList({ "{\"id\":\"1\",\"projectId\":\"p\",\"projectName\":\"n\",\"taskId\":7}" });
        QTest::newRow("not json") << QStringList({ "{oops" });
    }

    void damagedElementFailsEveryOperation()
    {
        QFETCH(QStringList, stored);
        PreferenceStore store(path());
        test::await(store.setStringList("entry_templates", stored));
        TemplateService service(store);
        // Saving and deleting also read the whole list first, so one bad element makes all three
        // operations throw.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, test::await(service.getTemplates()));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, test::await(service.saveTemplate(bare("x"))));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, test::await(service.deleteTemplate("1")));
        // Because the failing operations throw before writing, the stored list stays exactly as it
        // was.
        QCOMPARE(store.getStringList("entry_templates").value(), stored); // untouched
    }

    void storedValueThatIsNoListFails()
    {
        PreferenceStore store(path());
        // The value is stored as a plain string, not a string list, so reading it as the template
        // list throws even though its text looks like an empty JSON array.
        test::await(store.setString("entry_templates", "[]"));
        TemplateService service(store);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, test::await(service.getTemplates()));
    }

    void nullOptionalsReadAsUnset()
    {
        // An explicit JSON null for an optional field parses the same as an absent key.
        const EntryTemplate t = EntryTemplate::fromJson(
            QJsonDocument::fromJson("{\"id\":\"1\",\"projectId\":\"p\",\"projectName\":\"n\",\"taskId\":null}").object());
        QVERIFY(!t.taskId);
        // Serialising drops the unset field, so null does not survive a round trip.
        QCOMPARE(t.toJson(), QByteArray("{\"id\":\"1\",\"projectId\":\"p\",\"projectName\":\"n\"}"));
    }
};

QTEST_GUILESS_MAIN(TestTemplateService)
#include "test_template_service.moc"
