/*
 * Drives the app's keyboard shortcuts and command palette through a real QML scene on an X display
 * of its own. Each test builds a fresh Container whose colour-scheme source is a FixedColorScheme
 * the test can switch. It also loads shortcuts_scene.qml into a QQuickView and creates a
 * TestDialogHost that renders dialogs from the container's dialog opener into the scene's
 * dialogLayer item. openPalette starts CommandPalette::show as a detached coroutine, and
 * m_paletteOpen stays true until that coroutine ends. cleanup waits for that flag before tearing
 * down the host, view and container in that order.
 */
#include "palette_actions.h"

#include "app/bundled_fonts.h"
#include "app/qml_singletons.h"
#include "core/container/container.h"
#include "core/platform/color_scheme/color_scheme_source.h"
#include "core/providers/window_state.h"
#include "core/util/fire_and_forget.h"
#include "core/widgets/dialog_opener.h"
#include "features/rododav/command_palette.h"
#include "support/quick_test_helpers.h"
#include "support/temp_home.h"
#include "support/test_dialog_host.h"
#include "support/xvfb_server.h"

#include <QApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

// Registration function of the TalvoRododav QML module, declared here and called once in
// initTestCase before any view loads the scene.
void qml_register_types_TalvoRododav();

using namespace rododav;
using namespace rododav::test;

class TestPaletteKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<TestDialogHost> m_host;
    // Non-owning pointer into the scheme the container owns; it is set when the overridden
    // provider builds the scheme in init.
    FixedColorScheme* m_scheme = nullptr;
    // Labels appended by the actions' onSelected callbacks, so a test can see which action ran;
    // init clears it.
    QStringList m_ran;
    // Set before the palette is shown and cleared only when the show coroutine finishes, whatever
    // the palette's outcome; tests and cleanup poll it.
    bool m_paletteOpen = false;

    // Finds an item by objectName below the view's content item; the checks that compare its
    // result with nullptr rely on an absent item giving null.
    QQuickItem* item(const QString& name) const { return findQuickItem(m_view->contentItem(), name); }
    // Reads a counter property exposed by the scene's root object; an absent property reads as 0
    // through toInt.
    int rootCount(const char* name) const { return m_view->rootObject()->property(name).toInt(); }
    // Count of timer-toggle requests held in the container's provider; each matching shortcut
    // press must add exactly one.
    int timerRequests() { return m_container->read(timerToggleRequestProvider).value(); }

    QCoro::Task<> showPalette(QList<PaletteAction> actions)
    {
        auto shown = CommandPalette::show(m_container->read(dialogOpenerProvider), std::move(actions));
        co_await shown;
        // Runs only after the await returns, so the flag falls once the palette has resolved.
        m_paletteOpen = false;
    }

    // Opens the palette the way the root view does and waits until it shows.
    QObject* openPalette(QList<PaletteAction> actions)
    {
        // Set before the coroutine starts, so a palette that resolves at once still leaves the
        // flag false afterwards.
        m_paletteOpen = true;
        // Detached so the test can keep sending keys while the palette waits for input.
        fireAndForget(showPalette(std::move(actions)), "test");
        QObject* palette = nullptr;
        // QTRY_VERIFY returns from the enclosing function on failure, so the checks sit in a void
        // lambda; on failure the palette may be returned as null.
        [&] {
            QTRY_VERIFY((palette = m_host->current()) != nullptr && palette->objectName() == "commandPalette");
            QTRY_VERIFY(palette->property("opened").toBool());
            // Typed text reaches the filter only once the search field has active focus.
            QTRY_VERIFY(item("paletteSearch") && item("paletteSearch")->hasActiveFocus());
        }();
        return palette;
    }

    // X11 gives Ctrl+letter the control character as its text (Ctrl+T is
    // U+0014), which a text field does not take as input.
    static QString controlText(Qt::Key key)
    {
        // Example: Qt::Key_T minus Qt::Key_A plus 1 gives 20, which is U+0014; keys outside A to Z
        // get empty text.
        return key >= Qt::Key_A && key <= Qt::Key_Z ? QString(QChar(key - Qt::Key_A + 1)) : QString();
    }

    // Sent straight to the view so the control text above travels with the press. An auto-repeat
    // press sends no release, as with a held key whose repeats a test counts.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
    {
        QKeyEvent pressEvent(QEvent::KeyPress, key, modifiers, controlText(key), autoRepeat);
        QCoreApplication::sendEvent(m_view.get(), &pressEvent);
        if (!autoRepeat) {
            QKeyEvent release(QEvent::KeyRelease, key, modifiers);
            QCoreApplication::sendEvent(m_view.get(), &release);
        }
    }

private slots:
    void initTestCase()
    {
        // Created first and kept for the whole run, so every test shares one temporary home.
        m_home = std::make_unique<TempHome>();
        QVERIFY(loadBundledFonts());
        qml_register_types_TalvoRododav();
    }

    void init()
    {
        m_ran.clear();
        m_container = std::make_unique<Container>();
        // The override builds a FixedColorScheme with true, the value keysInThePalette uses for
        // dark, and keeps a raw pointer to it before handing ownership to the container.
        m_container->overrideWith(colorSchemeSourceProvider, [this](Container&) {
            auto scheme = std::make_unique<FixedColorScheme>(true);
            m_scheme = scheme.get();
            return std::unique_ptr<ColorSchemeSource>(std::move(scheme));
        });
        // Reading the provider once runs the override now, so m_scheme is set before any test uses
        // it.
        m_container->read(colorSchemeSourceProvider);
        // QML singletons take their dependencies from this container; cleanup clears the reference
        // before the container is destroyed.
        QmlSingletons::setContainer(m_container.get());
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The scene comes from the source tree named by RODODAV_SOURCE_DIR; if that variable is
        // unset, the path is wrong and the Ready check below fails.
        m_view->setSource(QUrl::fromLocalFile(qEnvironmentVariable("RODODAV_SOURCE_DIR") + "/tests/palette/shortcuts_scene.qml"));
        // Uses the first QML error, if there is one, as the failure message.
        QVERIFY2(m_view->status() == QQuickView::Ready,
            qPrintable(m_view->errors().isEmpty() ? QString() : m_view->errors().first().toString()));
        // The host places dialogs under the scene's dialogLayer item and is installed on the
        // container's dialog opener, so CommandPalette::show renders there.
        m_host = std::make_unique<TestDialogHost>(*m_view->engine(), *item("dialogLayer"));
        m_host->install(m_container->read(dialogOpenerProvider));
        m_view->show();
        m_view->requestActivate();
        // Key events reach focused items only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    }

    void cleanup()
    {
        // Waits for any palette coroutine still running before the host, view and container it
        // uses are destroyed.
        QTRY_VERIFY(!m_paletteOpen);
        m_host.reset();
        // Dialogs the host let go are deleted before their engine.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_view.reset();
        QmlSingletons::setContainer(nullptr);
        // The container goes last, after the view and the singletons' reference to it are gone.
        m_container.reset();
    }

    // Each timer binding adds exactly one request: Ctrl+Return, Ctrl+Alt+T and Ctrl+keypad Enter
    // bring the count to 1, 2 and 3.
    void timerShortcutsFireOncePerPress()
    {
        QCOMPARE(timerRequests(), 0);
        QTest::keyClick(m_view.get(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(timerRequests(), 1);
        QTest::keyClick(m_view.get(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(timerRequests(), 2);
        QTest::keyClick(m_view.get(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(timerRequests(), 3);
        // A focused text field does not consume them either.
        clickItem(m_view.get(), item("noteField"));
        QTRY_VERIFY(item("noteField")->hasActiveFocus());
        // The plain letter goes into the field as "a"; the Ctrl+Alt+T sent next carries control
        // text, which must neither reach the field nor stop the shortcut.
        QTest::keyClick(m_view.get(), Qt::Key_A);
        press(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(timerRequests(), 4);
        QCOMPARE(item("noteField")->property("text").toString(), QStringLiteral("a"));
    }

    void otherBindings()
    {
        QTest::keyClick(m_view.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        // Ctrl+Shift+K leaves the palette count at 0; only plain Ctrl+K adds a request.
        QCOMPARE(rootCount("paletteRequests"), 0);
        QTest::keyClick(m_view.get(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(rootCount("paletteRequests"), 1);
        // Held down: the auto-repeat repeats the request.
        press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, true);
        press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, true);
        // One real press plus two repeats gives 3 requests.
        QCOMPARE(rootCount("miniModeRequests"), 3);
        QTest::keyClick(m_view.get(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(m_view.get(), Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(m_view.get(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(rootCount("showRequests"), 1);
        QCOMPARE(rootCount("pomodoroRequests"), 1);
        QCOMPARE(rootCount("focusRequests"), 1);
        // None of these bindings touch the timer counter.
        QCOMPARE(timerRequests(), 0);
    }

    void keysInThePalette()
    {
        openPalette(fiveActions(m_ran));
        for (const bool dark : { true, false }) {
            m_scheme->set(dark);
            // Lets the colour change settle before each screenshot is saved.
            QTest::qWait(300);
            QVERIFY(!saveScreenshot(m_view.get(), "palette", dark ? "palette-dark" : "palette-light").isEmpty());
        }
        m_scheme->set(true);
        m_view->requestActivate(); // other suites share the display
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_VERIFY(item("paletteSearch")->hasActiveFocus());
        typeText(m_view.get(), "ti");
        // The filter "ti" must leave at least three rows, with Toggle Timer first and selected.
        QTRY_VERIFY(item("paletteRow-2") != nullptr);
        QCOMPARE(item("paletteRow-0")->property("label").toString(), QStringLiteral("Toggle Timer"));
        QVERIFY(item("paletteRow-0")->property("isSelected").toBool());
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        // The selection moves from row 0 to row 1 to row 2, and the third Down leaves row 2
        // selected.
        QTest::keyClick(m_view.get(), Qt::Key_Down); // stays on the last row
        QVERIFY(item("paletteRow-2")->property("isSelected").toBool());
        QVERIFY(!saveScreenshot(m_view.get(), "palette", "palette-filtered").isEmpty());
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QTRY_VERIFY(!m_paletteOpen);
        // Row 2 of the filtered list is the Settings action, so only it ran.
        QCOMPARE(m_ran, QStringList { "Settings" });
        QCOMPARE(timerRequests(), 0); // Enter in the palette is not the shortcut
    }

    void noMatchEnterStaysAndEscapeCloses()
    {
        QObject* palette = openPalette(fiveActions(m_ran));
        typeText(m_view.get(), "zzz");
        QTRY_VERIFY(item("paletteEmpty")->isVisible());
        QVERIFY(!saveScreenshot(m_view.get(), "palette", "palette-no-match").isEmpty());
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        // Gives a wrongly accepted Return time to close the palette before the checks that it is
        // still open.
        QTest::qWait(50);
        QVERIFY(m_paletteOpen);
        QVERIFY(palette->property("opened").toBool());
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!m_paletteOpen);
        // Escape closes the palette without running any action.
        QVERIFY(m_ran.isEmpty());
    }

    void clickRunsTheActionAfterThePaletteClosed()
    {
        bool closedWhenRun = false;
        QPointer<QObject> palette;
        QList<PaletteAction> actions = fiveActions(m_ran);
        // Replaces action 3 so that it records whether, when it runs, the palette has already
        // resolved and is hidden. If the palette has been deleted, the QPointer is null and
        // closedWhenRun stays false.
        actions[3].onSelected = [&] {
            m_ran.append("Calendar");
            closedWhenRun = palette && palette->property("_resolved").toBool() && !palette->property("visible").toBool();
        };
        // Assigned after the lambda is built; the lambda reads the pointer by reference, so it
        // sees this value when it runs.
        palette = openPalette(actions);
        clickItem(m_view.get(), item("paletteRow-3"));
        QTRY_VERIFY(!m_paletteOpen);
        QCOMPARE(m_ran, QStringList { "Calendar" });
        QVERIFY(closedWhenRun);
    }
};

// A display of its own: suites running beside it cannot take the keyboard.
int main(int argc, char* argv[])
{
    // Starts a 1280 by 1024 virtual X server; if it does not run, the error is printed and the
    // process exits with 1 before any Qt object exists.
    rododav::test::XvfbServer xvfb(QSize(1280, 1024));
    if (!xvfb.isRunning()) {
        qCritical("%s", qPrintable(xvfb.error()));
        return 1;
    }
    // Sets the xcb platform before QApplication is created, since the platform is chosen during
    // that construction.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestPaletteKeys suite;
    return QTest::qExec(&suite, argc, argv);
}
#include "test_palette_keys.moc"
