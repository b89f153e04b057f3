/*
 * Sends real key events to a shown QML scene to check the global shortcuts and the command
 * palette's keyboard and mouse handling. Timer presses are counted through the container's timer
 * toggle provider; the other bindings are counted in properties on the scene's root item. The
 * palette is opened through `CommandPalette::show` on the container's dialog opener, as the root
 * view does, and `m_paletteOpen` stays true until that call resolves. Cleanup waits for it to
 * clear, so each test must close any palette it opens.
 */
#include "palette_actions.h"

#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/util/fire_and_forget.h"
#include "core/wiring/window_state.h"
#include "features/palette/command_palette.h"
#include "support/own_display.h"
#include "support/quick_scene.h"
#include "support/quick_test_helpers.h"
#include "support/temp_home.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

class TestPaletteKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // Rebuilt in every `init`, so counters and open dialogs never carry over between tests.
    std::unique_ptr<Container> m_container;
    std::unique_ptr<QuickScene> m_scene;
    // Labels of palette actions that ran, filled by the actions' callbacks.
    QStringList m_ran;
    // True from the moment a palette is requested until `CommandPalette::show` has resolved.
    bool m_paletteOpen = false;

    QQuickView* view() const { return m_scene->view(); }
    QQuickItem* item(const QString& name) const { return m_scene->item(name); }
    // Reads a counter property of the scene's root item, 0 when it is missing.
    int rootCount(const char* name) const { return m_scene->root()->property(name).toInt(); }
    int timerRequests() { return m_container->read(timerToggleRequestProvider).value(); }

    // Clears the flag only after the palette's result has been handled, whether an action was
    // chosen or not.
    QCoro::Task<> showPalette(QList<PaletteAction> actions)
    {
        auto shown = CommandPalette::show(m_container->read(dialogOpenerProvider), std::move(actions));
        co_await shown;
        m_paletteOpen = false;
    }

    // Opens the palette the way the root view does and waits until it shows.
    QObject* openPalette(QList<PaletteAction> actions)
    {
        // Set before starting, since the coroutine clears it when the palette closes.
        m_paletteOpen = true;
        fireAndForget(showPalette(std::move(actions)), "test");
        QObject* palette = nullptr;
        // Wrapped in a lambda because the QTRY macros return on failure, which a function
        // returning a pointer cannot do; on failure `palette` may still be null.
        [&] {
            QTRY_VERIFY((palette = m_scene->dialogs()->current()) != nullptr && palette->objectName() == "commandPalette");
            QTRY_VERIFY(palette->property("opened").toBool());
            QTRY_VERIFY(item("paletteSearch") && item("paletteSearch")->hasActiveFocus());
        }();
        return palette;
    }

    // X11 gives Ctrl+letter the control character as its text (Ctrl+T is
    // U+0014), which a text field does not take as input.
    static QString controlText(Qt::Key key)
    {
        // Key_A to Key_Z are consecutive codes, so the offset plus one gives control characters 1
        // to 26; other keys get no text.
        return key >= Qt::Key_A && key <= Qt::Key_Z ? QString(QChar(key - Qt::Key_A + 1)) : QString();
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
    {
        // An auto-repeat sends only a press, as a held key does, with no release in between.
        QKeyEvent pressEvent(QEvent::KeyPress, key, modifiers, controlText(key), autoRepeat);
        QCoreApplication::sendEvent(view(), &pressEvent);
        if (!autoRepeat) {
            QKeyEvent release(QEvent::KeyRelease, key, modifiers);
            QCoreApplication::sendEvent(view(), &release);
        }
    }

private slots:
    // One temporary home for the whole test case.
    void initTestCase() { m_home = std::make_unique<TempHome>(); }

    void init()
    {
        m_ran.clear();
        m_container = std::make_unique<Container>();
        m_scene = std::make_unique<QuickScene>(*m_container);
        QuickScene::Options options;
        // The window is made active so it receives the key events sent to the view.
        options.active = true;
        QVERIFY2(m_scene->show(QStringLiteral("features/palette/shortcuts_scene.qml"), options), qPrintable(m_scene->errorString()));
    }

    void cleanup()
    {
        // A palette still open here would outlive the scene and container it runs on.
        QTRY_VERIFY(!m_paletteOpen);
        m_scene.reset();
        m_container.reset();
    }

    void timerShortcutsFireOncePerPress()
    {
        QCOMPARE(timerRequests(), 0);
        QTest::keyClick(view(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(timerRequests(), 1);
        QTest::keyClick(view(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(timerRequests(), 2);
        // Return and keypad Enter both toggle the timer; each press counts exactly once.
        QTest::keyClick(view(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(timerRequests(), 3);
        // A focused text field does not consume them either.
        clickItem(view(), item("noteField"));
        QTRY_VERIFY(item("noteField")->hasActiveFocus());
        // A plain key still types into the field, proving it has the focus.
        QTest::keyClick(view(), Qt::Key_A);
        press(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(timerRequests(), 4);
        // The Ctrl+Alt+T press added no character, only the "a" typed before.
        QCOMPARE(item("noteField")->property("text").toString(), QStringLiteral("a"));
    }

    void otherBindings()
    {
        // With Shift added, Ctrl+K is not the palette binding.
        QTest::keyClick(view(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(rootCount("paletteRequests"), 0);
        QTest::keyClick(view(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(rootCount("paletteRequests"), 1);
        // Held down: the auto-repeat repeats the request.
        press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, true);
        press(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, true);
        QCOMPARE(rootCount("miniModeRequests"), 3);
        QTest::keyClick(view(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(view(), Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(view(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(rootCount("showRequests"), 1);
        QCOMPARE(rootCount("pomodoroRequests"), 1);
        QCOMPARE(rootCount("focusRequests"), 1);
        // None of these bindings touches the timer.
        QCOMPARE(timerRequests(), 0);
    }

    void keysInThePalette()
    {
        openPalette(fiveActions(m_ran));
        QVERIFY(m_scene->savePngInBothThemes("palette"));
        // Re-activated after the screenshots, then focus is awaited before typing.
        QVERIFY(m_scene->activate());
        QTRY_VERIFY(item("paletteSearch")->hasActiveFocus());
        // "ti" leaves three rows: Toggle Timer, Analytics and Settings.
        typeText(view(), "ti");
        QTRY_VERIFY(item("paletteRow-2") != nullptr);
        QCOMPARE(item("paletteRow-0")->property("label").toString(), QStringLiteral("Toggle Timer"));
        QVERIFY(item("paletteRow-0")->property("isSelected").toBool());
        QTest::keyClick(view(), Qt::Key_Down);
        QTest::keyClick(view(), Qt::Key_Down);
        // Two moves reach row 2 (Settings); the third is clamped there.
        QTest::keyClick(view(), Qt::Key_Down); // stays on the last row
        QVERIFY(item("paletteRow-2")->property("isSelected").toBool());
        QVERIFY(!m_scene->savePng("palette-filtered").isEmpty());
        QTest::keyClick(view(), Qt::Key_Return);
        QTRY_VERIFY(!m_paletteOpen);
        QCOMPARE(m_ran, QStringList { "Settings" });
        QCOMPARE(timerRequests(), 0); // Enter in the palette is not the shortcut
    }

    void noMatchEnterStaysAndEscapeCloses()
    {
        QObject* palette = openPalette(fiveActions(m_ran));
        typeText(view(), "zzz");
        QTRY_VERIFY(item("paletteEmpty")->isVisible());
        QVERIFY(!m_scene->savePng("palette-no-match").isEmpty());
        QTest::keyClick(view(), Qt::Key_Return);
        // Gives a close time to happen, if the Return were wrongly taken as a choice.
        QTest::qWait(50);
        QVERIFY(m_paletteOpen);
        QVERIFY(palette->property("opened").toBool());
        QTest::keyClick(view(), Qt::Key_Escape);
        QTRY_VERIFY(!m_paletteOpen);
        QVERIFY(m_ran.isEmpty());
    }

    void clickRunsTheActionAfterThePaletteClosed()
    {
        bool closedWhenRun = false;
        QPointer<QObject> palette;
        QList<PaletteAction> actions = fiveActions(m_ran);
        // Replaces the Calendar action so it records whether the dialog had already resolved and
        // hidden by the time it ran.
        actions[3].onSelected = [&] {
            m_ran.append("Calendar");
            closedWhenRun = palette && palette->property("_resolved").toBool() && !palette->property("visible").toBool();
        };
        // `QPointer` lets the callback check the palette without touching a deleted object.
        palette = openPalette(actions);
        clickItem(view(), item("paletteRow-3"));
        QTRY_VERIFY(!m_paletteOpen);
        QCOMPARE(m_ran, QStringList { "Calendar" });
        QVERIFY(closedWhenRun);
    }
};

// A display of its own: suites running beside it cannot take the keyboard.
RODODAV_OWN_DISPLAY_TEST_MAIN(TestPaletteKeys, QSize(1280, 1024))
#include "test_palette_keys.moc"
