// The work lists against the bundled local organisation server, which pages
// them like the real one: with thousands of active projects the list is
// whole, and the first page shows while the others are read.
#include "core/services/api/api_fixture.h"
#include "core/tracking/rododav_data_sources.h"
#include "support/org_server.h"
#include "support/test_identity.h"

#include <QTest>

using namespace rododav;
using namespace rododav::test;

class TestListsOrgServer : public QObject {
    Q_OBJECT

    OrgServer m_org;

private slots:
    void initTestCase() { QVERIFY2(m_org.start(), qPrintable(m_org.errorString())); }
    void init() { QVERIFY(m_org.control("POST", "/reset").value("ok").toBool()); }

    void thousandsOfProjectsAreListedWholeFirstPageFirst()
    {
        // 5,000 more, named to sort before the demo's own three.
        QCOMPARE(m_org.control("POST", "/projects", { { "count", 5000 } }).value("added").toInt(), 5000);
        ApiFixture fixture;
        qputenv("RODODAV_API_ENDPOINT", m_org.origin().toUtf8());
        const QJsonObject login = m_org.login();
        await(fixture.tokens().saveTokens(login.value("accessToken").toString(), login.value("refreshToken").toString()));
        TestIdentity identity(fixture.container, login.value("user").toObject().value("_id").toString(),
            login.value("organization").toObject().value("_id").toString());

        AsyncValue<QList<Project>>& projects = identity.scope().read(projectsProvider);
        QList<qsizetype> shown; // the sizes the list had while it loaded
        QObject::connect(&projects, &AsyncValueBase::changed, [&] {
            if (projects.isLoading() && projects.hasValue()) {
                shown << projects.value()->size();
            }
        });
        QVERIFY(QTest::qWaitFor([&] { return !projects.isLoading(); }, 30000));
        QVERIFY2(!projects.hasError(), qPrintable(projects.errorMessage()));
        QCOMPARE(shown, QList<qsizetype>({ 100 }));
        const QList<Project>& all = *projects.value();
        QCOMPARE(all.size(), 5003);
        QCOMPARE(all.first().name(), QStringLiteral("Account 00001"));
        QCOMPARE(all.last().id(), QStringLiteral("proj_website")); // the demo's own, last by name
        QCOMPARE(m_org.control("GET", "/requests?path=/api/projects").value("requests").toArray().size(), 51);
        QVERIFY(ApiFixture::settleRequests());
    }
};

QTEST_GUILESS_MAIN(TestListsOrgServer)
#include "test_lists_org_server.moc"
