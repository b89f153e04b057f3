// Keyboard focus in the app's own window: the sign-in screen takes typing
// as soon as the window is active, a person signs in by keyboard alone, and
// the e-mail field has the focus again after a sign-out.
#include "core/signin/auth_provider.h"
#include "support/app_window.h"

#include <QJsonArray>
#include <QTest>

using namespace rododav;

// Every test in this class shares m_env, which initTestCase builds once; init resets it before
// each test function, so each test starts from the reset state.
class TestWindowFocus : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    // Counts the requests the bundled server recorded for a path, as the length of the "requests"
    // array its control endpoint answers; if that array is absent, the count is 0.
    int requestsTo(const QString& path)
    {
        return m_env->server().control("GET", "/requests?path=" + path).value("requests").toArray().size();
    }

private slots:
    void initTestCase()
    {
        // One environment for the whole class. A failed start fails the test case, with the
        // environment's own error text.
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_window_focus"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
    }

    // This runs before every test function. If the reset fails, only that test fails, and it
    // reports why.
    void init() { QVERIFY2(m_env->reset(), qPrintable(m_env->errorString())); }

    void signsInByKeyboardAlone()
    {
        // Each test builds its own window on the shared environment. The window is destroyed when
        // the test function returns, so the next test opens a new one.
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.waitForLocation("/login"));
        QVERIFY(app.waitForItem("signInCard"));
        // Typing goes to the e-mail field at once, without a click or a Tab.
        QVERIFY2(app.waitForFocusIn("emailField"), qPrintable(app.focusPath()));
        app.type(test::OrgServer::demoEmail());
        // Proves the typed text reached the field itself, not only that the field held the focus.
        QCOMPARE(app.item("emailField")->property("text").toString(), test::OrgServer::demoEmail());
        app.key(Qt::Key_Tab);
        // Checked at once, not waited for: the Tab alone has to move the focus to the password
        // field.
        QVERIFY2(app.hasFocusIn("passwordField"), qPrintable(app.focusPath()));
        app.type(test::OrgServer::demoPassword());
        QVERIFY(app.savePngInBothThemes("01-login-typed"));
        app.key(Qt::Key_Return);
        // The generous 30 s bound covers the sign-in round trip to the server and the change of
        // page.
        QVERIFY(app.waitForLocation("/", 30000));
        // Exactly one login request: the Return submitted the form once, and nothing else signed
        // in.
        QCOMPARE(requestsTo("/api/auth/login"), 1);
        QVERIFY(app.waitForItem("page:/"));
        QVERIFY(app.savePngInBothThemes("02-signed-in"));
        QVERIFY(app.startupFailures().isEmpty());
    }

    void theOrganisationIsPickedByKeyboard()
    {
        // The second organisation exists before the window starts, so the sign-in below meets two
        // organisations.
        const QJsonObject second = m_env->server().control("POST", "/organizations", QJsonObject { { "name", "Second Studio" } });
        QVERIFY2(!second.isEmpty(), qPrintable(m_env->server().errorString()));
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.waitForLocation("/login"));
        QVERIFY2(app.waitForFocusIn("emailField"), qPrintable(app.focusPath()));
        app.type(test::OrgServer::demoEmail());
        app.key(Qt::Key_Tab);
        app.type(test::OrgServer::demoPassword());
        app.key(Qt::Key_Return);

        // Two organisations and none chosen: the picker, its list in the keys.
        QVERIFY(app.waitForItem("orgRow-1"));
        QVERIFY2(app.waitForFocusIn("orgRow-0"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Down);
        // Down moves the list's current row from 0 to 1. On failure, the message names the row it
        // reached and where the focus was.
        QVERIFY2(app.waitFor([&] { return app.item("pickerList")->property("currentIndex").toInt() == 1; }),
            qPrintable(
                QStringLiteral("row %1, focus at %2").arg(app.item("pickerList")->property("currentIndex").toInt()).arg(app.focusPath())));
        QVERIFY(app.savePngInBothThemes("04-org-picker"));
        app.key(Qt::Key_Return);
        // The auth state comes from the window's own container. The lambda reads current() on each
        // poll, so it sees the switch when it lands.
        AuthNotifier& auth = app.container().read(authStateProvider);
        QVERIFY(app.waitFor([&] { return auth.current().organizationName() == QStringLiteral("Second Studio"); }, 10000));
        QVERIFY(app.waitForGone("orgPicker"));
        // Choosing a row costs exactly one switch request.
        QCOMPARE(requestsTo("/api/user/organizations/switch"), 1);
        QVERIFY(app.waitForLocation("/"));
    }

    void theEmailFieldHasTheFocusAgainAfterASignOut()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("timerScreen"));

        // Settings through the palette, then Tab to "Sign Out" and Space.
        app.key(Qt::Key_K, Qt::ControlModifier);
        QVERIFY2(app.waitForItem("commandPalette"), qPrintable(app.focusPath()));
        app.type("settings");
        app.key(Qt::Key_Return);
        QVERIFY(app.waitForLocation("/settings"));
        QVERIFY(app.waitForItem("page:/settings"));
        // Tabs at most 60 times and stops as soon as the button has the focus. The bound keeps a
        // missing button from looping forever, and the check after the loop tells the two cases
        // apart.
        for (int tab = 0; tab < 60 && !app.hasFocusIn("signOutButton"); ++tab) {
            app.key(Qt::Key_Tab);
        }
        QVERIFY2(app.hasFocusIn("signOutButton"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Space);
        QVERIFY(app.waitForItem("confirmDialog"));
        // Signing out destroys the session: Cancel has the focus first.
        QVERIFY2(app.waitForFocusIn("dialogCancel"), qPrintable(app.focusPath()));
        // Confirm is clicked with the mouse, because the focus sits on Cancel.
        QVERIFY(app.click("dialogConfirm"));

        QVERIFY(app.waitForLocation("/login"));
        QVERIFY(app.waitForItem("signInCard"));
        QVERIFY2(app.waitForFocusIn("emailField"), qPrintable(app.focusPath()));
        QVERIFY(app.savePngInBothThemes("03-login-after-sign-out"));
        // Exactly one logout went to the server.
        QCOMPARE(requestsTo("/api/auth/logout"), 1);

        // And by keyboard again.
        QVERIFY(app.signInByKeyboard());
        // Two logins in this test: the first signInByKeyboard and this one.
        QCOMPARE(requestsTo("/api/auth/login"), 2);
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowFocus)
#include "test_window_focus.moc"
