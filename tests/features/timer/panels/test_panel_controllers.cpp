// The timer screen's header, left-over entry banner, quick actions and points
// card without a window: their texts and states over fixture data, the
// banner's check, Stop and Resume against a scripted server, and the focus
// action over a real session.
#include "core/config/qml_module.h"
#include "core/controls/dialog_opener.h"
#include "core/identity/personal_stores.h"
#include "core/services/api/api_fixture.h"
#include "core/services/focus/focus_service.h"
#include "core/services/socket/socket_service.h"
#include "core/services/sync/sync_status_stream.h"
#include "core/signin/auth_provider.h"
#include "core/storage/preference_store.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/tracking/session_fixture.h"
#include "core/wiring/window_state.h"
#include "features/timer/panels/gamification_card_controller.h"
#include "features/timer/panels/header_section_controller.h"
#include "features/timer/panels/orphaned_entry_banner_controller.h"
#include "features/timer/panels/quick_actions_bar_controller.h"
#include "support/fakes/fake_busiest_process_source.h"
#include "support/gate.h"
#include "support/test_identity.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

// Registered so that these types can be used as QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(rododav::GamificationState)
Q_DECLARE_METATYPE(rododav::Instant)

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

namespace {
Instant utc(const char* iso)
{
    // value() assumes the text parses; every call below passes a fixed, well-formed instant.
    return Instant::parseIso8601(QString::fromLatin1(iso)).value();
}

// The Undefined default marks "no project key", so a caller can still pass an explicit null or
// object; every entry is active for user_1 in org_1.
QJsonObject entryJson(const QString& id, const Instant& start, const QJsonValue& project = QJsonValue::Undefined)
{
    QJsonObject json { { "_id", id }, { "userId", "user_1" }, { "organizationId", "org_1" }, { "startTime", start.toUtc().toIso8601() },
        { "status", "active" } };
    if (!project.isUndefined()) {
        json.insert("_project", project);
    }
    return json;
}

GamificationState points(
    qint64 total, qint64 level, qint64 streak = 0, qint64 longest = 0, QStringList unlocked = {}, QStringList recent = {})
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

// The points service over a store that already holds `state`.
void storePoints(Container& container, const GamificationState& state)
{
    // The state is written under the service's own key before any controller reads the service, so
    // the controller starts from it.
    PreferenceStore& store = container.read(preferenceStoreProvider);
    await(store.setString(GamificationService::kPrefsKey, QString::fromUtf8(state.toJson())));
}

// Collects one field from each row map, in order; rows without the key give an empty string.
QStringList titles(const QVariantList& rows, const char* key)
{
    QStringList list;
    for (const QVariant& row : rows) {
        list << row.toMap().value(key).toString();
    }
    return list;
}
} // namespace

class TestPanelControllers : public QObject {
    Q_OBJECT

    // The container owns what it makes; the fake stays with the world.
    struct ForwardingSource : BusiestProcessSource {
        // Calls are forwarded to the fake owned by World, so the container can delete its
        // ForwardingSource without deleting the fake.
        explicit ForwardingSource(BusiestProcessSource& to) : target(to) { }
        QCoro::Task<QString> busiestWindowedProcess() override { return target.busiestWindowedProcess(); }
        BusiestProcessSource& target;
    };

    // A container over a scripted server, a real session with recorded links
    // and a fake focus-mode process source.
    struct World {
        // Member order matters: identity uses the fixture's container, links needs the folder, api
        // uses the fixture's client, and the session is built last in the constructor.
        ApiFixture fixture;
        TestIdentity identity { fixture.container };
        QTemporaryDir folder;
        SessionLinksRecorder links { folder.path() };
        RododavApi api { fixture.client() };
        FakeBusiestProcessSource processes;
        std::unique_ptr<TrackingSession> session;

        World()
        {
            // Consent is loaded and the wizard completed for the same user and organisation as
            // entryJson, before the session that depends on it is created.
            await(links.consent.loadForUser("user_1", "org_1"));
            await(links.consent.completeWizard(true, true, true, false, true));
            session = std::make_unique<TrackingSession>(links.links(api), &links.timers, links.clock());
            // The override must be in place before anything reads busiestProcessSourceProvider,
            // since the provider's instance is built on its first read.
            fixture.container.overrideWith(busiestProcessSourceProvider,
                [this](Container&) { return std::unique_ptr<BusiestProcessSource>(new ForwardingSource(processes)); });
            // Heartbeats for e1, e2 and e3 are answered, so a session that adopts any of them
            // keeps running.
            for (const char* id : { "e1", "e2", "e3" }) {
                fixture.server.on("POST", QString("/api/time-entries/%1/heartbeat").arg(id),
                    ScriptedResponse::envelope(QJsonObject { { "status", "active" } }));
            }
            // Reading today's entries returns an empty list; stopOutcome counts these reads to
            // detect a reload.
            fixture.server.on("GET", "/api/time-entries", ScriptedResponse::envelope(QJsonArray {}));
        }
        ~World()
        {
            // The session goes first, then the focus service is disposed and the stores are
            // flushed, all before the members (the temporary folder among them) are destroyed.
            session.reset();
            if (FocusService* focus = fixture.container.peek(focusServiceProvider)) {
                focus->dispose();
            }
            if (PreferenceStore* store = fixture.container.peek(preferenceStoreProvider)) {
                await(store->flush());
            }
            await(links.store.flush());
        }
        Container& c() { return fixture.container; }
        IdentityScope& s() { return identity.scope(); }
        ScriptedHttpServer& server() { return fixture.server; }
        Instant ago(qint64 seconds) const
        {
            // Subtracts whole seconds from the links' clock in microseconds; e.g. ago(3780) is 63
            // minutes before now on that clock.
            return Instant::fromMicroseconds(links.now().microsecondsSinceEpoch() - seconds * 1'000'000, true);
        }
        // Replaces the answer to GET /api/time-entries/active; QJsonValue::Null means the server
        // has no running entry.
        void serverActive(const QJsonValue& entry) { server().on("GET", "/api/time-entries/active", ScriptedResponse::envelope(entry)); }
        std::unique_ptr<OrphanedEntryBannerController> banner(bool hasActiveEntry = false)
        {
            // The banner gets the links' clock and fake timers, so advancing those timers drives
            // its minute updates deterministically.
            OrphanedEntryBannerController::Options options;
            options.clock = links.clock();
            options.timers = &links.timers;
            auto made = std::make_unique<OrphanedEntryBannerController>(c(), options, hasActiveEntry);
            made->setSession(session.get());
            return made;
        }
    };

private slots:
    void initTestCase()
    {
        // Fixes the zone for the detail-line rows; tzset() makes the C library re-read TZ after it
        // is changed.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // Registered with Qt's meta-type system so that std::exception_ptr can travel in queued
        // signals and signal spies.
        qRegisterMetaType<std::exception_ptr>();
    }

    // ---- header ----------------------------------------------------------

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        // Only the first two words count, each reduced to its upper-cased first letter; text with
        // no word gives "?".
        QTest::newRow("three words") << "ada lovelace king"
                                     << "AL";
        QTest::newRow("one word, blanks around") << "  ada  "
                                                 << "A";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("blanks only") << " \t "
                                     << "?";
        QTest::newRow("tabs and runs of blanks") << "grace\t\t  hopper"
                                                 << "GH";
        QTest::newRow("non-ASCII") << "émile zola"
                                   << "ÉZ";
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(HeaderSectionController::_getInitials(name), initials);
    }

    void statusAndActivity_data()
    {
        QTest::addColumn<bool>("tracking");
        QTest::addColumn<bool>("onBreak");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("pulses");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("text");
        // Icon thresholds as the rows show them: 80 and above rocket_launch, 60–79 trending_up,
        // 40–59 trending_flat, below 40 trending_down. "On Break" appears only while tracking, and
        // the percent is not clamped.
        QTest::newRow("working, 80") << true << false << 80 << "Working" << QColor(0xFF82DE09u) << true << "rocket_launch"
                                     << "80%";
        QTest::newRow("on break, 79") << true << true << 79 << "On Break" << QColor(0xFFD29922u) << false << "trending_up"
                                      << "79%";
        QTest::newRow("idle, 60") << false << false << 60 << "Idle" << QColor(0xFFA3A3A3u) << false << "trending_up"
                                  << "60%";
        QTest::newRow("break flag without session, 59") << false << true << 59 << "Idle" << QColor(0xFFA3A3A3u) << false << "trending_flat"
                                                        << "59%";
        QTest::newRow("40") << true << false << 40 << "Working" << QColor(0xFF82DE09u) << true << "trending_flat"
                            << "40%";
        QTest::newRow("39") << true << false << 39 << "Working" << QColor(0xFF82DE09u) << true << "trending_down"
                            << "39%";
        QTest::newRow("no bounds above") << true << false << 140 << "Working" << QColor(0xFF82DE09u) << true << "rocket_launch"
                                         << "140%";
        QTest::newRow("no bounds below") << false << false << -5 << "Idle" << QColor(0xFFA3A3A3u) << false << "trending_down"
                                         << "-5%";
    }
    void statusAndActivity()
    {
        QFETCH(bool, tracking);
        QFETCH(bool, onBreak);
        QFETCH(int, percent);
        Container container;
        HeaderSectionController header;
        header.setIsTracking(tracking);
        header.setIsOnBreak(onBreak);
        header.setActivityPercent(percent);
        QTEST(header.statusLabel(), "label");
        QTEST(header.statusColor(), "color");
        QTEST(header.statusPulses(), "pulses");
        QTEST(header.activityIcon(), "icon");
        QTEST(header.activityText(), "text");
    }

    void breakToggleStopsAndRestartsThePulse()
    {
        HeaderSectionController header;
        header.setIsTracking(true);
        QSignalSpy changes(&header, &HeaderSectionController::inputsChanged);
        QVERIFY(header.statusPulses());
        header.setIsOnBreak(true);
        QVERIFY(!header.statusPulses());
        header.setIsOnBreak(false);
        QVERIFY(header.statusPulses());
        // One change per setIsOnBreak call; the initial setIsTracking came before the spy existed.
        QCOMPARE(changes.count(), 2);
    }

    void signInPhasesAndPoints()
    {
        World w;
        storePoints(w.c(), points(46, 3, 7));
        // A stored sign-in whose restore waits for the server.
        PreferenceStore& preferences = w.c().read(preferenceStoreProvider);
        await(w.fixture.tokens().saveTokens("access-1", "refresh-1"));
        // Stray spaces in the names must be trimmed, giving "ada lovelace" and the initials "AL".
        await(preferences.setString("user_data", QString::fromUtf8(j("{'_id': 'user_1', 'firstName': ' ada', 'lastName': 'lovelace '}"))));
        await(preferences.setString("organization", QString::fromUtf8(j("{'_id': 'org_1', 'name': 'Acme'}"))));
        ScriptedResponse me = ScriptedResponse::envelope(jsonObject("{'_id': 'user_1', 'firstName': ' ada', 'lastName': 'lovelace '}"));
        // The /me answer is held back, so the restore stays in flight until releaseHeld().
        w.server().on("GET", "/api/auth/me", me.heldBack());

        HeaderSectionController header(w.c());
        QSignalSpy signIn(&header, &HeaderSectionController::signInChanged);
        AuthNotifier& auth = w.c().read(authStateProvider);
        // Waiting until the request has reached the server guarantees that the restore has started
        // when the phase is read.
        QVERIFY(w.server().waitForHeld(1));
        QCOMPARE(header.phase(), QStringLiteral("pending")); // an empty space while the restore runs
        w.server().releaseHeld();
        QTRY_VERIFY(!auth.state().isLoading());
        QVERIFY(signIn.count() > 0);
        QCOMPARE(header.phase(), QStringLiteral("signedIn"));
        QCOMPARE(header.displayName(), QStringLiteral("ada lovelace"));
        QCOMPARE(header.initials(), QStringLiteral("AL"));
        QCOMPARE(header.levelTag(), QStringLiteral("Lv3"));
        QVERIFY(header.showStreak());
        QCOMPARE(header.streakText(), QStringLiteral("7"));

        // Setting the auth state directly changes the phase at once, with no wait.
        auth.state().setValue(AuthState::signedOut());
        QCOMPARE(header.phase(), QStringLiteral("signedOut"));
    }

    void noStreakChipAtZeroAndPendingWithoutState()
    {
        World w;
        storePoints(w.c(), points(0, 1, 0));
        HeaderSectionController header(w.c());
        QVERIFY(!header.showStreak());
        QCOMPARE(header.levelTag(), QStringLiteral("Lv1"));
        // A header built without a container has no auth state and reports pending.
        QCOMPARE(HeaderSectionController().phase(), QStringLiteral("pending"));
    }

    void switchOrganizationOpensThePickerOnce()
    {
        World w;
        QList<QUrl> opened;
        test::Gate closing; // the picker stays open until it opens
        // The handler records the URL and then waits on the gate before returning false, so the
        // picker counts as open until the gate opens.
        w.c().read(dialogOpenerProvider).setHandler([&opened, &closing](QUrl url, QVariantMap) -> QCoro::Task<QVariant> {
            opened << url;
            auto closed = closing.wait();
            co_await std::move(closed);
            co_return QVariant(false);
        });
        HeaderSectionController header(w.c());
        header.switchOrganization();
        QVERIFY(header.pickerOpen());
        // A press while the picker is open must not open a second one: only one URL is recorded.
        header.switchOrganization(); // a second press while it is open
        QCOMPARE(opened, QList<QUrl>({ qmlModuleUrl(QStringLiteral("features/auth/OrgPickerModal.qml")) }));
        closing.open();
        QTRY_VERIFY(!header.pickerOpen());
        // After the picker closes, a new press opens it again; this wait is released by the next
        // open().
        header.switchOrganization();
        QCOMPARE(opened.size(), 2);
        closing.open();
        QTRY_VERIFY(!header.pickerOpen());
    }

    // ---- left-over entry banner ------------------------------------------

    void detailLine_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<Instant>("start");
        QTest::addColumn<Instant>("now");
        QTest::addColumn<QString>("line");
        // Europe/Berlin: UTC+2 in summer, +1 in winter.
        QTest::newRow("63 minutes, no project")
            << "No project" << utc("2024-05-01T07:05:00Z") << utc("2024-05-01T08:08:30Z") << "No project · Started 09:05 · 1h 3m";
        // 22:30Z in January is 23:30 in Berlin; 42 min 59 s shows as 42m.
        QTest::newRow("42 minutes") << "Website" << utc("2024-01-10T22:30:00Z") << utc("2024-01-10T23:12:59Z")
                                    << "Website · Started 23:30 · 42m";
        QTest::newRow("under a minute") << "Website" << utc("2024-01-10T08:00:00Z") << utc("2024-01-10T08:00:59Z")
                                        << "Website · Started 09:00 · 0m";
        // A start with no zone is read as local time, i.e. 07:05Z, so 09:10Z is 2h 5m later.
        QTest::newRow("a local start stays local") << "Website" << Instant::parseIso8601("2024-05-01T09:05:00").value()
                                                   << utc("2024-05-01T09:10:00Z") << "Website · Started 09:05 · 2h 5m";
        // A start after "now" shows 0m rather than a negative duration.
        QTest::newRow("start ahead of the clock")
            << "Website" << utc("2024-05-01T08:00:00Z") << utc("2024-05-01T07:00:00Z") << "Website · Started 10:00 · 0m";
        // 2 days, 1 h 30 min is shown as 49h 30m: hours are not rolled into days.
        QTest::newRow("days") << "Website" << utc("2024-05-01T08:00:00Z") << utc("2024-05-03T09:30:00Z")
                              << "Website · Started 10:00 · 49h 30m";
    }
    void detailLine()
    {
        QFETCH(QString, project);
        QFETCH(Instant, start);
        QFETCH(Instant, now);
        QTEST(OrphanedEntryBannerController::detailLine(project, start, now), "line");
    }

    void theFoundEntry_data()
    {
        QTest::addColumn<QByteArray>("answer"); // "none", "fail" or the _project JSON ("" for none)
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("project");
        QTest::newRow("embedded project") << QByteArray("{'name': 'Website', 'color': '#ff0000'}") << true << "Website";
        // The name the project picker gives the choice of none.
        QTest::newRow("no embedded project") << QByteArray("") << true << "No project";
        QTest::newRow("project without name") << QByteArray("{'color': '#ff0000'}") << true << "No project";
        QTest::newRow("project with an empty name") << QByteArray("{'name': ''}") << true << "No project";
        QTest::newRow("no entry") << QByteArray("none") << false << "";
        QTest::newRow("request fails") << QByteArray("fail") << false << "";
    }
    void theFoundEntry()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, shown);
        QFETCH(QString, project);
        World w;
        // "none" makes the server report no active entry; "fail" answers with a 500, and neither
        // case shows the banner.
        if (answer == "none") {
            w.serverActive(QJsonValue::Null);
        } else if (answer == "fail") {
            w.server().on("GET", "/api/time-entries/active", ScriptedResponse::json(500, QJsonObject { { "message", "down" } }));
        } else {
            // A start 3780 s ago gives the " · 1h 3m" the checks below expect.
            w.serverActive(entryJson("e2", w.ago(3780), answer.isEmpty() ? QJsonValue::Undefined : jsonValue(answer.constData())));
        }
        auto banner = w.banner();
        // The check starts in the constructor, so the banner is loading at once and stays hidden
        // until the answer arrives.
        QVERIFY(banner->loading());
        QVERIFY(!banner->shown());
        QTRY_VERIFY(!banner->loading());
        QCOMPARE(banner->shown(), shown);
        QCOMPARE(w.server().count("GET", "/api/time-entries/active"), 1);
        if (shown) {
            QCOMPARE(banner->entryId(), QStringLiteral("e2"));
            QVERIFY2(banner->detailText().startsWith(project + " · Started "), qPrintable(banner->detailText()));
            QVERIFY2(banner->detailText().endsWith(" · 1h 3m"), qPrintable(banner->detailText()));
        }
    }

    // The time since the start follows the clock while the card shows, and
    // is published only when its text changes (once a minute).
    void theTimeSinceTheStartFollowsTheClock()
    {
        World w;
        // 58 s in: 0m. +1 s (59 s) publishes nothing; +1 s (60 s) changes the text to 1m and
        // publishes once; +59 s stays at 1m; +3600 s reaches 3719 s = 1h 1m, adding one publish
        // per minute from 2m to 61m, 61 in total.
        w.serverActive(entryJson("e2", w.ago(58)));
        auto banner = w.banner();
        QTRY_VERIFY(banner->shown());
        QVERIFY2(banner->detailText().endsWith(" · 0m"), qPrintable(banner->detailText()));
        QSignalSpy published(banner.get(), &OrphanedEntryBannerController::changed);
        w.links.timers.advance(1s);
        QCOMPARE(published.count(), 0);
        w.links.timers.advance(1s);
        QCOMPARE(published.count(), 1);
        QVERIFY2(banner->detailText().endsWith(" · 1m"), qPrintable(banner->detailText()));
        w.links.timers.advance(59s);
        QCOMPARE(published.count(), 1);
        w.links.timers.advance(3600s);
        QVERIFY2(banner->detailText().endsWith(" · 1h 1m"), qPrintable(banner->detailText()));
        QCOMPARE(published.count(), 61);

        // Hidden (a session runs here), nothing looks at the clock.
        banner->setHasActiveEntry(true);
        published.clear();
        w.links.timers.advance(600s);
        QCOMPARE(published.count(), 0);
    }

    void checksOnlyWhileNoSessionRunsAndAgainEachTimeItShows()
    {
        World w;
        w.serverActive(entryJson("e2", w.ago(60)));
        // Built with a session already running: no request is made and the banner is not loading.
        auto banner = w.banner(true);
        QCOMPARE(w.server().count("GET", "/api/time-entries/active"), 0);
        QVERIFY(!banner->loading());

        banner->setHasActiveEntry(false);
        QTRY_VERIFY(banner->shown());
        QCOMPARE(w.server().count("GET", "/api/time-entries/active"), 1);

        // Hiding also clears the found entry, so a later show cannot display stale data.
        banner->setHasActiveEntry(true); // the content goes with what it found
        QVERIFY(!banner->shown());
        QCOMPARE(banner->entryId(), QString());

        // Shown again after the local session stopped: the server has none now.
        w.serverActive(QJsonValue::Null);
        // Each time the banner becomes visible again it checks the server afresh: the second GET
        // returns null, so it stays hidden.
        banner->setHasActiveEntry(false);
        QTRY_VERIFY(!banner->loading());
        QVERIFY(!banner->shown());
        QCOMPARE(w.server().count("GET", "/api/time-entries/active"), 2);
    }

    // The card follows the server: a replayed stop (the sync pass publishes
    // its status after the commands) or a stop elsewhere takes it down.
    void followsTheServerAfterAReplayOrAStopEvent()
    {
        World w;
        w.serverActive(entryJson("e2", w.ago(60)));
        auto banner = w.banner();
        QTRY_VERIFY(banner->shown());
        SyncStatusStream& statuses = w.c().read(syncStatusProvider);
        // A published status triggers a re-read of the active entry while the card shows (count
        // 2).
        emit statuses.published(SyncStatus { true, 1, std::nullopt, std::nullopt });
        QTRY_COMPARE(w.server().count("GET", "/api/time-entries/active"), 2);
        QVERIFY(banner->shown()); // the stop is still queued: still running there

        w.serverActive(QJsonValue::Null);
        emit statuses.published(SyncStatus { true, 0, std::nullopt, std::nullopt }); // replayed
        QTRY_VERIFY(!banner->shown());
        QCOMPARE(w.server().count("GET", "/api/time-entries/active"), 3);
        // Publishing the same status again triggers no request; qWait below leaves time for any
        // stray request before counting.
        emit statuses.published(SyncStatus { true, 0, std::nullopt, std::nullopt }); // nothing moved: no request
        QTest::qWait(30);
        QCOMPARE(w.server().count("GET", "/api/time-entries/active"), 3);

        // Shown again, then stopped on the web portal: off at once.
        w.serverActive(entryJson("e3", w.ago(60)));
        // A changed status re-reads the server, which now has e3 running.
        emit statuses.published(SyncStatus { true, 1, std::nullopt, std::nullopt });
        QTRY_VERIFY(banner->shown());
        w.serverActive(QJsonValue::Null);
        // A stop event for the shown entry hides the banner immediately, before any request; the
        // re-reads after the status and this event bring the count to 5.
        w.c().read(socketServiceProvider).events().publish(SocketEvent { "timeEntry:stopped", QJsonObject { { "entryId", "e3" } } });
        QVERIFY(!banner->shown());
        QTRY_COMPARE(w.server().count("GET", "/api/time-entries/active"), 5);
        QVERIFY(!banner->shown());
    }

    void aLateAnswerAfterHidingIsIgnored()
    {
        World w;
        ScriptedResponse held = ScriptedResponse::envelope(entryJson("e2", w.ago(60)));
        // The answer is held, so the banner can be hidden while its request is in flight.
        w.server().on("GET", "/api/time-entries/active", held.heldBack());
        auto banner = w.banner();
        QVERIFY(w.server().waitForHeld(1));
        banner->setHasActiveEntry(true);
        w.server().releaseHeld();
        QVERIFY(w.server().waitForRequests(1));
        // When the late answer arrives after hiding, it must not show the banner, restart loading
        // or fill in an entry id.
        QTest::qWait(50); // let the answer arrive; it must change nothing
        QVERIFY(!banner->shown());
        QVERIFY(!banner->loading());
        QCOMPARE(banner->entryId(), QString());
    }

    void stopOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("stopped") << 200 << "";
        // Both a refusal and a server error show the server's message after "Failed to stop: ".
        QTest::newRow("server refuses") << 409 << "Failed to stop: Entry is locked";
        QTest::newRow("server fails") << 500 << "Failed to stop: Entry is locked";
    }
    void stopOutcome()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        World w;
        w.serverActive(entryJson("e2", w.ago(60)));
        auto banner = w.banner();
        QTRY_VERIFY(banner->shown());
        QCOMPARE(banner->stopLabel(), QStringLiteral("Stop"));
        // Reading todayEntriesProvider starts one GET /api/time-entries, so a reload after the
        // stop can be counted.
        w.s().read(todayEntriesProvider); // today's entries are on screen
        QTRY_COMPARE(w.server().count("GET", "/api/time-entries"), 1);

        ScriptedResponse answer = status == 200 ? ScriptedResponse::envelope(entryJson("e2", w.ago(60)))
                                                : ScriptedResponse::json(status, QJsonObject { { "message", "Entry is locked" } });
        w.server().on("POST", "/api/time-entries/e2/stop", answer.heldBack());
        banner->stop();
        QVERIFY(banner->stopping());
        QCOMPARE(banner->stopLabel(), QStringLiteral("Stopping..."));
        // Presses while stopping are ignored; the count of 1 below proves no second stop request
        // was sent.
        banner->stop(); // disabled while stopping
        banner->resume(); // so is Resume
        QVERIFY(w.server().waitForHeld(1));
        w.server().releaseHeld();
        QTRY_VERIFY(!banner->stopping());

        QCOMPARE(w.server().count("POST", "/api/time-entries/e2/stop"), 1);
        QCOMPARE(banner->errorText(), error);
        QCOMPARE(banner->stopLabel(), QStringLiteral("Stop"));
        if (error.isEmpty()) {
            QVERIFY(!banner->shown());
            // A successful stop hides the banner and reloads today's entries (GET count 2).
            QTRY_COMPARE(w.server().count("GET", "/api/time-entries"), 2); // reloaded
            return;
        }
        // The banner stays usable: the entry is still offered and Stop works again.
        QVERIFY(banner->shown());
        QCOMPARE(banner->entryId(), QStringLiteral("e2"));
        QTest::qWait(20);
        // A failed stop does not reload today's entries.
        QCOMPARE(w.server().count("GET", "/api/time-entries"), 1);
        w.server().on("POST", "/api/time-entries/e2/stop", ScriptedResponse::envelope(entryJson("e2", w.ago(60))));
        // The retry is awaited directly so that its outcome is known without polling; it clears
        // the error and hides the banner.
        await(banner->_stop());
        QCOMPARE(banner->errorText(), QString());
        QVERIFY(!banner->shown());
        QCOMPARE(w.server().count("POST", "/api/time-entries/e2/stop"), 2);
    }

    void resumeAdoptsTheEntryAfterAnEarlierAdoption()
    {
        World w;
        // The screen adopted e1 at start-up, then stopped it here.
        await(w.session->_syncFromActive(TimeEntry::fromJson(entryJson("e1", w.ago(600)))));
        w.server().on("POST", "/api/time-entries/e1/stop", ScriptedResponse::envelope(entryJson("e1", w.ago(600))));
        w.serverActive(QJsonValue::Null);
        await(w.session->_stopTimer());
        QVERIFY(!w.session->isTracking());

        // Meanwhile e2 started on another device; the banner offers it.
        w.serverActive(entryJson("e2", w.ago(120), jsonValue("{'name': 'Website'}")));
        auto banner = w.banner();
        QTRY_VERIFY(banner->shown());
        QCOMPARE(banner->entryId(), QStringLiteral("e2"));
        // The count is taken after the banner's own read, so the check below proves that resume
        // reads the server again.
        const int activeReads = w.server().count("GET", "/api/time-entries/active");

        // With a session attached, resume makes the session track e2 and records e2 as the active
        // entry id in the links.
        await(banner->_resume());
        QVERIFY(w.session->isTracking());
        QCOMPARE(w.session->activeEntryIdText(), QStringLiteral("e2"));
        QCOMPARE(w.links.activeEntryId.value(), std::optional<QString>("e2"));
        QVERIFY(w.server().count("GET", "/api/time-entries/active") > activeReads); // read again, not taken from the banner
        // The caller reports the running session to the banner, which then hides.
        banner->setHasActiveEntry(w.session->isTracking());
        QVERIFY(!banner->shown());
    }

    void resumeWithoutSessionOnlyRefreshesTheActiveEntry()
    {
        World w;
        w.serverActive(entryJson("e2", w.ago(120)));
        // No timers and no session are given; resume can then only refresh activeEntryProvider,
        // and the banner stays until a session runs.
        OrphanedEntryBannerController::Options options;
        options.clock = w.links.clock();
        OrphanedEntryBannerController banner(w.c(), options);
        QTRY_VERIFY(banner.shown());
        auto& active = w.s().read(activeEntryProvider);
        QTRY_VERIFY(!active.isLoading());
        await(banner._resume());
        QVERIFY(!w.session->isTracking());
        QTRY_VERIFY(active.hasValue() && active.value()->has_value());
        QVERIFY(banner.shown()); // stays until a session runs
    }

    // ---- quick actions ---------------------------------------------------

    void buttons_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("project");
        QTest::addColumn<bool>("focus");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("highlighted");
        // These four always appear; "Save" is added only when both a session and a project are
        // present, and "Focus" is highlighted while the focus service is active.
        const QStringList four { "Focus", "Templates", "Awards", "Add Time" };
        QTest::newRow("idle") << false << false << false << four << QStringList();
        QTest::newRow("project, no session") << false << true << false << four << QStringList();
        QTest::newRow("session, no project") << true << false << false << four << QStringList();
        QTest::newRow("session and project") << true << true << false << (four + QStringList { "Save" }) << QStringList();
        QTest::newRow("focus on") << false << false << true << four << QStringList { "Focus" };
    }
    void buttons()
    {
        QFETCH(bool, active);
        QFETCH(bool, project);
        QFETCH(bool, focus);
        World w;
        QuickActionsBarController bar(w.c());
        QSignalSpy changes(&bar, &QuickActionsBarController::buttonsChanged);
        bar.setHasActiveEntry(active);
        bar.setHasProject(project);
        if (focus) {
            // Starting the focus service must emit buttonsChanged, since the highlight depends on
            // it.
            w.c().read(focusServiceProvider).start();
            QVERIFY(changes.count() > 0);
        }
        const QVariantList buttons = bar.buttons();
        QTEST(titles(buttons, "caption"), "captions");
        QStringList lit;
        for (const QVariant& b : buttons) {
            if (b.toMap().value("highlighted").toBool()) {
                lit << b.toMap().value("caption").toString();
            }
        }
        QTEST(lit, "highlighted");
        // Only the first four tooltips are compared, because "Save" appears in just one row.
        QCOMPARE(titles(buttons, "tooltip").mid(0, 4),
            QStringList({ "Focus Mode (Ctrl+Alt+F)", "Templates", "Achievements", "Add Manual Entry" }));
    }

    void focusActionStartsASessionOnlyWhenIdle_data()
    {
        QTest::addColumn<bool>("tracking");
        QTest::addColumn<int>("starts");
        QTest::newRow("idle: focus and a session") << false << 1;
        QTest::newRow("running: focus only") << true << 0;
    }
    void focusActionStartsASessionOnlyWhenIdle()
    {
        QFETCH(bool, tracking);
        QFETCH(int, starts);
        World w;
        // In the running row the session already tracks e1, so turning focus on must not start
        // another entry.
        if (tracking) {
            await(w.session->_syncFromActive(TimeEntry::fromJson(entryJson("e1", w.ago(600)))));
        }
        w.serverActive(QJsonValue::Null);
        w.server().on("POST", "/api/time-entries/start", ScriptedResponse::envelope(entryJson("e3", w.ago(0)), 201));
        QuickActionsBarController bar(w.c());
        bar.setSession(w.session.get());
        FocusService& focus = w.c().read(focusServiceProvider);

        // The first toggle turns focus on; when idle it also starts a session through POST /start
        // (count 1), otherwise it starts none.
        await(bar._toggleFocus());
        QVERIFY(focus.state().isActive);
        QVERIFY(bar.focusActive());
        QCOMPARE(w.server().count("POST", "/api/time-entries/start"), starts);
        QVERIFY(w.session->isTracking());

        // The second toggle turns focus off and leaves the session running, with no further start.
        await(bar._toggleFocus()); // off again; the session runs on
        QVERIFY(!focus.state().isActive);
        QVERIFY(w.session->isTracking());
        QCOMPARE(w.server().count("POST", "/api/time-entries/start"), starts);
    }

    // ---- points card -----------------------------------------------------

    void pointsCard_data()
    {
        QTest::addColumn<GamificationState>("state");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("xp");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("best");
        QTest::addColumn<QString>("streak");
        QTest::addColumn<QColor>("flame");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("awards");
        QTest::addColumn<QStringList>("recent");
        // The flame is grey at a streak of 0; best text is empty while the longest streak is 0.
        const QColor grey(0xFF737373u);
        QTest::newRow("new user") << points(0, 1) << "Level 1"
                                  << "0 / 100 XP  ·  100 to level 2" << 0.0 << ""
                                  << "0d" << grey << "0"
                                  << "0/9" << QStringList();
        // Level 2 starts at 100 points and spans 200: 250 gives 150/200 = 0.75 and 50 to go.
        QTest::newRow("three quarters of level 2") << points(250, 2, 1, 4, { "first_hour" }, { "first_hour" }) << "Level 2"
                                                   << "150 / 200 XP  ·  50 to level 3" << 0.75 << "Best 4d"
                                                   << "1d" << QColor(0xFFE0B070u) << "250"
                                                   << "1/9" << QStringList { "First Hour" };
        // Level 3 starts at 300 points; 50 points lie below it, so the XP is clamped to 0 rather
        // than negative.
        QTest::newRow("points below the level's start") << points(50, 3, 3) << "Level 3"
                                                        << "0 / 300 XP  ·  300 to level 4" << 0.0 << ""
                                                        << "3d" << QColor(0xFFFFA033u) << "50"
                                                        << "0/9" << QStringList();
        QTest::newRow("week streak") << points(100, 2, 7, 7) << "Level 2"
                                     << "0 / 200 XP  ·  200 to level 3" << 0.0 << "Best 7d"
                                     << "7d" << QColor(0xFFFF6B35u) << "100"
                                     << "0/9" << QStringList();
        // 300 points at stored level 2 fill the level (200/200) but the level is taken as stored
        // and not raised.
        QTest::newRow("month streak") << points(300, 2, 30, 31) << "Level 2"
                                      << "200 / 200 XP  ·  0 to level 3" << 1.0 << "Best 31d"
                                      << "30d" << QColor(0xFFFF3B00u) << "300"
                                      << "0/9" << QStringList();
        const QStringList five { "streak_7", "no_such_award", "streak_3", "daily_8", "first_hour" };
        // Awards count every unlocked id (5/9), the unknown one included, but only two of the five
        // recent ids appear as titled rows and the unknown id yields none.
        QTest::newRow("five recent, one unknown") << points(1000, 4, 0, 9, five, five) << "Level 4"
                                                  << "400 / 400 XP  ·  0 to level 5" << 1.0 << "Best 9d"
                                                  << "0d" << grey << "1000"
                                                  << "5/9" << QStringList { "On Fire", "Warming Up" };
        // Beyond 2^31: 3,000,000,000 points at level 7746, which starts at 2,999,638,500.
        QTest::newRow("billions") << points(3'000'000'000LL, 7746, 2'200'000'000LL, 2'200'000'000LL) << "Level 7746"
                                  << "361500 / 774600 XP  ·  413100 to level 7747" << 361500.0 / 774600.0 << "Best 2200000000d"
                                  << "2200000000d" << QColor(0xFFFF3B00u) << "3000000000"
                                  << "0/9" << QStringList();
        // The start of this level exceeds the qint64 range, so the span shows 9223372036854775807,
        // the largest qint64, instead of wrapping, and the XP stays 0.
        QTest::newRow("stored level far beyond the last")
            << points(9'000'000'000'000'000'000LL, 4'000'000'000'000'000'000LL) << "Level 4000000000000000000"
            << "0 / 9223372036854775807 XP  ·  9223372036854775807 to level 4000000000000000001" << 0.0 << ""
            << "0d" << grey << "9000000000000000000"
            << "0/9" << QStringList();
    }
    void pointsCard()
    {
        QFETCH(GamificationState, state);
        World w;
        storePoints(w.c(), state);
        GamificationCardController card(w.c());
        // Confirms that the stored JSON round-trips through the service before the card's texts
        // are checked.
        QCOMPARE(w.s().read(gamificationProvider).state().totalPoints, state.totalPoints); // stored and read back
        QTEST(card.levelText(), "level");
        QTEST(card.xpText(), "xp");
        QFETCH(double, progress);
        // progress is a ratio of doubles, so it is compared within 1e-9 instead of exactly.
        QVERIFY2(qAbs(card.progress() - progress) < 1e-9, qPrintable(QString::number(card.progress())));
        QTEST(card.bestText(), "best");
        QTEST(card.streakText(), "streak");
        QTEST(card.streakColor(), "flame");
        QTEST(card.pointsText(), "points");
        QTEST(card.awardsText(), "awards");
        QTEST(titles(card.recentRows(), "title"), "recent");
    }

    void pointsCardFollowsTheService()
    {
        World w;
        GamificationCardController card(w.c());
        QSignalSpy changes(&card, &GamificationCardController::changed);
        QCOMPARE(card.levelText(), QStringLiteral("Level 1"));
        // The card updates through changed without being rebuilt; 17 is the total the service
        // holds after this session.
        await(w.s().read(gamificationProvider).recordSession(1.5)); // 15 points and "first_hour"
        QVERIFY(changes.count() > 0);
        QCOMPARE(card.pointsText(), QStringLiteral("17"));
        QCOMPARE(titles(card.recentRows(), "description"), QStringList({ "Track your first hour of work" }));
        QCOMPARE(titles(card.recentRows(), "icon"), QStringList({ "timer" }));
    }
};

QTEST_GUILESS_MAIN(TestPanelControllers)
#include "test_panel_controllers.moc"
