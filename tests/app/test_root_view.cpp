// The root view controller against a container whose clients talk to a
// scripted server: the close flow, mini mode with a window that resizes
// synchronously, the palette actions, the new-device check, and the order
// of start-up with its failures.
#include "app/app_startup.h"
#include "app/talvo_rododav_app.h"
#include "core/identity/identity_scope.h"
#include "core/platform/single_instance/single_instance.h"
#include "core/platform/tray/tray_host.h"
#include "core/router/app_router.h"
#include "core/services/api/api_fixture.h"
#include "core/services/device/device_identity_service.h"
#include "core/services/focus/focus_service.h"
#include "core/services/pomodoro/pomodoro_service.h"
#include "core/services/socket/socket_service.h"
#include "core/tracking/session_fixture.h"
#include "core/tracking/session_recipe.h"
#include "core/util/fire_and_forget.h"
#include "core/wiring/service_wiring.h"
#include "core/wiring/window_state.h"
#include "fake_window_control.h"
#include "features/auth/device_verification_modal.h"
#include "features/palette/command_palette.h"
#include "support/gate.h"
#include "support/test_identity.h"

#include <QCoroTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace rododav;
using namespace std::chrono_literals;

namespace {
// Coroutine that resolves at once to the given value; every dialog shown through the hooks answers
// this way, so a test picks the answer before the dialog is asked.
QCoro::Task<QVariant> answerWith(QVariant value)
{
    co_return value;
}

// Empty task for steps that have nothing to do but must still return something awaitable.
QCoro::Task<> idle()
{
    co_return;
}

// Finishes after the event loop has turned once.
QCoro::Task<> later()
{
    // A zero-interval single-shot timer fires on the next turn of the event loop; it lives in the
    // coroutine frame, so it survives the suspension at the await.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// Fails only after one loop turn, so the error reaches start-up from a task that has already
// suspended, unlike a step that throws while it is being called.
QCoro::Task<> failLater(QString message)
{
    auto waited = later();
    co_await std::move(waited);
    throw std::runtime_error(message.toStdString());
}

// One call to the showDialog hook, kept so tests can check which dialog was asked for and with
// which properties.
struct ShownDialog {
    QUrl url;
    QVariantMap properties;
};
} // namespace

class TestRootView : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ApiFixture> m_api;
    // Fake window that records each call by name in `calls` and keeps `shown`, `minimized`,
    // `currentSize` and `minimum`, so tests can read its state right after a call.
    std::unique_ptr<test::FakeWindowControl> m_window;
    // Every dialog requested since init, in order; its size tells whether the app asked anything
    // at all.
    QList<ShownDialog> m_dialogs;
    // The answer every dialog gets; an invalid QVariant plays a dialog dismissed without a choice,
    // as in the "click outside" rows.
    QVariant m_answer;
    // What the hasNavigator hook reports; when false, no dialog reaches `m_dialogs` in the tests
    // below.
    bool m_navigator = true;
    // Counts quitApp hook calls; the app is never really quit.
    int m_quits = 0;

    // Builds the app under test with hooks bound to this fixture; it needs init to have run first,
    // because it uses both `m_api` and `m_window`.
    std::unique_ptr<TalvoRododavApp> makeApp()
    {
        TalvoRododavApp::Hooks hooks;
        hooks.showDialog = [this](QUrl url, QVariantMap properties) {
            m_dialogs.append({ url, properties });
            // `m_answer` is read when the dialog is asked, not when the hook is made, so a test
            // may change it between dialogs.
            return answerWith(m_answer);
        };
        hooks.hasNavigator = [this] { return m_navigator; };
        hooks.quitApp = [this] { ++m_quits; };
        return std::make_unique<TalvoRododavApp>(m_api->container, *m_window, hooks);
    }

    Container& container() { return m_api->container; }
    // The static_cast holds only because init overrides trayHostProvider with a FixedTrayHost.
    FixedTrayHost& trayHost() { return static_cast<FixedTrayHost&>(container().read(trayHostProvider)); }

private slots:
    // Runs before each test function, so counters and state cells start fresh for every test and
    // every data row.
    void init()
    {
        m_api = std::make_unique<test::ApiFixture>();
        m_window = std::make_unique<test::FakeWindowControl>();
        // A router driven by the test, not by the sign-in restore running beside it.
        container().overrideWith(routerProvider, [](Container&) { return std::make_unique<AppRouter>(); });
        // The tray host is present unless a test turns it off.
        container().overrideWith(trayHostProvider, [](Container&) { return std::make_unique<FixedTrayHost>(true); });
        m_dialogs.clear();
        m_answer = QVariant();
        m_navigator = true;
        m_quits = 0;
    }

    // Runs after each test: clears the unhandled-error hook, then drops the window before the
    // fixture that owns the container.
    void cleanup()
    {
        setUnhandledErrorHook({});
        m_window.reset();
        m_api.reset();
    }

    // Each row is one answer to the close question. The first three columns set up whether
    // tracking is on, whether a tray host exists and what the dialog answers. The rest are what
    // must follow: window hidden, window minimised, stop requests, quit calls, and whether a
    // running session exists.
    void closeFlow_data()
    {
        QTest::addColumn<bool>("tracking");
        QTest::addColumn<bool>("withTray");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("quits");
        QTest::addColumn<bool>("screen"); // a timer screen with a running session listens
        // "cancel" leaves everything alone: no stop, no quit, no hiding.
        QTest::newRow("tracking, keep tracking") << true << true << QVariant(QStringLiteral("cancel")) << false << false << 0 << 0 << true;
        // A dismissed dialog acts like "cancel".
        QTest::newRow("tracking, click outside") << true << true << QVariant() << false << false << 0 << 0 << true;
        QTest::newRow("tracking, hide to tray") << true << true << QVariant(QStringLiteral("hide")) << true << false << 0 << 0 << true;
        // Without a tray host the window is never hidden: nothing could bring it back.
        QTest::newRow("tracking, no tray host, minimize")
            << true << false << QVariant(QStringLiteral("minimize")) << false << true << 0 << 0 << true;
        // The tray is already gone when asked, so the label reads "Minimize"; the answer "hide"
        // still only minimises and never hides the window.
        QTest::newRow("tracking, the tray host went while asking")
            << true << false << QVariant(QStringLiteral("hide")) << false << true << 0 << 0 << true;
        // With a running session on a timer screen, "stop" only raises a stop request, and the app
        // does not quit by itself.
        QTest::newRow("tracking, stop & close") << true << true << QVariant(QStringLiteral("stop")) << false << false << 1 << 0 << true;
        // Without such a session, "stop" raises no stop request and quits at once.
        QTest::newRow("tracking, stop & close, no timer screen")
            << true << true << QVariant(QStringLiteral("stop")) << false << false << 0 << 1 << false;
        // When not tracking, the plain quit dialog is used and only a bool answer counts.
        QTest::newRow("not tracking, quit") << false << true << QVariant(true) << false << false << 0 << 1 << false;
        QTest::newRow("not tracking, cancel") << false << true << QVariant(false) << false << false << 0 << 0 << false;
        QTest::newRow("not tracking, click outside") << false << true << QVariant() << false << false << 0 << 0 << false;
        // The text "true" is not taken as yes, so nothing quits.
        QTest::newRow("not tracking, a true that is text")
            << false << true << QVariant(QStringLiteral("true")) << false << false << 0 << 0 << false;
    }

    // Drives one row: sets up tracking and the tray, emits closeRequested, then checks the dialog
    // asked and what followed from its answer.
    void closeFlow()
    {
        QFETCH(bool, tracking);
        QFETCH(bool, withTray);
        QFETCH(QVariant, answer);
        QFETCH(bool, hidden);
        QFETCH(bool, minimized);
        QFETCH(int, stops);
        QFETCH(int, quits);
        QFETCH(bool, screen);
        // Temporary folder for the recorder's files; it is removed when the test ends.
        QTemporaryDir folder;
        test::SessionLinksRecorder links(folder.path());
        test::TestIdentity identity(container()); // goes first, with the session
        // The session gets its links, timers and clock from the recorder and has no screen
        // listeners, so it runs without a real server connection.
        container().overrideWith(sessionRecipeProvider, [&links](Container&) {
            auto recipe = std::make_unique<SessionRecipe>();
            recipe->links = [&links](IdentityScope& scope) { return links.links(scope.read(rododavApiProvider)); };
            recipe->listenerLinks = [](IdentityScope&) { return ScreenListenerLinks {}; };
            recipe->timers = &links.timers;
            recipe->clock = links.clock();
            return recipe;
        });
        // Syncing an active entry gives the session a running entry; this is the "timer screen
        // listens" case of the `screen` column.
        if (screen) {
            const QJsonObject entry { { "_id", "e1" }, { "startTime", "2026-01-05T09:00:00Z" }, { "status", "active" } };
            test::await(identity.scope().session()._syncFromActive(TimeEntry::fromJson(entry)));
        }
        auto app = makeApp();
        app->mount();
        // Tracking is set on the state cell directly, independent of whether the session has a
        // running entry.
        container().read(isTrackingActiveProvider).set(tracking);
        trayHost().set(withTray);
        m_answer = answer;
        m_window->shown = false; // hidden or minimised: shown and focused before asking
        m_window->minimized = true;

        // Starts the close flow; the dialog is asked later, so the next check retries until it
        // shows up.
        emit m_window->closeRequested();
        QTRY_COMPARE(m_dialogs.size(), 1);
        // The window was hidden and minimised, so it must be shown and focused before the question
        // appears.
        QCOMPARE(m_window->calls.mid(0, 2), (QStringList { QStringLiteral("show"), QStringLiteral("focus") }));
        QCOMPARE(m_dialogs.first().url, tracking ? TalvoRododavApp::trackingCloseDialogUrl() : TalvoRododavApp::quitDialogUrl());
        if (tracking) {
            const QVariantMap asked = m_dialogs.first().properties;
            QCOMPARE(asked.value(QStringLiteral("title")).toString(), QStringLiteral("Timer is running"));
            QCOMPARE(asked.value(QStringLiteral("keepLabel")).toString(), QStringLiteral("Keep tracking"));
            // The hide label follows whether a tray host exists at the time of asking.
            QCOMPARE(asked.value(QStringLiteral("hideLabel")).toString(),
                withTray ? QStringLiteral("Hide to tray") : QStringLiteral("Minimize"));
        }
        // Retried, because the answer is acted on after the dialog task finishes.
        QTRY_COMPARE(container().read(stopRequestProvider).value(), stops);
        QTRY_COMPARE(m_quits, quits);
        // `hidden` is checked as not shown, so a row expecting "not hidden" also proves the window
        // was shown again.
        QCOMPARE(!m_window->shown, hidden);
        QCOMPARE(m_window->minimized, minimized);
    }

    // On a break the question says so and offers "Cancel", not "Keep
    // tracking"; hiding leaves the break as it is.
    void aPausedSessionIsAskedAboutAsPaused()
    {
        // A paused tracking session answered with "hide".
        auto app = makeApp();
        app->mount();
        container().read(isTrackingActiveProvider).set(true);
        container().read(isTrackingPausedProvider).set(true);
        m_answer = QStringLiteral("hide");
        emit m_window->closeRequested();
        QTRY_COMPARE(m_dialogs.size(), 1);
        QCOMPARE(m_dialogs.first().url, TalvoRododavApp::trackingCloseDialogUrl());
        const QVariantMap asked = m_dialogs.first().properties;
        QCOMPARE(asked.value(QStringLiteral("title")).toString(), QStringLiteral("Timer is paused"));
        QCOMPARE(
            asked.value(QStringLiteral("text")).toString(), QStringLiteral("You have a paused time entry. What would you like to do?"));
        QCOMPARE(asked.value(QStringLiteral("keepLabel")).toString(), QStringLiteral("Cancel"));
        QCOMPARE(asked.value(QStringLiteral("hideLabel")).toString(), QStringLiteral("Hide to tray"));
        // Retried: the window is hidden after the answer comes back.
        QTRY_VERIFY(!m_window->shown);
        // Hiding a paused session raises neither a stop nor a pause-and-hide request.
        QCOMPARE(container().read(stopRequestProvider).value(), 0);
        QCOMPARE(container().read(pauseAndHideRequestProvider).value(), 0);
    }

    // Losing the tray host while the window is hidden brings it back at once; no retry is needed.
    void aTrayHostThatGoesAwayBringsTheHiddenWindowBack()
    {
        auto app = makeApp();
        app->mount();
        m_window->hide();
        trayHost().set(false);
        QVERIFY(m_window->shown);
        // The first entry is the test's own hide; the app adds show and focus.
        QCOMPARE(m_window->calls, (QStringList { QStringLiteral("hide"), QStringLiteral("show"), QStringLiteral("focus") }));
        // A shown window stays as it is when the host comes and goes.
        trayHost().set(true);
        trayHost().set(false);
        // Three calls still: adding and removing the host with the window shown adds no calls.
        QCOMPARE(m_window->calls.size(), 3);
    }

    // Without a mount, an activation from a second launch still brings the window forward.
    void aLaterLaunchShowsAndFocusesTheWindow()
    {
        auto app = makeApp();
        m_window->hide();
        m_window->minimize();
        emit container().read(singleInstanceProvider).activationRequested();
        QVERIFY(m_window->shown);
        // The first two calls are the test's own hide and minimize.
        QCOMPARE(m_window->calls.mid(2), (QStringList { QStringLiteral("show"), QStringLiteral("focus") }));
    }

    // With no navigator the close request is dropped: no dialog, no quit, window still shown.
    void closeWithoutNavigatorLeavesTheWindowOpen()
    {
        auto app = makeApp();
        app->mount();
        m_navigator = false;
        emit m_window->closeRequested();
        // One loop turn, enough for a dialog asked later to land in `m_dialogs`.
        QTest::qWait(0);
        QVERIFY(m_dialogs.isEmpty());
        QVERIFY(m_window->shown);
        QCOMPARE(m_quits, 0);
    }

    // Only user resizes in normal mode are stored as the normal size; mini mode has its own size,
    // and leaving it restores the stored size and minimum.
    void miniModeKeepsTheNormalSize()
    {
        auto app = makeApp();
        StateCell<QSize>& normal = container().read(normalWindowSizeProvider);
        StateCell<bool>& mini = container().read(miniModeProvider);

        // A user resize of 400x700 in normal mode is stored as is.
        m_window->userResize(QSize(400, 700));
        QCOMPARE(normal.value(), QSize(400, 700));

        app->toggleMiniMode(); // entering
        QVERIFY(mini.value());
        QCOMPARE(m_window->currentSize, QSize(380, 200));
        QCOMPARE(normal.value(), QSize(400, 700)); // the resize events of entering are not stored
        m_window->userResize(QSize(420, 220));
        QCOMPARE(normal.value(), QSize(400, 700));

        // Leaving through the shortcut handler gives the same result as the toggle.
        app->onMiniMode(); // leaving (the shortcut)
        QVERIFY(!mini.value());
        QCOMPARE(m_window->currentSize, QSize(400, 700));
        QCOMPARE(m_window->minimum, QSize(340, 580));
        QCOMPARE(normal.value(), QSize(400, 700));
    }

    // With no stored size, leaving mini mode gives 380x680, and that size is then stored as the
    // normal size.
    void miniModeFromANeverResizedWindow()
    {
        auto app = makeApp();
        app->toggleMiniMode();
        QCOMPARE(m_window->currentSize, QSize(380, 200));
        app->toggleMiniMode();
        QCOMPARE(m_window->currentSize, QSize(380, 680));
        QCOMPARE(container().read(normalWindowSizeProvider).value(), QSize(380, 680));
    }

    // Each focus signal counts once, with no merging of repeats: two emits give 2.
    void focusAndShortcuts()
    {
        auto app = makeApp();
        emit m_window->focused();
        emit m_window->focused();
        QCOMPARE(container().read(windowFocusCountProvider).value(), 2);
        app->onToggleTimer();
        QCOMPARE(container().read(timerToggleRequestProvider).value(), 1);
        m_window->shown = false;
        // Shows a hidden window and focuses it; those are the last two recorded calls.
        app->onShowWindow();
        QVERIFY(m_window->shown);
        QCOMPARE(m_window->calls.mid(m_window->calls.size() - 2), (QStringList { QStringLiteral("show"), QStringLiteral("focus") }));
    }

    // Each shortcut turns its service on, then off on the second press.
    void pomodoroAndFocusShortcutsToggle()
    {
        auto app = makeApp();
        PomodoroService& pomodoro = container().read(pomodoroProvider);
        // Turning pomodoro on starts ticking straight away.
        app->onTogglePomodoro(); // off: turned on, its first work phase starts at once
        QVERIFY(pomodoro.state().isActive);
        QVERIFY(pomodoro.isTicking());
        app->onTogglePomodoro();
        QVERIFY(!pomodoro.state().isActive);

        FocusService& focus = container().read(focusServiceProvider);
        app->onToggleFocus();
        QVERIFY(focus.state().isActive);
        app->onToggleFocus();
        QVERIFY(!focus.state().isActive);
        // Both services are disposed before cleanup drops the container.
        pomodoro.dispose();
        focus.dispose();
    }

    // Checks the palette's order, labels and shortcuts, then what each action does to the router
    // stack and the view index.
    void paletteActions()
    {
        auto app = makeApp();
        AppRouter& router = container().read(routerProvider);
        router.setAuth(RouteAuth { false, true }, QStringLiteral("u1|o1"));
        const QList<PaletteAction> actions = app->_buildPaletteActions();
        QStringList labels;
        for (const PaletteAction& action : actions) {
            // An action without a shortcut leaves the text after the bar empty, as in
            // "Analytics|".
            labels << action.label + QLatin1Char('|') + action.shortcut;
        }
        QCOMPARE(labels,
            (QStringList {
                "Toggle Timer|Ctrl+Alt+T", "Mini Mode|Ctrl+Alt+M", "Analytics|", "Calendar|", "This Week's Entries|", "Settings|" }));

        // This week's entries: pushed on top, so Back returns where the person was.
        container().read(viewIndexProvider).set(1);
        // Index 4 is "This Week's Entries", in the order checked above.
        actions.at(4).onSelected();
        QCOMPARE(router.stack(), (QStringList { "/", "/entries" }));
        // Popping returns to "/" and leaves the view index at 1, as it was before the push.
        router.pop();
        QCOMPARE(router.stack(), QStringList { "/" });
        QCOMPARE(container().read(viewIndexProvider).value(), 1);

        actions.at(5).onSelected(); // Settings: pushed on top
        QCOMPARE(router.stack(), (QStringList { "/", "/settings" }));
        // Analytics pops the open settings page and sets view index 1.
        actions.at(2).onSelected(); // Analytics while the settings page is open
        QCOMPARE(container().read(viewIndexProvider).value(), 1);
        QCOMPARE(router.stack(), QStringList { "/" });
        // Calendar selects view index 2.
        actions.at(3).onSelected();
        QCOMPARE(container().read(viewIndexProvider).value(), 2);
        actions.at(0).onSelected();
        QCOMPARE(container().read(timerToggleRequestProvider).value(), 1);
        // "Mini Mode" switches mini mode on.
        actions.at(1).onSelected();
        QVERIFY(container().read(miniModeProvider).value());

        container().read(settingsRouteRequestProvider).request(); // the tray's "Settings"
        QCOMPARE(router.stack(), (QStringList { "/", "/settings" }));
    }

    // The palette answers with the index of the chosen action, and that action runs only after the
    // dialog finishes.
    void paletteRunsTheChosenActionAfterClosing()
    {
        auto app = makeApp();
        app->mount();
        // Index 0 is "Toggle Timer".
        m_answer = 0; // "Toggle Timer"
        container().read(commandPaletteRequestProvider).request();
        // Retried: the action runs once the palette task resolves.
        QTRY_COMPARE(container().read(timerToggleRequestProvider).value(), 1);
        QCOMPARE(m_dialogs.size(), 1);
        QCOMPARE(m_dialogs.first().url, CommandPalette::component());
        // The palette receives all six actions.
        QCOMPARE(m_dialogs.first().properties.value("actions").toList().size(), 6);
        m_answer = QVariant(); // dismissed
        // A second palette opened through the handler and dismissed runs nothing, so the toggle
        // count stays 1.
        app->onPalette();
        QTRY_COMPARE(m_dialogs.size(), 2);
        QCOMPARE(container().read(timerToggleRequestProvider).value(), 1);
    }

    // Each row scripts the server's ping answer and the code dialog's answer, then sets how many
    // pings and dialogs must happen and whether u1 ends up trusted.
    void newDeviceCheck_data()
    {
        QTest::addColumn<bool>("alreadyTrusted");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariant>("dialogAnswer");
        QTest::addColumn<bool>("navigator");
        QTest::addColumn<int>("pings");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<bool>("stored");
        // A reply that asks for a code, with the verification id and the masked address the dialog
        // must receive.
        const QByteArray ask = test::j("{'success':true,'data':{'trusted':false,'requiresVerification':true,"
                                       "'verificationId':'v1','deliveredTo':'d***@rododav.test'}}");
        // Trust already stored for u1 means no ping and no dialog, whatever the server would say.
        QTest::newRow("already trusted: no ping") << true << 200 << test::j("{'trusted':true}") << QVariant() << true << 0 << 0 << true;
        // A trusted reply is stored without asking anything.
        QTest::newRow("trusted") << false << 200 << test::j("{'success':true,'data':{'trusted':true}}") << QVariant() << true << 1 << 0
                                 << true;
        // Untrusted replies that ask nothing, errors, 404s and non-object bodies all end silently
        // and store nothing.
        QTest::newRow("not trusted, nothing asked")
            << false << 200 << test::j("{'success':true,'data':{'trusted':false}}") << QVariant() << true << 1 << 0 << false;
        QTest::newRow("no device trust on the server (404)")
            << false << 404 << test::j("{'success':false}") << QVariant() << true << 1 << 0 << false;
        QTest::newRow("an answer that is no object") << false << 200 << QByteArray("\"ok\"") << QVariant() << true << 1 << 0 << false;
        QTest::newRow("server error: silent") << false << 500 << test::j("{'success':false}") << QVariant() << true << 1 << 0 << false;
        // Only a true answer from the code dialog stores trust; false or a dismissed dialog do
        // not.
        QTest::newRow("code confirmed") << false << 200 << ask << QVariant(true) << true << 1 << 1 << true;
        QTest::newRow("code dialog answered false") << false << 200 << ask << QVariant(false) << true << 1 << 1 << false;
        QTest::newRow("code dialog gone") << false << 200 << ask << QVariant() << true << 1 << 1 << false;
        // Verification is required even for a device the server calls trusted; the reply has no
        // verification id, so the check at 439 runs.
        QTest::newRow("trusted and verification required: asked")
            << false << 200 << test::j("{'success':true,'data':{'trusted':true,'requiresVerification':true}}") << QVariant(true) << true
            << 1 << 1 << true;
        // With no navigator, no dialog is shown, so trust is not stored even though the answer
        // would be true.
        QTest::newRow("no navigator") << false << 200 << ask << QVariant(true) << false << 1 << 0 << false;
    }

    void newDeviceCheck()
    {
        QFETCH(bool, alreadyTrusted);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QVariant, dialogAnswer);
        QFETCH(bool, navigator);
        QFETCH(int, pings);
        QFETCH(int, dialogs);
        QFETCH(bool, stored);

        // Every ping gets the row's status and body.
        m_api->server.on("POST", "/api/auth/devices/ping", test::ScriptedResponse::text(status, body, "application/json"));
        DeviceIdentityService& identity = container().read(deviceIdentityServiceProvider);
        // Loading the identity first lets the check run, and gives the device id the ping must
        // carry.
        const DeviceIdentity loaded = test::await(identity.load());
        if (alreadyTrusted) {
            test::await(identity.markTrustedFor(QStringLiteral("u1")));
        }
        m_answer = dialogAnswer;
        m_navigator = navigator;
        auto app = makeApp();
        // The whole check, including any dialog, finishes before the counts are read.
        test::await(app->_ensureDeviceTrusted(QStringLiteral("u1")));

        QCOMPARE(m_api->server.count("POST", "/api/auth/devices/ping"), pings);
        QCOMPARE(m_dialogs.size(), dialogs);
        QCOMPARE(test::await(identity.isTrustedFor(QStringLiteral("u1"))), stored);
        // Trust is stored per user: u2 is never trusted by a check for u1.
        QVERIFY(!test::await(identity.isTrustedFor(QStringLiteral("u2"))));
        if (pings) {
            const QJsonObject sent = m_api->server.last("POST", "/api/auth/devices/ping").jsonObject();
            QCOMPARE(sent.value("userId").toString(), QStringLiteral("u1"));
            QCOMPARE(sent.value("deviceId").toString(), loaded.id());
        }
        if (dialogs && body.contains("verificationId")) {
            const QVariantMap shown = m_dialogs.first().properties;
            QCOMPARE(m_dialogs.first().url, DeviceVerificationModal::component());
            QCOMPARE(shown.value("verificationId").toString(), QStringLiteral("v1"));
            QCOMPARE(shown.value("deliveredTo").toString(), QStringLiteral("d***@rododav.test"));
            QCOMPARE(shown.value("deviceId").toString(), loaded.id());
        } else if (dialogs) {
            QCOMPARE(m_dialogs.first().properties.value("verificationId").toString(), QString());
            QVERIFY(!m_dialogs.first().properties.contains("deliveredTo"));
        }
    }

    // Without a loaded device identity, the check ends without pinging, even though the server
    // would answer trusted.
    void newDeviceCheckBeforeTheIdentityLoadedEndsSilently()
    {
        m_api->server.on("POST", "/api/auth/devices/ping", test::ScriptedResponse::json(QJsonObject { { "trusted", true } }));
        auto app = makeApp();
        test::await(app->_ensureDeviceTrusted(QStringLiteral("u1")));
        QCOMPARE(m_api->server.count("POST", "/api/auth/devices/ping"), 0);
    }

    // Checks the order in which start-up steps begin, and that start-up finishes without waiting
    // for the tray, sync and update steps.
    void startupRunsInOrder()
    {
        QStringList order;
        // Steps that wait on the gate stay suspended until it opens.
        test::Gate detachedSteps; // the detached steps run on until it opens
        StartupSteps steps;
        QStringList captured;
        steps.capture = [&captured](const QString& error, const QString&) { captured << error; };
        // Wraps a step so it records its name when it starts, then runs the given continuation or
        // finishes at once.
        auto record = [&order](const char* name, StartupSteps::Step then = {}) {
            return [&order, name, then]() -> QCoro::Task<> {
                order << QString::fromLatin1(name);
                return then ? then() : idle();
            };
        };
        steps.prepareWindow = record("window");
        steps.registerNotifications = record("notifications");
        // Steps that await `later()` suspend for one loop turn before finishing.
        steps.loadIdentity = record("identity", [] { return later(); });
        steps.initCrashReporter = record("crash reporter", [] { return later(); });
        steps.settleSignIn = record("sign-in", [] { return later(); });
        steps.mountRootView = record("mount");
        steps.firstFrame = record("first frame", [] { return later(); });
        steps.setWindowIcon = record("icon");
        steps.startTray = record("tray", [&detachedSteps] { return detachedSteps.wait(); });
        steps.startSync = record("sync", [&detachedSteps] { return detachedSteps.wait(); });
        steps.wireReconnect = record("reconnect");
        steps.startUpdates = record("updates", [&detachedSteps] { return detachedSteps.wait(); });

        // Only the steps before the detached ones are awaited.
        test::await(runStartup(steps));
        // What the first page does not show waits for its first frame.
        QCOMPARE(order,
            (QStringList { "window", "notifications", "identity", "crash reporter", "sign-in", "mount", "first frame", "icon", "tray",
                "sync", "reconnect", "updates" }));
        // All three detached steps are still suspended on the gate when start-up returns.
        QCOMPARE(detachedSteps.waiting(), 3); // start-up did not wait for them
        // Opening the gate lets them finish, and none of them reports an error.
        detachedSteps.open();
        QVERIFY(captured.isEmpty());
    }

    // Three failing steps, each reported once, while the remaining steps still run.
    void startupFailuresAreCapturedAndStartUpGoesOn()
    {
        QStringList order;
        StartupSteps steps;
        QStringList captured;
        steps.capture = [&captured](const QString& error, const QString&) { captured << error; };
        // Steps not assigned here are left at their default.
        steps.loadIdentity = [] { return failLater(QStringLiteral("identity store unwritable")); };
        steps.startSync = [] { return failLater(QStringLiteral("sync start failed")); };
        // Not a coroutine: it has no co_await or co_return, so the exception is thrown as the step
        // is called, before any task exists.
        steps.startTray = []() -> QCoro::Task<> { throw std::runtime_error("tray failed at once"); };
        int updates = 0;
        steps.startUpdates = [&updates] {
            ++updates;
            return idle();
        };
        steps.mountRootView = [&order] {
            order << QStringLiteral("mount");
            return idle();
        };

        test::await(runStartup(steps));
        // Mount still runs after loadIdentity failed.
        QCOMPARE(order, QStringList { "mount" });
        // Updates run once even though tray and sync failed before them.
        QCOMPARE(updates, 1);
        // Retried, because the later failures only arrive after a loop turn.
        QTRY_COMPARE(captured.size(), 3);
        // A short extra wait, so a second report of the same failure would show up before the
        // count is checked again.
        QTest::qWait(10);
        QCOMPARE(captured.size(), 3); // each once
        QVERIFY(captured.contains("identity store unwritable"));
        QVERIFY(captured.contains("sync start failed"));
        QVERIFY(captured.contains("tray failed at once"));
    }

    // Wiring reconnect to sync gives the socket service an onReconnect callback.
    void reconnectRunsASyncPass()
    {
        connectReconnectToSync(container());
        QVERIFY(static_cast<bool>(container().read(socketServiceProvider).onReconnect));
    }
};

QTEST_MAIN(TestRootView)
#include "test_root_view.moc"
