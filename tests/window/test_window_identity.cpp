// Two people on one machine, in the app's own window: what the first one
// tracked is gone from every view when the second signs in, and choosing
// another organisation at sign-in shows that organisation's projects.
#include "core/providers/auth_provider.h"
#include "providers/toast_notifier.h"
#include "support/app_window.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using namespace rododav;

namespace {
const QString secondEmail = QStringLiteral("colleague@rododav.test");
const QString secondPassword = QStringLiteral("colleague-pass-1");
} // namespace

class TestWindowIdentity : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    QJsonArray serverEntries() { return m_env->server().control("GET", "/state").value("entries").toArray(); }

    QJsonObject runningEntry()
    {
        for (const QJsonValue& entry : serverEntries()) {
            if (entry["status"].toString() != QStringLiteral("completed")) {
                return entry.toObject();
            }
        }
        return {};
    }

    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    static QStringList pickerNames(test::AppWindow& app)
    {
        QStringList names;
        QQuickItem* picker = app.item("projectPicker");
        for (const QVariant& project : picker ? picker->property("model").toList() : QVariantList {}) {
            names << project.toMap().value("name").toString();
        }
        return names;
    }

    // Settings through the palette, Tab to "Sign Out", Space, and confirm.
    static void signOutByKeyboard(test::AppWindow& app)
    {
        app.key(Qt::Key_K, Qt::ControlModifier);
        QVERIFY2(app.waitForItem("commandPalette"), qPrintable(app.focusPath()));
        app.type("settings");
        app.key(Qt::Key_Return);
        QVERIFY(app.waitForItem("page:/settings"));
        for (int tab = 0; tab < 60 && !app.hasFocusIn("signOutButton"); ++tab) {
            app.key(Qt::Key_Tab);
        }
        QVERIFY2(app.hasFocusIn("signOutButton"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Space);
        QVERIFY(app.waitForItem("confirmDialog"));
        QVERIFY(app.click("dialogConfirm"));
        QVERIFY(app.waitForLocation("/login"));
        QVERIFY(app.waitForItem("signInCard"));
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_window_identity"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
    }

    void init() { QVERIFY2(m_env->reset(), qPrintable(m_env->errorString())); }

    void theNextPersonSeesNothingOfThePreviousOne()
    {
        const QJsonObject colleague = m_env->server().control("POST", "/users",
            QJsonObject {
                { "email", secondEmail }, { "password", secondPassword }, { "firstName", "Casey" }, { "lastName", "Colleague" } });
        QVERIFY2(!colleague.isEmpty(), qPrintable(m_env->server().errorString()));

        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("timerScreen"));
        QVERIFY(app.waitForItem("projectPicker", 10000));

        // The first person tracks a moment and stops: one entry today.
        QVERIFY(app.waitForItem("punchInButton"));
        QVERIFY(app.click("punchInButton"));
        QVERIFY(app.waitFor([&] { return !runningEntry().isEmpty(); }, 10000));
        QTest::qWait(1500);
        QVERIFY(app.waitForItem("punchOutButton"));
        QVERIFY(app.click("punchOutButton"));
        QVERIFY(app.waitFor([&] { return runningEntry().isEmpty(); }, 10000));
        QVERIFY(app.waitForItem("entryTile0", 10000));
        QVERIFY(app.savePngInBothThemes("01-first-person-day"));

        signOutByKeyboard(app);
        QVERIFY(app.signInByKeyboard(secondEmail, secondPassword));
        AuthNotifier& auth = app.container().read(authStateProvider);
        QCOMPARE(auth.current().email(), secondEmail);
        QVERIFY(app.waitForItem("timerScreen"));
        for (const Toast& toast : app.container().read(toastProvider).toasts()) {
            QVERIFY2(!toast.message.startsWith(QStringLiteral("Timer")), qPrintable(toast.message + " is the first person's"));
        }

        // The colleague's own empty day: no tile, no worked time, a picker
        // that is ready with the organisation's projects.
        QVERIFY2(app.waitForItem("entriesEmpty", 10000), "the first person's entries are still listed");
        QVERIFY(!app.item("entryTile0") || !app.item("entryTile0")->isVisible());
        QVERIFY2(app.waitForItem("projectPicker", 10000), "the project picker never showed its projects");
        QVERIFY2(pickerNames(app).contains(QStringLiteral("Website Redesign")), qPrintable(pickerNames(app).join(", ")));
        QCOMPARE(text(app.item("statWorked")), QStringLiteral("0m"));
        QVERIFY(app.savePngInBothThemes("02-second-person-day"));

        // What the colleague starts is theirs, under their own sign-in.
        QVERIFY(app.click("punchInButton"));
        QVERIFY(app.waitFor([&] { return !runningEntry().isEmpty(); }, 10000));
        QCOMPARE(runningEntry()["userId"].toString(), colleague["_id"].toString());
        QVERIFY(app.click("punchOutButton"));
        QVERIFY(app.waitFor([&] { return runningEntry().isEmpty(); }, 10000));
        QVERIFY(app.waitForItem("entryTile0", 10000));
        QVERIFY(!app.item("entryTile1") || !app.item("entryTile1")->isVisible());
    }

    void theChosenOrganisationsProjectsAreLoaded()
    {
        const QJsonObject second = m_env->server().control("POST", "/organizations",
            QJsonObject { { "name", "Second Studio" }, { "projects", QJsonArray { "Atlas Survey", "Borealis" } } });
        QVERIFY2(!second.isEmpty(), qPrintable(m_env->server().errorString()));
        QSet<QString> secondProjects;
        for (const QJsonValue& project : m_env->server().control("GET", "/state").value("projects").toArray()) {
            if (project["organizationId"].toString() == second["_id"].toString()) {
                secondProjects.insert(project["_id"].toString());
            }
        }
        QCOMPARE(secondProjects.size(), 2);

        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.waitForLocation("/login"));
        QVERIFY2(app.waitForFocusIn("emailField"), qPrintable(app.focusPath()));
        app.type(test::OrgServer::demoEmail());
        app.key(Qt::Key_Tab);
        app.type(test::OrgServer::demoPassword());
        app.key(Qt::Key_Return);
        QVERIFY(app.waitForItem("orgRow-1"));
        QVERIFY2(app.waitForFocusIn("orgRow-0"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Down);
        QVERIFY(app.waitFor([&] { return app.item("pickerList")->property("currentIndex").toInt() == 1; }));
        app.key(Qt::Key_Return);
        AuthNotifier& auth = app.container().read(authStateProvider);
        QVERIFY(app.waitFor([&] { return auth.current().organizationName() == QStringLiteral("Second Studio"); }, 10000));
        QVERIFY(app.waitForLocation("/"));

        QVERIFY2(app.waitForItem("projectPicker", 10000), "the project picker never showed its projects");
        QVERIFY2(app.waitFor([&] {
            return pickerNames(app).mid(1) == QStringList { "Atlas Survey", "Borealis" };
        }),
            qPrintable(pickerNames(app).join(", ")));
        QVERIFY(app.savePngInBothThemes("03-second-organisation"));

        // A project of that organisation chosen by keyboard, then Punch In:
        // the entry is that organisation's, on that project.
        for (int tab = 0; tab < 30 && !app.hasFocusIn("projectPicker"); ++tab) {
            app.key(Qt::Key_Tab);
        }
        QVERIFY2(app.hasFocusIn("projectPicker"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Down);
        QVERIFY(app.waitFor([&] { return app.item("projectPicker")->property("currentIndex").toInt() == 1; }));
        QVERIFY(app.click("punchInButton"));
        QVERIFY(app.waitFor([&] { return !runningEntry().isEmpty(); }, 10000));
        QCOMPARE(runningEntry()["organizationId"].toString(), second["_id"].toString());
        QVERIFY2(secondProjects.contains(runningEntry()["projectId"].toString()), qPrintable(runningEntry()["projectId"].toString()));
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowIdentity)
#include "test_window_identity.moc"
