// Two people on one machine, in the app's own window: what the first one
// tracked is gone from every view when the second signs in, and choosing
// another organisation at sign-in shows that organisation's projects.
#include "core/signin/auth_provider.h"
#include "core/toasts/toast_notifier.h"
#include "support/app_window.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using namespace rododav;

namespace {
// Credentials for a second person. Only the first test creates this user on the server, and then
// signs in with them.
const QString secondEmail = QStringLiteral("colleague@rododav.test");
const QString secondPassword = QStringLiteral("colleague-pass-1");
} // namespace

// Each test starts its own window on the shared environment. The helpers read the server's state
// through its control endpoint, so they can compare what the window shows with what the server
// stored.
class TestWindowIdentity : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    QJsonArray serverEntries() { return m_env->server().control("GET", "/state").value("entries").toArray(); }

    // Returns the first entry whose status is anything but "completed", or an empty object when
    // every entry is completed or there are none.
    QJsonObject runningEntry()
    {
        for (const QJsonValue& entry : serverEntries()) {
            if (entry["status"].toString() != QStringLiteral("completed")) {
                return entry.toObject();
            }
        }
        return {};
    }

    // A missing item gives an empty string, so a wait on an item that is not built yet simply
    // keeps polling.
    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    // Calls the picker's textAt for each index below its count. With no picker, the list is empty.
    // Index 0 is "No project", which callers drop with mid(1).
    static QStringList pickerNames(test::AppWindow& app)
    {
        QStringList names;
        QQuickItem* picker = app.item("projectPicker");
        for (int i = 0; picker && i < picker->property("count").toInt(); ++i) {
            QString name;
            QMetaObject::invokeMethod(picker, "textAt", Q_RETURN_ARG(QString, name), Q_ARG(int, i));
            names << name;
        }
        return names;
    }

    // Tab to the project picker and Down: the first project after "No project".
    static void chooseFirstProjectByKeyboard(test::AppWindow& app)
    {
        for (int tab = 0; tab < 30 && !app.hasFocusIn("projectPicker"); ++tab) {
            app.key(Qt::Key_Tab);
        }
        QVERIFY2(app.hasFocusIn("projectPicker"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Down);
        // Index 1 is the first real project, because index 0 is "No project".
        QVERIFY(app.waitFor([&] { return app.item("projectPicker")->property("currentIndex").toInt() == 1; }));
    }

    // Punch In, a moment, Punch Out: the entry the server has for it.
    QJsonObject trackAMoment(test::AppWindow& app)
    {
        QJsonObject entry;
        // QVERIFY returns from the function it sits in, and trackAMoment has to return a
        // QJsonObject. Wrapping the checks in a lambda that is called at once lets a failed check
        // leave the lambda, and the entry gathered so far, possibly empty, is returned.
        [&] {
            QVERIFY(app.waitForItem("punchInButton"));
            QVERIFY(app.click("punchInButton"));
            QVERIFY(app.waitFor([&] { return !runningEntry().isEmpty(); }, 10000));
            // Read while the entry is still running, because after the stop runningEntry no longer
            // finds it.
            entry = runningEntry();
            // Two seconds on the clock: a stop at 00:00:00 earns no points.
            QVERIFY(app.waitFor([&] { return text(app.item("clock")) >= QStringLiteral("00:00:02"); }, 10000));
            // The clock check above compares strings. That works because the clock is zero-padded
            // hh:mm:ss: for example, "00:00:10" >= "00:00:02".
            QVERIFY(app.waitForItem("punchOutButton"));
            QVERIFY(app.click("punchOutButton"));
            QVERIFY(app.waitFor([&] { return runningEntry().isEmpty(); }, 10000));
        }();
        return entry;
    }

    // The organisation's projects, by id.
    QSet<QString> projectsOf(const QString& orgId)
    {
        QSet<QString> ids;
        // Keeps the _id of each project whose organizationId matches.
        for (const QJsonValue& project : m_env->server().control("GET", "/state").value("projects").toArray()) {
            if (project["organizationId"].toString() == orgId) {
                ids.insert(project["_id"].toString());
            }
        }
        return ids;
    }

    // Nothing of the person or organisation before: an empty day, no
    // worked time, and a picker ready with `projects` (as listed, by name).
    static void showsAFreshDay(test::AppWindow& app, const QStringList& projects)
    {
        QVERIFY2(app.waitForItem("entriesEmpty", 10000), "the entries before are still listed");
        QVERIFY(!app.item("entryTile0") || !app.item("entryTile0")->isVisible());
        // Exactly "0m": none of the first person's time is counted.
        QCOMPARE(text(app.item("statWorked")), QStringLiteral("0m"));
        QVERIFY2(app.waitForItem("projectPicker", 10000), "the project picker never showed its projects");
        // The names after "No project" must equal the expected list, in the same order.
        QVERIFY2(app.waitFor([&] { return pickerNames(app).mid(1) == projects; }), qPrintable(pickerNames(app).join(", ")));
        // Any toast beginning with "Timer" would be left over from the earlier tracking.
        for (const Toast& toast : app.container().read(toastProvider).toasts()) {
            QVERIFY2(!toast.message.startsWith(QStringLiteral("Timer")), qPrintable(toast.message + " was said before"));
        }
    }

    QJsonObject addSecondOrganisation()
    {
        // Creates "Second Studio" with two named projects. An empty answer means the server
        // refused, and callers check for that.
        return m_env->server().control("POST", "/organizations",
            QJsonObject { { "name", "Second Studio" }, { "projects", QJsonArray { "Atlas Survey", "Borealis" } } });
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
        // A second user on the same server. Their _id is later compared with the userId on the
        // entry they create.
        const QJsonObject colleague = m_env->server().control("POST", "/users",
            QJsonObject {
                { "email", secondEmail }, { "password", secondPassword }, { "firstName", "Casey" }, { "lastName", "Colleague" } });
        QVERIFY2(!colleague.isEmpty(), qPrintable(m_env->server().errorString()));
        const QStringList demoProjects { "Internal Tools", "Mobile App", "Website Redesign" };

        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("projectPicker", 10000));
        // The returned entry is not needed here. The tracking only gives the first person a tile
        // and a streak to leave behind.
        trackAMoment(app);
        QVERIFY(app.waitForItem("entryTile0", 10000));
        QVERIFY2(app.waitForItem("streakChip", 15000), "tracking earned no streak");
        QVERIFY(app.savePngInBothThemes("01-first-person-day"));

        QVERIFY2(app.signOutByKeyboard(), qPrintable(app.focusPath()));
        QVERIFY(app.signInByKeyboard(secondEmail, secondPassword));
        // The auth state now belongs to the second person, so what follows checks their own view.
        QCOMPARE(app.container().read(authStateProvider).current().email(), secondEmail);
        showsAFreshDay(app, demoProjects);
        // Points are each person's own.
        QVERIFY2(!app.item("streakChip") || !app.item("streakChip")->isVisible(), "the first person's streak is still shown");
        QVERIFY(app.savePngInBothThemes("02-second-person-day"));

        // What the colleague starts is theirs, on the project they chose.
        chooseFirstProjectByKeyboard(app);
        const QJsonObject entry = trackAMoment(app);
        QCOMPARE(entry["userId"].toString(), colleague["_id"].toString());
        // The first project after "No project" is "Internal Tools" in demoProjects, and the test
        // expects it to carry the id proj_internal.
        QCOMPARE(entry["projectId"].toString(), QStringLiteral("proj_internal"));
        QVERIFY(app.waitForItem("entryTile0", 10000));
        // One tile only: the colleague's own entry, with nothing from the first person.
        QVERIFY(!app.item("entryTile1") || !app.item("entryTile1")->isVisible());
    }

    void theOrganisationChosenAtSignInBringsItsProjects()
    {
        const QJsonObject second = addSecondOrganisation();
        QVERIFY2(!second.isEmpty(), qPrintable(m_env->server().errorString()));
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        // Row 1 at sign-in, which the next check confirms is "Second Studio".
        QVERIFY2(app.signInChoosingOrganization(1), qPrintable(app.focusPath()));
        QCOMPARE(app.container().read(authStateProvider).current().organizationName(), QStringLiteral("Second Studio"));
        showsAFreshDay(app, { "Atlas Survey", "Borealis" });
        QVERIFY(app.savePngInBothThemes("03-chosen-organisation"));

        chooseFirstProjectByKeyboard(app);
        const QJsonObject entry = trackAMoment(app);
        QCOMPARE(entry["organizationId"].toString(), second["_id"].toString());
        QVERIFY2(projectsOf(second["_id"].toString()).contains(entry["projectId"].toString()), qPrintable(entry["projectId"].toString()));
    }

    void switchingOrganisationLeavesTheFirstOnesDayBehind()
    {
        const QJsonObject second = addSecondOrganisation();
        QVERIFY2(!second.isEmpty(), qPrintable(m_env->server().errorString()));
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        // Row 0 this time, so the first organisation has a day of its own before the switch.
        QVERIFY2(app.signInChoosingOrganization(0), qPrintable(app.focusPath()));
        QVERIFY(app.waitForItem("projectPicker", 10000));
        trackAMoment(app);
        QVERIFY(app.waitForItem("entryTile0", 10000));

        QVERIFY(app.click("switchOrgButton"));
        // The other organisation by keyboard, once the dialog is done with
        // its entrance and its list has loaded and taken the keys.
        QVERIFY(app.waitForItem("orgPicker"));
        QVERIFY(app.waitForItem("orgRow-1"));
        // Confirms that row 1 is "Second Studio" before pressing Down, so a change in row order
        // fails here instead of choosing the wrong organisation.
        QCOMPARE(app.item("orgRow-1")->property("name").toString(), QStringLiteral("Second Studio"));
        QVERIFY2(app.waitForFocusIn("pickerList"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Down);
        QVERIFY(app.waitFor([&] { return app.item("pickerList")->property("currentIndex").toInt() == 1; }));
        app.key(Qt::Key_Return);
        AuthNotifier& auth = app.container().read(authStateProvider);
        // Bounded generously: on a loaded machine the switch (stop hook, the
        // switch call, a new scope) has been seen to take longer than 10 s.
        const bool switched = app.waitFor([&] { return auth.current().organizationName() == QStringLiteral("Second Studio"); }, 30000);
        // When the switch never lands, the message gives the number of switch requests the server
        // saw, any error text from the picker, and where the focus was.
        QVERIFY2(switched,
            qPrintable(
                QStringLiteral("switch requests %1, picker error \"%2\", focus at %3")
                    .arg(m_env->server().control("GET", "/requests?path=/api/user/organizations/switch").value("requests").toArray().size())
                    .arg(app.item("pickerErrorText") ? text(app.item("pickerErrorText")) : QString())
                    .arg(app.focusPath())));
        QVERIFY(app.waitForGone("orgPicker"));
        // The day must look new for the second organisation, with only its own two projects
        // offered.
        showsAFreshDay(app, { "Atlas Survey", "Borealis" });
        QVERIFY(app.savePngInBothThemes("04-switched-organisation"));

        chooseFirstProjectByKeyboard(app);
        const QJsonObject entry = trackAMoment(app);
        QCOMPARE(entry["organizationId"].toString(), second["_id"].toString());
        // The new entry's project belongs to the second organisation.
        QVERIFY(projectsOf(second["_id"].toString()).contains(entry["projectId"].toString()));
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowIdentity)
#include "test_window_identity.moc"
