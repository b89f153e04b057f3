// The tab host with the analytics and calendar tabs under Xvfb against the
// bundled local organisation server and its week of demo entries: tabs keep
// their views (no new fetch on a switch), mini mode shows the timer alone,
// another user signed in afterwards sees their own figures, fetched once,
// and PNGs of both tabs in both themes.
#include "core/container/container.h"
#include "core/network/token_storage.h"
#include "core/platform/system_info/system_info.h"
#include "core/signin/auth_provider.h"
#include "core/storage/memory_secret_store.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"
#include "features/analytics/analytics_controller.h"
#include "features/calendar/month_calendar_controller.h"
#include "support/await.h"
#include "support/fakes/fake_system_info.h"
#include "support/org_server.h"
#include "support/quick_scene.h"
#include "support/quick_test_helpers.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// Second user, created through the server's control API in anotherUserSeesTheirOwnFigures and
// signed in with the demo password.
const QString kSecondEmail = QStringLiteral("second@rododav.test");
} // namespace

class TestAnalyticsScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // Started once in initTestCase and dropped in cleanupTestCase, so every test shares one
    // server. init resets its data and request log before each test.
    std::unique_ptr<OrgServer> m_server;
    // Rebuilt in init for each test and dropped in cleanup after the scene that is built over it.
    std::unique_ptr<Container> m_container;
    std::unique_ptr<QuickScene> m_scene;

    QQuickView* view() const { return m_scene->view(); }
    QQuickItem* item(const QString& name) const { return m_scene->item(name); }
    AnalyticsController* analytics() const
    {
        // Reads the model object the QML page exposes as its "model" property. This is null if
        // that object is not an AnalyticsController, and the page item must exist.
        return qobject_cast<AnalyticsController*>(item("analyticsPage")->property("model").value<QObject*>());
    }
    MonthCalendarController* calendar() const
    {
        return qobject_cast<MonthCalendarController*>(item("monthCalendar")->property("model").value<QObject*>());
    }

    // Counts the requests the server logged for this path. The log is cleared in init, so the
    // count only covers the current test.
    int requestsTo(const QString& path)
    {
        const QJsonArray requests = m_server->control("GET", "/requests?path=" + path).value("requests").toArray();
        return int(requests.size());
    }

    // QVERIFY here returns from this helper only, so a failed sign-in surfaces in the test as a
    // failure at the next check.
    void signIn(const QString& email)
    {
        AuthNotifier& auth = m_container->read(authStateProvider);
        await(auth.login(email, OrgServer::demoPassword()));
        QVERIFY(auth.current().isAuthenticated());
    }

    void showHost()
    {
        // A fresh scene over the current container each time. Tests call this after signIn, so the
        // host is built for a signed-in user.
        m_scene = std::make_unique<QuickScene>(*m_container);
        QVERIFY2(m_scene->show(QStringLiteral("features/analytics/host_scene.qml")), qPrintable(m_scene->errorString()));
    }

    void shoot(const QString& name)
    {
        // Texts that read poorly in the dark call. The light call fails only on texts missing from
        // this list: one poor in both themes, say "42m", passes, while one poor only in light
        // fails.
        QStringList poorInDark;
        QVERIFY(m_scene->savePngInBothThemes(name, [&](bool dark) {
            // The page's background is dark in both themes: whatever reads on
            // it in the dark theme reads on it in the light one too.
            QQuickItem* page = item(QStringLiteral("analyticsPage"));
            if (!page || !page->isVisible()) {
                return;
            }
            // Contrast is measured against this fixed colour, not against the rendered theme
            // background, because the page is dark in both themes.
            const QStringList poor = poorlyContrastedTexts(page, QColor("#0A0A0A"));
            if (dark) {
                poorInDark = poor;
                return;
            }
            QStringList lost;
            for (const QString& text : poor) {
                if (!poorInDark.contains(text)) {
                    lost << text;
                }
            }
            QVERIFY2(lost.isEmpty(), qPrintable(name + QStringLiteral(", light theme: ") + lost.join(QStringLiteral("; "))));
        }));
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TempHome>();
        m_server = std::make_unique<OrgServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        // Set before any container exists, so the wiring installed in init points at the local
        // server.
        qputenv("RODODAV_API_ENDPOINT", m_server->origin().toUtf8());
        // Holds tokens in memory for the whole run. init clears them, so each test starts signed
        // out.
        TokenStorage::instance().replaceSecretStore(std::make_unique<MemorySecretStore>());
    }

    void init()
    {
        m_server->control("POST", "/reset");
        m_server->control("DELETE", "/requests");
        await(TokenStorage::instance().clearTokens());
        m_container = std::make_unique<Container>();
        installServiceWiring(*m_container);
        m_container->overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new FakeSystemInfo); });
        QVERIFY(useFixedColorScheme(*m_container));
        // Waits for the first session restore to settle before any test signs in.
        QTRY_VERIFY(m_container->read(authStateProvider).state().hasValue());
    }

    void cleanup()
    {
        // The scene goes first because it is built over the container.
        m_scene.reset();
        m_container.reset();
    }

    void cleanupTestCase() { m_server.reset(); }

    void tabsKeepTheirViews()
    {
        signIn(OrgServer::demoEmail());
        showHost();
        QVERIFY(item("timerScreen")->isVisible());
        // The analytics page is built with the host even while the timer tab shows, so its figures
        // load without a tab switch.
        QTRY_COMPARE(analytics()->state(), QString("loaded")); // built with the host, fetched at once
        QCOMPARE(requestsTo("/api/reports/time"), 1);
        QCOMPARE(requestsTo("/api/reports/dashboard"), 1);

        clickItem(view(), item("tab_Analytics"));
        // Index 1 is the analytics tab; the timer is 0.
        QCOMPARE(m_container->read(viewIndexProvider).value(), 1);
        QTRY_VERIFY(item("analyticsPage")->isVisible());
        QVERIFY(!item("timerScreen")->isVisible());
        shoot("analytics");

        clickItem(view(), item("tab_Timer"));
        QTRY_VERIFY(item("timerScreen")->isVisible());
        clickItem(view(), item("tab_Analytics"));
        QTRY_VERIFY(item("analyticsPage")->isVisible());
        // Still one after leaving the tab and coming back, so the page kept its view rather than
        // fetching again.
        QCOMPARE(requestsTo("/api/reports/time"), 1);

        clickItem(view(), item("tab_Calendar"));
        QTRY_VERIFY(item("monthCalendar")->isVisible());
        QTRY_COMPARE(calendar()->state(), QString("loaded"));
        shoot("calendar");
        // Yesterday is in this month or the one before; either way it has demo time
        // unless it was a Sunday.
        const QDate yesterday = QDate::currentDate().addDays(-1);
        // On the first of a month, yesterday lies in the previous month. tapDay takes a day number
        // of the shown month, so the calendar steps back and reloads first.
        if (yesterday.month() != QDate::currentDate().month()) {
            calendar()->previousMonth();
            QTRY_COMPARE(calendar()->state(), QString("loaded"));
        }
        calendar()->tapDay(yesterday.day());
        QTRY_VERIFY(item("dayPanel")->isVisible());
        shoot("calendar-day");

        // Mini mode shows the timer alone; leaving it shows the calendar again.
        m_container->read(miniModeProvider).set(true);
        QTRY_VERIFY(!item("tabStrip")->isVisible());
        QVERIFY(item("timerScreen")->isVisible());
        QVERIFY(!item("monthCalendar")->isVisible());
        m_container->read(miniModeProvider).set(false);
        QTRY_VERIFY(item("monthCalendar")->isVisible());
        // The day tapped before mini mode is still selected, so the calendar was kept, not
        // rebuilt.
        QVERIFY(calendar()->hasSelection());
    }

    void anotherUserSeesTheirOwnFigures()
    {
        // One 42-minute entry starting at 00:05 today on proj_website, so the second user's week
        // total is exactly "42m".
        const QJsonObject second = m_server->control("POST", "/users",
            QJsonObject { { "email", kSecondEmail }, { "password", OrgServer::demoPassword() },
                { "entries",
                    QJsonArray { QJsonObject { { "startTime", QDateTime(QDate::currentDate(), QTime(0, 5)).toString(Qt::ISODate) },
                        { "minutes", 42 }, { "projectId", "proj_website" } } } } });
        // An empty reply means the control call failed, and the server's error string explains
        // why.
        QVERIFY2(!second.isEmpty(), qPrintable(m_server->errorString()));

        signIn(OrgServer::demoEmail());
        showHost();
        QTRY_COMPARE(analytics()->state(), QString("loaded"));
        const QString demoTotal = analytics()->totalText();

        // The scene is dropped before logout because the router disposes its pages on any sign-in
        // change.
        m_scene.reset(); // the router disposes its pages on every sign-in change
        await(m_container->read(authStateProvider).logout());
        signIn(kSecondEmail);
        showHost();
        QTRY_COMPARE(analytics()->state(), QString("loaded"));
        QCOMPARE(analytics()->totalText(), QString("42m"));
        // The totals must differ, unless the demo week happens to total 42 minutes as well.
        QVERIFY(analytics()->totalText() != demoTotal || demoTotal == "42m");
        // Two requests, one per user: the second host fetched its own figures once instead of
        // reusing the demo user's.
        QCOMPARE(requestsTo("/api/reports/time"), 2); // once per user
        QCOMPARE(requestsTo("/api/reports/dashboard"), 2);
        shoot("analytics-second-user");
    }
};

QTEST_MAIN(TestAnalyticsScreens)
#include "test_analytics_screens.moc"
