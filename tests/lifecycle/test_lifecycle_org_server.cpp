// The timer screen's lifecycle against the bundled local organisation server:
// a sign-out and an organisation switch while an entry runs both end the
// entry on the server first, under the organisation it belongs to.
#include "api/api_fixture.h"
#include "core/database/app_database.h"
#include "core/providers/auth_provider.h"
#include "core/providers/service_wiring.h"
#include "core/providers/window_state.h"
#include "core/services/api/rododav_api.h"
#include "core/session/session_control.h"
#include "core/session/timer_screen_sessions.h"
#include "features/rododav/timer_screen_lifecycle.h"
#include "support/org_server.h"
#include "tracking/session_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

namespace {
// Finishes at once with false, so the lifecycle's camera check sees no camera.
QCoro::Task<bool> noCamera()
{
    co_return false;
}
} // namespace

// Each test builds a World against a running organisation server; m_org serves the first and third
// tests and is reset before every test, while the second test starts its own server with a second
// organisation.
class TestLifecycleOrgServer : public QObject {
    Q_OBJECT

    struct World {
        // Held by reference, so the server must outlive the World.
        OrgServer& org;
        ApiFixture fixture;
        QTemporaryDir folder;
        // Declared after folder because members are built in declaration order, and links needs
        // folder's path to exist already.
        SessionLinksRecorder links { folder.path() };
        AuthNotifier* auth = nullptr;
        std::unique_ptr<TrackingSession> session;
        std::unique_ptr<TimerScreenLifecycle> lifecycle;

        // The order matters: the endpoint is set before the API is read, the database override
        // comes before any read of the database, and the tokens and stored user and organisation
        // are saved before auth->build() so the restore finds a signed-in user.
        explicit World(OrgServer& server) : org(server)
        {
            qputenv("RODODAV_API_ENDPOINT", org.origin().toUtf8());
            const QString dbPath = folder.filePath("rododav.sqlite");
            // Points the app database into the temporary folder; it must precede the first read of
            // databaseProvider.
            fixture.container.overrideWith(databaseProvider,
                [dbPath](Container&) { return std::make_unique<std::shared_ptr<AppDatabase>>(std::make_shared<AppDatabase>(dbPath)); });
            const QJsonObject login = org.login();
            await(fixture.tokens().saveTokens(login.value("accessToken").toString(), login.value("refreshToken").toString()));
            // The stored sign-in that the restore picks up.
            PreferenceStore& prefs = fixture.container.read(preferenceStoreProvider);
            await(prefs.setString(
                "user_data", QString::fromUtf8(QJsonDocument(login.value("user").toObject()).toJson(QJsonDocument::Compact))));
            await(prefs.setString(
                "organization", QString::fromUtf8(QJsonDocument(login.value("organization").toObject()).toJson(QJsonDocument::Compact))));
            auth = &fixture.container.read(authStateProvider);
            await(auth->build());
            // Consent is loaded for the restored user and the wizard completed before the session
            // is built from these links.
            await(links.consent.loadForUser(auth->current().userId()));
            await(links.consent.completeWizard(true, true, true, false, true));
            TrackingSessionLinks l = links.links(fixture.container.read(rododavApiProvider));
            const QString userId = auth->current().userId();
            // Captures the user id by value, so it stays the id read at construction.
            l.signedInUserId = [userId] { return userId; };
            l.isTrackingActive = &fixture.container.read(isTrackingActiveProvider);
            l.activeEntryId = &fixture.container.read(activeEntryIdProvider);
            session = std::make_unique<TrackingSession>(l, &links.timers, links.clock());
            TimerScreenLifecycle::Options options;
            options.timers = &links.timers;
            options.hideWindow = [] {};
            options.isCameraAvailable = [] { return noCamera(); };
            // The lifecycle keeps a reference to *session, which is why the destructor resets the
            // lifecycle first.
            lifecycle = std::make_unique<TimerScreenLifecycle>(fixture.container, *session, options);
        }
        // The lifecycle goes before the session it refers to; both stores are flushed so pending
        // writes finish before folder, destroyed after this body, removes its files.
        ~World()
        {
            lifecycle.reset();
            session.reset();
            // peek flushes the preference store only if something created it.
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
            await(links.store.flush());
        }
        // Searches the server's /state entries for a matching _id; with no match the empty object
        // makes the later status checks compare against an empty string.
        QJsonObject serverEntry(const QString& id)
        {
            for (const QJsonValue& value : org.control("GET", "/state").value("entries").toArray()) {
                if (value.toObject().value("_id").toString() == id) {
                    return value.toObject();
                }
            }
            return {};
        }
        // Returns the active entry id after the start; an empty text means no entry was started.
        QString punchIn()
        {
            await(session->_startTimer());
            return session->activeEntryIdText();
        }
    };

private slots:
    void initTestCase() { QVERIFY2(m_org.start(), qPrintable(m_org.errorString())); }
    // Clears the server's state so entries from an earlier test cannot satisfy a later check.
    void init() { QVERIFY(m_org.control("POST", "/reset").value("ok").toBool()); }

    void signOutWhileTrackingStopsTheEntryFirst()
    {
        World w(m_org);
        QVERIFY(w.auth->current().isAuthenticated());
        const QString id = w.punchIn();
        QVERIFY(!id.isEmpty());
        QCOMPARE(w.fixture.container.read(sessionControlProvider).runningEntryId(), std::optional<QString>(id));
        bool trackingWhenSignedOut = true;
        // Records whether the session still tracked at the moment the auth state turns
        // unauthenticated; starting at true makes the check fail if this never runs.
        connect(&w.auth->state(), &AsyncValueBase::changed, this, [&] {
            if (w.auth->state().value() && !w.auth->current().isAuthenticated()) {
                trackingWhenSignedOut = w.session->isTracking();
            }
        });
        await(w.auth->logout());
        QVERIFY(!w.auth->current().isAuthenticated());
        QVERIFY(!trackingWhenSignedOut);
        // The server revoked the session at sign-out: only a stop before it can have ended the entry.
        const QJsonObject entry = w.serverEntry(id);
        QCOMPARE(entry.value("status").toString(), QString("completed"));
        QVERIFY(!entry.value("endTime").toString().isEmpty());
    }

    void switchingOrganisationStopsUnderTheOldOne()
    {
        OrgServer org({ "--second-organization" });
        QVERIFY2(org.start(), qPrintable(org.errorString()));
        World w(org);
        QVERIFY(w.auth->current().isAuthenticated());
        // Two organisations: the picker's choice comes first.
        await(w.auth->switchOrganization(QJsonObject { { "_id", "org_demo" } }));
        QCOMPARE(w.auth->current().orgId(), QString("org_demo"));
        w.session->setSelectedProjectId("proj_website");
        w.session->setDescription("Hero section");
        const QString id = w.punchIn();
        QVERIFY(!id.isEmpty());

        // This switch must end the running entry under org_demo before the new organisation takes
        // over.
        await(w.auth->switchOrganization(QJsonObject { { "_id", "org_demo_labs" } }));
        QCOMPARE(w.auth->current().orgId(), QString("org_demo_labs"));
        QVERIFY(!w.session->isTracking());
        const QJsonObject entry = w.serverEntry(id);
        QCOMPARE(entry.value("organizationId").toString(), QString("org_demo"));
        QCOMPARE(entry.value("status").toString(), QString("completed"));
        // The listener cleared the selection for the new organisation.
        QCOMPARE(w.session->selectedProjectIdText(), QString());
        QCOMPARE(w.session->description(), QString());
        QVERIFY(!w.lifecycle->listeners().hasAdoptedActive());
    }

    // The tracking cells stay set while any lifecycle remains and are cleared only when the last
    // one goes.
    void theLastScreenLeavesTheTrackingCellsIdle()
    {
        World w(m_org);
        QVERIFY(w.auth->current().isAuthenticated());
        w.punchIn();
        Container& c = w.fixture.container;
        QVERIFY(c.read(isTrackingActiveProvider).value());
        // A second screen built before the first one goes keeps them.
        TrackingSession next(w.links.links(c.read(rododavApiProvider)), &w.links.timers, w.links.clock());
        // Built with default options, unlike the World's lifecycle.
        auto second = std::make_unique<TimerScreenLifecycle>(c, next);
        w.lifecycle.reset();
        QVERIFY(c.read(isTrackingActiveProvider).value());
        second.reset();
        QVERIFY(!c.read(isTrackingActiveProvider).value());
        QCOMPARE(c.read(activeEntryIdProvider).value(), std::nullopt);
    }

private:
    OrgServer m_org;
};

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestLifecycleOrgServer)
#include "test_lifecycle_org_server.moc"
