// The keys in the app's own window: the six shortcuts work wherever the
// focus is (after Escape, after the palette took the person to Settings,
// inside a text field), and dialogs own their keys (the Add Time form and
// the time picker over it: keys, Escape and the mouse wheel go to the top
// one; the focus returns where it was when it closes).
#include "core/services/focus/focus_service.h"
#include "core/services/pomodoro/pomodoro_service.h"
#include "core/wiring/window_state.h"
#include "support/app_window.h"

#include <QTest>

using namespace rododav;

class TestWindowKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    static QString text(QQuickItem* item, const char* property = "text") { return item ? item->property(property).toString() : QString(); }

    // Presses every binding once (and again to undo it) and checks what each did.
    void pressEveryShortcut(test::AppWindow& app)
    {
        QPointer<QQuickItem> focusBefore = app.focusItem();
        const QString where = app.focusPath();
        QVERIFY(focusBefore);

        // Ctrl+K: the palette takes the keys; Escape closes it and the focus returns.
        app.key(Qt::Key_K, Qt::ControlModifier);
        QVERIFY2(app.waitForItem("commandPalette"), qPrintable("Ctrl+K did nothing at " + where));
        QVERIFY2(app.waitForFocusIn("paletteSearch"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Escape);
        QVERIFY(app.waitForGone("commandPalette"));
        QVERIFY2(
            app.waitFor([&] { return app.focusItem() == focusBefore; }), qPrintable(app.focusPath() + " after the palette, was " + where));

        // Ctrl+Alt+M: mini mode on and off.
        StateCell<bool>& mini = app.container().read(miniModeProvider);
        app.key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY2(app.waitFor([&] { return mini.value(); }), qPrintable("Ctrl+Alt+M did nothing at " + where));
        app.key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(app.waitFor([&] { return !mini.value(); }));
        QCOMPARE(app.focusItem(), focusBefore.data());

        // Ctrl+Alt+T and Ctrl+Enter: one timer request each.
        RequestCounter& timer = app.container().read(timerToggleRequestProvider);
        const int requests = timer.value();
        app.key(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(timer.value(), requests + 1);
        app.key(Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(timer.value(), requests + 2);

        // Ctrl+Alt+S: a minimised window comes back.
        app.window()->showMinimized();
        QVERIFY(app.waitFor([&] { return app.window()->windowStates() & Qt::WindowMinimized; }));
        app.key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY2(app.waitFor([&] { return !(app.window()->windowStates() & Qt::WindowMinimized); }),
            qPrintable("Ctrl+Alt+S did nothing at " + where));
        QVERIFY(QTest::qWaitForWindowActive(app.window()));

        // Ctrl+Alt+P: pomodoro on and off.
        PomodoroService& pomodoro = app.container().read(pomodoroProvider);
        app.key(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY2(app.waitFor([&] { return pomodoro.state().isActive; }), qPrintable("Ctrl+Alt+P did nothing at " + where));
        app.key(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(app.waitFor([&] { return !pomodoro.state().isActive; }));

        // Ctrl+Alt+F: focus mode on and off (its overlay takes the focus meanwhile).
        FocusService& focus = app.container().read(focusServiceProvider);
        app.key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY2(app.waitFor([&] { return focus.state().isActive; }), qPrintable("Ctrl+Alt+F did nothing at " + where));
        app.key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(app.waitFor([&] { return !focus.state().isActive; }));
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_window_keys"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
    }

    void init() { QVERIFY2(m_env->reset(), qPrintable(m_env->errorString())); }

    void everyShortcutWhereverTheFocusIs_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("after Escape closed the palette") << "escape";
        QTest::newRow("on Settings, reached through the palette") << "settings";
        QTest::newRow("in a text field") << "textField";
    }

    void everyShortcutWhereverTheFocusIs()
    {
        QFETCH(QString, situation);
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("timerScreen"));

        if (situation == "escape") {
            app.key(Qt::Key_K, Qt::ControlModifier);
            QVERIFY(app.waitForItem("commandPalette"));
            app.key(Qt::Key_Escape);
            QVERIFY(app.waitForGone("commandPalette"));
        } else if (situation == "settings") {
            app.key(Qt::Key_K, Qt::ControlModifier);
            QVERIFY(app.waitForItem("commandPalette"));
            app.type("settings");
            app.key(Qt::Key_Return);
            QVERIFY(app.waitForLocation("/settings"));
            QVERIFY(app.waitForItem("page:/settings"));
            QVERIFY(app.savePngInBothThemes("settings-after-palette"));
        } else {
            QQuickItem* field = app.waitForItem("descriptionField");
            QVERIFY(field);
            app.click(field);
            QVERIFY2(app.waitForFocusIn("descriptionField"), qPrintable(app.focusPath()));
            app.type("Notes");
            app.key(Qt::Key_Home); // Ctrl+K in a text field would delete from here to the end
        }
        QVERIFY2(
            app.waitFor([&] { return app.focusItem() && app.focusItem() != app.window()->contentItem(); }), qPrintable(app.focusPath()));
        pressEveryShortcut(app);
        if (QTest::currentTestFailed()) {
            return;
        }
        if (situation == "textField") {
            QCOMPARE(text(app.item("descriptionField")), QStringLiteral("Notes"));
        }
        QVERIFY(app.startupFailures().isEmpty());
    }

    void theAddTimeFormAndItsTimePickerOwnTheirKeys()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("timerScreen"));

        // Opened and closed by Escape, the palette still opens afterwards.
        QVERIFY(app.waitForItem("quickAction_addTime"));
        QVERIFY(app.click("quickAction_addTime"));
        QVERIFY(app.waitForItem("manualEntryDialog"));
        QVERIFY2(app.waitForFocusIn("projectField"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Escape);
        QVERIFY(app.waitForGone("manualEntryDialog"));
        app.key(Qt::Key_K, Qt::ControlModifier);
        QVERIFY2(app.waitForItem("commandPalette"), qPrintable("Ctrl+K did nothing after Add Time closed; focus at " + app.focusPath()));
        app.key(Qt::Key_Escape);
        QVERIFY(app.waitForGone("commandPalette"));

        // Again, to the start time by keyboard.
        QVERIFY(app.click("quickAction_addTime"));
        QVERIFY(app.waitForItem("manualEntryDialog"));
        QVERIFY2(app.waitForFocusIn("projectField"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Down); // the first project
        QVERIFY(app.waitFor([&] { return !text(app.item("projectField"), "displayText").isEmpty(); }));
        const QString project = text(app.item("projectField"), "displayText");
        QVERIFY(app.savePngInBothThemes("01-add-time"));
        app.key(Qt::Key_Tab); // the date
        app.key(Qt::Key_Tab); // the start time
        QVERIFY2(app.hasFocusIn("startField"), qPrintable(app.focusPath()));
        const QString start = text(app.item("startField"), "value");
        app.key(Qt::Key_Return);
        QQuickItem* picker = app.waitForItem("timePickerDialog");
        QVERIFY(picker);
        QVERIFY2(app.waitForFocusIn("hourWheel"), qPrintable(app.focusPath()));
        QVERIFY(app.savePngInBothThemes("02-time-picker"));

        // The keys and the wheel turn the picker, never the form underneath.
        QQuickItem* hours = app.item("hourWheel");
        QQuickItem* minutes = app.item("minuteWheel");
        const int hour = hours->property("currentIndex").toInt();
        const int minute = minutes->property("currentIndex").toInt();
        app.key(Qt::Key_Down);
        QVERIFY(app.waitFor([&] { return hours->property("currentIndex").toInt() == (hour + 1) % 24; }));
        app.key(Qt::Key_Up);
        app.key(Qt::Key_Up);
        QVERIFY(app.waitFor([&] { return hours->property("currentIndex").toInt() == (hour + 23) % 24; }));
        app.wheel(minutes, -2); // towards the person: later minutes
        QVERIFY2(app.waitFor([&] { return minutes->property("currentIndex").toInt() == (minute + 2) % 60; }),
            qPrintable(QStringLiteral("minute %1, was %2").arg(minutes->property("currentIndex").toInt()).arg(minute)));
        QCOMPARE(text(app.item("projectField"), "displayText"), project);

        // Escape closes the picker alone, and the focus goes back to the start time.
        app.key(Qt::Key_Escape);
        QVERIFY(app.waitForGone("timePickerDialog"));
        QVERIFY(app.item("manualEntryDialog") && app.object("manualEntryDialog")->property("opened").toBool());
        QVERIFY2(app.waitForFocusIn("startField"), qPrintable(app.focusPath()));
        QCOMPARE(text(app.item("startField"), "value"), start);
        QCOMPARE(text(app.item("projectField"), "displayText"), project);

        // Enter in the picker takes the time it shows.
        app.key(Qt::Key_Return);
        QVERIFY(app.waitForItem("timePickerDialog"));
        QVERIFY2(app.waitForFocusIn("hourWheel"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Up);
        app.key(Qt::Key_Return);
        QVERIFY(app.waitForGone("timePickerDialog"));
        QVERIFY(app.waitFor([&] { return text(app.item("startField"), "value") != start; }));
        QVERIFY2(app.waitForFocusIn("startField"), qPrintable(app.focusPath()));
        QCOMPARE(text(app.item("projectField"), "displayText"), project);

        // The date by keyboard: back to the date, Enter, a day earlier, Enter.
        app.key(Qt::Key_Backtab);
        QVERIFY2(app.hasFocusIn("dateField"), qPrintable(app.focusPath()));
        const QString date = text(app.item("dateField"), "value");
        app.key(Qt::Key_Return);
        QVERIFY(app.waitForItem("datePickerDialog"));
        QVERIFY2(app.waitForFocusIn("dayGrid"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Left);
        QVERIFY(app.savePngInBothThemes("03-date-picker"));
        app.key(Qt::Key_Return);
        QVERIFY(app.waitForGone("datePickerDialog"));
        QVERIFY(app.waitFor([&] { return text(app.item("dateField"), "value") != date; }));
        QVERIFY2(app.waitForFocusIn("dateField"), qPrintable(app.focusPath()));

        // Escape now closes the form, and the shortcuts are back.
        app.key(Qt::Key_Escape);
        QVERIFY(app.waitForGone("manualEntryDialog"));
        app.key(Qt::Key_K, Qt::ControlModifier);
        QVERIFY2(app.waitForItem("commandPalette"), qPrintable(app.focusPath()));
        app.key(Qt::Key_Escape);
        QVERIFY(app.waitForGone("commandPalette"));
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowKeys)
#include "test_window_keys.moc"
