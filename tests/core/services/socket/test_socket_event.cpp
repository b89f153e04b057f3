/*
 * Checks which entry id and project id SocketEvent reports for an event name and payload. Each
 * data row pairs a name and a JSON payload with the expected optional entry id and project id,
 * where an empty optional means no id is read.
 */
#include "core/services/socket/socket_event.h"

#include <QJsonDocument>
#include <QTest>

#include <optional>

using namespace rododav;

using MaybeText = std::optional<QString>;
// Registering the optional lets QTest carry "no id" as a value distinct from an empty text in the
// data table.
Q_DECLARE_METATYPE(MaybeText)

class TestSocketEvent : public QObject {
    Q_OBJECT

private slots:
    // Every listener reads the entry and the project from the event; the
    // order of the entry's fields is the server's, and a field of another
    // event kind is never taken for one.
    void readsTheIdsItsKindNames_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<MaybeText>("entryId");
        QTest::addColumn<MaybeText>("projectId");

        const MaybeText none;
        // entryId wins over both the embedded timeEntry._id and the top-level _id.
        QTest::newRow("entryId first") << "timeEntry:stopped" << QByteArray(R"({"entryId":"e1","timeEntry":{"_id":"e2"},"_id":"e3"})")
                                       << MaybeText("e1") << none;
        QTest::newRow("then the embedded entry")
            << "timeEntry:deleted" << QByteArray(R"({"timeEntry":{"_id":"e2"},"_id":"e3"})") << MaybeText("e2") << none;
        QTest::newRow("embedded entry without id, no fall back")
            << "timeEntry:deleted" << QByteArray(R"({"timeEntry":{},"_id":"e3"})") << none << none;
        // A null entryId counts as absent, so the search goes on to the top-level _id.
        QTest::newRow("then _id") << "timeEntry:started" << QByteArray(R"({"entryId":null,"_id":"e3"})") << MaybeText("e3") << none;
        // A numeric id is not turned into text; it is treated as no id at all.
        QTest::newRow("an id that is no text") << "timeEntry:stopped" << QByteArray(R"({"entryId":7})") << none << none;
        // For task:created the entryId field is ignored, while projectId is read.
        QTest::newRow("no entry on a task event")
            << "task:created" << QByteArray(R"({"entryId":"e1","projectId":"p1"})") << none << MaybeText("p1");
        QTest::newRow("no project on an entry event")
            << "timeEntry:stopped" << QByteArray(R"({"entryId":"e1","projectId":"p1"})") << MaybeText("e1") << none;
        QTest::newRow("a project that is no text") << "task:updated" << QByteArray(R"({"projectId":["p1"]})") << none << none;
        // A project event reads neither field, not even the projectId it plainly carries.
        QTest::newRow("neither on a project event") << "project:deleted" << QByteArray(R"({"_id":"p1","projectId":"p1"})") << none << none;
    }

    void readsTheIdsItsKindNames()
    {
        QFETCH(QString, event);
        QFETCH(QByteArray, payload);
        QFETCH(MaybeText, entryId);
        QFETCH(MaybeText, projectId);
        // Both accessors are compared as optionals, so an absent id and an empty one differ.
        const SocketEvent incoming { event, QJsonDocument::fromJson(payload).object() };
        QCOMPARE(incoming.entryId(), entryId);
        QCOMPARE(incoming.projectId(), projectId);
    }
};

QTEST_GUILESS_MAIN(TestSocketEvent)
#include "test_socket_event.moc"
