// The app's own window behind a network that misbehaves, against the bundled
// server: a stop the server would not take, queued, keeps the person off the
// clock after a restart (nothing taken up, nothing watched, nothing offered)
// and goes out once the server takes it; a Punch In whose check for a
// running entry gets a cut-off answer starts nothing and offers a new try.
#include "core/services/screenshots/screenshot_service.h"
#include "core/services/sync/sync_service.h"
#include "core/toasts/toast_notifier.h"
#include "core/tracking/session_recipe.h"
#include "core/util/fire_and_forget.h"
#include "core/wiring/service_wiring.h"
#include "support/app_window.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

class TestWindowHostileNetwork : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    QJsonObject serverEntry(const QString& id)
    {
        for (const QJsonValue& entry : m_env->server().control("GET", "/state").value("entries").toArray()) {
            if (entry["_id"].toString() == id) {
                return entry.toObject();
            }
        }
        return {};
    }
    QJsonObject openEntry()
    {
        for (const QJsonValue& entry : m_env->server().control("GET", "/state").value("entries").toArray()) {
            if (entry["status"].toString() != QStringLiteral("completed")) {
                return entry.toObject();
            }
        }
        return {};
    }
    int requestsTo(const QString& path) { return m_env->server().control("GET", "/requests?path=" + path)["requests"].toArray().size(); }
    int screenshotsOf(const QString& entryId)
    {
        int count = 0;
        for (const QJsonValue& shot : m_env->server().control("GET", "/state").value("screenshots").toArray()) {
            count += shot["timeEntryId"].toString() == entryId ? 1 : 0;
        }
        return count;
    }
    static bool saidToast(test::AppWindow& app, const QString& message)
    {
        for (const Toast& toast : app.container().read(toastProvider).toasts()) {
            if (toast.message == message) {
                return true;
            }
        }
        return false;
    }

    // A heartbeat every second, so that what a session sends shows within seconds.
    static test::AppWindow::Options quickHeartbeat()
    {
        test::AppWindow::Options options;
        options.beforeWindow = [](Container& container) {
            container.overrideWith(sessionRecipeProvider, [](Container&) {
                auto recipe = std::make_unique<SessionRecipe>();
                recipe->intervals.heartbeat = 1s;
                return recipe;
            });
        };
        return options;
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_window_hostile_network"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
    }

    void init() { QVERIFY2(m_env->reset(), qPrintable(m_env->errorString())); }

    void aStopWaitingInTheQueueIsNotTakenUpAfterARestart()
    {
        QString id;
        qint64 punchedOutMs = 0;
        {
            test::AppWindow app(*m_env, quickHeartbeat());
            QVERIFY2(app.started(), qPrintable(app.errorString()));
            QVERIFY(app.signInByKeyboard());
            QVERIFY(app.waitForItem("punchInButton", 10000));
            QVERIFY(app.click("punchInButton"));
            QVERIFY(app.waitFor([&] { return !openEntry().isEmpty(); }, 10000));
            id = openEntry()["_id"].toString();
            QVERIFY(app.waitFor([&] { return requestsTo("/api/time-entries/" + id + "/heartbeat") > 0; }, 10000));

            // Every stop of this entry loses its connection, the replay's too.
            m_env->server().control("POST", "/faults",
                QJsonObject { { "path", "/api/time-entries/*/stop" }, { "method", "POST" }, { "action", "drop" }, { "persistent", true } });
            QVERIFY(app.waitForItem("punchOutButton"));
            punchedOutMs = qint64(m_env->server().control("GET", "/state").value("nowMs").toDouble());
            QVERIFY(app.click("punchOutButton"));
            QVERIFY(app.waitFor([&] { return saidToast(app, QStringLiteral("Offline — stop queued for sync")); }, 10000));
            QVERIFY(app.waitForItem("punchInButton"));
        }
        QCOMPARE(openEntry()["_id"].toString(), id); // the server still runs it
        const int beats = requestsTo("/api/time-entries/" + id + "/heartbeat");
        const int shots = screenshotsOf(id);
        const int reads = requestsTo("/api/time-entries/active");

        {
            test::AppWindow app(*m_env, quickHeartbeat());
            QVERIFY2(app.started(), qPrintable(app.errorString()));
            QVERIFY(app.waitForLocation("/", 30000));
            QVERIFY(app.waitForItem("punchInButton", 10000));
            // The timer screen's and the banner's reads of the running entry
            // have been answered, and three heartbeats' time has passed.
            QVERIFY(app.waitFor([&] { return requestsTo("/api/time-entries/active") >= reads + 2; }, 10000));
            QTest::qWait(3500);
            QCOMPARE(text(app.item("headerStatus")), QStringLiteral("Idle"));
            QVERIFY(app.item("punchInButton")->isVisible());
            QVERIFY2(!app.item("bannerDetail") || !app.item("bannerDetail")->isVisible(), "the stopped entry is offered");
            QCOMPARE(requestsTo("/api/time-entries/" + id + "/heartbeat"), beats);
            QVERIFY(!app.container().read(screenshotServiceProvider).isRunning());
            QCOMPARE(screenshotsOf(id), shots);
            QVERIFY(app.savePngInBothThemes("01-restarted-with-a-queued-stop"));

            // The server takes stops again: the queued one goes out, at the
            // moment of the click.
            m_env->server().control("DELETE", "/faults");
            // The sync service's next pass (its minute's tick, not waited for here).
            fireAndForget(app.container().read(syncServiceProvider).syncAll(), QStringLiteral("SyncService"));
            QVERIFY2(app.waitFor([&] { return serverEntry(id)["status"].toString() == QStringLiteral("completed"); }, 15000),
                "the queued stop never went out");
            const qint64 endedMs = QDateTime::fromString(serverEntry(id)["endTime"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
            QVERIFY2(endedMs - punchedOutMs < 2000, qPrintable(serverEntry(id)["endTime"].toString()));
            QCOMPARE(requestsTo("/api/time-entries/" + id + "/heartbeat"), beats);
            QCOMPARE(screenshotsOf(id), shots);
            QVERIFY2(!app.item("bannerDetail") || !app.item("bannerDetail")->isVisible(), "the stopped entry is offered");
        }
    }

    // The check for a running entry that a Punch In makes gets an answer cut
    // off on the way: nothing starts, the person is told, and the button
    // offers the start again, which then goes through.
    void aPunchInWhoseCheckIsCutOffOffersToTryAgain()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("punchInButton", 10000));
        m_env->server().control(
            "POST", "/faults", QJsonObject { { "path", "/api/time-entries/active" }, { "action", "truncate" }, { "persistent", true } });
        QVERIFY(app.click("punchInButton"));
        const QString told
            = QStringLiteral("Failed to start: could not check for a running entry (The server's answer could not be read.)");
        QVERIFY2(app.waitFor([&] { return saidToast(app, told); }, 10000), "nothing said about the failed check");
        QVERIFY(app.waitFor([&] { return app.item("punchInButton")->property("label").toString() == QStringLiteral("Try Again"); }));
        QVERIFY(openEntry().isEmpty());
        QCOMPARE(requestsTo("/api/time-entries/start"), 0);
        QVERIFY(app.savePngInBothThemes("02-check-cut-off"));

        m_env->server().control("DELETE", "/faults");
        QVERIFY(app.click("punchInButton"));
        QVERIFY2(app.waitFor([&] { return !openEntry().isEmpty(); }, 10000), "the second try started nothing");
        QVERIFY(app.waitForItem("punchOutButton"));
        QCOMPARE(text(app.item("headerStatus")), QStringLiteral("Working"));
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowHostileNetwork)
#include "test_window_hostile_network.moc"
