// The frame's pure rules and small controllers: the redirect, the router's
// page stack and rebuilds, the route table's pages, the newly-signed-in
// rule, the device-check verdict, the window placement, the size restore
// after a drag, the title bar's popover and the loading screen's status line.
#include "app/main_window.h"
#include "app/scene_graph_backend.h"
#include "app/talvo_rododav_app.h"
#include "core/config/qml_module.h"
#include "core/router/app_router.h"
#include "fake_window_control.h"
#include "features/shell/title_bar_controller.h"
#include "features/splash/loading_status.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace rododav;

// Registers RouteAuth with Qt's meta-type system so the value can be carried in a QVariant.
Q_DECLARE_METATYPE(rododav::RouteAuth)

namespace {
// Builds an authenticated AuthState whose user and organization objects hold only an "_id". An
// empty userId gives a state that is signed in but has no user id, which is kind 3 in
// newlySignedIn.
AuthState signedIn(const QString& userId, const QString& orgId = QStringLiteral("o1"))
{
    AuthState::Fields fields;
    fields.isAuthenticated = true;
    fields.user = QJsonObject { { QStringLiteral("_id"), userId } };
    fields.organization = QJsonObject { { QStringLiteral("_id"), orgId } };
    return AuthState(fields);
}

// Turns single quotes into double quotes so the table rows can write JSON without escapes:
// "{'trusted':true}" is parsed as {"trusted":true}. Every apostrophe is replaced, including any
// inside a value. Text that fails to parse yields an empty object, the same as "{}".
QJsonObject object(const char* text)
{
    QByteArray json(text);
    json.replace('\'', '"');
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestFrameLogic : public QObject {
    Q_OBJECT

private slots:
    // The rows fix these rules. "/loading" stays put while loading, whatever the signed-in flag.
    // Apart from that, a signed-out user goes to "/login" from any page, "/" included, even while
    // loading. A signed-in user leaves "/loading" and "/login" for "/" and stays on any other
    // page.
    void redirect_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("expected");
        QTest::newRow("loading stays while loading") << "/loading" << true << false << "/loading";
        QTest::newRow("loading, a reload with a signed-in value still stays") << "/loading" << true << true << "/loading";
        QTest::newRow("loading, signed out") << "/loading" << false << false << "/login";
        QTest::newRow("loading, signed in") << "/loading" << false << true << "/";
        QTest::newRow("settings, signed out") << "/settings" << false << false << "/login";
        QTest::newRow("timer, signed out while loading") << "/" << true << false << "/login";
        QTest::newRow("login, signed out") << "/login" << false << false << "/login";
        QTest::newRow("login, signed in") << "/login" << false << true << "/";
        QTest::newRow("entries, signed in") << "/entries" << false << true << "/entries";
        QTest::newRow("manual, signed in while reloading") << "/manual" << true << true << "/manual";
    }

    void redirect()
    {
        QFETCH(QString, location);
        QFETCH(bool, loading);
        QFETCH(bool, signedIn);
        QFETCH(QString, expected);
        // The braces fill RouteAuth in field order: loading first, signed in second. Swapping them
        // would silently test other rows.
        QCOMPARE(rododav::redirect(location, RouteAuth { loading, signedIn }), expected);
    }

    // generation() counts rebuilds of the page stack. The test keeps a start value and checks each
    // step against it, so only changes in the count matter, not its first value.
    void routerRebuildsOnlyWhenTheSessionChanges()
    {
        AppRouter router;
        router.setAuth(RouteAuth { true, false });
        router.go(QStringLiteral("/loading"));
        QCOMPARE(router.location(), QStringLiteral("/loading"));
        // The baseline every later comparison adds to.
        const int start = router.generation();

        // The restore ends signed out: the redirect moves on, nothing is rebuilt.
        router.setAuth(RouteAuth { false, false });
        // setAuth runs the redirect at once: leaving loading while signed out moves to "/login"
        // without a rebuild.
        QCOMPARE(router.location(), QStringLiteral("/login"));
        QCOMPARE(router.generation(), start);

        // A sign-in under way and a failed one keep the login page (and what was typed).
        QSignalSpy resets(&router, &AppRouter::stackReset);
        // Toggling only the loading flag while signed out must neither emit stackReset nor bump
        // the generation.
        router.setAuth(RouteAuth { true, false });
        router.setAuth(RouteAuth { false, false });
        QCOMPARE(router.location(), QStringLiteral("/login"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(router.generation(), start);

        // Signed in: a fresh stack, on at once to "/".
        router.setAuth(RouteAuth { false, true }, QStringLiteral("u1|o1"));
        // The first sign-in is exactly one rebuild.
        QCOMPARE(router.generation(), start + 1);
        // The rebuilt stack holds nothing but "/".
        QCOMPARE(router.stack(), QStringList { QStringLiteral("/") });

        router.push(QStringLiteral("/settings"));
        QCOMPARE(router.stack(), (QStringList { QStringLiteral("/"), QStringLiteral("/settings") }));
        // rowCount mirrors the stack depth, here 2.
        QCOMPARE(router.rowCount(), 2);
        // The title follows the page on top of the stack.
        QCOMPARE(router.title(), QStringLiteral("Settings"));

        // A reload of the same session changes nothing on screen.
        router.setAuth(RouteAuth { true, true }, QStringLiteral("u1|o1"));
        // The second argument is the session key. The same "u1|o1" with loading set leaves the
        // pushed "/settings" in place.
        QCOMPARE(router.stack(), (QStringList { QStringLiteral("/"), QStringLiteral("/settings") }));

        // Another organisation: rebuilt from the start.
        router.setAuth(RouteAuth { false, true }, QStringLiteral("u1|o2"));
        // Only the organisation part of the key changed ("o1" to "o2"), yet that alone counts as a
        // new session and rebuilds.
        QCOMPARE(router.generation(), start + 2);
        QCOMPARE(router.stack(), QStringList { QStringLiteral("/") });

        // Signed out while on "/settings": rebuilt, on to "/login".
        router.push(QStringLiteral("/settings"));
        // Signing out passes no key and still rebuilds, wherever the stack was.
        router.setAuth(RouteAuth { false, false });
        QCOMPARE(router.generation(), start + 3);
        QCOMPARE(router.stack(), QStringList { QStringLiteral("/login") });
    }

    // Collects the shell page and every route's page and checks each one resolves to a resource
    // file. The check puts ':' before the URL's path, so a page the module lacks fails with its
    // URL as the message.
    void everyRouteShowsAPageOfTheModule()
    {
        QStringList pages { AppRouter::shellPage() };
        for (const Route& route : AppRouter::routes()) {
            pages << route.page;
        }
        for (const QString& page : pages) {
            const QUrl url = qmlModuleUrl(page);
            QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), qPrintable(url.toString()));
        }
    }

    // rootPage is the login screen while signed out and the shell once signed in. Pages pushed
    // inside the shell change the shell's own stack, not the root. pageOf gives an empty URL for a
    // route that is not in the table.
    void theRootShowsTheShellForTheRoutesInsideIt()
    {
        const QString shell = qmlModuleUrl(AppRouter::shellPage()).toString();
        AppRouter router; // signed out: "/login"
        QCOMPARE(router.rootPage(), qmlModuleUrl(QStringLiteral("features/auth/LoginScreen.qml")).toString());
        router.setAuth(RouteAuth { false, true }, QStringLiteral("u1|o1"));
        QCOMPARE(router.rootPage(), shell);
        router.push(QStringLiteral("/settings"));
        QCOMPARE(router.rootPage(), shell); // the shell stays; its own stack moves
        QCOMPARE(router.pageOf(QStringLiteral("/settings")), qmlModuleUrl(QStringLiteral("features/settings/SettingsPage.qml")));
        QVERIFY(router.pageOf(QStringLiteral("/nowhere")).isEmpty());
    }

    // Push adds a page and emits pushed. Go replaces the whole stack. Pop never removes the bottom
    // page. Unknown routes are ignored, and every target goes through the redirect first.
    void routerNavigates()
    {
        AppRouter router;
        router.setAuth(RouteAuth { false, true }, QStringLiteral("u1|o1"));
        QSignalSpy pushed(&router, &AppRouter::pushed);
        QSignalSpy popped(&router, &AppRouter::popped);

        router.push(QStringLiteral("/settings"));
        QCOMPARE(pushed.count(), 1);
        router.go(QStringLiteral("/"));
        QCOMPARE(router.stack(), QStringList { QStringLiteral("/") });
        // At depth 1 the pop does nothing and no popped signal is emitted.
        router.pop(); // the bottom page stays
        QCOMPARE(popped.count(), 0);
        QCOMPARE(router.location(), QStringLiteral("/"));

        router.push(QStringLiteral("/entries"));
        router.pop();
        QCOMPARE(popped.count(), 1);
        QCOMPARE(router.location(), QStringLiteral("/"));

        router.go(QStringLiteral("/nowhere")); // no such route: ignored
        QCOMPARE(router.location(), QStringLiteral("/"));
        // "/login" redirects to "/" for a signed-in user. The redirect acts as a go, so the stack
        // is left with one entry rather than two.
        router.push(QStringLiteral("/login")); // redirected: a go to "/"
        QCOMPARE(router.stack(), QStringList { QStringLiteral("/") });

        router.setAuth(RouteAuth { false, false });
        router.push(QStringLiteral("/settings")); // signed out: to the login page
        QCOMPARE(router.stack(), QStringList { QStringLiteral("/login") });
    }

    // The codes map to states through make below. The rows show isNewlySignedIn is true only when
    // the previous state is missing or signed out and the next is signed in with a user id.
    void newlySignedIn_data()
    {
        QTest::addColumn<int>("prev"); // 0 none, 1 signed out, 2 signed in u1, 3 signed in without an id
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no value -> signed in") << 0 << 2 << true;
        QTest::newRow("signed out -> signed in") << 1 << 2 << true;
        QTest::newRow("signed in -> signed in") << 2 << 2 << false;
        QTest::newRow("signed in -> signed out") << 2 << 1 << false;
        QTest::newRow("no value -> no value") << 0 << 0 << false;
        QTest::newRow("signed out -> signed in without a user id") << 1 << 3 << false;
        QTest::newRow("signed in without an id -> signed in") << 3 << 2 << false;
    }

    void newlySignedIn()
    {
        QFETCH(int, prev);
        QFETCH(int, next);
        QFETCH(bool, expected);
        // Any code other than 1 to 3 (here 0) means no value at all.
        auto make = [](int kind) -> std::optional<AuthState> {
            switch (kind) {
            case 1:
                return AuthState::signedOut();
            case 2:
                return signedIn(QStringLiteral("u1"));
            case 3:
                return signedIn(QString());
            default:
                return std::nullopt;
            }
        };
        QCOMPARE(isNewlySignedIn(make(prev), make(next)), expected);
    }

    // The rows fix the verdict. A boolean true "requiresVerification" asks for a code even when
    // trusted. A boolean true "trusted" stores trust unless the reason is "endpoint_missing" or
    // "unexpected_answer". Everything else stops: a text "true", a 1 and an empty object all count
    // as not set.
    void deviceCheckVerdict_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expected");
        // The enum values go into an int column and are compared as ints.
        const int store = int(DeviceCheckVerdict::storeTrust);
        const int stop = int(DeviceCheckVerdict::stop);
        const int ask = int(DeviceCheckVerdict::askForCode);
        QTest::newRow("trusted") << "{'trusted':true}" << store;
        QTest::newRow("trusted with a reason of the server's own") << "{'trusted':true,'reason':'known'}" << store;
        QTest::newRow("no device trust on the server (404)") << "{'trusted':true,'reason':'endpoint_missing'}" << stop;
        QTest::newRow("an answer that is no object") << "{'trusted':true,'reason':'unexpected_answer'}" << stop;
        QTest::newRow("not trusted") << "{'trusted':false}" << stop;
        QTest::newRow("trusted as text") << "{'trusted':'true'}" << stop;
        QTest::newRow("empty") << "{}" << stop;
        QTest::newRow("verification required") << "{'trusted':false,'requiresVerification':true}" << ask;
        QTest::newRow("trusted and verification required") << "{'trusted':true,'requiresVerification':true}" << ask;
        QTest::newRow("verification required as 1") << "{'requiresVerification':1}" << stop;
    }

    void deviceCheckVerdict()
    {
        QFETCH(QString, answer);
        QFETCH(int, expected);
        // The QString row is turned back into UTF-8 bytes for object(), and the verdict is cast to
        // int to match the column.
        QCOMPARE(int(rododav::deviceCheckVerdict(object(answer.toUtf8().constData()))), expected);
    }

    void placement_data()
    {
        // Each row gives the pointer, the index of the primary display and the expected top-left
        // corner for a 380 x 680 window.
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QPoint>("expected");
        // Left: 1920 x 1080 with a 40 px panel at the bottom; right: 2560 x 1440.
        QTest::newRow("pointer on the left display") << QPoint(100, 100) << 1 << QPoint(770, 180);
        // On the right display the window is centred in 2560 x 1440: x = 1920 + (2560 - 380) / 2 =
        // 1920 + 1090, y = (1440 - 680) / 2 = 380.
        QTest::newRow("pointer on the right display") << QPoint(2000, 500) << 0 << QPoint(1920 + 1090, 380);
        // A pointer that lies on no display falls back to the primary, index 1 here, which is the
        // right display.
        QTest::newRow("pointer outside every display: the primary") << QPoint(-500, -500) << 1 << QPoint(1920 + 1090, 380);
        // (10, 1070) lies in the left display's full rectangle but below its available one. The
        // display is still chosen, and the window is centred in the available 1920 x 1040: (1920 -
        // 380) / 2 = 770, (1040 - 680) / 2 = 180.
        QTest::newRow("pointer in the panel still counts") << QPoint(10, 1070) << 1 << QPoint(770, 180);
    }

    void placement()
    {
        QFETCH(QPoint, pointer);
        QFETCH(int, primary);
        QFETCH(QPoint, expected);
        // Each DisplayArea is a full rectangle followed by its available part. The left one loses
        // its bottom 40 px to the panel.
        const QList<DisplayArea> displays {
            { QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040) },
            { QRect(1920, 0, 2560, 1440), QRect(1920, 0, 2560, 1440) },
        };
        // placementArea picks the display's area and centredIn gives the top-left corner for the
        // window size inside it.
        QCOMPARE(centredIn(placementArea(displays, primary, pointer), QSize(380, 680)), expected);
    }

    // The leftover half pixel is dropped: (1921 - 380) / 2 = 770.5 gives 770, and (1081 - 680) / 2
    // = 200.5 gives 200. An empty display list yields a null QRect.
    void centredExactly()
    {
        QCOMPARE(centredIn(QRect(0, 0, 1920, 1080), QSize(380, 680)), QPoint(770, 200));
        QCOMPARE(centredIn(QRect(0, 0, 1921, 1081), QSize(380, 680)), QPoint(770, 200));
        QCOMPARE(placementArea({}, 0, QPoint()), QRect());
    }

    // A change of 1 px in width or height is kept. A change of 2 px or more, wider or lower,
    // brings back the size from before the drag.
    void sizeRestore_data()
    {
        QTest::addColumn<QSize>("after");
        QTest::addColumn<bool>("restored");
        QTest::newRow("unchanged") << QSize(380, 680) << false;
        QTest::newRow("1 px wider") << QSize(381, 680) << false;
        QTest::newRow("1 px lower") << QSize(380, 679) << false;
        QTest::newRow("2 px wider") << QSize(382, 680) << true;
        QTest::newRow("30 px wider") << QSize(410, 680) << true;
        QTest::newRow("2 px lower") << QSize(380, 678) << true;
    }

    void sizeRestore()
    {
        QFETCH(QSize, after);
        QFETCH(bool, restored);
        // The first argument is the size at the start of the drag and the second is the size after
        // it. A value comes back only when a restore is due, and it is the start size.
        const auto restore = sizeToRestoreAfterDrag(QSize(380, 680), after);
        QCOMPARE(restore.has_value(), restored);
        if (restored) {
            QCOMPARE(*restore, QSize(380, 680));
        }
    }

    // The pointer moves by (50, 50) and the window is expected at (820, 250). A 30 px resize made
    // during the drag is undone at release.
    void titleBarDragMovesAndRestoresTheSize()
    {
        test::FakeWindowControl window;
        TitleBarController bar;
        bar.setWindow(&window);
        bar.pressAt(QPointF(800, 210));
        bar.moveTo(QPointF(850, 260));
        QCOMPARE(window.currentPosition, QPoint(820, 250));
        window.userResize(QSize(410, 680)); // e.g. a display of another scale
        // The size check happens at release, against the size the window had at press.
        bar.release();
        QCOMPARE(window.currentSize, QSize(380, 680));
        // After release moveTo must no longer move the window.
        bar.moveTo(QPointF(0, 0)); // no drag after the release
        QCOMPARE(window.currentPosition, QPoint(820, 250));

        bar.pressAt(QPointF(800, 210));
        window.userResize(QSize(381, 680));
        bar.release();
        // A 1 px change survives the release.
        QCOMPARE(window.currentSize, QSize(381, 680));
    }

    // Each block opens the popover with _handleClose and ends it with confirmationClosed. The view
    // calls confirmationClosed once its closing animation is over, so it is needed before the next
    // case opens the popover again.
    void titleBarPopover()
    {
        test::FakeWindowControl window;
        TitleBarController bar;
        bar.setWindow(&window);
        QSignalSpy pauseAndHide(&bar, &TitleBarController::pauseAndHideRequested);
        QSignalSpy stop(&bar, &TitleBarController::stopAndCloseRequested);
        QSignalSpy quit(&bar, &TitleBarController::quitRequested);
        QSignalSpy closing(&bar, &TitleBarController::closeAnimationRequested);

        // Close, then Cancel: the popover closes with its reverse animation.
        bar._handleClose();
        QVERIFY(bar.confirmationShown());
        bar._handleClose(); // pressing close again keeps it shown
        QVERIFY(bar.confirmationShown());
        bar._dismissConfirmation();
        QCOMPARE(closing.count(), 1);
        // Dismissing only asks for the closing animation. confirmationShown stays true until
        // confirmationClosed is called.
        QVERIFY(bar.confirmationShown()); // until the animation has ended
        bar.confirmationClosed();
        QVERIFY(!bar.confirmationShown());
        QVERIFY(window.shown);

        // Without a tray host "Hide to tray" minimises: a hidden window
        // could not be brought back. The session runs on.
        bar.setTrackingActive(true);
        bar._handleClose();
        bar._hideToTray();
        QCOMPARE(pauseAndHide.count(), 0);
        // Without a tray host the window is minimised and stays shown, and no pause is requested.
        QVERIFY(window.shown && window.minimized);
        bar.confirmationClosed();
        // Puts the fake back to shown before the next case.
        window.show();

        // Hide to tray while tracking: the timer screen pauses and hides.
        bar.setTrayAvailable(true);
        bar._handleClose();
        bar._hideToTray();
        QCOMPARE(pauseAndHide.count(), 1);
        // With a tray host and a running session only the pause-and-hide request goes out, and the
        // window itself is left shown.
        QVERIFY(window.shown);
        bar.confirmationClosed();

        // The flag turned false after the popover was built: hidden directly, no pause request.
        bar._handleClose();
        // The tracking flag is read when the choice is made, not when the popover opened.
        bar.setTrackingActive(false);
        bar._hideToTray();
        QCOMPARE(pauseAndHide.count(), 1);
        QVERIFY(!window.shown);
        bar.confirmationClosed();

        bar._handleClose();
        bar._stopAndClose();
        // Stop and quit each emit their own signal exactly once.
        QCOMPARE(stop.count(), 1);
        bar.confirmationClosed();
        bar._handleClose();
        bar._quit();
        QCOMPARE(quit.count(), 1);

        // minimize acts on the window at once, with no popover.
        bar.minimize();
        QVERIFY(window.minimized);
    }

    // The popover's question and what its two buttons do, by the session
    // (none, running, on a break) and by whether a tray host is there.
    void titleBarQuestion_data()
    {
        // The paused flag counts only with tracking. The tray flag decides between "Hide to tray"
        // and "Minimize" for the neutral button.
        QTest::addColumn<bool>("tracking");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("standing");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("neutral");
        QTest::addColumn<QString>("destructive");
        QTest::addColumn<QString>("neutralDoes"); // "dismiss", "pauseAndHide" or "minimize"
        QTest::addColumn<QString>("destructiveDoes"); // "quit" or "stopAndClose"
        QTest::newRow("no session") << false << false << true << "none"
                                    << "Quit Talvo Rododav?"
                                    << "Cancel"
                                    << "Quit"
                                    << "dismiss"
                                    << "quit";
        // A paused flag alone still reads as no session, with the quit question.
        QTest::newRow("a paused flag without a session") << false << true << true << "none"
                                                         << "Quit Talvo Rododav?"
                                                         << "Cancel"
                                                         << "Quit"
                                                         << "dismiss"
                                                         << "quit";
        QTest::newRow("running") << true << false << true << "running"
                                 << "Timer is running"
                                 << "Hide to tray"
                                 << "Stop & Close"
                                 << "pauseAndHide"
                                 << "stopAndClose";
        QTest::newRow("running, no tray host") << true << false << false << "running"
                                               << "Timer is running"
                                               << "Minimize"
                                               << "Stop & Close"
                                               << "minimize"
                                               << "stopAndClose";
        QTest::newRow("paused") << true << true << true << "paused"
                                << "Timer is paused"
                                << "Hide to tray"
                                << "Stop & Close"
                                << "pauseAndHide"
                                << "stopAndClose";
        QTest::newRow("paused, no tray host") << true << true << false << "paused"
                                              << "Timer is paused"
                                              << "Minimize"
                                              << "Stop & Close"
                                              << "minimize"
                                              << "stopAndClose";
    }
    // Sets the three flags, checks the words, then records what each button leads to. Minimising
    // emits no signal, so it is read from the fake's state after the neutral choice.
    void titleBarQuestion()
    {
        QFETCH(bool, tracking);
        QFETCH(bool, paused);
        QFETCH(bool, tray);
        QFETCH(QString, standing);
        QFETCH(QString, title);
        QFETCH(QString, neutral);
        QFETCH(QString, destructive);
        QFETCH(QString, neutralDoes);
        QFETCH(QString, destructiveDoes);
        test::FakeWindowControl window;
        TitleBarController bar;
        bar.setWindow(&window);
        QSignalSpy question(&bar, &TitleBarController::questionChanged);
        bar.setTrackingActive(tracking);
        bar.setTrackingPaused(paused);
        bar.setTrayAvailable(tray);
        // At least one of the setters must emit questionChanged so a bound view refreshes its
        // words.
        QVERIFY(!question.isEmpty()); // the view's words follow
        QCOMPARE(bar.sessionStandingName(), standing);
        QCOMPARE(bar.confirmationTitle(), title);
        QCOMPARE(bar.neutralLabel(), neutral);
        QCOMPARE(bar.destructiveLabel(), destructive);

        QStringList done;
        connect(&bar, &TitleBarController::closeAnimationRequested, this, [&done] { done << "dismiss"; });
        connect(&bar, &TitleBarController::pauseAndHideRequested, this, [&done] { done << "pauseAndHide"; });
        connect(&bar, &TitleBarController::stopAndCloseRequested, this, [&done] { done << "stopAndClose"; });
        connect(&bar, &TitleBarController::quitRequested, this, [&done] { done << "quit"; });
        bar._handleClose();
        bar.chooseNeutral();
        if (window.minimized) {
            done << "minimize";
        }
        // Only the last entry is checked, because the neutral choice may first ask for the closing
        // animation.
        QCOMPARE(done.last(), neutralDoes);
        bar.confirmationClosed();
        done.clear();
        bar._handleClose();
        bar.chooseDestructive();
        // The destructive choice asks for the closing animation first and sends its own request
        // second, in exactly that order.
        QCOMPARE(done, (QStringList { "dismiss", destructiveDoes }));
    }

    void loadingStatusMovesOnAndStops()
    {
        LoadingStatus status;
        // The status line steps every 2000 ms.
        QCOMPARE(status.interval(), 2000);
        QCOMPARE(status.statusText(), QStringLiteral("Initializing..."));
        // The timer stays off until setRunning(true), so a screen that is not live does no work.
        QVERIFY(!status.timerActive()); // nothing runs until the screen is live
        status.setRunning(true);
        QVERIFY(status.timerActive());
        status.advance(); // 2 s
        QCOMPARE(status.statusText(), QStringLiteral("Checking authentication..."));
        status.setRunning(false); // window hidden
        QVERIFY(!status.timerActive());
        status.setRunning(true);
        status.advance(); // 4 s
        QCOMPARE(status.statusText(), QStringLiteral("Loading your workspace..."));
        // Even though running is set, reaching the last text stops the timer by itself.
        QVERIFY(!status.timerActive());
        for (int i = 0; i < 3; ++i) { // 10 s
            status.advance();
        }
        // Further advances stay on the last text, index 2.
        QCOMPARE(status.statusIndex(), 2);
    }

    void loadingStatusFollowsItsTimer()
    {
        LoadingStatus status;
        // A 5 ms interval lets the real timer reach the last text well inside QTRY_COMPARE's
        // default timeout.
        status.setInterval(5);
        status.setRunning(true);
        QTRY_COMPARE(status.statusIndex(), 2);
        QVERIFY(!status.timerActive());
    }
};

// Runs each private slot in order, each _data slot feeding its test's rows, inside a GUI
// application.
QTEST_MAIN(TestFrameLogic)
#include "test_frame_logic.moc"
