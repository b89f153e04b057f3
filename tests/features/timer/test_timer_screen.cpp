// The timer screen in a window against the bundled local organisation
// server: a morning driven with mouse and keys (project and task, punch in,
// the clock running, a break with its privacy line, resume, punch out, the
// entry in today's list in local time), mini mode and back, today's entry
// edited and deleted through the dialogs, and a PNG of every state in both
// themes. The session's clock is the fake timers' clock, moved by the test.
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/identity/identity_scope.h"
#include "core/network/token_storage.h"
#include "core/platform/color_scheme/color_scheme_source.h"
#include "core/platform/system_info/system_info.h"
#include "core/router/app_router.h"
#include "core/services/consent/consent_service.h"
#include "core/signin/auth_provider.h"
#include "core/storage/memory_secret_store.h"
#include "core/storage/preference_store.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/tracking/session_recipe.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"
#include "features/shell/window_control.h"
#include "features/timer/session_dialogs_install.h"
#include "features/timer/timer_screen_controller.h"
#include "features/timer/today_captures.h"
#include "support/await.h"
#include "support/fakes/fake_one_shot_timers.h"
#include "support/fakes/fake_system_info.h"
#include "support/org_server.h"
#include "support/quick_scene.h"
#include "support/quick_test_helpers.h"
#include "support/temp_home.h"
#include "support/xvfb_server.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

using namespace rododav;
using namespace rododav::test;

namespace {
// 09:00 today in the test's zone (UTC+3); the server's demo history lies in
// the seven days before.
qint64 morningMicros()
{
    return QDateTime(QDate::currentDate(), QTime(9, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}
} // namespace

class TestTimerScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<OrgServer> m_server;
    std::unique_ptr<FakeOneShotTimers> m_timers;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<QuickScene> m_scene;
    QPointer<QQuickView> m_view; // the scene's, for the key and mouse drivers

    QQuickItem* item(const QString& name) const { return m_scene->item(name); }
    // The dialog the host shows now, when it is the one called `name`.
    QObject* dialog(const QString& name) const
    {
        QObject* shown = m_scene && m_scene->dialogs() ? m_scene->dialogs()->current() : nullptr;
        return shown && shown->objectName() == name && shown->property("opened").toBool() ? shown : nullptr;
    }
    TimerScreenController* controller() const
    {
        return qobject_cast<TimerScreenController*>(item("screen")->property("controller").value<QObject*>());
    }
    TrackingSession* session() const { return controller()->session(); }
    QString textOf(const QString& name) const { return item(name)->property("text").toString(); }
    QString labelOf(const QString& button) const
    {
        return item(button)->findChild<QQuickItem*>("actionLabel")->property("text").toString();
    }
    Clock clock() const
    {
        return [t = m_timers.get()] { return Instant::fromMicroseconds(t->nowMicros(), true); };
    }

    void shoot(const QString& name)
    {
        QStringList poorInDark;
        QStringList lost;
        bool screenShown = true;
        const bool saved = m_scene->savePngInBothThemes(name, [&](bool dark) {
            // The screen's background is dark in both themes: whatever reads
            // on it in the dark theme reads on it in the light one too.
            QQuickItem* screen = item("screen");
            screenShown = screenShown && screen;
            const QStringList poor = screen ? poorlyContrastedTexts(screen, QColor("#0A0A0A")) : QStringList();
            if (dark) {
                poorInDark = poor;
                return;
            }
            for (const QString& text : poor) {
                if (!poorInDark.contains(text)) {
                    lost << text;
                }
            }
        });
        QVERIFY2(saved, qPrintable(name));
        QVERIFY(screenShown);
        QVERIFY2(lost.isEmpty(), qPrintable(name + QStringLiteral(", light theme: ") + lost.join(QStringLiteral("; "))));
        activate();
    }

    void activate() { QVERIFY(m_scene->activate()); }

    // Moves the session's clock and the server's together.
    void advance(qint64 seconds)
    {
        m_server->control("POST", "/clock", { { "advanceSeconds", double(seconds) } });
        m_timers->advance(std::chrono::seconds(seconds));
    }

    // Opens a picker with the mouse and picks the item called `name` with the keys.
    void pick(const QString& picker, const QString& name)
    {
        QQuickItem* box = item(picker);
        int target = -1;
        for (int i = 0; i < box->property("count").toInt(); ++i) {
            QString text;
            QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
            if (text == name) {
                target = i;
            }
        }
        QVERIFY2(target >= 0, qPrintable(name));
        clickItem(m_view.get(), item(picker));
        QTRY_VERIFY(item(picker)->property("popup").value<QObject*>()->property("opened").toBool());
        const int from = item(picker)->property("currentIndex").toInt();
        for (int i = qMax(from, 0); i < target; ++i) {
            QTest::keyClick(m_view.get(), Qt::Key_Down);
        }
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QTRY_COMPARE(item(picker)->property("currentIndex").toInt(), target);
    }

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Etc/GMT-3");
        tzset();
        m_home = std::make_unique<TempHome>();
        m_server = std::make_unique<OrgServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        qputenv("RODODAV_API_ENDPOINT", m_server->origin().toUtf8());
        TokenStorage::instance().replaceSecretStore(std::make_unique<MemorySecretStore>());
    }

    void init()
    {
        m_server->control("POST", "/reset");
        m_timers = std::make_unique<FakeOneShotTimers>(morningMicros());
        m_server->control("POST", "/clock", { { "set", double(morningMicros() / 1000) } });
        m_container = std::make_unique<Container>();
        installServiceWiring(*m_container);
        m_container->overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new FakeSystemInfo); });
        QVERIFY(useFixedColorScheme(*m_container));
        m_container->overrideWith(dataSourceClockProvider, [this](Container&) { return std::make_unique<Clock>(clock()); });
        AuthNotifier& auth = m_container->read(authStateProvider);
        QTRY_VERIFY(auth.state().hasValue());
        await(auth.login(OrgServer::demoEmail(), OrgServer::demoPassword()));
        const QString userId = auth.state().value()->userId();
        QVERIFY(!userId.isEmpty());
        ConsentService& consent = m_container->read(consentServiceProvider);
        await(consent.loadForUser(userId, auth.state().value()->orgId()));
        await(consent.completeWizard(true, true, true, false, true));
        m_container->overrideWith(sessionRecipeProvider, [this](Container&) {
            auto recipe = std::make_unique<SessionRecipe>();
            recipe->timers = m_timers.get();
            recipe->clock = clock();
            // The test moves the clock by minutes at a time: heartbeats and
            // refreshes every few seconds would then go out in bursts.
            recipe->intervals.heartbeat = std::chrono::hours(12);
            recipe->intervals.statsRefresh = std::chrono::hours(12);
            return recipe;
        });
        installSessionDialogs(*m_container);

        m_scene = std::make_unique<QuickScene>(*m_container);
        m_view = m_scene->view();
        // Mini mode resizes the window through the window control, as in the app.
        static_cast<QtWindowControl&>(m_container->read(windowControlProvider)).setWindow(m_view.get());
        QuickScene::Options options;
        options.active = true;
        QVERIFY2(m_scene->show(QStringLiteral("features/timer/timer_scene.qml"), options), qPrintable(m_scene->errorString()));
        QTRY_COMPARE(controller()->projectsState(), QString("ready"));
        QTRY_COMPARE(controller()->todayEntries()->state(), QString("empty"));
    }

    void cleanup()
    {
        m_scene.reset();
        if (PreferenceStore* store = m_container->peek(preferenceStoreProvider)) {
            await(store->flush());
        }
        m_container.reset();
        m_timers.reset();
    }

    void cleanupTestCase() { m_server.reset(); }

    void aMorning()
    {
        shoot("idle");
        QCOMPARE(textOf("clock"), QString("00:00:00"));
        QCOMPARE(labelOf("punchInButton"), QString("Punch In"));
        QCOMPARE(textOf("footerState"), QString("Idle"));
        QCOMPARE(textOf("footerTime"), QString("09:00"));

        pick("projectPicker", "Website Redesign");
        QCOMPARE(session()->selectedProjectIdText(), QString("proj_website"));
        QTRY_COMPARE(controller()->tasksState(), QString("picker"));
        QTRY_VERIFY(item("taskPicker")->isVisible());
        pick("taskPicker", "Wireframes");
        QVERIFY(!session()->selectedTaskIdText().isEmpty());
        clickItem(m_view.get(), item("descriptionField"));
        typeText(m_view.get(), "Hero section");
        QCOMPARE(session()->description(), QString("Hero section"));
        shoot("idle-picked");

        // Enter in the description field punches in.
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QTRY_VERIFY(session()->isTracking());
        QTRY_VERIFY(!session()->isStarting());
        QTRY_VERIFY(item("punchOutButton")->isVisible());
        QVERIFY(!item("descriptionField")->isVisible());
        QVERIFY(!item("templatesBar")->isVisible());
        QCOMPARE(textOf("footerState"), QString("Tracking"));

        // The clock runs.
        advance(5);
        QTRY_COMPARE(textOf("clock"), QString("00:00:05"));
        // Each tick changes the cells' text only: cells made anew every
        // second would cost a second frame for their deferred deletion.
        const QList<QQuickItem*> cells = item("clock")->childItems();
        advance(1);
        QTRY_COMPARE(textOf("clock"), QString("00:00:06"));
        QCOMPARE(item("clock")->childItems(), cells);
        advance(25 * 60 - 1);
        QTRY_COMPARE(textOf("clock"), QString("00:25:05"));
        // The week's line is among what the screen draws (and checks) from here on.
        QTRY_VERIFY(item("weeklyTotalValue") && item("weeklyTotalValue")->isVisible());
        shoot("running");

        // A break. The controls stay where they are when it starts.
        m_view->grabWindow();
        const QPointF breakAt = item("breakButton")->mapToScene(QPointF(0, 0));
        const QPointF stopAt = item("punchOutButton")->mapToScene(QPointF(0, 0));
        clickItem(m_view.get(), item("breakButton"));
        QTRY_VERIFY(session()->isPaused());
        QTRY_COMPARE(labelOf("breakButton"), QString("End Break"));
        m_view->grabWindow();
        QCOMPARE(item("breakButton")->mapToScene(QPointF(0, 0)), breakAt);
        QCOMPARE(item("punchOutButton")->mapToScene(QPointF(0, 0)), stopAt);
        QCOMPARE(item("pausedBadge")->opacity(), 1.0);
        QVERIFY(item("privacyLine")->isVisible());
        QVERIFY(item("pausedBadge")->isVisible());
        QCOMPARE(textOf("footerState"), QString("On Break"));
        advance(10 * 60);
        QCOMPARE(textOf("clock"), QString("00:25:05")); // stands still on break
        shoot("on-break");

        // Resume, then work on until 10:30 and punch out.
        clickItem(m_view.get(), item("breakButton"));
        QTRY_VERIFY(!session()->isPaused());
        QTRY_COMPARE(labelOf("breakButton"), QString("Take Break"));
        QVERIFY(!item("privacyLine")->isVisible());
        advance(90 * 60 - 25 * 60 - 5 - 10 * 60);
        // The clock shows worked time: 90 minutes since the start less the
        // 10-minute break, as the server counts it.
        QTRY_COMPARE(textOf("clock"), QString("01:20:00"));
        clickItem(m_view.get(), item("punchOutButton"));
        QTRY_VERIFY(!session()->isTracking());
        QTRY_VERIFY(item("punchInButton")->isVisible());

        // Today's list: the entry with local times.
        QTRY_VERIFY2(controller()->todayEntries()->state() == "list",
            qPrintable(currentScope(*m_container)->read(todayEntriesProvider).errorMessage()));
        QTRY_VERIFY(item("entryTile0"));
        QCOMPARE(item("entryTile0")->findChild<QQuickItem*>("timeRange")->property("text").toString(), QString("09:00 – 10:30"));
        QCOMPARE(controller()->todayEntries()->data(controller()->todayEntries()->index(0), TodayEntriesModel::BreakTextRole).toString(),
            QString("1 break"));
        shoot("after-punch-out");

        // Mini mode and back.
        clickItem(m_view.get(), item("miniModeButton"));
        QTRY_VERIFY(item("miniMode")->isVisible());
        QVERIFY(m_container->read(miniModeProvider).value());
        QTRY_COMPARE(m_view->size(), QSize(380, 200));
        QVERIFY(item("miniStart")->isVisible());
        QVERIFY(!item("miniStop")->isVisible());
        shoot("mini-idle");
        clickItem(m_view.get(), item("miniStart"));
        QTRY_VERIFY(session()->isTracking());
        QTRY_VERIFY(item("miniStop")->isVisible());
        advance(65);
        QTRY_COMPARE(textOf("miniClock"), QString("00:01:05"));
        shoot("mini-running");
        clickItem(m_view.get(), item("miniPause"));
        QTRY_VERIFY(item("miniResume")->isVisible());
        QVERIFY(item("miniStop")->isVisible());
        shoot("mini-on-break");
        clickItem(m_view.get(), item("exitMiniMode"));
        QTRY_VERIFY(!m_container->read(miniModeProvider).value());
        QTRY_COMPARE(m_view->size(), QSize(380, 680));
        QVERIFY(session()->isPaused()); // the same session in both layouts
        QTRY_VERIFY(item("privacyLine")->isVisible());
        QTRY_VERIFY(item("punchOutButton")->isVisible() && item("punchOutButton")->isEnabled());
        shoot("back-on-break");
        clickItem(m_view.get(), item("punchOutButton"));
        QTRY_VERIFY(!session()->isTracking());
    }

    void editAndDeleteTodaysEntry()
    {
        // An entry of this morning, made on the server.
        m_server->control("POST", "/clock", { { "set", double(morningMicros() / 1000) } });
        session()->setSelectedProjectId("proj_website");
        await(session()->_startTimer());
        advance(45 * 60);
        await(session()->_stopTimer());
        QTRY_COMPARE(controller()->todayEntries()->state(), QString("list"));
        const QString id = controller()->todayEntries()->rows().first().id();

        // "View all" under today's list opens this week's entries on top of
        // the timer, so Back comes back here.
        AppRouter& router = m_container->read(routerProvider);
        router.setAuth(RouteAuth { false, true }, QStringLiteral("user_1|org_1"));
        QTRY_VERIFY(item("viewAllEntries") && item("viewAllEntries")->isVisible());
        controller()->showWeekEntries(); // the link's action (the link sits below the fold here)
        QCOMPARE(router.stack(), (QStringList { "/", "/entries" }));
        router.pop();
        QCOMPARE(router.stack(), QStringList { "/" });

        auto edit = controller()->_editEntry(id);
        QTRY_VERIFY(dialog("editEntryDialog"));
        clickItem(m_view.get(), item("editDescription"));
        typeText(m_view.get(), "Kickoff");
        shoot("edit-entry");
        clickItem(m_view.get(), item("editSave"));
        await(std::move(edit));
        QTRY_COMPARE(controller()->todayEntries()->rows().first().description(), std::optional<QString>("Kickoff"));

        auto cancelled = controller()->_deleteEntry(id);
        QTRY_VERIFY(dialog("deleteEntryDialog"));
        shoot("delete-entry");
        clickItem(m_view.get(), item("deleteCancel"));
        await(std::move(cancelled));
        QCOMPARE(controller()->todayEntries()->count(), 1);

        auto removed = controller()->_deleteEntry(id);
        QTRY_VERIFY(dialog("deleteEntryDialog"));
        clickItem(m_view.get(), item("deleteConfirm"));
        await(std::move(removed));
        QTRY_COMPARE(controller()->todayEntries()->state(), QString("empty"));

        auto achievements = controller()->_showAchievementsDialog();
        QTRY_VERIFY(dialog("achievementsDialog"));
        shoot("achievements");
        clickItem(m_view.get(), item("closeAchievements"));
        await(std::move(achievements));
    }

    // "+ Save current" adds a chip to the idle screen; a tap applies it.
    void aSavedTemplateShowsAsAChip()
    {
        controller()->chooseProject("proj_website");
        session()->setDescription("Standup");
        clickItem(m_view.get(), item("saveCurrentTemplate"));
        QTRY_VERIFY(item("templateChip0") && item("templateChip0")->isVisible());
        QStringList texts;
        for (QQuickItem* child : item("templateChip0")->childItems()) {
            if (child->isVisible() && child->property("text").isValid()) {
                texts << child->property("text").toString();
            }
        }
        QCOMPARE(texts, (QStringList { "Website Redesign", " \u00b7 Standup" }));
        session()->setDescription("");
        const QPointer<TrackingSession> session = this->session();
        // The tap goes where a person's would: onto the chip once it has been
        // drawn, with nothing moving under it or lying over it.
        const auto underTheChip = [this] {
            QQuickItem* chip = item("templateChip0");
            return chip ? itemUnder(m_view->contentItem(), chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2))) : nullptr;
        };
        const auto settled = [this, &underTheChip] {
            QQuickItem* chip = item("templateChip0");
            for (QQuickItem* up = chip; up; up = up->parentItem()) {
                if (up->property("moving").toBool()) {
                    return false;
                }
            }
            QQuickItem* hit = underTheChip();
            return chip && hit && chip->isAncestorOf(hit);
        };
        QTRY_VERIFY2(settled(),
            qPrintable(QStringLiteral("a tap on the chip reaches %1 (%2 dialog(s) opened)")
                           .arg(describeItem(underTheChip()))
                           .arg(m_scene->dialogs()->opened())));
        QSignalSpy drawn(m_view.get(), &QQuickWindow::frameSwapped);
        QVERIFY(drawn.wait());
        clickItem(m_view.get(), item("templateChip0"));
        QTRY_VERIFY2(session && session->description() == QString("Standup"),
            qPrintable(QStringLiteral("session %1, templates %2 with %3 row(s), description \"%4\"")
                           .arg(session ? QStringLiteral("kept") : QStringLiteral("gone"))
                           .arg(controller()->templatesVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
                           .arg(controller()->templateOptions()->count())
                           .arg(this->session() ? this->session()->description() : QString())));
        QCOMPARE(this->session()->selectedProjectIdText(), QString("proj_website"));
    }

    // The header's activity is the mean of today's uploads; it does not
    // wait for today's summary, which may be loading or have failed.
    void theHeaderShowsTodaysActivityWhateverTheSummary()
    {
        IdentityScope* scope = controller()->scope();
        QVERIFY(scope);
        m_server->control(
            "POST", "/faults", { { "path", "/api/time-entries" }, { "action", "status" }, { "status", 503 }, { "persistent", true } });
        refreshDataSource(*scope, todayEntriesProvider);
        QTRY_VERIFY(scope->read(todaySummaryProvider).hasError());
        const RowOwner owner { scope->identity().userId, scope->identity().orgId };
        scope->read(todayCapturesProvider).recordUpload(owner, QDateTime::currentDateTime(), 85);
        QTRY_COMPARE(textOf("activityText"), QString("85%"));
        QVERIFY(!item("statWorked")->isVisible()); // the cards wait for the summary
    }
};

// A display of its own: suites running beside it cannot take the keyboard.
int main(int argc, char* argv[])
{
    rododav::test::XvfbServer xvfb(QSize(1280, 1024));
    if (!xvfb.isRunning()) {
        qCritical("%s", qPrintable(xvfb.error()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestTimerScreen suite;
    return QTest::qExec(&suite, argc, argv);
}
#include "test_timer_screen.moc"
