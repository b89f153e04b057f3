/*
 * Drives the QML login scene end to end against an organisation server process that has device
 * verification turned on, saving screenshots in both themes. initTestCase starts the server once,
 * points the API endpoint at it and swaps token storage onto an in-memory secret store. init
 * resets the server, clears tokens and builds a fresh container with service wiring, fake system
 * info and a fixed colour scheme. It then waits for the auth state to hold a value before showing
 * the scene, and cleanup destroys the scene before the container. Tests type and click through
 * named QML items and count the recorded server requests through the server's control endpoint.
 */
#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/network/token_storage.h"
#include "core/platform/system_info/system_info.h"
#include "core/services/api/rododav_api.h"
#include "core/services/device/device_identity_service.h"
#include "core/signin/auth_provider.h"
#include "core/storage/memory_secret_store.h"
#include "core/util/fire_and_forget.h"
#include "core/wiring/service_wiring.h"
#include "features/auth/device_verification_modal.h"
#include "features/auth/login_controller.h"
#include "support/await.h"
#include "support/fakes/fake_system_info.h"
#include "support/org_server.h"
#include "support/own_display.h"
#include "support/quick_scene.h"
#include "support/quick_test_helpers.h"
#include "support/temp_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

class TestLoginScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // The server lives for the whole suite, while the container and scene are rebuilt for every
    // test.
    std::unique_ptr<OrgServer> m_server;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<QuickScene> m_scene;

    QQuickView* view() const { return m_scene->view(); }
    QQuickItem* item(const QString& name) const { return m_scene->item(name); }
    // Each form field wraps its text input in a child whose objectName is "input"; focus and text
    // are read from that child.
    QQuickItem* input(const QString& field) const { return item(field)->findChild<QQuickItem*>("input"); }
    // The scene creates the LoginController itself and exposes it through the "login" item's
    // controller property.
    LoginController* controller() const { return qobject_cast<LoginController*>(item("login")->property("controller").value<QObject*>()); }

    void shoot(const QString& name)
    {
        // After saving the screenshot, the window is re-activated so later key clicks reach the
        // view.
        QVERIFY(m_scene->savePngInBothThemes(name));
        activate();
    }

    // Other suites share the display and may take the keyboard meanwhile.
    QPointF sceneTopLeft(const QString& name)
    {
        view()->grabWindow(); // lays out what changed since the last frame
        QQuickItem* target = item(name);
        // A missing item gives (-1, -1), so the position comparison fails instead of dereferencing
        // null.
        return target ? target->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
    }

    void activate() { QVERIFY(m_scene->activate()); }

    int requestsTo(const QString& path, const QString& method = "POST")
    {
        // The server returns every request recorded for the path; only those with the given method
        // are counted.
        const QJsonArray requests = m_server->control("GET", "/requests?path=" + path).value("requests").toArray();
        int count = 0;
        for (const QJsonValue& request : requests) {
            count += request.toObject().value("method").toString() == method ? 1 : 0;
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TempHome>();
        // The server process is started with device verification enabled.
        m_server = std::make_unique<OrgServer>(QStringList { "--device-verification" });
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        // The API endpoint is set before init builds any container.
        qputenv("RODODAV_API_ENDPOINT", m_server->origin().toUtf8());
        // Tokens are kept in memory for the run.
        TokenStorage::instance().replaceSecretStore(std::make_unique<MemorySecretStore>());
    }

    void init()
    {
        // Each test starts from reset server state, with device verification switched on again
        // through the config.
        m_server->control("POST", "/reset");
        m_server->control("POST", "/config", QJsonObject { { "deviceVerification", true } });
        // Clearing tokens makes every test start signed out.
        await(TokenStorage::instance().clearTokens());
        m_container = std::make_unique<Container>();
        installServiceWiring(*m_container);
        // The fake system info is installed before anything reads the provider.
        m_container->overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new FakeSystemInfo); });
        QVERIFY(useFixedColorScheme(*m_container));
        // The scene is shown only after the auth state has loaded.
        QTRY_VERIFY(m_container->read(authStateProvider).state().hasValue());

        m_scene = std::make_unique<QuickScene>(*m_container);
        QuickScene::Options options;
        options.active = true;
        QVERIFY2(m_scene->show(QStringLiteral("features/auth/login_scene.qml"), options), qPrintable(m_scene->errorString()));
    }

    void cleanup()
    {
        // The scene uses the container, so it is destroyed first.
        m_scene.reset();
        m_container.reset();
    }

    // The server process is stopped once, after all tests.
    void cleanupTestCase() { m_server.reset(); }

    void keyboardOnly()
    {
        // The e-mail field has the focus; Tab walks e-mail -> password -> "Sign In".
        activate();
        QTRY_VERIFY(input("emailField")->hasActiveFocus());
        shoot("sign-in");
        QTest::keyClick(view(), Qt::Key_Tab);
        QTRY_VERIFY(input("passwordField")->hasActiveFocus());
        QTest::keyClick(view(), Qt::Key_Tab);
        QTRY_VERIFY(item("signInButton")->hasActiveFocus());
        // Positions are taken before Return, so the field messages can be shown not to move the
        // layout.
        const QPointF cardAt = sceneTopLeft("signInCard");
        const QPointF passwordAt = sceneTopLeft("passwordField");
        const QPointF buttonAt = sceneTopLeft("signInButton");
        // "Sign In" by keyboard with an empty form: the messages, no request.
        QTest::keyClick(view(), Qt::Key_Return);
        QCOMPARE(item("emailField")->property("errorMessage").toString(), QStringLiteral("Email is required"));
        QCOMPARE(item("passwordField")->property("errorMessage").toString(), QStringLiteral("Password is required"));
        // An empty form sends no login request.
        QCOMPARE(requestsTo("/api/auth/login"), 0);
        // The messages have their room already: nothing moves.
        QCOMPARE(sceneTopLeft("signInCard"), cardAt);
        QCOMPARE(sceneTopLeft("passwordField"), passwordAt);
        QCOMPARE(sceneTopLeft("signInButton"), buttonAt);
        shoot("sign-in-field-errors");
    }

    void refusedSignInShowsTheErrorBox()
    {
        activate();
        QTRY_VERIFY(input("emailField")->hasActiveFocus());
        // The demo e-mail is typed with a wrong password, so the server refuses the sign-in.
        typeText(view(), OrgServer::demoEmail());
        QTest::keyClick(view(), Qt::Key_Tab);
        typeText(view(), "not-the-password");
        const QPointF cardAt = sceneTopLeft("signInCard");
        QSignalSpy finished(controller(), &LoginController::signInFinished);
        QTest::keyClick(view(), Qt::Key_Return);
        QVERIFY(finished.wait(5000));
        QTRY_VERIFY(item("errorBox")->isVisible());
        QCOMPARE(item("errorBoxText")->property("text").toString(), QStringLiteral("Invalid email or password"));
        QCOMPARE(sceneTopLeft("signInCard"), cardAt); // the card grows downwards, it does not move
        // The fields keep what was typed.
        QCOMPARE(input("emailField")->property("text").toString(), OrgServer::demoEmail());
        QCOMPARE(requestsTo("/api/auth/login"), 1);
        shoot("sign-in-error");
    }

    void titleBarCloseAndForgotPassword()
    {
        int closed = 0;
        QList<QUrl> opened;
        // The handlers are replaced on the scene's own controller, so no window closes and no
        // browser opens.
        controller()->setCloseHandler([&] { ++closed; });
        controller()->setUrlOpener([&](const QUrl& url) { opened.append(url); });
        clickItem(view(), item("forgotPassword"));
        QCOMPARE(opened.size(), 1);
        // Only the path suffix is checked, because the origin is the test server's.
        QVERIFY(opened.first().toString().endsWith("/forgot-password"));
        clickItem(view(), item("closeButton"));
        QCOMPARE(closed, 1);
    }

    void signInPickAnOrganisationAndConfirmTheDevice()
    {
        // Adding a second organisation makes the answer list two with none chosen, which opens the
        // picker.
        const QJsonObject second = m_server->control("POST", "/organizations", QJsonObject { { "name", "Second Studio" } });
        QVERIFY2(!second.isEmpty(), qPrintable(m_server->errorString()));

        activate();
        QTRY_VERIFY(input("emailField")->hasActiveFocus());
        typeText(view(), OrgServer::demoEmail());
        QTest::keyClick(view(), Qt::Key_Tab);
        typeText(view(), OrgServer::demoPassword());
        QSignalSpy finished(controller(), &LoginController::signInFinished);
        QTest::keyClick(view(), Qt::Key_Return);
        QTest::keyClick(view(), Qt::Key_Return); // a second Enter while it runs sends nothing

        // Two organisations and none chosen: the picker.
        QQuickItem* row = nullptr;
        // orgRow-1 is the second row, which the assertions below show is "Second Studio".
        QTRY_VERIFY((row = item("orgRow-1")) != nullptr);
        QObject* picker = m_scene->dialogs()->current();
        QVERIFY(picker);
        QTRY_COMPARE(picker->property("opened").toBool(), true);
        QCOMPARE(row->property("name").toString(), QStringLiteral("Second Studio"));
        QCOMPARE(row->property("isCurrent").toBool(), false);
        shoot("org-picker");
        clickItem(view(), row);
        // signInFinished arrives only after the row is clicked, because the spy waits for a new
        // emission.
        QVERIFY(finished.wait(5000));
        AuthNotifier& auth = m_container->read(authStateProvider);
        QVERIFY(auth.current().isAuthenticated());
        QCOMPARE(auth.current().organizationName(), QStringLiteral("Second Studio"));
        // The picker's switch resolved the pending choice.
        QVERIFY(!auth.current().pendingOrganizations());

        // The root view's new-device check: ping, then the confirmation.
        DeviceIdentityService& identity = m_container->read(deviceIdentityServiceProvider);
        await(identity.load());
        // The ping body is the device identity plus the signed-in user id.
        QJsonObject body = identity.toJson().toJsonObject();
        body.insert("userId", auth.current().userId());
        const QJsonObject ping = await(m_container->read(rododavApiProvider).pingDevice(body));
        QCOMPARE(ping.value("requiresVerification"), QJsonValue(true));
        std::optional<bool> confirmed;
        // The coroutine stores what show resolves to. fireAndForget starts it without blocking, so
        // the test can drive the modal meanwhile.
        auto confirm = [&]() -> QCoro::Task<> {
            auto shown = DeviceVerificationModal::show(m_container->read(dialogOpenerProvider), ping.value("deliveredTo").toString(),
                identity.current().id(), ping.value("verificationId").toString());
            confirmed = co_await shown;
        };
        fireAndForget(confirm(), "test");
        QQuickItem* codeField = nullptr;
        QTRY_VERIFY((codeField = item("codeField")) != nullptr);
        QTRY_VERIFY(codeField->hasActiveFocus());
        // The prompt ends with the address from the ping followed by a period.
        QVERIFY(item("devicePrompt")->property("text").toString().endsWith(ping.value("deliveredTo").toString() + "."));
        shoot("device-confirmation");

        activate();
        QTRY_VERIFY(codeField->hasActiveFocus());
        // The server prints the emailed code to its output, and the regex captures the six digits.
        const QString code = m_server->waitForOutput(QStringLiteral("Device code for [^:]+: (\\d{6})"));
        QVERIFY2(!code.isEmpty(), qPrintable(m_server->output()));
        // Five digits then Return shows the format error without sending a request.
        typeText(view(), "12345"); // too short first
        QTest::keyClick(view(), Qt::Key_Return);
        QTRY_COMPARE(item("deviceError")->property("text").toString(), QStringLiteral("Enter the 6-digit code emailed to you."));
        shoot("device-confirmation-error");
        codeField->setProperty("text", QString());
        // The field's filter keeps only six digits, so the extra "99" is dropped.
        typeText(view(), code + "99"); // the field keeps six digits
        QCOMPARE(codeField->property("text").toString(), code);
        clickItem(view(), item("verifyButton"));
        // confirmed is set only once the modal resolves.
        QTRY_VERIFY(confirmed.has_value());
        QCOMPARE(*confirmed, true);

        // On the server: one sign-in, one verification, the device trusted.
        QCOMPARE(requestsTo("/api/auth/login"), 1);
        QCOMPARE(requestsTo("/api/auth/devices/verify"), 1);
        // The single switch request comes from the picker click.
        QCOMPARE(requestsTo("/api/user/organizations/switch"), 1);
        const QJsonArray devices = m_server->control("GET", "/state").value("devices").toArray();
        bool trusted = false;
        for (const QJsonValue& device : devices) {
            // The device counts as trusted only if the server's state lists this device id with
            // trusted set.
            trusted = trusted
                || (device.toObject().value("deviceId").toString() == identity.current().id()
                    && device.toObject().value("trusted").toBool());
        }
        QVERIFY2(trusted, qPrintable(QJsonDocument(devices).toJson()));
    }
};

// A display of its own: suites running beside it cannot take the keyboard.
RODODAV_OWN_DISPLAY_TEST_MAIN(TestLoginScreen, QSize(1280, 1024))
#include "test_login_screen.moc"
