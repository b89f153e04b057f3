/*
 * Runs the login scene from login_scene.qml in a real QQuickView against a local organisation
 * server started with device verification, on an Xvfb display of its own. Each test gets a fresh
 * Container with the service wiring, a fake system info and a fixed colour scheme it can flip,
 * plus a dialog host that puts dialogs into the scene's "dialogLayer"; cleanup tears these down in
 * the reverse order. Tests type and click through the window, then check field messages, that
 * nothing moves, and what the server recorded. Passed screens are saved in dark and light.
 */
#include "app/bundled_fonts.h"
#include "app/qml_singletons.h"
#include "core/container/container.h"
#include "core/network/token_storage.h"
#include "core/platform/color_scheme/color_scheme_source.h"
#include "core/platform/system_info/system_info.h"
#include "core/providers/auth_provider.h"
#include "core/providers/service_wiring.h"
#include "core/services/api/rododav_api.h"
#include "core/services/device/device_identity_service.h"
#include "core/storage/memory_secret_store.h"
#include "core/util/fire_and_forget.h"
#include "core/widgets/dialog_opener.h"
#include "features/auth/device_verification_modal.h"
#include "features/auth/login_controller.h"
#include "support/await.h"
#include "support/fakes/fake_system_info.h"
#include "support/org_server.h"
#include "support/quick_test_helpers.h"
#include "support/temp_home.h"
#include "support/test_dialog_host.h"
#include "support/xvfb_server.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

// Declared here so initTestCase can register the module's QML types before any scene is loaded.
void qml_register_types_TalvoRododav();

using namespace rododav;
using namespace rododav::test;

namespace {
// Suite name handed to saveScreenshot, grouping this suite's PNGs.
const QString kSuite = QStringLiteral("login");
}

class TestLoginScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // Started once in initTestCase and reset per test through its control endpoint, so requests
    // and state seen by a test are its own.
    std::unique_ptr<OrgServer> m_server;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<QQuickView> m_view;
    // Built from the view's engine and its "dialogLayer" item, so it must be reset before the
    // view.
    std::unique_ptr<TestDialogHost> m_host;
    // Owned by the container; set by the colour scheme factory in init and cleared in cleanup, so
    // it is only valid between the two.
    FixedColorScheme* m_scheme = nullptr;

    QQuickItem* item(const QString& name) const { return findQuickItem(m_view->contentItem(), name); }
    // Only name fields the scene has: the result of item is used directly to find the inner
    // "input".
    QQuickItem* input(const QString& field) const { return item(field)->findChild<QQuickItem*>("input"); }
    // Null if the "login" item's controller property holds no LoginController.
    LoginController* controller() const { return qobject_cast<LoginController*>(item("login")->property("controller").value<QObject*>()); }

    // Each shot is taken dark first, then light, e.g. "sign-in" gives "sign-in-dark" and
    // "sign-in-light"; it leaves the scheme dark and takes the focus back, since another window
    // may have taken it during the waits.
    void shoot(const QString& name)
    {
        for (const bool dark : { true, false }) {
            m_scheme->set(dark);
            QTest::qWait(450); // fades and cross-fades settle
            QVERIFY(!saveScreenshot(m_view.get(), kSuite, name + (dark ? "-dark" : "-light")).isEmpty());
        }
        m_scheme->set(true);
        activate();
    }

    // Other suites share the display and may take the keyboard meanwhile.
    QPointF sceneTopLeft(const QString& name)
    {
        m_view->grabWindow(); // lays out what changed since the last frame
        QQuickItem* target = item(name);
        // A missing item gives (-1, -1), so position comparisons fail instead of dereferencing
        // null.
        return target ? target->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
    }

    void activate()
    {
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    }

    // Counts the recorded requests to the path whose method matches; with one GET and one POST to
    // the same path, the default gives 1.
    int requestsTo(const QString& path, const QString& method = "POST")
    {
        const QJsonArray requests = m_server->control("GET", "/requests?path=" + path).value("requests").toArray();
        int count = 0;
        for (const QJsonValue& request : requests) {
            count += request.toObject().value("method").toString() == method ? 1 : 0;
        }
        return count;
    }

private slots:
    // The API endpoint variable is set before any container exists, since init builds them; tokens
    // live in memory so no test touches a real keyring.
    void initTestCase()
    {
        m_home = std::make_unique<TempHome>();
        QVERIFY(loadBundledFonts());
        qml_register_types_TalvoRododav();
        m_server = std::make_unique<OrgServer>(QStringList { "--device-verification" });
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        qputenv("RODODAV_API_ENDPOINT", m_server->origin().toUtf8());
        TokenStorage::instance().replaceSecretStore(std::make_unique<MemorySecretStore>());
    }

    void init()
    {
        // Reset then reconfigure: every test starts with the default organisation and verification
        // on.
        m_server->control("POST", "/reset");
        m_server->control("POST", "/config", QJsonObject { { "deviceVerification", true } });
        // No stored session, so every test starts signed out.
        await(TokenStorage::instance().clearTokens());
        m_container = std::make_unique<Container>();
        installServiceWiring(*m_container);
        m_container->overrideWith(systemInfoProvider, [](Container&) { return std::unique_ptr<SystemInfo>(new FakeSystemInfo); });
        // Keeps a raw pointer to the scheme so shoot can switch themes.
        m_container->overrideWith(colorSchemeSourceProvider, [this](Container&) {
            auto scheme = std::make_unique<FixedColorScheme>(true);
            m_scheme = scheme.get();
            return std::unique_ptr<ColorSchemeSource>(std::move(scheme));
        });
        // Reading forces the factory to run now, so m_scheme is set before the scene loads.
        m_container->read(colorSchemeSourceProvider);
        // Waits until the auth state has a value, so the scene starts from the signed-out state.
        QTRY_VERIFY(m_container->read(authStateProvider).state().hasValue());
        // QML singletons resolve their services through this container.
        QmlSingletons::setContainer(m_container.get());

        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->setSource(QUrl::fromLocalFile(qEnvironmentVariable("RODODAV_SOURCE_DIR") + "/tests/auth/login_scene.qml"));
        QVERIFY2(m_view->status() == QQuickView::Ready,
            qPrintable(m_view->errors().isEmpty() ? QString() : m_view->errors().first().toString()));
        // Dialogs opened through the dialog opener land in the scene's own layer, where item() can
        // find them.
        m_host = std::make_unique<TestDialogHost>(*m_view->engine(), *item("dialogLayer"));
        m_host->install(m_container->read(dialogOpenerProvider));
        m_view->show();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    }

    void cleanup()
    {
        // Host first, then the pending deletions, then the view, then the container the QML
        // singletons point at.
        m_host.reset();
        // Dialogs the host let go are deleted before their engine.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_view.reset();
        QmlSingletons::setContainer(nullptr);
        m_container.reset();
        m_scheme = nullptr;
    }

    void cleanupTestCase() { m_server.reset(); }

    void keyboardOnly()
    {
        // The e-mail field has the focus; Tab walks e-mail -> password -> "Sign In".
        activate();
        QTRY_VERIFY(input("emailField")->hasActiveFocus());
        shoot("sign-in");
        QTest::keyClick(m_view.get(), Qt::Key_Tab);
        QTRY_VERIFY(input("passwordField")->hasActiveFocus());
        QTest::keyClick(m_view.get(), Qt::Key_Tab);
        QTRY_VERIFY(item("signInButton")->hasActiveFocus());
        // Positions taken before submitting, so the comparisons below show the error messages
        // shift nothing.
        const QPointF cardAt = sceneTopLeft("signInCard");
        const QPointF passwordAt = sceneTopLeft("passwordField");
        const QPointF buttonAt = sceneTopLeft("signInButton");
        // "Sign In" by keyboard with an empty form: the messages, no request.
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QCOMPARE(item("emailField")->property("errorMessage").toString(), QStringLiteral("Email is required"));
        QCOMPARE(item("passwordField")->property("errorMessage").toString(), QStringLiteral("Password is required"));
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
        typeText(m_view.get(), OrgServer::demoEmail());
        QTest::keyClick(m_view.get(), Qt::Key_Tab);
        typeText(m_view.get(), "not-the-password");
        const QPointF cardAt = sceneTopLeft("signInCard");
        // The spy is made before Return, so the finish of the refused request cannot be missed.
        QSignalSpy finished(controller(), &LoginController::signInFinished);
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QVERIFY(finished.wait(5000));
        QTRY_VERIFY(item("errorBox")->isVisible());
        QCOMPARE(item("errorBoxText")->property("text").toString(), QStringLiteral("Invalid email or password"));
        QCOMPARE(sceneTopLeft("signInCard"), cardAt); // the card grows downwards, it does not move
        // The fields keep what was typed.
        QCOMPARE(input("emailField")->property("text").toString(), OrgServer::demoEmail());
        // Exactly one login POST: the refusal is not retried.
        QCOMPARE(requestsTo("/api/auth/login"), 1);
        shoot("sign-in-error");
    }

    void titleBarCloseAndForgotPassword()
    {
        // Handlers are swapped for counters, so neither a window close nor a browser launch
        // happens.
        int closed = 0;
        QList<QUrl> opened;
        controller()->setCloseHandler([&] { ++closed; });
        controller()->setUrlOpener([&](const QUrl& url) { opened.append(url); });
        clickItem(m_view.get(), item("forgotPassword"));
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened.first().toString().endsWith("/forgot-password"));
        clickItem(m_view.get(), item("closeButton"));
        QCOMPARE(closed, 1);
    }

    void signInPickAnOrganisationAndConfirmTheDevice()
    {
        // A second organisation gives the demo user two, so the sign-in stops at the picker.
        const QJsonObject second = m_server->control("POST", "/organizations", QJsonObject { { "name", "Second Studio" } });
        QVERIFY2(!second.isEmpty(), qPrintable(m_server->errorString()));

        activate();
        QTRY_VERIFY(input("emailField")->hasActiveFocus());
        typeText(m_view.get(), OrgServer::demoEmail());
        QTest::keyClick(m_view.get(), Qt::Key_Tab);
        typeText(m_view.get(), OrgServer::demoPassword());
        QSignalSpy finished(controller(), &LoginController::signInFinished);
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QTest::keyClick(m_view.get(), Qt::Key_Return); // a second Enter while it runs sends nothing

        // Two organisations and none chosen: the picker.
        QQuickItem* row = nullptr;
        // Assigns inside the retry so the row found is kept; "orgRow-1" is the second row, the new
        // organisation.
        QTRY_VERIFY((row = item("orgRow-1")) != nullptr);
        QObject* picker = m_host->current();
        QVERIFY(picker);
        QTRY_COMPARE(picker->property("opened").toBool(), true);
        QCOMPARE(row->property("name").toString(), QStringLiteral("Second Studio"));
        QCOMPARE(row->property("isCurrent").toBool(), false);
        shoot("org-picker");
        clickItem(m_view.get(), row);
        // The sign-in finishes only after an organisation is picked.
        QVERIFY(finished.wait(5000));
        AuthNotifier& auth = m_container->read(authStateProvider);
        QVERIFY(auth.current().isAuthenticated());
        QCOMPARE(auth.current().organizationName(), QStringLiteral("Second Studio"));
        QVERIFY(!auth.current().pendingOrganizations());

        // The root view's new-device check: ping, then the confirmation.
        DeviceIdentityService& identity = m_container->read(deviceIdentityServiceProvider);
        await(identity.load());
        // The device's identity plus the user id, as the root view's ping sends it.
        QJsonObject body = identity.toJson().toJsonObject();
        body.insert("userId", auth.current().userId());
        const QJsonObject ping = await(m_container->read(rododavApiProvider).pingDevice(body));
        QCOMPARE(ping.value("requiresVerification"), QJsonValue(true));
        std::optional<bool> confirmed;
        // Run with fireAndForget so the test can keep driving the window while the modal waits;
        // the result lands in confirmed.
        auto confirm = [&]() -> QCoro::Task<> {
            auto shown = DeviceVerificationModal::show(m_container->read(dialogOpenerProvider), ping.value("deliveredTo").toString(),
                identity.current().id(), ping.value("verificationId").toString());
            confirmed = co_await shown;
        };
        fireAndForget(confirm(), "test");
        QQuickItem* codeField = nullptr;
        QTRY_VERIFY((codeField = item("codeField")) != nullptr);
        QTRY_VERIFY(codeField->hasActiveFocus());
        QVERIFY(item("devicePrompt")->property("text").toString().endsWith(ping.value("deliveredTo").toString() + "."));
        shoot("device-confirmation");

        activate();
        QTRY_VERIFY(codeField->hasActiveFocus());
        // The server prints the emailed six-digit code; the capture group takes the digits.
        const QString code = m_server->waitForOutput(QStringLiteral("Device code for [^:]+: (\\d{6})"));
        QVERIFY2(!code.isEmpty(), qPrintable(m_server->output()));
        // Five digits make a refused submission and the message checked below.
        typeText(m_view.get(), "12345"); // too short first
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QTRY_COMPARE(item("deviceError")->property("text").toString(), QStringLiteral("Enter the 6-digit code emailed to you."));
        shoot("device-confirmation-error");
        // Cleared first, or the new digits would follow the five typed before.
        codeField->setProperty("text", QString());
        // Eight digits typed, six kept, so the text equals the code.
        typeText(m_view.get(), code + "99"); // the field keeps six digits
        QCOMPARE(codeField->property("text").toString(), code);
        clickItem(m_view.get(), item("verifyButton"));
        QTRY_VERIFY(confirmed.has_value());
        QCOMPARE(*confirmed, true);

        // On the server: one sign-in, one verification, the device trusted.
        QCOMPARE(requestsTo("/api/auth/login"), 1);
        QCOMPARE(requestsTo("/api/auth/devices/verify"), 1);
        // One organisation switch, from picking the row.
        QCOMPARE(requestsTo("/api/user/organizations/switch"), 1);
        const QJsonArray devices = m_server->control("GET", "/state").value("devices").toArray();
        // True if any device has this identity's id and is marked trusted.
        bool trusted = false;
        for (const QJsonValue& device : devices) {
            trusted = trusted
                || (device.toObject().value("deviceId").toString() == identity.current().id()
                    && device.toObject().value("trusted").toBool());
        }
        QVERIFY2(trusted, qPrintable(QJsonDocument(devices).toJson()));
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
    // Forces the xcb platform so the window opens on the Xvfb display started above.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestLoginScreen suite;
    return QTest::qExec(&suite, argc, argv);
}
#include "test_login_screen.moc"
