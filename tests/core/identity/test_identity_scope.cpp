// The identity scope over a scripted server: every change of identity drops
// the scope with its sources and session before anyone can read them again,
// an answer still under way when its scope goes lands nowhere, and the
// person's own points and templates stay theirs on this device.
#include "core/identity/identity_scope.h"
#include "core/identity/personal_stores.h"
#include "core/platform/screen_capture/screen_capture.h"
#include "core/services/api/api_fixture.h"
#include "core/services/api/rododav_api.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/storage/preference_store.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/tracking/session_fixture.h"
#include "core/tracking/session_recipe.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"
#include "support/fakes/fake_screen_capture.h"
#include "support/test_identity.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// Gives the smallest project object the scripted server sends back: an id, a name and the status
// "active".
QJsonObject project(const QString& id, const QString& name)
{
    return QJsonObject { { "_id", id }, { "name", name }, { "status", "active" } };
}

// value() gives an optional, so a list that has not arrived yet or that failed yields an empty
// list here instead of throwing, and the comparison that follows fails plainly.
QStringList namesOf(const AsyncValue<QList<Project>>& projects)
{
    QStringList names;
    for (const Project& p : projects.value().value_or(QList<Project>())) {
        names << p.name();
    }
    return names;
}
} // namespace

class TestIdentityScope : public QObject {
    Q_OBJECT

    struct World {
        // Owns the shared container and the scripted server that every scope in the test reads
        // through.
        ApiFixture fixture;
        // Declared after the fixture because it is built from fixture.container, and so it is
        // destroyed before the fixture. It starts the test signed in as user_a in org_1.
        TestIdentity identity { fixture.container, "user_a", "org_1" };
        // Requests still in flight are settled first so that none of them lands during the flush.
        // peek is used so a test that never read the preference store does not build one just to
        // flush it.
        ~World()
        {
            ApiFixture::settleRequests();
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
        }
        Container& c() { return fixture.container; }
        // The scope registry comes from the shared container, so it outlives every scope it hands
        // out.
        IdentityScopes& scopes() { return c().read(identityScopesProvider); }
    };

private slots:
    // The last row sets the identity the world already holds, so the scope must survive it. Every
    // other row must drop it.
    void everyChangeOfIdentityDropsTheScope_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("org");
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("sign-out") << ""
                                  << "" << true << true;
        QTest::newRow("another user") << "user_b"
                                      << "org_1" << false << true;
        QTest::newRow("another organisation") << "user_a"
                                              << "org_2" << false << true;
        QTest::newRow("the same person again") << "user_a"
                                               << "org_1" << false << false;
    }

    void everyChangeOfIdentityDropsTheScope()
    {
        QFETCH(QString, user);
        QFETCH(QString, org);
        QFETCH(bool, signedOut);
        QFETCH(bool, dropped);
        World w;
        w.fixture.server.on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray { project("p1", "Alpha") }));
        // A QPointer turns null when the scope is destroyed, which lets the checks below see the
        // drop without touching freed memory.
        QPointer<IdentityScope> first = w.scopes().current();
        QVERIFY(first);
        QVERIFY(first->identity() == (Identity { "user_a", "org_1" }));
        // Points at the value held inside the first scope, so it turns null together with that
        // scope.
        QPointer<AsyncValue<QList<Project>>> projects = &first->read(projectsProvider);
        // Waiting for the answer makes the first fetch count as 1 before the identity changes.
        QTRY_VERIFY(projects->hasValue());
        QSignalSpy changed(&w.scopes(), &IdentityScopes::changed);

        if (signedOut) {
            w.identity.signOut();
        } else {
            w.identity.set(user, org);
        }
        // changed fires once for a drop and not at all when the same person is set again.
        QCOMPARE(changed.count(), dropped ? 1 : 0);
        QCOMPARE(first.isNull(), dropped);
        QCOMPARE(projects.isNull(), dropped); // the sources went with it
        if (signedOut) {
            QVERIFY(!w.scopes().current());
            return;
        }
        IdentityScope* next = w.scopes().current();
        QVERIFY(next->identity() == (Identity { user, org }));
        QCOMPARE(next == first.data(), !dropped);
        // A new scope fetches for its own person; the kept one does not fetch again.
        next->read(projectsProvider);
        // Worked case: "another user" gives 2 fetches, the first scope's and the new one's. "the
        // same person again" stays at 1 because the kept scope already holds its projects.
        QTRY_COMPARE(w.fixture.server.count("GET", "/api/projects"), dropped ? 2 : 1);
    }

    void anAnswerUnderWayWhenItsScopeGoesLandsNowhere()
    {
        World w;
        // heldBack keeps user A's answer from being delivered until releaseHeld is called, so the
        // request is still under way when the identity changes.
        w.fixture.server.on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray { project("pa", "A's project") }).heldBack());
        QPointer<AsyncValue<QList<Project>>> before = &w.scopes().current()->read(projectsProvider);
        // The request must have reached the server before the switch. Otherwise nothing is in
        // flight and the test proves nothing.
        QTRY_COMPARE(w.fixture.server.count("GET", "/api/projects"), 1);
        QVERIFY(before->isLoading());

        w.identity.set("user_b", "org_1");
        // The scope and its sources are gone as soon as set returns. No event loop turn is needed.
        QVERIFY(before.isNull());
        w.fixture.server.on("GET", "/api/projects", ScriptedResponse::envelope(QJsonArray { project("pb", "B's project") }));
        AsyncValue<QList<Project>>& after = w.scopes().current()->read(projectsProvider);
        QTRY_VERIFY(after.hasValue());
        // The stale answer is released only after B's has landed. If it reached the new scope it
        // would replace B's list with "A's project".
        w.fixture.server.releaseHeld();
        QVERIFY(ApiFixture::settleRequests());
        QCoreApplication::processEvents();
        QCOMPARE(namesOf(after), QStringList { "B's project" });
    }

    // The organisation's screenshot settings came with one identity's
    // session: the next identity starts from the defaults.
    void theOrganisationsScreenshotSettingsGoWithTheIdentity()
    {
        World w;
        // The fake capture lets the screenshot service be built with no real screen behind it.
        w.c().overrideWith(screenCaptureProvider, [](Container&) { return std::unique_ptr<ScreenCapture>(new FakeScreenCapture); });
        // Builds the current scope first, so the settings below are set while user_a in org_1 is
        // signed in.
        w.scopes().current();
        ScreenshotService& screenshots = w.c().read(screenshotServiceProvider);
        screenshots.updateSettings(ScreenshotSettings::fromJson(QJsonObject { { "screenshotsPerInterval", 6 }, { "enabled", false } }));
        QVERIFY(screenshots.settings().setsInterval());
        // Only the organisation changes, and that alone counts as a new identity.
        w.identity.set("user_a", "org_2");
        QVERIFY(!screenshots.settings().setsInterval());
        QVERIFY(screenshots.settings() == ScreenshotSettings());
    }

    void personalDataIsReadOnlyFromAScope()
    {
        World w;
        // Asking the shared container for a per-person source throws. The peek below shows that
        // the failed read did not build one either.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, w.c().read(projectsProvider));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, w.c().read(gamificationProvider));
        QVERIFY(!w.c().peek(projectsProvider));
        // Shared objects read from a scope are the shared container's own.
        QCOMPARE(&w.scopes().current()->read(rododavApiProvider), &w.c().read(rododavApiProvider));
    }

    void theSessionGoesWithItsScopeAndTheTrackingStateGoesIdle()
    {
        QTemporaryDir folder;
        // Declared before the world, so the recorder outlives the container whose recipe lambdas
        // capture it by reference.
        SessionLinksRecorder links(folder.path());
        World w;
        // The recipe makes the scope's session run on the recorder's links, timers and clock
        // instead of real ones.
        w.c().overrideWith(sessionRecipeProvider, [&](Container&) {
            auto recipe = std::make_unique<SessionRecipe>();
            recipe->links = [&](IdentityScope& scope) {
                TrackingSessionLinks l = links.links(scope.read(rododavApiProvider));
                // The session reports its tracking state through this value. The checks read the
                // same provider from the shared container.
                l.isTrackingActive = &scope.read(isTrackingActiveProvider);
                return l;
            };
            // The session gets no screen listener links in this test.
            recipe->listenerLinks = [](IdentityScope&) { return ScreenListenerLinks {}; };
            recipe->timers = &links.timers;
            recipe->clock = links.clock();
            return recipe;
        });
        IdentityScope* scope = w.scopes().current();
        QPointer<TrackingSession> session = &scope->session();
        // A second call returns the same session, not a new one.
        QCOMPARE(&scope->session(), session.data()); // one per scope
        const QJsonObject running { { "_id", "e1" }, { "startTime", links.now().toIso8601() }, { "status", "active" } };
        // A running entry that starts at the recorder's current time puts the session into the
        // tracking state.
        await(session->_syncFromActive(TimeEntry::fromJson(running)));
        QVERIFY(w.c().read(isTrackingActiveProvider).value());

        w.identity.set("user_b", "org_1");
        QVERIFY(session.isNull());
        // Once the scope is dropped, the tracking flag read from the shared container reads false
        // again.
        QVERIFY(!w.c().read(isTrackingActiveProvider).value());
        QVERIFY(!w.scopes().current()->existingSession()); // the next person's is built when asked for
    }

    // Points and templates are kept per user on this device; what was kept
    // for the whole device before goes to the first user who signs in.
    void pointsAndTemplatesStayWithTheirUser()
    {
        World w;
        // Read from the shared container, so the keys written below are the device-wide ones, not
        // any user's.
        PreferenceStore& store = w.c().read(preferenceStoreProvider);
        GamificationState earned;
        earned.totalPoints = 120;
        earned.currentStreak = 3;
        // Worked values: 120 points and a streak of 3 kept for the whole device, with one template
        // for project p1.
        await(store.setString(GamificationService::kPrefsKey, QString::fromUtf8(earned.toJson())));
        await(store.setStringList(TemplateService::kPrefsKey, { R"({"id":"1","projectId":"p1","projectName":"Alpha"})" }));

        IdentityScope* a = w.scopes().current();
        QCOMPARE(a->read(gamificationProvider).state().totalPoints, 120);
        QCOMPARE(await(a->read(templateServiceProvider).getTemplates()).size(), 1);
        // Once the first scope has read them, the device-wide keys are removed: they now belong to
        // user_a.
        QVERIFY(!store.contains(GamificationService::kPrefsKey));
        QVERIFY(!store.contains(TemplateService::kPrefsKey));

        w.identity.set("user_b", "org_1");
        IdentityScope* b = w.scopes().current();
        // user_b finds neither user_a's points nor the device-wide ones, because those were
        // already handed over.
        QCOMPARE(b->read(gamificationProvider).state().totalPoints, 0);
        QCOMPARE(b->read(gamificationProvider).state().currentStreak, 0);
        QVERIFY(await(b->read(templateServiceProvider).getTemplates()).isEmpty());

        // The first user's, in another of their organisations, are still theirs.
        w.identity.set("user_a", "org_2");
        // The points are still 120 under org_2, so they are kept per user, not per user and
        // organisation.
        QCOMPARE(w.scopes().current()->read(gamificationProvider).state().totalPoints, 120);
        QCOMPARE(await(w.scopes().current()->read(templateServiceProvider).getTemplates()).size(), 1);
    }
};

QTEST_MAIN(TestIdentityScope)
#include "test_identity_scope.moc"
