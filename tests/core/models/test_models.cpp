/*
 * Checks the JSON record types (time entries, projects, tasks, pauses and denormalized projects)
 * from both sides: how fromJson fills defaults or throws JsonTypeError on a wrong type, and how
 * toJson writes every key back in a fixed order. The data-driven cases go through roundTrip, which
 * picks the record type by a kind string, and are compared key by key against an expectation
 * written in single-quote JSON. Further tests check that ISO instants keep their UTC or local form
 * across time zones, and cover equality, hashing and the text form. Each case that sets the
 * process time zone gets it put back to UTC by cleanup.
 */
#include "core/models/project.h"
#include "core/models/task.h"
#include "core/models/time_entry.h"
#include "core/util/json_fields.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include <ctime>

using namespace rododav;

namespace {
// tzset makes the C runtime read TZ again, so local-time conversions after this call use the new
// zone.
void setTimeZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

// A typo in a test table stops the run here instead of parsing as an empty object that many rows
// would pass by accident.
QJsonObject object(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) {
        qFatal("test JSON is not an object: %s", text.constData());
    }
    return document.object();
}

// Parses `json` as a record of `kind` and writes it back.
OrderedJsonObject roundTrip(const QString& kind, const QJsonObject& json)
{
    // Any kind other than the four named here is parsed as a DenormalizedProject, which the
    // "denormalized" row relies on.
    if (kind == QLatin1String("entry")) {
        return TimeEntry::fromJson(json).toJson();
    }
    if (kind == QLatin1String("project")) {
        return Project::fromJson(json).toJson();
    }
    if (kind == QLatin1String("task")) {
        return Task::fromJson(json).toJson();
    }
    if (kind == QLatin1String("pause")) {
        return PauseEntry::fromJson(json).toJson();
    }
    return DenormalizedProject::fromJson(json).toJson();
}

// JSON written with single quotes, which keeps the tables readable.
QByteArray j(const char* text)
{
    // Every single quote is replaced, so table text cannot hold an apostrophe.
    QByteArray json(text);
    json.replace('\'', '"');
    return json;
}

// Left without its closing brace on purpose. entryWith adds ",", the extra keys and "}", so
// entryWith("'duration':1") gives {"_id":"e1","startTime":"…","duration":1}.
const QByteArray kEntry = j("{'_id':'e1','startTime':'2026-12-15T09:30:00Z'");
QByteArray entryWith(const QByteArray& extra)
{
    return kEntry + "," + extra + "}";
}
} // namespace

class TestModels : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function, so a zone set by one case never affects the next.
    void cleanup() { setTimeZone("UTC"); }

    // JSON in -> the record it gives (checked on the keys it writes back), or
    // a type error (empty expectation).
    void fromJson_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expected");

        // An embedded user is written back as its _id alone. A missing _id, a number or a list is
        // written as an empty string, while an _id that is not text throws.
        QTest::newRow("userId as object") << "entry" << entryWith(j("'userId':{'_id':'u7','name':'Ana'}")) << (j("{'userId':'u7'}"));
        QTest::newRow("userId object without _id") << "entry" << entryWith(j("'userId':{'name':'Ana'}")) << (j("{'userId':''}"));
        QTest::newRow("userId as number") << "entry" << entryWith(j("'userId':7")) << (j("{'userId':''}"));
        QTest::newRow("userId as list") << "entry" << entryWith(j("'userId':['u7']")) << (j("{'userId':''}"));
        QTest::newRow("organizationId with null _id")
            << "entry" << entryWith(j("'organizationId':{'_id':null}")) << (j("{'organizationId':''}"));
        QTest::newRow("organizationId as text") << "entry" << entryWith(j("'organizationId':'o1'")) << (j("{'organizationId':'o1'}"));
        QTest::newRow("embedded _id not text") << "entry" << entryWith(j("'userId':{'_id':7}")) << QByteArray();
        // projectId does not accept the embedded form that userId accepts, so an object here is a
        // type error.
        QTest::newRow("projectId as object") << "entry" << entryWith(j("'projectId':{'_id':'p1'}")) << QByteArray();
        // Fractional durations are cut toward zero: 61.9 gives 61 and -61.9 gives -61. Text such
        // as '61' throws.
        QTest::newRow("duration fractional") << "entry" << entryWith(j("'duration':61.9")) << (j("{'duration':61}"));
        QTest::newRow("duration negative fractional") << "entry" << entryWith(j("'duration':-61.9")) << (j("{'duration':-61}"));
        QTest::newRow("duration as text") << "entry" << entryWith(j("'duration':'61'")) << QByteArray();
        QTest::newRow("duration null") << "entry" << entryWith(j("'duration':null")) << (j("{'duration':0}"));
        QTest::newRow("timezoneOffset") << "entry" << entryWith(j("'timezoneOffset':330,'timezone':'Asia/Kolkata'"))
                                        << (j("{'timezoneOffset':330,'timezone':'Asia/Kolkata'}"));
        QTest::newRow("status null") << "entry" << entryWith(j("'status':null")) << (j("{'status':'active'}"));
        // pausedAt is written back with milliseconds added, as every instant is.
        QTest::newRow("status paused") << "entry"
                                       << entryWith(j("'status':'paused','pausedAt':'2026-12-15T10:00:00Z','durationAtPause':1800"))
                                       << (j("{'status':'paused','pausedAt':'2026-12-15T10:00:00.000Z','durationAtPause':1800}"));
        QTest::newRow("isManual true") << "entry" << entryWith(j("'isManual':true")) << (j("{'isManual':true}"));
        QTest::newRow("isManual as text") << "entry" << entryWith(j("'isManual':'true'")) << QByteArray();
        QTest::newRow("_project as text") << "entry" << entryWith(j("'_project':'Website'")) << QByteArray();
        // An empty embedded project is written back with both name and color as null.
        QTest::newRow("_project empty") << "entry" << entryWith(j("'_project':{}")) << (j("{'_project':{'name':null,'color':null}}"));
        QTest::newRow("_project filled") << "entry" << entryWith(j("'_project':{'color':'#82DE09','name':'Website'}"))
                                         << (j("{'_project':{'name':'Website','color':'#82DE09'}}"));
        // The order of the pauses is kept. 300.5 is cut to 300, and the second pause's missing
        // fields come back as null or 0.
        QTest::newRow("pauseHistory in order")
            << "entry"
            << entryWith(j("'pauseHistory':[{'pausedAt':'2026-12-15T10:00:00Z','resumedAt':'2026-12-15T10:05:00Z','duration':300.5,'reason'"
                           ":'lunch'},{'pausedAt':'2026-12-15T11:00:00Z'}]"))
            << (j("{'pauseHistory':[{'pausedAt':'2026-12-15T10:00:00.000Z','resumedAt':'2026-12-15T10:05:00.000Z','duration':300,'reason':'"
                  "lunch'},{'pausedAt':'2026-12-15T11:00:00.000Z','resumedAt':null,'duration':0,'reason':null}]}"));
        QTest::newRow("pauseHistory null") << "entry" << entryWith(j("'pauseHistory':null")) << (j("{'pauseHistory':[]}"));
        QTest::newRow("pauseHistory element not object") << "entry" << entryWith(j("'pauseHistory':[{'duration':1},1]")) << QByteArray();
        QTest::newRow("pauseHistory as object") << "entry" << entryWith(j("'pauseHistory':{}")) << QByteArray();
        QTest::newRow("endTime not ISO") << "entry" << entryWith(j("'endTime':'soon'")) << QByteArray();
        QTest::newRow("endTime as number") << "entry" << entryWith(j("'endTime':1797327000")) << QByteArray();
        QTest::newRow("entry without _id") << "entry" << (j("{'startTime':'2026-12-15T09:30:00Z'}")) << QByteArray();
        QTest::newRow("entry _id as number") << "entry" << (j("{'_id':1,'startTime':'2026-12-15T09:30:00Z'}")) << QByteArray();
        QTest::newRow("entry without startTime") << "entry" << (j("{'_id':'e1'}")) << QByteArray();
        QTest::newRow("entry startTime null") << "entry" << (j("{'_id':'e1','startTime':null}")) << QByteArray();

        QTest::newRow("project defaults") << "project" << (j("{'_id':'p1','name':'Website'}"))
                                          << (j("{'_id':'p1','name':'Website','description':null,'color':null,'status':'active','clientId':"
                                                "null,'clientName':null,'createdAt':null}"));
        QTest::newRow("project status null") << "project" << (j("{'_id':'p1','name':'W','status':null}")) << (j("{'status':'active'}"));
        QTest::newRow("project archived") << "project" << (j("{'_id':'p1','name':'W','status':'archived','clientName':'ACME'}"))
                                          << (j("{'status':'archived','clientName':'ACME'}"));
        QTest::newRow("project without name") << "project" << (j("{'_id':'p1'}")) << QByteArray();
        QTest::newRow("project name as number") << "project" << (j("{'_id':'p1','name':5}")) << QByteArray();

        QTest::newRow("task defaults") << "task" << (j("{'_id':'t1','title':'Fix','dueDate':'2026-12-20'}"))
                                       << (j("{'_id':'t1','title':'Fix','description':null,'projectId':null,'assigneeId':null,'status':'"
                                             "todo','priority':null,'dueDate':'2026-12-20T00:00:00.000','createdAt':null}"));
        QTest::newRow("task status null") << "task" << (j("{'_id':'t1','title':'Fix','status':null}")) << (j("{'status':'todo'}"));
        QTest::newRow("task without title") << "task" << (j("{'_id':'t1','title':null}")) << QByteArray();
        QTest::newRow("task priority as number") << "task" << (j("{'_id':'t1','title':'Fix','priority':1}")) << QByteArray();

        QTest::newRow("pause empty") << "pause" << QByteArray("{}") << (j("{'pausedAt':null,'resumedAt':null,'duration':0,'reason':null}"));
        QTest::newRow("pause reason as number") << "pause" << (j("{'reason':3}")) << QByteArray();
        QTest::newRow("project name as list") << "denormalized" << (j("{'name':['W']}")) << QByteArray();
    }

    void fromJson()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        // An empty expectation marks a row where parsing must throw.
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, roundTrip(kind, object(json)));
            return;
        }
        const OrderedJsonObject written = roundTrip(kind, object(json));
        const OrderedJsonObject wanted = OrderedJsonObject::parse(expected);
        // Only the keys in the expectation are compared. Other written keys may hold anything.
        for (const auto& [key, text] : wanted.entries()) {
            QVERIFY2(written.contains(key), qPrintable(key));
            QCOMPARE(written.value(key), wanted.value(key));
        }
        // Every expected key was found above, so equal sizes mean equal key sets, and comparing
        // the text checks the order too.
        if (wanted.size() == written.size()) { // a full expectation also fixes the key order
            QCOMPARE(written.toJson(), wanted.toJson());
        }
    }

    void minimalEntryWritesEveryKeyInOrder()
    {
        // Only _id and startTime are given, so every other field shows its default.
        const TimeEntry entry = TimeEntry::fromJson(object(kEntry + "}"));
        QCOMPARE(entry.userId(), QString());
        QVERIFY(entry.pauseHistory().isEmpty());
        // The full written form in its fixed order: absent ids read as empty strings, status
        // "active", source "desktop" and numbers 0.
        QCOMPARE(entry.toJson().toJson(),
            j("{'_id':'e1','userId':'','organizationId':'','projectId':null,'taskId':null,'_project':null,"
              "'startTime':'2026-12-15T09:30:00.000Z','endTime':null,'duration':0,'timezoneOffset':0,'timezone':null,"
              "'description':null,'isManual':false,'status':'active','pausedAt':null,'totalPausedTime':0,'durationAtPause':0,"
              "'pauseHistory':[],'source':'desktop','lastHeartbeatAt':null,'createdAt':null,'updatedAt':null}"));
    }

    // The written form read back gives an equal record, and each instant keeps
    // its zone form: UTC with "Z", local without.
    void isoRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QString>("startTime");
        QTest::addColumn<QString>("written");

        // Worked cases: -05:00 04:30 becomes 09:30Z, six fractional digits stay six, and a local
        // time is written without Z and with milliseconds added.
        QTest::newRow("utc") << QByteArray("UTC") << "2026-12-15T09:30:00Z"
                             << "2026-12-15T09:30:00.000Z";
        QTest::newRow("offset becomes utc") << QByteArray("America/New_York") << "2026-12-15T04:30:00-05:00"
                                            << "2026-12-15T09:30:00.000Z";
        QTest::newRow("microseconds kept") << QByteArray("Europe/Berlin") << "2026-12-15T09:30:00.123456Z"
                                           << "2026-12-15T09:30:00.123456Z";
        QTest::newRow("local stays local") << QByteArray("Europe/Berlin") << "2026-12-15T10:30:00"
                                           << "2026-12-15T10:30:00.000";
        QTest::newRow("local in half-hour zone") << QByteArray("Asia/Kolkata") << "2026-12-15T15:00:00.250"
                                                 << "2026-12-15T15:00:00.250";
        QTest::newRow("local across dst") << QByteArray("Europe/Berlin") << "2026-03-29T03:30:00"
                                          << "2026-03-29T03:30:00.000";
    }

    void isoRoundTrip()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QString, startTime);
        QFETCH(QString, written);
        // The zone is set before parsing, so local inputs are read in it.
        setTimeZone(tz.constData());
        QJsonObject json = object(kEntry + "}");
        json.insert(QStringLiteral("startTime"), startTime);
        // updatedAt gets the same text, to show that a second instant field follows the same rule.
        json.insert(QStringLiteral("updatedAt"), startTime);
        const TimeEntry entry = TimeEntry::fromJson(json);
        const OrderedJsonObject out = entry.toJson();
        QCOMPARE(out.value(QStringLiteral("startTime")).toString(), written);
        QCOMPARE(out.value(QStringLiteral("updatedAt")).toString(), written);
        // Parsing the written form again must give an equal record and the same text, so the
        // written form is stable.
        const TimeEntry again = TimeEntry::fromJson(out.toJsonObject());
        QCOMPARE(again, entry);
        QCOMPARE(again.toJson().toJson(), out.toJson());
    }

    void equalityAndHash()
    {
        const QByteArray json = entryWith(j("'userId':'u1','_project':{'name':'W','color':'#fff'},'pauseHistory':[{'duration':60,'reason':'"
                                            "a'},{'duration':120,'reason':'b'}]"));
        const TimeEntry a = TimeEntry::fromJson(object(json));
        const TimeEntry b = TimeEntry::fromJson(object(json));
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        // Equal records with equal hashes collapse to one element in a QSet.
        QCOMPARE(QSet<TimeEntry>({ a, b }).size(), 1);

        const TimeEntry swapped
            = TimeEntry::fromJson(object(entryWith(j("'userId':'u1','_project':{'name':'W','color':'#fff'},'pauseHistory':[{'duration':120,"
                                                     "'reason':'b'},{'duration':60,'reason':'a'}]"))));
        // The order of pauseHistory counts for both equality and hash.
        QVERIFY(!(a == swapped));
        QVERIFY(qHash(a) != qHash(swapped));

        const TimeEntry otherProject
            = TimeEntry::fromJson(object(entryWith(j("'userId':'u1','_project':{'name':'W','color':'#000'},'pauseHistory':[{'duration':60,'"
                                                     "reason':'a'},{'duration':120,'reason':'b'}]"))));
        // Differing only in the embedded project's color is enough to make the records unequal.
        QVERIFY(!(a == otherProject));

        // The same moment held in UTC and held locally is the same record.
        setTimeZone("Europe/Berlin");
        const TimeEntry utc = TimeEntry::fromJson(object(j("{'_id':'e1','startTime':'2026-12-15T09:30:00Z'}")));
        const TimeEntry local = TimeEntry::fromJson(object(j("{'_id':'e1','startTime':'2026-12-15T10:30:00'}")));
        QVERIFY(utc == local);
        QCOMPARE(qHash(utc), qHash(local));

        const Project p1 = Project::fromJson(object(j("{'_id':'p1','name':'W','createdAt':'2026-12-15T09:30:00Z'}")));
        const Project p2 = Project::fromJson(object(j("{'_id':'p1','name':'W','createdAt':'2026-12-15T10:30:00'}")));
        QVERIFY(p1 == p2);
        QCOMPARE(qHash(p1), qHash(p2));
        // A missing createdAt is not equal to a present one.
        QVERIFY(!(p1 == Project::fromJson(object(j("{'_id':'p1','name':'W'}")))));

        const Task t1 = Task::fromJson(object(j("{'_id':'t1','title':'Fix'}")));
        QCOMPARE(qHash(t1), qHash(Task::fromJson(object(j("{'_id':'t1','title':'Fix','status':'todo'}")))));
        QVERIFY(!(t1 == Task::fromJson(object(j("{'_id':'t1','title':'Fix','status':'done'}")))));
    }

    void textForm()
    {
        const Project project = Project::fromJson(object(j("{'_id':'p1','name':'Website','createdAt':'2026-12-15T09:30:00Z'}")));
        // Absent fields read as null, and the instant is written in UTC form with milliseconds.
        QCOMPARE(project.toString(),
            QStringLiteral("Project(id: p1, name: Website, description: null, color: null, status: active, clientId: null, clientName: "
                           "null, createdAt: 2026-12-15T09:30:00.000Z)"));
        const TimeEntry entry = TimeEntry::fromJson(object(entryWith(j("'_project':{'name':'W'},'pauseHistory':[{'duration':5}]"))));
        // Only the start of the entry's text and its pause part are checked, leaving the fields in
        // between free.
        QVERIFY(entry.toString().startsWith(
            QStringLiteral("TimeEntry(id: e1, userId: , organizationId: , projectId: null, taskId: null, denormalizedProject: "
                           "DenormalizedProject(name: W, color: null), startTime: 2026-12-15T09:30:00.000Z")));
        QVERIFY(entry.toString().contains(
            QStringLiteral("pauseHistory: [PauseEntry(pausedAt: null, resumedAt: null, duration: 5, reason: null)]")));
    }
};

QTEST_GUILESS_MAIN(TestModels)
#include "test_models.moc"
