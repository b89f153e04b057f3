// The header, the left-over entry banner, the quick actions and the points
// card in a window: what they show in their main states (PNGs in both themes
// under <build>/screenshots/test_panels_screens/) and what their buttons do.
#include "core/controls/dialog_opener.h"
#include "core/platform/busiest_process/busiest_process_source.h"
#include "core/services/api/api_fixture.h"
#include "core/services/focus/focus_service.h"
#include "core/services/gamification/gamification_service.h"
#include "core/signin/auth_provider.h"
#include "core/storage/preference_store.h"
#include "support/fakes/fake_busiest_process_source.h"
#include "support/own_display.h"
#include "support/quick_scene.h"
#include "support/quick_test_helpers.h"

#include <QQuickItem>
#include <QTest>

#include <ctime>

Q_DECLARE_METATYPE(rododav::GamificationState)

using namespace rododav;
using namespace rododav::test;

namespace {
// Hands the container its own owned object while every call goes to the test's single fake, so the
// fake stays a member of the test and is not destroyed when the container is. The container owns
// only this wrapper, through the unique_ptr made in open().
struct ForwardingSource : BusiestProcessSource {
    explicit ForwardingSource(BusiestProcessSource& to) : target(to) { }
    QCoro::Task<QString> busiestWindowedProcess() override { return target.busiestWindowedProcess(); }
    BusiestProcessSource& target;
};

// Builds an active time entry whose start lies `secondsAgo` before now. Seconds become
// microseconds by multiplying by 1,000,000; for example, 3780 seconds ago gives the "1h 3m" the
// banner test expects. An empty `project` leaves out the `_project` object, as the successful stop
// reply does.
QJsonObject entryJson(const QString& id, qint64 secondsAgo, const QString& project)
{
    const Instant start = Instant::fromMicroseconds(Instant::nowUtc().microsecondsSinceEpoch() - secondsAgo * 1'000'000, true);
    QJsonObject json { { "_id", id }, { "userId", "user_1" }, { "organizationId", "org_1" }, { "startTime", start.toIso8601() },
        { "status", "active" } };
    if (!project.isEmpty()) {
        json.insert("_project", QJsonObject { { "name", project }, { "color", "#58A6FF" } });
    }
    return json;
}
} // namespace

// Every test calls open() first, because the accessors below dereference m_fixture and m_scene.
// cleanup() tears both down again after each test.
class TestPanelsScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiFixture> m_fixture;
    // Lives across tests and is reached only through ForwardingSource, so each new container sees
    // the same fake.
    FakeBusiestProcessSource m_processes;
    std::unique_ptr<QuickScene> m_scene;

    // Valid only between open() and cleanup(); before open(), or after the reset in cleanup(), the
    // fixture pointer is null.
    Container& c() { return m_fixture->container; }
    ScriptedHttpServer& server() { return m_fixture->server; }
    QQuickView* view() const { return m_scene->view(); }
    QQuickItem* item(const QString& name) const { return m_scene->item(name); }
    QObject* root() const { return m_scene->root(); }

    // A fresh container over a scripted server; `points` is stored before
    // anything reads it, `active` is what the server says runs.
    void open(const GamificationState& points, const QJsonValue& active)
    {
        // Each test gets a new container and server, so stored points, routes and sign-in state
        // never leak from one test to the next.
        m_fixture = std::make_unique<ApiFixture>();
        QVERIFY(useFixedColorScheme(c()));
        // The override must be in place before anything reads the provider, or the real process
        // source would be built instead.
        c().overrideWith(busiestProcessSourceProvider,
            [this](Container&) { return std::unique_ptr<BusiestProcessSource>(new ForwardingSource(m_processes)); });
        // Written and awaited before the scene exists, so the points card reads these values on
        // its first look rather than defaults.
        await(c().read(preferenceStoreProvider).setString(GamificationService::kPrefsKey, QString::fromUtf8(points.toJson())));
        // Both routes are scripted, so the requests the view makes find an answer. The list stays
        // empty, which leaves the active-entry reply as the only entry the view sees.
        server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(active));
        server().on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray {}));

        // Signed in as Ada Lovelace before the view looks.
        AuthNotifier& auth = c().read(authStateProvider);
        // Waits for the auth state to finish loading before replacing it with the signed-in fields
        // below.
        QTRY_VERIFY(!auth.state().isLoading());
        AuthState::Fields fields;
        fields.isAuthenticated = true;
        fields.user = jsonObject("{'_id': 'user_1', 'firstName': 'Ada', 'lastName': 'Lovelace'}");
        fields.organization = jsonObject("{'_id': 'org_1', 'name': 'Acme'}");
        auth.state().setValue(AuthState(fields));

        m_scene = std::make_unique<QuickScene>(c());
        QVERIFY2(m_scene->show(QStringLiteral("features/timer/panels/panels_a_scene.qml")), qPrintable(m_scene->errorString()));
    }

    // Saves `name` (the item's area of the window) in the dark and the light theme.
    void shoot(const QString& itemName, const QString& name)
    {
        QQuickItem* target = item(itemName);
        QVERIFY(target);
        QVERIFY2(target->isVisible() && target->height() > 0, qPrintable(itemName));
        // Parks the pointer in the bottom-left corner of the window so no hover highlight lands on
        // the saved picture.
        QTest::mouseMove(view(), QPoint(2, view()->height() - 2)); // no hover on the picture
        // The item's rectangle in window coordinates, grown by 4 px on each side so borders and
        // glows at the edge are kept.
        const QRectF area = target->mapRectToScene(QRectF(0, 0, target->width(), target->height())).adjusted(-4, -4, 4, 4);
        QVERIFY2(m_scene->savePngInBothThemes(name, {}, area), qPrintable(name));
    }

    void click(const QString& name)
    {
        // Without this frame, an item that just appeared or moved may still report its old
        // geometry, and the click would miss.
        view()->grabWindow(); // lays out what changed since the last frame, so the item is where it shows
        QQuickItem* target = item(name);
        QVERIFY2(target && target->isVisible(), qPrintable(name));
        clickItem(view(), target);
    }

    static GamificationState points(
        qint64 total, qint64 level, qint64 streak, qint64 longest, QStringList unlocked = {}, QStringList recent = {})
    {
        GamificationState s;
        s.totalPoints = total;
        s.level = level;
        s.currentStreak = streak;
        s.longestStreak = longest;
        s.unlockedAchievements = unlocked;
        s.recentAchievements = recent;
        return s;
    }

private slots:
    void initTestCase()
    {
        // Pins local time so the banner's "Started" time is formatted the same on every machine.
        // tzset() makes the C library re-read TZ after it changes.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void cleanup()
    {
        // The scene goes first, so the QML stops using services before they are disposed. peek()
        // may return null when a test never created that service, hence the checks.
        m_scene.reset();
        if (FocusService* focus = m_fixture ? c().peek(focusServiceProvider) : nullptr) {
            focus->dispose();
        }
        if (PreferenceStore* store = m_fixture ? c().peek(preferenceStoreProvider) : nullptr) {
            // Pending preference writes are awaited while the store's fixture still exists;
            // m_fixture is reset only after this.
            await(store->flush());
        }
        m_fixture.reset();
    }

    void headerStatesAndButtons()
    {
        // Level 12 yields the "Lv12" label. A null active entry keeps the banner hidden, and with
        // isTracking not yet set the dot does not pulse.
        open(points(8'000, 12, 7, 12), QJsonValue::Null);
        QCOMPARE(item("headerName")->property("text").toString(), QStringLiteral("Ada Lovelace"));
        QCOMPARE(item("headerInitials")->property("text").toString(), QStringLiteral("AL"));
        QCOMPARE(item("headerLevel")->property("text").toString(), QStringLiteral("Lv12"));
        QVERIFY(item("streakChip")->isVisible());
        QCOMPARE(item("header")->height(), 58.0);
        QObject* pulse = item("statusDot")->findChild<QObject*>("statusDotAnimation");
        QVERIFY(pulse);
        QVERIFY(!pulse->property("running").toBool());
        shoot("header", "header_idle");

        root()->setProperty("isTracking", true);
        root()->setProperty("activityPercent", 85);
        QCOMPARE(item("headerStatus")->property("text").toString(), QStringLiteral("Working"));
        QCOMPARE(item("activityText")->property("text").toString(), QStringLiteral("85%"));
        QVERIFY(pulse->property("running").toBool());
        // The glow rises over time, so this waits until it passes 0.3 and the "working" picture
        // shows it lit.
        QTRY_VERIFY(item("statusDot")->property("pulse").toReal() > 0.3); // the glow is up
        shoot("header", "header_working");

        root()->setProperty("isOnBreak", true);
        root()->setProperty("activityPercent", 62);
        QVERIFY(!pulse->property("running").toBool());
        // On a break the pulse stops and the glow drops straight to 0, without fading.
        QCOMPARE(item("statusDot")->property("pulse").toReal(), 0.0);
        QCOMPARE(item("headerStatus")->property("text").toString(), QStringLiteral("On Break"));
        shoot("header", "header_break");

        // A few breaths, then a still glow; no breathing where the dot cannot be seen.
        QQuickItem* dot = item("statusDot");
        // A short half cycle lets the few breaths finish quickly enough for the QTRY_VERIFY below.
        // The dot then settles at a steady 0.5.
        dot->setProperty("halfCycle", 20);
        root()->setProperty("isOnBreak", false);
        QVERIFY(pulse->property("running").toBool());
        QTRY_VERIFY(!pulse->property("running").toBool());
        QVERIFY(dot->property("settled").toBool());
        QCOMPARE(dot->property("pulse").toReal(), 0.5);
        root()->setProperty("isOnBreak", true);
        QCOMPARE(dot->property("pulse").toReal(), 0.0);
        root()->setProperty("isOnBreak", false); // breathes anew
        QVERIFY(pulse->property("running").toBool());
        // Hiding the header stops the animation but keeps the still 0.5 glow; showing it again
        // restarts the breathing.
        item("header")->setVisible(false); // another tab, mini mode
        QVERIFY(!pulse->property("running").toBool());
        QCOMPARE(dot->property("pulse").toReal(), 0.5);
        item("header")->setVisible(true);
        QVERIFY(pulse->property("running").toBool());
        item("header")->setProperty("animate", false); // a hidden window, a dialog over the screen
        QVERIFY(!pulse->property("running").toBool());
        item("header")->setProperty("animate", true);
        // Ends on a break so the dot is still while the buttons below are clicked.
        root()->setProperty("isOnBreak", true);

        click("miniModeButton");
        click("paletteButton");
        // The mini-mode and palette buttons only raise requests that the scene counts; each click
        // adds one.
        QCOMPARE(root()->property("miniModeRequests").toInt(), 1);
        QCOMPARE(root()->property("paletteRequests").toInt(), 1);
        click("switchOrgButton");
        QTRY_COMPARE(m_scene->dialogs()->opened(), 1);
        QObject* picker = m_scene->dialogs()->current();
        QVERIFY(picker);
        QCOMPARE(picker->objectName(), QStringLiteral("orgPicker"));
        // Answers the picker as if it were cancelled with false; the header's controller must then
        // clear pickerOpen.
        QMetaObject::invokeMethod(picker, "resolved", Q_ARG(QVariant, QVariant(false)));
        QTRY_VERIFY(!item("header")->property("controller").value<QObject*>()->property("pickerOpen").toBool());

        // Signed out: the header takes no room.
        c().read(authStateProvider).state().setValue(AuthState::signedOut());
        QVERIFY(!item("header")->isVisible());
        QCOMPARE(item("header")->height(), 0.0);
    }

    void bannerFoundStoppingFailed()
    {
        // The entry started 3780 s ago, which is 63 min, so the detail must end with "1h 3m". The
        // start-time text in between depends on the clock, so only its ends are checked.
        open(points(0, 1, 0, 0), entryJson("e2", 3780, "Website Redesign"));
        QTRY_VERIFY(item("banner")->isVisible());
        const QString detail = item("bannerDetail")->property("text").toString();
        QVERIFY2(detail.startsWith("Website Redesign · Started ") && detail.endsWith(" · 1h 3m"), qPrintable(detail));
        shoot("banner", "banner_found");

        server().on(
            "POST", "/api/time-entries/e2/stop", ScriptedResponse::json(500, QJsonObject { { "message", "Server is busy" } }).heldBack());
        click("bannerStop");
        QVERIFY(server().waitForHeld(1));
        QCOMPARE(item("bannerStop")->property("label").toString(), QStringLiteral("Stopping..."));
        QVERIFY(!item("bannerStop")->isEnabled());
        shoot("banner", "banner_stopping");
        server().releaseHeld();
        QTRY_VERIFY(item("bannerError")->isVisible());
        QCOMPARE(item("bannerError")->property("text").toString(), QStringLiteral("Failed to stop: Server is busy"));
        QVERIFY(item("bannerStop")->isEnabled());
        shoot("banner", "banner_failed");

        // Registering the route again makes the next stop succeed. The count of 2 below shows that
        // the failed click and this one both reached the server.
        server().on("POST", "/api/time-entries/e2/stop", ScriptedResponse::envelope(entryJson("e2", 3780, "")));
        click("bannerStop");
        QTRY_VERIFY(!item("banner")->isVisible());
        QCOMPARE(item("banner")->height(), 0.0);
        QCOMPARE(server().count("POST", "/api/time-entries/e2/stop"), 2);
    }

    void quickActions()
    {
        open(points(0, 1, 0, 0), QJsonValue::Null);
        // The save action exists only while tracking with a project, so on an idle screen it is
        // not created at all.
        QVERIFY(!item("quickAction_save"));
        shoot("quickActions", "quick_actions_idle");

        root()->setProperty("isTracking", true);
        root()->setProperty("hasProject", true);
        QTRY_VERIFY(item("quickAction_save"));
        click("quickAction_focus");
        // The focus action talks to the focus service itself rather than reporting a key; its lit
        // state follows the service.
        QTRY_VERIFY(c().read(focusServiceProvider).state().isActive);
        QVERIFY(item("quickAction_focus")->property("lit").toBool());
        shoot("quickActions", "quick_actions_focus_and_save");

        click("quickAction_templates");
        click("quickAction_awards");
        click("quickAction_addTime");
        click("quickAction_save");
        // The other four actions only report their keys to the scene, in the order they were
        // clicked.
        QCOMPARE(root()->property("triggeredKeys").toStringList(), QStringList({ "templates", "awards", "addTime", "save" }));
        click("quickAction_focus");
        QTRY_VERIFY(!c().read(focusServiceProvider).state().isActive);
    }

    void pointsCard_data()
    {
        QTest::addColumn<GamificationState>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("xp");
        // In every row the XP needed for the next level is 100 times the level: level 1 needs 100,
        // level 7 needs 700, level 7746 needs 774600. The amount left is that span minus the
        // progress, for example 700 − 550 = 150.
        QTest::newRow("new user") << points(0, 1, 0, 0) << "card_new_user"
                                  << "0 / 100 XP  ·  100 to level 2";
        const QStringList unlocked { "first_hour", "daily_8", "streak_3", "streak_7" };
        QTest::newRow("on a streak") << points(2'650, 7, 9, 14, unlocked, { "streak_7", "streak_3", "daily_8", "first_hour" })
                                     << "card_streak"
                                     << "550 / 700 XP  ·  150 to level 8";
        // 3,000,000,000 points is more than a 32-bit int can hold, so this row checks that the
        // totals are carried in 64 bits all the way to the text.
        QTest::newRow("billions") << points(3'000'000'000LL, 7746, 45, 45, unlocked, { "hours_500" }) << "card_billions"
                                  << "361500 / 774600 XP  ·  413100 to level 7747";
    }
    void pointsCard()
    {
        QFETCH(GamificationState, state);
        QFETCH(QString, name);
        // GamificationState can go through QFETCH because of the Q_DECLARE_METATYPE at the top of
        // the file.
        open(state, QJsonValue::Null);
        QTEST(item("xpText")->property("text").toString(), "xp");
        shoot("card", name);
    }
};

// A display of its own: suites running beside it cannot take the pointer.
RODODAV_OWN_DISPLAY_TEST_MAIN(TestPanelsScreens, QSize(1280, 1024))
#include "test_panels_screens.moc"
