// What a person meets over a day in the app's own window against the
// bundled server: the week's figures follow a stop without a restart (each
// fetched once per change), the tray's Pause and Resume act on the session,
// a session the server refuses goes to the sign-in screen at once, the
// left-over entry banner leaves an entry alone whose stop waits in the queue,
// and a replayed stop that a proxy answers with its own page is said to
// wait, and why, in the footer. A live event the app cannot read is dropped
// and the next ones are handled; a burst of them is one reload of a list.
// Reports the app cannot read are an error with a retry, never zeros.
#include "core/tracking/reload_coalescer.h"
#include "core/util/duration_format.h"
#include "support/app_window.h"
#include "support/fakes/fake_tray_icon.h"

#include <QJsonArray>
#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

class TestWindowFigures : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }
    static bool shown(test::AppWindow& app, const char* name)
    {
        QQuickItem* item = app.item(QString::fromLatin1(name));
        return item && item->isVisible();
    }

    QJsonObject runningEntry()
    {
        for (const QJsonValue& entry : m_env->server().control("GET", "/state").value("entries").toArray()) {
            if (entry["status"].toString() != QStringLiteral("completed")) {
                return entry.toObject();
            }
        }
        return {};
    }

    int requestsTo(const QString& path) { return m_env->server().control("GET", "/requests?path=" + path)["requests"].toArray().size(); }

    // The month queries of the calendar (this week's list asks without an end).
    int monthRequests()
    {
        int months = 0;
        for (const QJsonValue& request : m_env->server().control("GET", "/requests?path=/api/time-entries")["requests"].toArray()) {
            months += request["query"].toObject().contains("endDate") ? 1 : 0;
        }
        return months;
    }

    bool addFault(const QJsonObject& rule) { return m_env->server().control("POST", "/faults", rule).contains("id"); }

    static QString todaysCell(test::AppWindow& app)
    {
        QObject* model = app.item("monthCalendar") ? app.item("monthCalendar")->property("model").value<QObject*>() : nullptr;
        for (const QVariant& cell : model ? model->property("cells").toList() : QVariantList {}) {
            if (!cell.toMap().value("blank").toBool() && cell.toMap().value("day").toInt() == QDate::currentDate().day()) {
                return cell.toMap().value("tooltip").toString();
            }
        }
        return QString();
    }

    static QString analyticsTotal(test::AppWindow& app)
    {
        QObject* model = app.item("analyticsPage") ? app.item("analyticsPage")->property("model").value<QObject*>() : nullptr;
        return model && model->property("state").toString() == QStringLiteral("loaded") ? model->property("totalText").toString()
                                                                                        : QString();
    }

    // The seconds of this week's finished entries at the server (Monday to Sunday, local days).
    qint64 serverWeekSeconds()
    {
        const QDate today = QDate::currentDate();
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        qint64 seconds = 0;
        for (const QJsonValue& entry : m_env->server().control("GET", "/state").value("entries").toArray()) {
            const QDate day = QDateTime::fromString(entry["startTime"].toString(), Qt::ISODateWithMs).toLocalTime().date();
            if (entry["status"].toString() == QStringLiteral("completed") && day >= monday && day <= monday.addDays(6)) {
                seconds += entry["duration"].toInteger();
            }
        }
        return seconds;
    }

    // Punch In by mouse; the server's running entry.
    QJsonObject punchIn(test::AppWindow& app)
    {
        QJsonObject entry;
        [&] {
            QVERIFY(app.waitForItem("punchInButton", 10000));
            QVERIFY(app.click("punchInButton"));
            QVERIFY(app.waitFor([&] { return runningEntry()["status"].toString() == QStringLiteral("active"); }, 10000));
            QVERIFY(app.waitForItem("punchOutButton"));
            entry = runningEntry();
        }();
        return entry;
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_window_figures"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
    }

    void init()
    {
        QVERIFY2(m_env->reset(), qPrintable(m_env->errorString()));
        m_env->server().control("DELETE", "/faults");
        m_env->server().control("POST", "/clock", QJsonObject { { "real", true } });
    }

    // Half an hour tracked (by the server's clock): "This Week" on the timer
    // at once, the analytics tab and today's square of the calendar when
    // shown, each fetched once for the change and not again.
    void theWeeksFiguresFollowAStop()
    {
        if (QTime::currentTime() > QTime(23, 0)) {
            QSKIP("the half hour would end on another day");
        }
        // Tokens outlive the half hour the server's clock moves.
        m_env->server().control("POST", "/config", QJsonObject { { "accessTokenTtlSeconds", 86400 } });
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("weeklyTotalValue", 10000));
        const QString weekBefore = text(app.item("weeklyTotalValue"));
        QVERIFY(app.click("tab_Analytics"));
        QVERIFY(app.waitFor([&] { return !analyticsTotal(app).isEmpty(); }, 10000));
        const QString analyticsBefore = analyticsTotal(app);
        QVERIFY(app.click("tab_Calendar"));
        QVERIFY(app.waitFor([&] { return !todaysCell(app).isEmpty(); }, 10000));
        const QString dayBefore = todaysCell(app);
        QVERIFY(app.click("tab_Timer"));
        QVERIFY(app.waitForItem("timerScreen"));
        const int weekly = requestsTo("/api/reports/time"), dashboard = requestsTo("/api/reports/dashboard"), months = monthRequests();

        punchIn(app);
        m_env->server().control("POST", "/clock", QJsonObject { { "advanceSeconds", 1800 } });
        QVERIFY(app.click("punchOutButton"));
        QVERIFY(app.waitFor([&] { return runningEntry().isEmpty(); }, 10000));

        QVERIFY2(app.waitFor([&] { return text(app.item("weeklyTotalValue")) != weekBefore; }, 10000),
            qPrintable("\"This Week\" still shows " + weekBefore));
        QVERIFY(app.savePngInBothThemes("01-timer-after-a-stop"));
        QVERIFY(app.click("tab_Analytics"));
        QVERIFY2(app.waitFor([&] { return !analyticsTotal(app).isEmpty() && analyticsTotal(app) != analyticsBefore; }, 10000),
            qPrintable("the analytics still show " + analyticsBefore));
        QVERIFY(app.savePngInBothThemes("02-analytics-after-a-stop"));
        QVERIFY(app.click("tab_Calendar"));
        QVERIFY2(app.waitFor([&] { return !todaysCell(app).isEmpty() && todaysCell(app) != dayBefore; }, 10000),
            qPrintable("today's square still says " + dayBefore));
        QVERIFY(app.savePngInBothThemes("03-calendar-after-a-stop"));

        // Once each for the change; shown again without a change, nothing.
        QVERIFY(app.click("tab_Timer"));
        QVERIFY(app.click("tab_Analytics"));
        QTest::qWait(300);
        QCOMPARE(requestsTo("/api/reports/time"), weekly + 1);
        QCOMPARE(requestsTo("/api/reports/dashboard"), dashboard + 1);
        QCOMPARE(monthRequests(), months + 1);
    }

    // After a time-entry event whose entry id is a number, the valid events
    // behind it are all handled at once (nothing escapes a handler, the
    // connection keeps hearing), and three hundred new projects are a
    // couple of reloads of the list, not three hundred.
    void aMalformedLiveEventIsDroppedAndTheNextOnesAreHandled()
    {
        test::AppWindow::Options options;
        options.beforeWindow = [](Container& c) {
            c.overrideWith(reloadWindowProvider, [](Container&) { return std::make_unique<ReloadWindow>(ReloadWindow { 1000ms }); });
        };
        test::AppWindow app(*m_env, options);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        punchIn(app); // the live events connect with the first session
        QVERIFY(app.waitFor([&] { return m_env->server().control("GET", "/state")["connectedSockets"].toInt() == 1; }, 10000));
        QVERIFY(app.waitForItem("weeklyTotalValue", 10000));
        QTest::qWait(1100); // the reloads of the start are done with
        const int projects = requestsTo("/api/projects"), weekly = requestsTo("/api/reports/time");

        const auto emitEvent = [&](const char* event, const QJsonObject& data, int repeat = 1) {
            QVERIFY(m_env->server()
                        .control("POST", "/emit", { { "event", event }, { "data", data }, { "repeat", repeat } })
                        .value("ok")
                        .toBool());
        };
        emitEvent("timeEntry:stopped", { { "entryId", 42 } });
        emitEvent("timeEntry:started", { { "entryId", "entry_elsewhere" } });
        emitEvent("project:created", { { "projectId", "proj_new" } }, 300);
        QVERIFY2(app.waitFor([&] { return requestsTo("/api/reports/time") > weekly; }, 5000),
            "\"This Week\" was not fetched again for the valid time-entry event");
        QVERIFY2(app.waitFor([&] { return requestsTo("/api/projects") > projects; }, 5000), "the projects were not reloaded");
        QTest::qWait(2500); // two windows: a trailing reload would be in
        QVERIFY2(requestsTo("/api/projects") - projects <= 3, qPrintable(QString::number(requestsTo("/api/projects") - projects)));
        QVERIFY(app.waitForItem("punchOutButton")); // the session runs on
        QCOMPARE(m_env->server().control("GET", "/state")["connectedSockets"].toInt(), 1);
        QCOMPARE(m_env->server().control("GET", "/state")["crashReports"].toArray().size(), 0);
    }

    // Report endpoints answering a page of HTML or a list, and the entries
    // answering HTML: the analytics page and the calendar say they failed
    // and offer a retry, with no figure anywhere; once the server answers
    // again, the retry shows the server's own figures.
    void garbledReportsAreAnErrorWithARetry()
    {
        const QJsonObject html { { "action", "status" }, { "status", 200 }, { "persistent", true },
            { "text", "<html><body>Please sign in to the network</body></html>" } };
        QJsonObject weeklyFault = html, dashboardFault = html, entriesFault = html;
        weeklyFault["path"] = "/api/reports/time";
        entriesFault["path"] = "/api/time-entries";
        entriesFault["method"] = "GET";
        dashboardFault = QJsonObject { { "path", "/api/reports/dashboard" }, { "action", "status" }, { "status", 200 },
            { "persistent", true }, { "body", QJsonArray { 1, 2 } } };
        QVERIFY(addFault(weeklyFault) && addFault(dashboardFault) && addFault(entriesFault));

        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("timerScreen", 10000));
        QVERIFY(app.waitFor([&] { return requestsTo("/api/reports/time") > 0; }, 10000));
        QTest::qWait(300);
        QVERIFY2(!shown(app, "weeklyTotalValue"), qPrintable("\"This Week\" shows " + text(app.item("weeklyTotalValue"))));
        // Today's entries could not be read: no progress figure either.
        QVERIFY2(!shown(app, "dailyGoalHours"), qPrintable("\"Today's Progress\" shows " + text(app.item("dailyGoalHours"))));
        QVERIFY(app.item("dailyGoalPercent") && app.item("dailyGoalPercent")->opacity() == 0);
        QVERIFY(app.savePngInBothThemes("06-timer-garbled"));

        QVERIFY(app.click("tab_Analytics"));
        QVERIFY2(app.waitForItem("analyticsRetry", 10000), "no error with a retry on the analytics page");
        QVERIFY(!shown(app, "analyticsContent"));
        QVERIFY(app.savePngInBothThemes("07-analytics-garbled"));
        QVERIFY(app.click("tab_Calendar"));
        QVERIFY2(app.waitForItem("calendarError", 10000), "the calendar shows a month it could not read");
        QVERIFY(!shown(app, "calendarGrid"));
        QVERIFY(app.savePngInBothThemes("08-calendar-garbled"));

        m_env->server().control("DELETE", "/faults");
        QVERIFY(app.click("calendarError"));
        QVERIFY(app.waitFor([&] { return !todaysCell(app).isEmpty(); }, 10000));
        // The week is read again while the dashboard still answers a list:
        // the figures, and the projects' own error in place of "no data".
        QVERIFY(addFault(dashboardFault));
        QVERIFY(app.click("tab_Analytics"));
        QVERIFY(app.click("analyticsRetry"));
        QVERIFY(app.waitFor([&] { return !analyticsTotal(app).isEmpty(); }, 10000));
        QCOMPARE(analyticsTotal(app), formatDuration(serverWeekSeconds()));
        QVERIFY2(app.waitForItem("analyticsProjectsRetry", 10000), "no error with a retry for the projects");
        QVERIFY(!shown(app, "analyticsNoProjects"));
        QVERIFY(app.savePngInBothThemes("09-analytics-projects-garbled"));
        m_env->server().control("DELETE", "/faults");
        QVERIFY(app.click("analyticsProjectsRetry"));
        QVERIFY(app.waitForGone("analyticsProjectsRetry", 10000));
        QVERIFY(app.waitForItem("analyticsContent"));
        QVERIFY(app.savePngInBothThemes("10-analytics-after-retry"));
        QVERIFY(app.click("tab_Timer"));
        QVERIFY(app.waitForItem("weeklyTotalValue", 10000));
    }

    // The tray's Pause takes a break on the server, its Resume ends it.
    void theTraysPauseAndResumeActOnTheSession()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        punchIn(app);
        QVERIFY(app.waitFor([&] { return app.tray().menuText().contains("Pause"); }));
        QVERIFY(app.tray().trigger("Pause"));
        QVERIFY2(app.waitFor([&] { return runningEntry()["status"].toString() == QStringLiteral("paused"); }, 10000),
            "the tray's Pause left the entry running");
        QVERIFY(app.waitFor([&] { return app.tray().menuText().contains("Resume"); }));
        QVERIFY(app.tray().trigger("Resume"));
        QVERIFY2(app.waitFor([&] { return runningEntry()["status"].toString() == QStringLiteral("active"); }, 10000),
            "the tray's Resume left the entry paused");
        QVERIFY(app.waitForItem("breakButton"));
    }

    // The access token expired and the server refuses the refresh: the next
    // request ends the session and the sign-in screen shows at once.
    void aRefusedSessionGoesToTheSignInScreenAtOnce()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("punchInButton", 10000));
        QVERIFY(addFault(QJsonObject { { "path", "/api/auth/refresh" }, { "action", "status" }, { "status", 401 }, { "persistent", true },
            { "body", QJsonObject { { "message", "Refresh token revoked" } } } }));
        m_env->server().control("POST", "/tokens/expire");
        QVERIFY(app.click("punchInButton"));
        QVERIFY2(app.waitForLocation("/login", 5000), qPrintable("still at " + app.location()));
        QVERIFY(app.waitForItem("signInCard"));
        QVERIFY(app.savePngInBothThemes("04-session-refused"));
        QVERIFY(runningEntry().isEmpty());
    }

    // A stop that could not reach the server is queued: the entry still runs
    // there until the replay lands, but the person punched out, so the
    // left-over banner does not offer it, neither before the replay nor after.
    void theLeftOverBannerLeavesAQueuedStopAlone()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        const QJsonObject entry = punchIn(app);
        const QString stopPath = "/api/time-entries/" + entry["_id"].toString() + "/stop";
        // The live stop is lost on the way (its one repeat on a fresh
        // connection too); the replay lands a moment later.
        QVERIFY(addFault(QJsonObject { { "path", stopPath }, { "action", "drop" }, { "count", 2 } }));
        QVERIFY(addFault(QJsonObject { { "path", stopPath }, { "action", "delay" }, { "delayMs", 2000 } }));
        QVERIFY(app.click("punchOutButton"));
        QVERIFY(app.waitForItem("punchInButton", 10000));
        QVERIFY(!runningEntry().isEmpty()); // the replay is still on its way
        QVERIFY2(!app.waitForItem("bannerStop", 1000), "the banner offers an entry the person punched out of");
        QVERIFY(app.savePngInBothThemes("05-no-banner-before-the-replay"));
        QVERIFY(app.waitFor([&] { return runningEntry().isEmpty(); }, 15000));
        QVERIFY2(!app.item("bannerStop") || !app.item("bannerStop")->isVisible(), "the banner shows a stopped entry");
    }

    // The live stop is lost, and its replay is answered 200 with a portal's
    // page: not delivered, so it stays queued, and the footer says so (not
    // a toast at every retry) while the entry still runs on the server.
    void aReplayedStopAnsweredWithAPageSaysWhyItWaits()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        const QJsonObject entry = punchIn(app);
        const QString stopPath = "/api/time-entries/" + entry["_id"].toString() + "/stop";
        QVERIFY(addFault(QJsonObject { { "path", stopPath }, { "action", "drop" }, { "count", 2 } }));
        QVERIFY(addFault(QJsonObject { { "path", stopPath }, { "action", "status" }, { "status", 200 },
            { "text", "<html><body>Please accept the terms of this network</body></html>" }, { "persistent", true } }));
        QVERIFY(app.click("punchOutButton"));
        QVERIFY2(app.waitFor([&] { return text(app.item("connectivity")).contains("waiting"); }, 10000),
            qPrintable("the footer says " + text(app.item("connectivity"))));
        QCOMPARE(text(app.item("connectivity")), QStringLiteral("1 waiting \u00b7 server reply not understood"));
        QVERIFY(app.savePngInBothThemes("06-stop-held-by-a-page"));
        int answeredWithThePage = 0;
        for (const QJsonValue& request : m_env->server().control("GET", "/requests?path=" + stopPath)["requests"].toArray()) {
            answeredWithThePage += request["status"].toInt() == 200 ? 1 : 0;
        }
        QVERIFY(answeredWithThePage >= 1);
        QCOMPARE(runningEntry()["_id"].toString(), entry["_id"].toString());
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowFigures)
#include "test_window_figures.moc"
