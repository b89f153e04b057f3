// The session of the identity scope against the bundled local organisation
// server: a sign-out and an organisation switch while an entry runs both end
// the entry on the server first, under the organisation it belongs to, and
// the next identity gets a session of its own.
#include "core/database/app_database.h"
#include "core/identity/identity_scope.h"
#include "core/identity/session_control.h"
#include "core/services/api/api_fixture.h"
#include "core/services/api/rododav_api.h"
#include "core/signin/auth_provider.h"
#include "core/tracking/session_fixture.h"
#include "core/tracking/session_recipe.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"
#include "support/org_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

// Every test runs against the local organisation server started once in initTestCase. init resets
// its state before each test, so no entries carry over.
class TestLifecycleOrgServer : public QObject {
    Q_OBJECT

    struct World {
        // A reference only: the world does not own the server, which may be the shared one or a
        // test's own.
        OrgServer& org;
        // Before the container, so the scope's session goes first.
        QTemporaryDir folder;
        SessionLinksRecorder links { folder.path() };
        // Declared after the folder and the recorder, so its container is destroyed first while
        // both are still alive.
        ApiFixture fixture;
        // Set in the constructor once the sign-in has been restored.
        AuthNotifier* auth = nullptr;
        // A QPointer so that a dropped scope's session reads as null instead of dangling.
        QPointer<TrackingSession> session; // the scope's

        // The order matters. The endpoint and the database are set before anything is read from
        // the container. The tokens and the stored user and organisation are saved before build,
        // so the restore finds a sign-in. Consent is recorded for that sign-in, and the recipe is
        // overridden before the first session is built.
        explicit World(OrgServer& server) : org(server)
        {
            // Points the API at the local server's origin before this constructor reads any
            // provider.
            qputenv("RODODAV_API_ENDPOINT", org.origin().toUtf8());
            const QString dbPath = folder.filePath("rododav.sqlite");
            // The database lives in the test's temporary folder. The provider hands over a
            // shared_ptr wrapped in a unique_ptr.
            fixture.container.overrideWith(databaseProvider,
                [dbPath](Container&) { return std::make_unique<std::shared_ptr<AppDatabase>>(std::make_shared<AppDatabase>(dbPath)); });
            const QJsonObject login = org.login();
            // The tokens come from a real login against the local server, so later calls are
            // accepted until sign-out revokes them.
            await(fixture.tokens().saveTokens(login.value("accessToken").toString(), login.value("refreshToken").toString()));
            // The stored sign-in that the restore picks up.
            PreferenceStore& prefs = fixture.container.read(preferenceStoreProvider);
            await(prefs.setString(
                "user_data", QString::fromUtf8(QJsonDocument(login.value("user").toObject()).toJson(QJsonDocument::Compact))));
            await(prefs.setString(
                "organization", QString::fromUtf8(QJsonDocument(login.value("organization").toObject()).toJson(QJsonDocument::Compact))));
            auth = &fixture.container.read(authStateProvider);
            // build runs the restore that picks up the tokens and stored data saved above.
            await(auth->build());
            await(links.consent.loadForUser(auth->current().userId(), auth->current().orgId()));
            // Records the consent wizard as completed for the signed-in user and organisation.
            await(links.consent.completeWizard(true, true, true, false, true));
            fixture.container.overrideWith(sessionRecipeProvider, [this](Container&) {
                auto recipe = std::make_unique<SessionRecipe>();
                recipe->links = [this](IdentityScope& scope) {
                    // Consent is looked up for the scope's own user and organisation, so each new
                    // identity's session is checked under its own owner.
                    links.who = ConsentOwner { scope.identity().userId, scope.identity().orgId };
                    TrackingSessionLinks l = links.links(scope.read(rododavApiProvider));
                    l.isTrackingActive = &scope.read(isTrackingActiveProvider);
                    l.activeEntryId = &scope.read(activeEntryIdProvider);
                    return l;
                };
                recipe->timers = &links.timers;
                recipe->clock = links.clock();
                return recipe;
            });
            // Building the first scope's session here is what lets punchIn and the sign-out test
            // see it.
            session = &currentScope(fixture.container)->session();
        }
        // Flushes both stores so that no write is pending when the folder behind them is removed.
        ~World()
        {
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
            await(links.store.flush());
        }
        // Reads the whole server state through the control endpoint and searches for the entry by
        // _id. If none matches, it returns an empty object, so the status and endTime checks fail
        // on empty strings.
        QJsonObject serverEntry(const QString& id)
        {
            for (const QJsonValue& value : org.control("GET", "/state").value("entries").toArray()) {
                if (value.toObject().value("_id").toString() == id) {
                    return value.toObject();
                }
            }
            return {};
        }
        // Starts the timer through the session and returns the new entry's id as text. The text is
        // empty if the start did not produce an entry.
        QString punchIn()
        {
            await(session->_startTimer());
            return session->activeEntryIdText();
        }
    };

private slots:
    // The server is started once for all tests, and the test run stops here if it cannot start.
    void initTestCase() { QVERIFY2(m_org.start(), qPrintable(m_org.errorString())); }
    // Resets the server before each test, so every test starts from the same server data.
    void init() { QVERIFY(m_org.control("POST", "/reset").value("ok").toBool()); }

    void signOutWhileTrackingStopsTheEntryFirst()
    {
        World w(m_org);
        QVERIFY(w.auth->current().isAuthenticated());
        const QString id = w.punchIn();
        QVERIFY(!id.isEmpty());
        // The session control sees the same running entry as the session.
        QCOMPARE(w.fixture.container.read(sessionControlProvider).runningEntryId(), std::optional<QString>(id));
        // Starts as true, so the check fails if the handler never sees the signed-out state.
        bool trackingWhenSignedOut = true;
        // Samples whether the session still tracks at the moment the auth state first reads as
        // signed out. A stop done after sign-out would leave this true.
        connect(&w.auth->state(), &AsyncValueBase::changed, this, [&] {
            if (w.auth->state().value() && !w.auth->current().isAuthenticated()) {
                trackingWhenSignedOut = w.session && w.session->isTracking();
            }
        });
        await(w.auth->logout());
        QVERIFY(!w.auth->current().isAuthenticated());
        QVERIFY(!trackingWhenSignedOut);
        QVERIFY(!w.session); // gone with its scope
        QVERIFY(!currentScope(w.fixture.container));
        QVERIFY(!w.fixture.container.read(isTrackingActiveProvider).value());
        // The server revoked the session at sign-out: only a stop before it can have ended the entry.
        const QJsonObject entry = w.serverEntry(id);
        QCOMPARE(entry.value("status").toString(), QString("completed"));
        QVERIFY(!entry.value("endTime").toString().isEmpty());
    }

    void switchingOrganisationStopsUnderTheOldOne()
    {
        // A server of its own, started with a second organisation, instead of the shared one.
        OrgServer org({ "--second-organization" });
        QVERIFY2(org.start(), qPrintable(org.errorString()));
        World w(org);
        QVERIFY(w.auth->current().isAuthenticated());
        // Two organisations: the picker's choice comes first.
        await(w.auth->switchOrganization(QJsonObject { { "_id", "org_demo" } }));
        QCOMPARE(w.auth->current().orgId(), QString("org_demo"));
        // The first switch replaced the scope, so the session to track with is the new scope's.
        w.session = &currentScope(w.fixture.container)->session();
        // A project and a description are chosen before starting, so the checks below can show
        // they do not carry over to the next organisation.
        w.session->setSelectedProjectId("proj_website");
        w.session->setDescription("Hero section");
        const QString id = w.punchIn();
        QVERIFY(!id.isEmpty());

        await(w.auth->switchOrganization(QJsonObject { { "_id", "org_demo_labs" } }));
        QCOMPARE(w.auth->current().orgId(), QString("org_demo_labs"));
        QVERIFY(!w.session); // the old organisation's session went with its scope
        const QJsonObject entry = w.serverEntry(id);
        // The entry was ended on the server under org_demo, the organisation it was started in.
        QCOMPARE(entry.value("organizationId").toString(), QString("org_demo"));
        QCOMPARE(entry.value("status").toString(), QString("completed"));
        // The new organisation's session starts with nothing chosen.
        IdentityScope* labs = currentScope(w.fixture.container);
        QCOMPARE(labs->identity().orgId, QString("org_demo_labs"));
        TrackingSession& next = labs->session();
        QVERIFY(!next.isTracking());
        QCOMPARE(next.selectedProjectIdText(), QString());
        QCOMPARE(next.description(), QString());
    }

private:
    OrgServer m_org;
};

QTEST_GUILESS_MAIN(TestLifecycleOrgServer)
#include "test_lifecycle_org_server.moc"
