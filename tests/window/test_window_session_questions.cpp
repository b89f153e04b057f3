// What the app's own window and its tray say about a session, against the
// bundled server: the tray's menu shows the worked time of the moment it is
// opened, and the close questions (the title bar's popover, the question to
// a close request from the system) say whether the timer runs or is paused
// and offer what fits each.
#include "support/app_window.h"
#include "support/fakes/fake_tray_icon.h"

#include <QJsonArray>
#include <QTest>

using namespace rododav;

class TestWindowSessionQuestions : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    static QString text(QQuickItem* item, const char* property = "text") { return item ? item->property(property).toString() : QString(); }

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

    void signInAndPunchIn(test::AppWindow& app)
    {
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("punchInButton", 10000));
        QVERIFY(app.click("punchInButton"));
        QVERIFY(app.waitFor([&] { return openEntry()["status"].toString() == QStringLiteral("active"); }, 10000));
        QVERIFY(app.waitForItem("punchOutButton"));
    }

    void takeBreak(test::AppWindow& app)
    {
        QVERIFY(app.click("breakButton"));
        QVERIFY2(app.waitFor([&] { return openEntry()["status"].toString() == QStringLiteral("paused"); }, 10000),
            "the break was not taken at the server");
        QVERIFY(app.waitFor([&] { return app.tray().menuText().contains("Resume"); })); // the app has taken it in
    }

    // The title bar's close button, by mouse: the popover opens; gives its title.
    QString openThePopover(test::AppWindow& app)
    {
        QString title;
        [&] {
            QVERIFY(app.click("closeButton"));
            QVERIFY(app.waitFor([&] {
                QQuickItem* popover = app.item("closeConfirmation");
                return popover && popover->isVisible() && popover->opacity() == 1.0;
            }));
            title = text(app.item("closeConfirmationTitle"));
        }();
        return title;
    }

    void dismissThePopover(test::AppWindow& app)
    {
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(40, 400)); // outside the card
        QVERIFY(app.waitFor([&] { return !app.item("closeConfirmation")->isVisible(); }));
    }

    // A close request from the system: the question on the dialog host (its Popup).
    QObject* askToClose(test::AppWindow& app)
    {
        app.window()->close();
        return app.waitForItem("trackingCloseDialog") ? app.object("trackingCloseDialog") : nullptr;
    }
    static QString said(QObject* dialog, const char* property) { return dialog ? dialog->property(property).toString() : QString(); }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_window_session_questions"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
    }

    void init()
    {
        QVERIFY2(m_env->reset(), qPrintable(m_env->errorString()));
        m_env->server().control("DELETE", "/faults");
        m_env->server().control("POST", "/clock", QJsonObject { { "real", true } });
    }

    // Five seconds into a session the menu shows the clock of that moment,
    // not the 00:00:00 of the start; so does the tooltip.
    void theTrayMenuShowsTheWorkedTimeWhenItIsOpened()
    {
        test::AppWindow app(*m_env);
        signInAndPunchIn(app);
        QVERIFY2(app.waitFor([&] { return text(app.item("clock")) >= QStringLiteral("00:00:05"); }, 10000),
            qPrintable("the clock shows " + text(app.item("clock"))));
        // The menu opens and is read in one step, with the clock as it shows.
        const QStringList menu = app.tray().openMenu();
        const QString clock = text(app.item("clock"));
        QVERIFY2(menu.constFirst().startsWith(QStringLiteral("[Tracking ")), qPrintable(menu.join(", ")));
        QVERIFY2(menu.constFirst().endsWith(QStringLiteral(" \u2014 ") + clock + "]"), qPrintable(menu.constFirst() + " at " + clock));
        QCOMPARE(app.tray().toolTip, QStringLiteral("Talvo Rododav \u2014 ") + menu.constFirst().mid(1).chopped(1));
        QVERIFY(menu.contains("Pause"));

        takeBreak(app);
        QVERIFY2(app.tray().openMenu().constFirst().startsWith(QStringLiteral("[Paused ")), qPrintable(app.tray().menuText().join(", ")));
    }

    // Running, the questions say so; on a break they say "Timer is paused",
    // and the system's question offers "Cancel" in place of "Keep tracking".
    // Neither closes anything when put aside.
    void theCloseQuestionsSayWhetherTheTimerRuns()
    {
        test::AppWindow app(*m_env);
        signInAndPunchIn(app);
        // Xvfb has no tray host: hiding would leave no way back, so both offer a minimise.
        QCOMPARE(openThePopover(app), QStringLiteral("Timer is running"));
        QCOMPARE(text(app.item("popoverNeutral"), "label"), QStringLiteral("Minimize"));
        QCOMPARE(text(app.item("popoverDestructive"), "label"), QStringLiteral("Stop & Close"));
        dismissThePopover(app);
        QObject* running = askToClose(app);
        QVERIFY(running);
        QCOMPARE(said(running, "title"), QStringLiteral("Timer is running"));
        QCOMPARE(text(app.item("keepTracking"), "label"), QStringLiteral("Keep tracking"));
        QVERIFY(app.click("keepTracking"));
        QVERIFY(app.waitForGone("trackingCloseDialog"));

        takeBreak(app);
        const int pauses = requestsTo("/api/time-entries/" + openEntry()["_id"].toString() + "/pause");
        QCOMPARE(openThePopover(app), QStringLiteral("Timer is paused"));
        QCOMPARE(text(app.item("popoverNeutral"), "label"), QStringLiteral("Minimize"));
        QCOMPARE(text(app.item("popoverDestructive"), "label"), QStringLiteral("Stop & Close"));
        QVERIFY(app.savePngInBothThemes("01-popover-paused"));
        dismissThePopover(app);

        QObject* paused = askToClose(app);
        QVERIFY(paused);
        QCOMPARE(said(paused, "title"), QStringLiteral("Timer is paused"));
        QCOMPARE(said(paused, "text"), QStringLiteral("You have a paused time entry. What would you like to do?"));
        QCOMPARE(text(app.item("keepTracking"), "label"), QStringLiteral("Cancel"));
        QCOMPARE(text(app.item("hideToTray"), "label"), QStringLiteral("Minimize"));
        QCOMPARE(text(app.item("stopAndClose"), "label"), QStringLiteral("Stop & Close"));
        QVERIFY(app.savePngInBothThemes("02-close-request-paused"));
        QVERIFY(app.click("keepTracking"));
        QVERIFY(app.waitForGone("trackingCloseDialog"));

        QVERIFY(app.window()->isVisible());
        QCOMPARE(openEntry()["status"].toString(), QStringLiteral("paused"));
        QCOMPARE(requestsTo("/api/time-entries/" + openEntry()["_id"].toString() + "/pause"), pauses);
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowSessionQuestions)
#include "test_window_session_questions.moc"
