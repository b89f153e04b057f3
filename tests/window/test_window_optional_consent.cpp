// A choice the consent wizard calls optional never keeps a person from
// tracking, in the app's own window against the bundled server: whether the
// wizard is answered at sign-in or from the first Punch In, declining
// screenshots starts the session all the same, gathers no screenshot (a
// capture trigger from the server takes none), says once where to change
// that, and the next Punch In starts again without asking or saying it
// twice. Turned on in Settings → Privacy, the running session captures.
#include "core/platform/screen_capture/screen_capture.h"
#include "core/services/consent/consent_service.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/toasts/toast_notifier.h"
#include "core/wiring/service_wiring.h"
#include "support/app_window.h"
#include "support/fakes/fake_screen_capture.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QTest>

using namespace rododav;

namespace {
const QString privacyToast = QStringLiteral("Tracking without screenshots — change this in Settings → Privacy.");
} // namespace

class TestWindowOptionalConsent : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;
    test::FakeScreenCapture* m_capture = nullptr;
    QStringList m_toastsSeen; // every toast shown in the run, in order

    // A screen capture that counts its grabs; toasts recorded as shown.
    test::AppWindow::Options options()
    {
        test::AppWindow::Options options;
        options.beforeWindow = [this](Container& container) {
            container.overrideWith(screenCaptureProvider, [this](Container&) {
                auto fake = std::make_unique<test::FakeScreenCapture>();
                QImage picture(16, 16, QImage::Format_RGB32);
                picture.fill(Qt::darkGreen);
                QBuffer jpeg(&fake->bytes);
                jpeg.open(QIODevice::WriteOnly);
                picture.save(&jpeg, "JPG");
                m_capture = fake.get();
                return std::unique_ptr<ScreenCapture>(std::move(fake));
            });
            ToastNotifier& toasts = container.read(toastProvider);
            QObject::connect(&toasts, &ToastNotifier::changed, &toasts, [this, &toasts] {
                if (!toasts.toasts().isEmpty() && !m_toastIds.contains(toasts.toasts().constLast().id)) {
                    m_toastIds << toasts.toasts().constLast().id;
                    m_toastsSeen << toasts.toasts().constLast().message;
                }
            });
        };
        return options;
    }
    QStringList m_toastIds;

    QJsonObject state() { return m_env->server().control("GET", "/state"); }
    int requests(const QString& path) { return m_env->server().control("GET", "/requests?path=" + path)["requests"].toArray().size(); }
    QJsonArray screenshotsAtServer() { return state().value("screenshots").toArray(); }
    QJsonObject openEntry()
    {
        for (const QJsonValue& entry : state().value("entries").toArray()) {
            if (entry["status"].toString() != QStringLiteral("completed")) {
                return entry.toObject();
            }
        }
        return {};
    }
    // The screen's grabs so far; the capture is made when first used.
    int captures() const { return m_capture ? m_capture->captures : 0; }
    int seen(const QString& message) const { return int(m_toastsSeen.count(message)); }

    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    // Turns the wheel over the scrolling view that holds `target` until the
    // whole of it shows.
    static bool scrollIntoView(test::AppWindow& app, QQuickItem* target)
    {
        QQuickItem* view = target->parentItem();
        while (view && !view->inherits("QQuickFlickable")) {
            view = view->parentItem();
        }
        for (int turn = 0; view && turn < 40; ++turn) {
            const QRectF box = target->mapRectToItem(view, QRectF(0, 0, target->width(), target->height()));
            const int direction = box.top() < 0 ? 1 : box.bottom() > view->height() ? -1 : 0;
            if (direction == 0) {
                return true;
            }
            app.wheel(view, direction);
            QTest::qWait(30);
        }
        return !view;
    }

    // The wizard by keyboard: Space on each optional step whose choice is
    // to be on, Enter; on the last step Space (the acknowledgment), Enter.
    static void answerWizard(test::AppWindow& app, const QList<bool>& optional)
    {
        QVERIFY2(app.waitForItem("consentWizard", 15000), "the wizard did not open");
        for (int step = 0; step < 5; ++step) {
            const QString shown = QStringLiteral("Step %1 of 5").arg(step + 1);
            QVERIFY2(app.waitFor([&] { return text(app.item("stepText")) == shown; }), qPrintable(text(app.item("stepText"))));
            QVERIFY2(app.waitForFocusIn("choiceRow"), qPrintable(app.focusPath()));
            if (step < 4 ? optional.value(step) : true) {
                app.key(Qt::Key_Space);
                QVERIFY(app.waitFor([&] { return app.item("choiceRow")->property("on").toBool(); }));
            }
            app.key(Qt::Key_Return);
        }
        QVERIFY2(app.waitForGone("consentWizard"), "the wizard stayed open");
    }

    // The server asks the running session for a capture at once (new
    // screenshot settings restart the capture chain); the app has taken
    // the settings in when the service holds them.
    void triggerCapture(test::AppWindow& app, int perInterval)
    {
        QVERIFY(app.waitFor([&] { return state().value("connectedSockets").toInt() >= 1; }, 10000));
        m_env->server().control(
            "POST", "/emit", { { "event", "screenshot:settings" }, { "data", QJsonObject { { "screenshotsPerInterval", perInterval } } } });
        ScreenshotService& screenshots = app.container().read(screenshotServiceProvider);
        QVERIFY2(app.waitFor([&] { return screenshots.settings().screenshotsPerInterval() == perInterval; }, 10000),
            "the capture trigger did not reach the app");
    }

    // The entry runs at the server, and a capture trigger takes no screenshot.
    void runsWithoutScreenshots(test::AppWindow& app, int perInterval)
    {
        QVERIFY2(app.waitFor([&] { return openEntry()["status"].toString() == QStringLiteral("active"); }, 10000),
            qPrintable(m_toastsSeen.join(" | ")));
        QVERIFY(app.waitForItem("punchOutButton", 10000));
        const int before = captures();
        triggerCapture(app, perInterval);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTest::qWait(300); // a capture asked for at once would have been taken by now
        QCOMPARE(captures(), before);
        QVERIFY(screenshotsAtServer().isEmpty());
        for (const QString& message : m_toastsSeen) {
            QVERIFY2(!message.startsWith("Timer not started"), qPrintable(message));
        }
    }

    // Punch In by mouse with the consent already recorded: nothing is asked.
    void punchInRunsWithoutScreenshots(test::AppWindow& app, int perInterval)
    {
        QVERIFY(app.waitForItem("punchInButton", 10000));
        QVERIFY(app.click("punchInButton"));
        runsWithoutScreenshots(app, perInterval);
        QVERIFY(!app.object("consentWizard"));
    }

    void punchOut(test::AppWindow& app)
    {
        QVERIFY(app.click("punchOutButton"));
        QVERIFY(app.waitFor([&] { return openEntry().isEmpty(); }, 10000));
        QVERIFY(app.waitForItem("punchInButton", 10000));
    }

    // The second Punch In: running again, nothing asked, the toast not repeated.
    void secondPunchInTheSame(test::AppWindow& app)
    {
        punchOut(app);
        if (QTest::currentTestFailed()) {
            return;
        }
        punchInRunsWithoutScreenshots(app, 5);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTest::qWait(300);
        QCOMPARE(seen(privacyToast), 1);
        QCOMPARE(state().value("consents").toArray().size(), 1);
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_window_optional_consent"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
    }

    void init()
    {
        QVERIFY2(m_env->reset(), qPrintable(m_env->errorString()));
        m_env->renewHome(); // nobody has consented on this device
        // The organisation asks for consent, as the demo data has it.
        QVERIFY(!m_env->server().control("POST", "/config", QJsonObject { { "consentRequired", QJsonValue::Null } }).isEmpty());
        m_capture = nullptr;
        m_toastsSeen.clear();
        m_toastIds.clear();
    }

    void declinedFromTheFirstPunchInStillTracks()
    {
        // The start-up's consent check gets no answer, so the timer screen
        // is there before anything asked: the first Punch In asks.
        m_env->server().control("POST", "/faults", { { "path", "/api/consent/check" }, { "action", "stall" }, { "count", 1 } });
        test::AppWindow app(*m_env, options());
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitFor([&] { return requests("/api/consent/check") == 1; }, 10000));
        QVERIFY(app.waitForItem("punchInButton", 10000));
        QVERIFY(!app.object("consentWizard"));

        QVERIFY(app.click("punchInButton"));
        answerWizard(app, { false, true, true, false }); // everything optional but screenshots and the webcam
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.waitFor([&] { return openEntry()["status"].toString() == QStringLiteral("active"); }, 10000));
        QVERIFY(app.waitFor([&] { return seen(privacyToast) == 1; }, 5000));
        QVERIFY(app.savePngInBothThemes("01-first-punch-in-without-screenshots"));
        QVERIFY(app.waitFor([&] { return state().value("consents").toArray().size() == 1; }));
        QCOMPARE(state().value("consents").toArray().at(0)["permissions"]["screenshots"], QJsonValue(false));
        runsWithoutScreenshots(app, 4);
        if (QTest::currentTestFailed()) {
            return;
        }
        secondPunchInTheSame(app);
    }

    void declinedAtSignInStillTracksAndSettingsTurnItOn()
    {
        test::AppWindow app(*m_env, options());
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        answerWizard(app, { false, true, true, false });
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.waitFor([&] { return state().value("consents").toArray().size() == 1; }));
        punchInRunsWithoutScreenshots(app, 4);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.waitFor([&] { return seen(privacyToast) == 1; }, 5000));
        secondPunchInTheSame(app);
        if (QTest::currentTestFailed()) {
            return;
        }

        // Where the toast points: Settings → Privacy, Screenshots on; the
        // running session captures at once and the server receives it.
        QVERIFY(app.click("settingsAction"));
        QVERIFY(app.waitForItem("privacyCard", 10000));
        QQuickItem* toggle = app.waitForItem("switch-Screenshots", 5000);
        QVERIFY(toggle);
        QVERIFY(!toggle->property("checked").toBool());
        QVERIFY(scrollIntoView(app, toggle));
        QVERIFY(app.savePngInBothThemes("02-settings-privacy"));
        app.click(toggle);
        QVERIFY(app.waitFor([&] { return app.container().read(consentServiceProvider).screenshots(); }));
        QVERIFY(app.waitFor([&] { return captures() == 1; }, 10000));
        QVERIFY(app.waitFor([&] { return screenshotsAtServer().size() == 1; }, 10000));
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowOptionalConsent)
#include "test_window_optional_consent.moc"
