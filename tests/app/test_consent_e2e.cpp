// The first sign-in and the person's privacy choices, end to end: the app's
// own window (Main.qml, 380 x 680) under Xvfb, driven with keys and the
// mouse against the bundled local organisation server, asserting on the
// server's records.
//   1. Two organisations and a new device: the organisation picker, then
//      the new-device code, then the consent wizard, each only once the one
//      before it is answered; the consent reaches the server under the
//      organisation chosen.
//   2. Screenshots withdrawn on the settings page's "Privacy" section while
//      tracking: no screenshot reaches the server after the switch, the
//      stored and the posted consent say no; after a restart the server's
//      "no consent required" leaves the choice as it is, and a member
//      without webcam consent gets no camera report and no webcam toast.
// The app is started as the executable starts it (support/app_window.h).
// Every screen passed is saved in both themes under
// <build>/screenshots/test_consent_e2e/.
#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/platform/idle_time/idle_time_source.h"
#include "core/platform/keep_awake/keep_awake.h"
#include "core/platform/screen_capture/screen_capture.h"
#include "core/platform/webcam/webcam.h"
#include "core/router/app_router.h"
#include "core/services/consent/consent_service.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/services/socket/socket_service.h"
#include "core/signin/auth_provider.h"
#include "core/storage/preference_store.h"
#include "core/toasts/toast_notifier.h"
#include "core/wiring/service_wiring.h"
#include "features/shell/dialog_host.h"
#include "support/app_window.h"
#include "support/await.h"
#include "support/fakes/fake_foreground_window_source.h"
#include "support/fakes/fake_idle_time_source.h"
#include "support/fakes/fake_keep_awake.h"
#include "support/fakes/fake_screen_capture.h"
#include "support/fakes/fake_webcam.h"
#include "support/quick_test_helpers.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace rododav;
using namespace rododav::test;

namespace {
// One run of the app (support/app_window.h), with the desktop's facilities
// faked (no camera on this machine, a screen capture that counts).
class AppRun {
public:
    explicit AppRun(AppEnvironment& environment) : app(environment, options(this)), container(app.container()), window(app.window()) { }

    ~AppRun()
    {
        container.read(socketServiceProvider).disconnect();
        test::await(container.read(preferenceStoreProvider).flush());
    }

    static AppWindow::Options options(AppRun* run)
    {
        AppWindow::Options options;
        options.beforeWindow = [run](Container& container) {
            container.overrideWith(screenCaptureProvider, [run](Container&) {
                auto fake = std::make_unique<FakeScreenCapture>();
                QImage picture(16, 16, QImage::Format_RGB32);
                picture.fill(Qt::darkGreen);
                QBuffer jpeg(&fake->bytes);
                jpeg.open(QIODevice::WriteOnly);
                picture.save(&jpeg, "JPG");
                run->capture = fake.get();
                return std::unique_ptr<ScreenCapture>(std::move(fake));
            });
            container.overrideWith(webcamProvider, [](Container&) {
                auto fake = std::make_unique<FakeWebcam>();
                fake->available = false;
                return std::unique_ptr<Webcam>(std::move(fake));
            });
            container.overrideWith(keepAwakeProvider, [](Container&) { return std::unique_ptr<KeepAwake>(new FakeKeepAwake); });
            container.overrideWith(
                idleTimeSourceProvider, [](Container&) { return std::unique_ptr<IdleTimeSource>(new FakeIdleTimeSource); });
            container.overrideWith(foregroundWindowSourceProvider,
                [](Container&) { return std::unique_ptr<ForegroundWindowSource>(new FakeForegroundWindowSource); });
        };
        return options;
    }

    QString location() { return container.read(routerProvider).location(); }
    QQuickItem* item(const QString& name) { return window ? findQuickItem(window->contentItem(), name) : nullptr; }
    DialogHost& dialogs() { return container.read(dialogHostProvider); }
    // The one dialog open on the window's host, when exactly one is.
    QString openDialog()
    {
        const QList<QObject*> open = dialogs().openDialogs();
        return open.size() == 1 ? open.constFirst()->objectName() : QStringLiteral("%1 open").arg(open.size());
    }
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, qPrintable(name));
        QTRY_VERIFY2(target->isVisible() && target->isEnabled(), qPrintable(name));
        scrollIntoView(target);
        clickItem(window, target);
    }
    // Turns the mouse wheel over the scrolling view that holds `target`
    // until the whole of it is inside that view.
    void scrollIntoView(QQuickItem* target)
    {
        QQuickItem* view = target->parentItem();
        while (view && !view->inherits("QQuickFlickable")) {
            view = view->parentItem();
        }
        if (!view) {
            return;
        }
        for (int turn = 0; turn < 40; ++turn) {
            const QRectF box = target->mapRectToItem(view, QRectF(0, 0, target->width(), target->height()));
            const int direction = box.top() < 0 ? 1 : box.bottom() > view->height() ? -1 : 0;
            if (direction == 0) {
                return;
            }
            const QPointF at = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
            QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(0, direction * 60), QPoint(0, direction * 120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(window, &wheel);
            QTest::qWait(30);
        }
    }
    QStringList toasts()
    {
        QStringList texts;
        for (const Toast& toast : container.read(toastProvider).toasts()) {
            texts << toast.message;
        }
        return texts;
    }

    // Made while the app starts, so before it.
    FakeScreenCapture* capture = nullptr;
    AppWindow app;
    Container& container;
    QQuickWindow* window;
};

QJsonArray records(OrgServer& server, const char* kind)
{
    return server.control("GET", "/state").value(QLatin1String(kind)).toArray();
}

int requests(OrgServer& server, const QString& path)
{
    return server.control("GET", "/requests?path=" + path).value("requests").toArray().size();
}
} // namespace

class TestConsentEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<AppEnvironment> m_env;

    void saveBothThemes(AppRun& run, const QString& name) { QVERIFY2(run.app.savePngInBothThemes(name), qPrintable(name)); }

    // A new server with the start-up flags given; each organisation asks
    // for consent, as the demo data has it.
    OrgServer& startServer(const QStringList& flags = {})
    {
        const bool started = m_env->start(flags)
            && !m_env->server().control("POST", "/config", QJsonObject { { "consentRequired", QJsonValue::Null } }).isEmpty();
        if (!started) {
            qWarning("%s", qPrintable(m_env->errorString()));
        }
        return m_env->server();
    }

    // Types the demo sign-in into the sign-in screen and presses Enter.
    void signIn(AppRun& run)
    {
        QTRY_COMPARE_WITH_TIMEOUT(run.location(), QStringLiteral("/login"), 10000);
        QTRY_VERIFY(run.item("emailField") && run.window->activeFocusItem());
        run.click(QStringLiteral("emailField"));
        typeText(run.window, OrgServer::demoEmail());
        QTest::keyClick(run.window, Qt::Key_Tab);
        typeText(run.window, OrgServer::demoPassword());
        QTest::keyClick(run.window, Qt::Key_Return);
    }

    // Walks the wizard by mouse: each step's choice as given, then the
    // acknowledgment and "Complete Setup".
    void answerWizard(AppRun& run, const QList<bool>& optional)
    {
        QObject* wizard = run.dialogs().openDialogs().value(0);
        QVERIFY(wizard);
        QTRY_COMPARE(wizard->property("opacity").toReal(), 1.0); // opened, taking presses
        const auto choose = [&run](bool on) {
            QTRY_COMPARE(run.item("stepContent")->opacity(), 1.0);
            if (on) {
                run.click(QStringLiteral("choiceRow"));
                QTRY_VERIFY(run.item("choiceRow")->property("on").toBool());
            }
        };
        for (const bool on : optional) {
            choose(on);
            run.click(QStringLiteral("primaryButton")); // "Continue"
        }
        QTRY_COMPARE(run.item("primaryButton")->property("label").toString(), QStringLiteral("Complete Setup"));
        choose(true);
        run.click(QStringLiteral("primaryButton"));
        QTRY_COMPARE(run.dialogs().openCount(), 0);
    }

private slots:
    void initTestCase() { m_env = std::make_unique<AppEnvironment>(QStringLiteral("test_consent_e2e")); }

    void cleanup()
    {
        // The next case starts signed out, on a device nobody trusts yet.
        m_env->forgetSignIn();
        m_env->renewHome();
    }

    void pickerThenDeviceCodeThenWizardUnderTheChosenOrganisation()
    {
        OrgServer& server = startServer({ QStringLiteral("--device-verification"), QStringLiteral("--second-organization") });
        QVERIFY2(m_env->errorString().isEmpty(), qPrintable(m_env->errorString()));
        AppRun run(*m_env);
        QVERIFY2(run.app.started(), qPrintable(run.app.errorString()));
        QCOMPARE(run.window->size(), QSize(380, 680));
        signIn(run);

        // 1. The picker alone: no device check, no consent question yet.
        QTRY_COMPARE_WITH_TIMEOUT(run.openDialog(), QStringLiteral("orgPicker"), 10000);
        QTRY_VERIFY(run.item("orgRow-1"));
        QTest::qWait(300); // anything that would open over it has had its chance
        QCOMPARE(run.openDialog(), QStringLiteral("orgPicker"));
        QCOMPARE(requests(server, "/api/auth/devices/ping"), 0);
        QCOMPARE(requests(server, "/api/consent/check"), 0);
        saveBothThemes(run, QStringLiteral("01-organisation-picker"));
        run.click(QStringLiteral("orgRow-1")); // "Talvo Demo Labs"

        // 2. The device code alone, asked once the organisation is chosen.
        QTRY_COMPARE_WITH_TIMEOUT(run.openDialog(), QStringLiteral("deviceVerification"), 10000);
        QCOMPARE(run.container.read(authStateProvider).current().orgId(), QStringLiteral("org_demo_labs"));
        QTest::qWait(300);
        QCOMPARE(run.openDialog(), QStringLiteral("deviceVerification"));
        QCOMPARE(requests(server, "/api/consent/check"), 0);
        const QString code = server.waitForOutput(QStringLiteral("Device code for [^:]+: (\\d{6})"));
        QCOMPARE(code.size(), 6);
        QTRY_VERIFY(run.item("codeField") && run.item("codeField")->hasActiveFocus());
        saveBothThemes(run, QStringLiteral("02-device-code"));
        typeText(run.window, code);
        QTest::keyClick(run.window, Qt::Key_Return);

        // 3. Then the consent wizard, under the chosen organisation.
        QTRY_COMPARE_WITH_TIMEOUT(run.openDialog(), QStringLiteral("consentWizard"), 10000);
        const QJsonArray devices = records(server, "devices");
        QCOMPARE(devices.size(), 1);
        QVERIFY(devices.at(0).toObject().value("trusted").toBool());
        QTRY_VERIFY(run.item("choiceRow"));
        saveBothThemes(run, QStringLiteral("03-consent-wizard"));
        answerWizard(run, { true, false, true, false }); // screenshots and idle detection

        QTRY_COMPARE(records(server, "consents").size(), 1);
        const QJsonObject consent = records(server, "consents").at(0).toObject();
        QCOMPARE(consent.value("organizationId").toString(), QStringLiteral("org_demo_labs"));
        QCOMPARE(consent.value("permissions").toObject().value("screenshots"), QJsonValue(true));
        QCOMPARE(consent.value("permissions").toObject().value("activity"), QJsonValue(false));
        const ConsentState& stored = run.container.read(consentServiceProvider).state();
        QVERIFY(stored.hasConsented() && stored.screenshots && !stored.activityTracking && stored.idleDetection);
        QTRY_VERIFY(run.item("punchInButton") && run.item("punchInButton")->isVisible());
        saveBothThemes(run, QStringLiteral("04-timer"));
    }

    void screenshotsWithdrawnWhileTrackingStayOnTheMachine()
    {
        OrgServer& server = startServer();
        QVERIFY2(m_env->errorString().isEmpty(), qPrintable(m_env->errorString()));
        {
            AppRun run(*m_env);
            QVERIFY2(run.app.started(), qPrintable(run.app.errorString()));
            signIn(run);
            QTRY_COMPARE_WITH_TIMEOUT(run.openDialog(), QStringLiteral("consentWizard"), 10000);
            answerWizard(run, { true, true, true, false }); // everything but the webcam
            QTRY_COMPARE(records(server, "consents").size(), 1);

            // Tracking: the first capture comes at once and reaches the server.
            run.click(QStringLiteral("punchInButton"));
            QTRY_VERIFY_WITH_TIMEOUT(run.container.read(consentServiceProvider).screenshots(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(run.container.read(screenshotServiceProvider).isRunning(), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(run.capture->captures, 1, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(records(server, "screenshots").size(), 1, 10000);
            QVERIFY(run.container.read(screenshotServiceProvider).isRunning());

            // Settings → Privacy: the switch shows what is collected now.
            run.click(QStringLiteral("settingsAction"));
            QTRY_COMPARE(run.location(), QStringLiteral("/settings"));
            QTRY_VERIFY(run.item("privacyCard") && run.item("privacyCard")->isVisible());
            QQuickItem* screenshots = run.item(QStringLiteral("switch-Screenshots"));
            QVERIFY(screenshots);
            QVERIFY(screenshots->property("checked").toBool());
            QVERIFY(!run.item(QStringLiteral("switch-Webcam Verification"))->property("checked").toBool());
            saveBothThemes(run, QStringLiteral("05-privacy-on"));
            run.click(QStringLiteral("switch-Screenshots"));

            // Stored at once, the capture chain stopped, the server told.
            QTRY_VERIFY(!run.container.read(consentServiceProvider).screenshots());
            QVERIFY(!run.container.read(screenshotServiceProvider).isRunning());
            QVERIFY(!screenshots->property("checked").toBool());
            QTRY_COMPARE(records(server, "consents").size(), 1); // replaced under the same person and organisation
            QTRY_COMPARE(
                records(server, "consents").at(0).toObject().value("permissions").toObject().value("screenshots"), QJsonValue(false));
            // New screenshot settings restart a running chain with a capture at once: none runs now.
            const int grabs = run.capture->captures;
            server.control(
                "POST", "/emit", { { "event", "screenshot:settings" }, { "data", QJsonObject { { "screenshotsPerInterval", 5 } } } });
            QTest::qWait(1000);
            QCOMPARE(run.capture->captures, grabs);
            QCOMPARE(records(server, "screenshots").size(), 1);
            saveBothThemes(run, QStringLiteral("06-privacy-screenshots-off"));

            // Scrolled to the switches that moved here from elsewhere.
            QQuickItem* urls = run.item(QStringLiteral("switch-URL Tracking"));
            QVERIFY(urls && urls->isVisible());
            QVERIFY(!urls->property("checked").toBool());
        }

        // A restart: the organisation now needs no consent; the stored choice
        // is the person's and stays. No webcam consent: no camera check at all.
        server.control("POST", "/config", { { "consentRequired", false } });
        server.control("DELETE", "/requests");
        {
            AppRun run(*m_env);
            QVERIFY2(run.app.started(), qPrintable(run.app.errorString()));
            QTRY_COMPARE_WITH_TIMEOUT(run.location(), QStringLiteral("/"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(requests(server, "/api/consent/check") >= 1, 10000);
            QTest::qWait(500); // the camera check would follow the consent check at once
            const ConsentState& stored = run.container.read(consentServiceProvider).state();
            QVERIFY(stored.hasConsented());
            QVERIFY(!stored.screenshots);
            QVERIFY(stored.activityTracking && stored.idleDetection && !stored.webcamVerification);
            QCOMPARE(requests(server, "/api/verifications/device-status"), 0);
            // The session adopted from the server runs without screenshots, and says where to change that.
            QTRY_VERIFY(run.toasts().contains("Tracking without screenshots — change this in Settings → Privacy."));
            QCOMPARE(records(server, "screenshots").size(), 1);
            for (const QString& toast : run.toasts()) {
                QVERIFY2(!toast.contains("webcam", Qt::CaseInsensitive), qPrintable(toast));
            }
            QCOMPARE(run.dialogs().openCount(), 0);
        }
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestConsentEndToEnd)
#include "test_consent_e2e.moc"
