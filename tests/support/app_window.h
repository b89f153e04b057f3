#pragma once

// The app's own window, started as the executable starts it: Main.qml from
// the module, the real container with the wiring main() installs, at
// 380 x 680, against the bundled organisation server, in a temporary home.
// Only what Xvfb lacks is faked: the tray host, the notification daemon, the
// credential store (in memory) and the desktop's colour scheme (so a suite
// can take both themes). Driven by key and mouse events only.
//
//   class TestSignIn : public QObject {
//       Q_OBJECT
//       std::unique_ptr<test::AppEnvironment> m_env;
//   private slots:
//       void initTestCase()
//       {
//           m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_sign_in"));
//           QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
//       }
//       void init() { m_env->reset(); } // server data and stored sign-in as new
//       void signsInByKeyboard()
//       {
//           test::AppWindow app(*m_env);
//           QVERIFY2(app.started(), qPrintable(app.errorString()));
//           QVERIFY(app.waitForLocation("/login"));
//           QVERIFY2(app.waitForFocusIn("emailField"), qPrintable(app.focusPath()));
//           app.type(test::OrgServer::demoEmail());
//           app.key(Qt::Key_Tab);
//           app.type(test::OrgServer::demoPassword());
//           app.key(Qt::Key_Return);
//           QVERIFY(app.waitForLocation("/"));
//           QVERIFY(app.savePngInBothThemes("01-timer")); // <build>/screenshots/test_sign_in/01-timer-dark.png, -light.png
//           QCOMPARE(m_env->server().control("GET", "/requests?path=/api/auth/login")["requests"].toArray().size(), 1);
//       }
//   };
//
// Link the suite with rododav_test_app (LIBS rododav_test_app, LABELS gui)
// and end it with RODODAV_APP_WINDOW_TEST_MAIN(TestSignIn) instead of
// QTEST_MAIN: the suite gets a display of its own, so suites running beside
// it cannot take the keyboard focus from its window.

#include "core/container/container.h"
#include "support/org_server.h"
#include "support/own_display.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

namespace rododav::test {

class FakeDesktopNotifier;
class FakeTrayIcon;

// What every run of one suite shares: the temporary home, the server with
// the app's endpoints pointed at it, the app's names and fonts, the QML
// types. One per test process, made in initTestCase.
class AppEnvironment {
public:
    explicit AppEnvironment(const QString& suite);
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    // Starts the server (the organisation asks for no consent, so the timer
    // screen is not covered by the first-run wizard; a suite may turn it on),
    // with the server's start-up flags given ({"--second-organization"}).
    // Called again, it replaces the server by a new one with the flags given.
    bool start(const QStringList& serverArguments = {});
    QString errorString() const { return m_error; }
    OrgServer& server() { return *m_server; }
    QString suite() const { return m_suite; }
    QString homePath() const { return m_home->path(); }

    // The server's data as at its start (consent off again), and no stored
    // sign-in: the next run starts signed out.
    bool reset();
    void forgetSignIn();
    // A new, empty home: a device on which the app never ran (no preferences,
    // no device identity). Only between runs.
    void renewHome();

private:
    QString m_suite;
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<OrgServer> m_server;
    QString m_error;
};

// One run of the app: its container, engine and window, started as main()
// starts them. Destroying it ends the run (engine first, then container).
class AppWindow {
public:
    struct Options {
        // Called once the services are wired and the harness made its own
        // replacements, before the window is loaded: what else a suite fakes
        // (a screen capture it counts, a camera the machine lacks).
        std::function<void(Container&)> beforeWindow;
    };

    explicit AppWindow(AppEnvironment& environment, Options options = {});
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // The window is loaded, shown and active, and start-up finished.
    bool started() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    const QStringList& startupFailures() const { return m_startupFailures; }

    Container& container() { return m_container; }
    QQuickWindow* window() const { return m_window; }
    FakeTrayIcon& tray();
    FakeDesktopNotifier& notifier();

    // The router's location now, and every location it took (the first included).
    QString location();
    const QStringList& locations() const { return m_locations; }

    // Items by objectName, popups and dialogs on the overlay included (a
    // popup is found as its Popup object by object(); item() gives its
    // visual item).
    QQuickItem* item(const QString& name) const;
    QObject* object(const QString& name) const;

    // Waits (bounded) for a condition, checked as events are processed.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);
    bool waitForLocation(const QString& path, int timeoutMs = 10000);
    // A visible item named `name` (a popup: opened and done with its enter transition).
    QQuickItem* waitForItem(const QString& name, int timeoutMs = 5000);
    bool waitForGone(const QString& name, int timeoutMs = 5000);

    // The window's active focus item, and whether it is `name` or inside it.
    QQuickItem* focusItem() const;
    bool hasFocusIn(const QString& name) const;
    bool waitForFocusIn(const QString& name, int timeoutMs = 5000);
    // The named items from the focus item up, for messages: "input < emailField < loginScreen".
    QString focusPath() const;

    // Keys and mouse, as a person gives them.
    void type(const QString& text);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    bool click(const QString& name); // false when there is no such visible item
    void click(QQuickItem* target);
    // Turns the mouse wheel over the item's centre; positive steps turn away from the user (up).
    void wheel(QQuickItem* target, int steps);

    // On the sign-in screen: the e-mail, Tab, the password, Enter; true once at "/".
    bool signInByKeyboard(const QString& email = OrgServer::demoEmail(), const QString& password = OrgServer::demoPassword());
    // The demo sign-in by keyboard when it leaves a choice of organisations:
    // Down to the picker's row `row` once the list has the keys, Enter; true
    // once the picker is gone and the router is at "/".
    bool signInChoosingOrganization(int row);
    // Settings through the command palette, Tab to "Sign Out", Space, and
    // the confirmation; true once the sign-in card shows.
    bool signOutByKeyboard();

    // The desktop's colour scheme (the app follows it).
    void setDark(bool dark);
    bool isDark();
    // Saves the window (support/screenshots.h) as <name>-dark.png or
    // <name>-light.png (the theme now) under <build>/screenshots/<suite>/;
    // gives the file, or "" when it could not be saved.
    QString savePng(const QString& name);
    // Both themes, then back to the theme before.
    bool savePngInBothThemes(const QString& name);

private:
    AppEnvironment& m_environment;
    // The container goes before the engine, so the engine is destroyed first.
    Container m_container;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QStringList m_locations;
    QStringList m_startupFailures;
    QString m_error;
};

} // namespace rododav::test

#define RODODAV_APP_WINDOW_TEST_MAIN(TestObject) RODODAV_OWN_DISPLAY_TEST_MAIN(TestObject, QSize(1920, 1080))
