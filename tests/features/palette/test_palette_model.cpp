/*
 * Checks the command palette without any window: PaletteModel's filtering, clamped selection and
 * single choice, how `CommandPalette::show` turns a dialog result into running an action, and
 * which intent `GlobalShortcutMap::intentFor` gives each key combination. The palette rows come
 * from `fiveActions`, whose callbacks record the labels of the actions that ran. For `show`, a
 * DialogOpener handler plays the dialog: it records what it was given and returns a scripted
 * result.
 */
#include "palette_actions.h"

#include "core/controls/dialog_opener.h"
#include "features/palette/command_palette.h"
#include "features/palette/global_shortcut_map.h"
#include "features/palette/palette_model.h"
#include "support/await.h"

#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

class TestPaletteModel : public QObject {
    Q_OBJECT

private slots:
    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("labels");
        // An empty query keeps all five actions in their given order.
        QTest::newRow("empty") << "" << QStringList { "Toggle Timer", "Mini Mode", "Analytics", "Calendar", "Settings" };
        // Matching ignores case.
        QTest::newRow("capitals") << "CAL" << QStringList { "Calendar" };
        // A substring may fall inside a word: "Analytics" and "Settings" both contain "ti".
        QTest::newRow("ti") << "ti" << QStringList { "Toggle Timer", "Analytics", "Settings" };
        QTest::newRow("no match") << "xyz" << QStringList {};
        // The query is not trimmed: two blanks match no label, while one blank matches the two
        // labels that contain a space.
        QTest::newRow("two blanks are not trimmed") << "  " << QStringList {};
        QTest::newRow("one blank") << " " << QStringList { "Toggle Timer", "Mini Mode" };
    }
    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, labels);
        QStringList ran;
        PaletteModel model(fiveActions(ran));
        // Moves the selection off row 0 first, so the check that a new query puts it back on row 0
        // means something.
        model.setQuery("t");
        model.moveDown();
        model.setQuery(query);
        QCOMPARE(model.labels(), labels);
        QCOMPARE(model.count(), labels.size());
        QCOMPARE(model.selectedIndex(), 0);
        if (!labels.isEmpty()) {
            QCOMPARE(model.data(model.index(0), PaletteModel::IsSelectedRole).toBool(), true);
        }
    }

    void selectionIsClamped()
    {
        QStringList ran;
        PaletteModel model(fiveActions(ran));
        // Moving up from the top is still handled (true) but the selection stays on row 0.
        QVERIFY(model.moveUp());
        QCOMPARE(model.selectedIndex(), 0);
        for (int i = 0; i < 10; ++i) {
            // Ten moves over five rows stop at the last index, 4.
            QVERIFY(model.moveDown());
        }
        QCOMPARE(model.selectedIndex(), 4);
        QCOMPARE(model.data(model.index(4), PaletteModel::IsSelectedRole).toBool(), true);
        QCOMPARE(model.data(model.index(0), PaletteModel::IsSelectedRole).toBool(), false);
        // Typing puts the selection back on the first row.
        model.setQuery("t");
        QCOMPARE(model.selectedIndex(), 0);
        // Arrows on an empty list are handled and change nothing.
        model.setQuery("nothing here");
        // On an empty list both arrows report handled and the index stays 0.
        QVERIFY(model.moveDown());
        QVERIFY(model.moveUp());
        QCOMPARE(model.selectedIndex(), 0);
    }

    void enterChoosesTheSelectedRow()
    {
        QStringList ran;
        PaletteModel model(fiveActions(ran));
        QSignalSpy chosen(&model, &PaletteModel::chosen);
        model.setQuery("nothing here");
        // With no rows there is nothing to choose, so Enter reports not handled and no `chosen`
        // signal fires.
        QVERIFY(!model.activateSelected()); // not handled: the palette stays open
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(model.chosenIndex(), -1);

        model.setQuery("ti");
        // With "ti" and one move down, the filtered row 1 is "Analytics", whose index in the full
        // list is 2.
        model.moveDown();
        QVERIFY(model.activateSelected());
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(model.chosenIndex(), 2); // "Analytics" in the given list
        // After one choice the model refuses more and keeps the first index.
        QVERIFY(!model.choose(0)); // one choice per opening
        QCOMPARE(model.chosenIndex(), 2);
        QVERIFY(ran.isEmpty()); // the model never runs an action itself
    }

    // The dialog's own model is filled from the list the opener hands over.
    void actionsFromQml()
    {
        QStringList ran;
        // Default-constructed, then filled the way the dialog fills it from the opener's "actions"
        // property.
        PaletteModel model;
        model.setActionList(PaletteModel::toVariantList(fiveActions(ran)));
        QCOMPARE(model.count(), 5);
        model.setQuery("mini");
        QCOMPARE(model.labels(), QStringList { "Mini Mode" });
        QCOMPARE(model.data(model.index(0), PaletteModel::ShortcutRole).toString(), QStringLiteral("Ctrl+Alt+M"));
        QCOMPARE(model.data(model.index(0), PaletteModel::IconRole).toString(), QStringLiteral("minimize"));
        QVERIFY(model.activateSelected());
        // The index refers to the full list: Mini Mode is action 1.
        QCOMPARE(model.chosenIndex(), 1);
    }

    void shortcutRows()
    {
        QStringList ran;
        PaletteModel model(fiveActions(ran));
        QCOMPARE(model.data(model.index(0), PaletteModel::ShortcutRole).toString(), QStringLiteral("Ctrl+Alt+T"));
        QCOMPARE(model.data(model.index(0), PaletteModel::HasShortcutRole).toBool(), true);
        // Analytics has an empty shortcut, so it has no shortcut row.
        QCOMPARE(model.data(model.index(2), PaletteModel::HasShortcutRole).toBool(), false);
    }

    // The action runs once the dialog has resolved, never while it is shown.
    void showRunsTheChosenActionAfterClosing_data()
    {
        QTest::addColumn<QVariant>("resolved");
        QTest::addColumn<QStringList>("ran");
        // A double is accepted as well as an int, since a QML dialog returns JavaScript numbers.
        QTest::newRow("chosen") << QVariant(3) << QStringList { "Calendar" };
        QTest::newRow("chosen as a JS number") << QVariant(3.0) << QStringList { "Calendar" };
        QTest::newRow("dismissed") << QVariant() << QStringList {};
        // 5 is one past the last of the five actions, so nothing runs.
        QTest::newRow("out of range") << QVariant(5) << QStringList {};
        QTest::newRow("negative") << QVariant(-1) << QStringList {};
    }
    void showRunsTheChosenActionAfterClosing()
    {
        QFETCH(QVariant, resolved);
        QFETCH(QStringList, ran);
        DialogOpener dialogs;
        QStringList actuallyRan;
        QStringList ranWhileOpen;
        QVariantList shown;
        int opened = 0;
        dialogs.setHandler([&](QUrl component, QVariantMap properties) -> QCoro::Task<QVariant> {
            ++opened;
            // Wrapped in a lambda because QCOMPARE returns on failure, which a coroutine body
            // cannot do.
            [&] { QCOMPARE(component, CommandPalette::component()); }();
            shown = properties.value("actions").toList();
            // A copy of what had run at the moment the dialog was shown; it must be empty.
            ranWhileOpen = actuallyRan;
            co_return resolved;
        });
        await(CommandPalette::show(dialogs, fiveActions(actuallyRan)));
        QCOMPARE(opened, 1);
        QCOMPARE(shown.size(), 5);
        // The actions reach the dialog as maps that include the shortcut text.
        QCOMPARE(shown.at(0).toMap().value("shortcut").toString(), QStringLiteral("Ctrl+Alt+T"));
        QVERIFY(ranWhileOpen.isEmpty());
        QCOMPARE(actuallyRan, ran);
    }

    void keyBindings_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("intent");
        const int ctrl = Qt::ControlModifier;
        const int alt = Qt::AltModifier;
        // The empty intent means the combination has no binding.
        QTest::newRow("Ctrl+K") << int(Qt::Key_K) << ctrl << "palette";
        // The keypad flag is ignored when matching modifiers.
        QTest::newRow("Ctrl+K with the keypad flag") << int(Qt::Key_K) << (ctrl | int(Qt::KeypadModifier)) << "palette";
        QTest::newRow("Ctrl+Shift+K") << int(Qt::Key_K) << (ctrl | int(Qt::ShiftModifier)) << "";
        QTest::newRow("Ctrl+Alt+K") << int(Qt::Key_K) << (ctrl | alt) << "";
        // Any extra modifier, such as Meta here or Shift and Alt above, means no binding.
        QTest::newRow("Meta+Ctrl+K") << int(Qt::Key_K) << (ctrl | int(Qt::MetaModifier)) << "";
        QTest::newRow("K") << int(Qt::Key_K) << 0 << "";
        QTest::newRow("Ctrl+Alt+M") << int(Qt::Key_M) << (ctrl | alt) << "miniMode";
        QTest::newRow("Ctrl+M") << int(Qt::Key_M) << ctrl << "";
        QTest::newRow("Ctrl+Alt+T") << int(Qt::Key_T) << (ctrl | alt) << "toggleTimer";
        QTest::newRow("Alt+T") << int(Qt::Key_T) << alt << "";
        QTest::newRow("Ctrl+Alt+Shift+T") << int(Qt::Key_T) << (ctrl | alt | int(Qt::ShiftModifier)) << "";
        QTest::newRow("Ctrl+Alt+S") << int(Qt::Key_S) << (ctrl | alt) << "showWindow";
        QTest::newRow("Ctrl+Alt+P") << int(Qt::Key_P) << (ctrl | alt) << "togglePomodoro";
        QTest::newRow("Ctrl+Alt+F") << int(Qt::Key_F) << (ctrl | alt) << "toggleFocus";
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << ctrl << "toggleTimer";
        // Ctrl with keypad Enter toggles the timer just as Ctrl+Return does; with Alt added,
        // Return has no binding.
        QTest::newRow("Ctrl+Enter (keypad)") << int(Qt::Key_Enter) << (ctrl | int(Qt::KeypadModifier)) << "toggleTimer";
        QTest::newRow("Ctrl+Alt+Return") << int(Qt::Key_Return) << (ctrl | alt) << "";
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << "";
    }
    void keyBindings()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, intent);
        QCOMPARE(GlobalShortcutMap::intentFor(key, modifiers), intent);
    }
};

QTEST_MAIN(TestPaletteModel)
#include "test_palette_model.moc"
