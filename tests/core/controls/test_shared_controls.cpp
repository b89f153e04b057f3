/*
 * Drives a QML scene of the shared controls in a real window and checks how they behave:
 * validation, busy states, theme blending, toasts, tiles, key handling and the icon glyph table.
 * initTestCase builds one temporary home, container and scene, and every slot shares them. Items
 * are found by object name and clicked or typed at through the scene's view. Because the scene
 * lives across slots, several slots put back the properties they change, and counts are read
 * relative to their current value.
 */
#include "app/bundled_fonts.h"
#include "core/container/container.h"
#include "core/toasts/toast_notifier.h"
#include "support/quick_scene.h"
#include "support/quick_test_helpers.h"
#include "support/temp_home.h"

#include <QColor>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QJSValue>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

#include <tuple>

using namespace rododav;
using namespace std::chrono_literals;

class TestSharedControls : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    // The scene is built on this container, so a provider read here, such as the toast notifier,
    // is the same instance the QML shows.
    std::unique_ptr<Container> m_container;
    std::unique_ptr<test::QuickScene> m_scene;

    QQuickItem* item(const QString& name) const { return m_scene->item(name); }
    void click(QQuickItem* target) { test::clickItem(m_scene->view(), target); }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<test::TempHome>();
        m_container = std::make_unique<Container>();
        m_scene = std::make_unique<test::QuickScene>(*m_container);
        // If the QML does not load, the whole case fails with the scene's error text as its
        // message.
        QVERIFY2(m_scene->show(QStringLiteral("core/controls/shared_controls_scene.qml")), qPrintable(m_scene->errorString()));
    }

    void cleanupTestCase()
    {
        // The scene was given the container, so it is released first, in reverse order of
        // creation; the temporary home goes with the test object.
        m_scene.reset();
        m_container.reset();
    }

    void bundledFontsAreUsed()
    {
        // QFontInfo reports the family that was actually resolved, so a match means the bundled
        // font is in use rather than a fallback.
        QCOMPARE(QFontInfo(QFont(kTextFontFamily)).family(), kTextFontFamily);
        QCOMPARE(QFontInfo(QFont(kIconFontFamily)).family(), kIconFontFamily);
    }

    void errorShowsAndGoesAwayWhileTyping()
    {
        QQuickItem* email = item("emailDark");
        QVERIFY(email);
        QQuickItem* input = email->findChild<QQuickItem*>("input");
        QQuickItem* errorRow = email->findChild<QQuickItem*>("errorRow");
        input->setProperty("text", "ana@");
        QVariant valid;
        // validate is a QML function, and its return value comes back through a QVariant.
        QMetaObject::invokeMethod(email, "validate", Q_RETURN_ARG(QVariant, valid));
        QCOMPARE(valid.toBool(), false);
        QCOMPARE(email->property("errorMessage").toString(), QStringLiteral("Invalid email"));
        QVERIFY(errorRow->isVisible());

        // Clicking gives the field focus, and QTRY waits for the focus to arrive so the key events
        // below reach the input.
        click(input);
        QTRY_VERIFY(input->hasActiveFocus());
        // Keys are sent through the view so the field receives them as typing; afterwards the
        // error text is empty and its row hidden.
        for (char c : QByteArray("example.com")) {
            QTest::keyClick(m_scene->view(), c);
        }
        QCOMPARE(input->property("text").toString(), QStringLiteral("ana@example.com"));
        QCOMPARE(email->property("errorMessage").toString(), QString());
        QVERIFY(!errorRow->isVisible());

        // Empty again: the form's validation shows the required message.
        input->setProperty("text", "");
        // Called without reading its result, since only the message it sets is checked here.
        QMetaObject::invokeMethod(email, "validate");
        QCOMPARE(email->property("errorMessage").toString(), QStringLiteral("Email is required"));
    }

    void passwordStartsHiddenAndTheEyeFlipsIt()
    {
        QQuickItem* password = item("passwordDark");
        QQuickItem* input = password->findChild<QQuickItem*>("input");
        QQuickItem* eye = password->findChild<QQuickItem*>("eyeButton");
        // Keeps the starting echo mode so the second click can be checked to restore exactly that
        // mode.
        const int hidden = input->property("echoMode").toInt();
        QCOMPARE(hidden, 2); // TextInput.Password
        click(eye);
        QCOMPARE(input->property("echoMode").toInt(), 0); // TextInput.Normal
        click(eye);
        QCOMPARE(input->property("echoMode").toInt(), hidden);
    }

    void busyButtonIgnoresPressesAndFadesBack()
    {
        QQuickItem* busy = item("busyDark");
        QQuickItem* spinner = busy->findChild<QQuickItem*>("buttonSpinner");
        QQuickItem* label = busy->findChild<QQuickItem*>("buttonLabel");
        // Waits until the spinner has fully faded in; a click while busy must not count as a
        // press.
        QTRY_COMPARE(spinner->opacity(), 1.0);
        click(busy);
        QCOMPARE(busy->property("presses").toInt(), 0);

        QQuickItem* signIn = item("signInDark");
        QCOMPARE(signIn->width(), signIn->parentItem()->width()); // full width without being told
        click(signIn);
        QCOMPARE(signIn->property("presses").toInt(), 1);
        QVERIFY(!item("disabledDark")->isEnabled());

        // Leaving the busy state starts a cross-fade: the label is checked midway, then again once
        // its opacity and scale both reach 1.
        busy->setProperty("isLoading", false);
        QVERIFY(label->opacity() < 1.0); // cross-fading, not switched at once
        QTRY_COMPARE(label->opacity(), 1.0);
        QTRY_COMPARE(label->scale(), 1.0);
        click(busy);
        QCOMPARE(busy->property("presses").toInt(), 1);
        // Puts the shared item back into its busy state for later slots.
        busy->setProperty("isLoading", true);
    }

    // A change of the desktop's setting blends the theme over 200 ms
    // instead of switching it at once.
    void aChangeOfThemeBlendsOver200Ms()
    {
        // The scene's scheme stands in for the desktop setting; set(true) selects dark and
        // set(false) light, as the expected colours show.
        FixedColorScheme& scheme = m_scene->scheme();
        QQuickItem* current = item("currentTheme");
        QVERIFY(current);
        const QColor dark(0x0A, 0x0A, 0x0A);
        const QColor light(0xF8, 0xF9, 0xFC);
        const auto shown = [current] { return current->property("color").value<QColor>(); };
        scheme.set(true);
        // Settles on dark first so the blend below starts from a known colour.
        QTRY_COMPARE(shown(), dark);

        QElapsedTimer blending;
        blending.start();
        scheme.set(false);
        QCOMPARE(shown(), dark); // nothing jumps
        QTRY_COMPARE(shown(), light);
        // Light must be reached no sooner than 190 ms, a small margin under the 200 ms blend; the
        // failure message prints the time measured.
        QVERIFY2(blending.elapsed() >= 190, qPrintable(QString::number(blending.elapsed())));
        scheme.set(true);
        QTRY_COMPARE(shown(), dark);
    }

    void toastsStackAndLongMessagesWrapWhole()
    {
        ToastNotifier& toasts = m_container->read(toastProvider);
        // A 60-second lifetime keeps every toast alive for the whole slot, so only the stack limit
        // removes any.
        toasts.show("Pushed out", ToastType::info, 60s);
        toasts.show("Timer started", ToastType::success, 60s);
        toasts.show("Offline \u2014 stop queued for sync", ToastType::warning, 60s);
        toasts.show("Server rejected stop operation \u2014 cannot recover.\nSecond line of the message.\nThird line that is cut.",
            ToastType::error, 60s);
        toasts.show("A message too long for one line of a toast wraps onto the next lines instead of losing its end", ToastType::info, 60s);
        // Five toasts were shown but three rows remain: the newest three are kept, in order the
        // warning, the error and the long message.
        QCOMPARE(toasts.rowCount(), 3);
        const QString lastId = toasts.toasts().last().id;
        QQuickItem* card = nullptr;
        // Cards are created after the model changes, so the lookup is retried until the card named
        // toast- plus its id exists.
        QTRY_VERIFY((card = item("toast-" + lastId)) != nullptr);
        auto* message = test::findQuickItem(card, "toastMessage");
        // A line count of 2 or more with truncated false means the long text wrapped instead of
        // being elided.
        QTRY_VERIFY(message->property("lineCount").toInt() >= 2);
        QVERIFY(!message->property("truncated").toBool());
        QTRY_COMPARE(card->opacity(), 1.0);
        // Every line of a message shows.
        const QString errorId = toasts.toasts().at(1).id;
        auto* error = test::findQuickItem(item("toast-" + errorId), "toastMessage");
        QVERIFY(error->property("lineCount").toInt() >= 3);
        QVERIFY(!error->property("truncated").toBool());
        // The card must hold the message height plus 2 × 12 of room, so no line is clipped by the
        // card.
        QVERIFY(error->height() + 2 * 12 <= item("toast-" + errorId)->height());
    }

    // A switch tile shows what is stored: a refused change springs back, an
    // unavailable one takes no press.
    void switchTileShowsWhatIsStored_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<bool>("accepts");
        QTest::addColumn<int>("toggles");
        QTest::addColumn<bool>("checkedAfter");
        // accepted: one toggle and the switch stays on; refused: one toggle but it springs back
        // off; unavailable: the press counts nothing and the state stays as it was.
        QTest::newRow("accepted") << "switchTileDark" << true << 1 << true;
        QTest::newRow("refused springs back") << "switchTileDark" << false << 1 << false;
        QTest::newRow("unavailable") << "unavailableTileDark" << true << 0 << true;
    }

    void switchTileShowsWhatIsStored()
    {
        QFETCH(QString, tile);
        QFETCH(bool, accepts);
        QFETCH(int, toggles);
        QFETCH(bool, checkedAfter);
        QQuickItem* row = item(tile);
        QVERIFY(row);
        const bool before = row->property("checked").toBool();
        // accepts and toggles are scene properties that decide whether a change is kept and count
        // the attempts; toggles is zeroed so each row counts from nothing.
        row->setProperty("accepts", accepts);
        row->setProperty("toggles", 0);
        // The inner switch is named switch- followed by the tile's label.
        QQuickItem* toggle = test::findQuickItem(row, "switch-" + row->property("label").toString());
        QVERIFY(toggle);
        click(toggle);
        QCOMPARE(row->property("toggles").toInt(), toggles);
        QCOMPARE(toggle->property("checked").toBool(), checkedAfter);
        // Whatever the store holds later still shows.
        if (row->property("stored").isValid()) {
            row->setProperty("stored", !checkedAfter);
            QCOMPARE(toggle->property("checked").toBool(), !checkedAfter);
            row->setProperty("stored", before);
        }
    }

    // A slider tile moves by its divisions and shows the stored value with
    // its unit; a locked one does not move.
    void sliderTileStepsByItsDivisions_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("key");
        QTest::addColumn<QVariantList>("moves");
        QTest::addColumn<QString>("shown");
        // From 30 stored, one Right or Left key moves by a step of 15 and reports 45 or 15 through
        // moves; a locked slider reports no move and still shows 30min.
        QTest::newRow("one step up") << false << int(Qt::Key_Right) << QVariantList { 45.0 } << "45min";
        QTest::newRow("one step down") << false << int(Qt::Key_Left) << QVariantList { 15.0 } << "15min";
        QTest::newRow("locked") << true << int(Qt::Key_Right) << QVariantList {} << "30min";
    }

    void sliderTileStepsByItsDivisions()
    {
        QFETCH(bool, locked);
        QFETCH(int, key);
        QFETCH(QVariantList, moves);
        QFETCH(QString, shown);
        QQuickItem* tile = item("sliderTileDark");
        QVERIFY(tile);
        // Every row starts from the same state: 30 stored, no recorded moves, and this row's lock.
        tile->setProperty("stored", 30.0);
        tile->setProperty("moves", QVariantList {});
        tile->setProperty("locked", locked);
        QQuickItem* slider = test::findQuickItem(tile, "slider");
        QVERIFY(slider);
        slider->forceActiveFocus();
        QTest::keyClick(m_scene->view(), Qt::Key(key));
        QCOMPARE(tile->property("moves").toList(), moves);
        bool labelled = false;
        // The unit label can be any child, so the text of each child is compared with the expected
        // string.
        for (QQuickItem* child : tile->childItems()) {
            labelled = labelled || child->property("text").toString() == shown;
        }
        QVERIFY2(labelled, qPrintable(shown));
        // Restores the lock and the value so later rows and slots see the default tile.
        tile->setProperty("locked", false);
        tile->setProperty("stored", 30.0);
    }

    // A card is as high as its rows; a hidden row takes no room.
    void cardFollowsItsRows()
    {
        QQuickItem* card = item("tileCardDark");
        QQuickItem* divider = item("tileDividerDark");
        QVERIFY(card && divider);
        // Rows of 44, 62 and 44 with two dividers of 1 give 152; hiding one divider takes away its
        // 1 and gives 151.
        QCOMPARE(card->height(), 44 + 1 + 62 + 1 + 44.0);
        divider->setVisible(false);
        // QTRY waits for the layout to recompute after the visibility change.
        QTRY_COMPARE(card->height(), 44 + 62 + 1 + 44.0);
        divider->setVisible(true);
        QTRY_COMPARE(card->height(), 44 + 1 + 62 + 1 + 44.0);
    }

    // Enter presses a focused button as Space does, on every kind.
    void focusedButtonsTakeEnter_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Both Return and the keypad Enter must press a primary button, and Return must also press
        // an action that carries an icon.
        QTest::newRow("primary, Return") << "signInDark" << int(Qt::Key_Return);
        QTest::newRow("primary, Enter") << "signInDark" << int(Qt::Key_Enter);
        QTest::newRow("action with an icon, Return") << "iconActionDark" << int(Qt::Key_Return);
    }

    void focusedButtonsTakeEnter()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QQuickItem* target = item(button);
        QVERIFY(target);
        // Presses are counted from the current value, because earlier slots have already clicked
        // some of these buttons.
        const int before = target->property("presses").toInt();
        target->forceActiveFocus();
        QTRY_VERIFY(target->hasActiveFocus());
        QTest::keyClick(m_scene->view(), Qt::Key(key));
        QCOMPARE(target->property("presses").toInt(), before + 1);
    }

    // An action's icon leads its label; while busy a spinner takes its place.
    void busyActionShowsASpinnerForItsIcon()
    {
        // Matches children by class name; names of types declared in QML carry extra text after
        // the type name, so contains is used rather than equality.
        auto visibleChild = [](QQuickItem* button, const char* type) {
            for (QQuickItem* child : button->findChildren<QQuickItem*>()) {
                if (QByteArray(child->metaObject()->className()).contains(type) && child->isVisible()) {
                    return true;
                }
            }
            return false;
        };
        // The icon action shows its icon and no spinner, while the busy action shows the spinner
        // in place of the icon.
        QVERIFY(visibleChild(item("iconActionDark"), "TalvoIcon"));
        QVERIFY(!visibleChild(item("iconActionDark"), "BusyIndicator"));
        QVERIFY(!visibleChild(item("busyActionDark"), "TalvoIcon"));
        QVERIFY(visibleChild(item("busyActionDark"), "BusyIndicator"));
        // A bare icon button still takes one click as one press.
        QQuickItem* iconButton = item("iconButtonDark");
        click(iconButton);
        QCOMPARE(iconButton->property("presses").toInt(), 1);
    }

    // The combo box reads a list model with roles as it reads a plain list of
    // maps: the current item's name and the dot in its colour.
    void comboBoxReadsAListModelOrAList_data()
    {
        QTest::addColumn<QString>("box");
        // Both rows hold the same items, once as a plain list of maps and once as a list model
        // with roles.
        QTest::newRow("plain list") << "comboBoxDark";
        QTest::newRow("list model") << "comboModelDark";
    }

    void comboBoxReadsAListModelOrAList()
    {
        QFETCH(QString, box);
        QQuickItem* combo = item(box);
        QVERIFY(combo);
        // The dot is taken as the first child of the combo box's content item.
        auto dot = [combo] { return combo->property("contentItem").value<QQuickItem*>()->childItems().value(0); };
        // Moving to 1 first means the return to 0 is a real change, even if the box started at 0.
        for (const auto& [index, name, colour] : { std::tuple { 1, "Mobile App", "#f85149" }, std::tuple { 0, "Website", "#58a6ff" } }) {
            combo->setProperty("currentIndex", index);
            QCOMPARE(combo->property("displayText").toString(), QString::fromLatin1(name));
            QVERIFY(dot()->isVisible());
            QCOMPARE(dot()->property("color").value<QColor>().name(), QString::fromLatin1(colour));
        }
    }

    // A clock's cells stay the same items as its text changes and every
    // figure keeps one width, so the text neither shifts nor rebuilds; a
    // separator is its own width or the set share of a figure's.
    void clockKeepsItsCellsAndWidths_data()
    {
        QTest::addColumn<QString>("clock");
        QTest::addColumn<double>("separatorShare");
        // A share of 0 leaves the separator its own width, checked only to be narrower than a
        // figure; 0.55 makes it exactly 0.55 of a figure's width.
        QTest::newRow("own separator width") << "clockDark" << 0.0;
        QTest::newRow("narrow separator") << "narrowClockDark" << 0.55;
    }

    void clockKeepsItsCellsAndWidths()
    {
        QFETCH(QString, clock);
        QFETCH(double, separatorShare);
        QQuickItem* row = item(clock);
        QVERIFY(row);
        const QList<QQuickItem*> cells = row->childItems();
        const qreal width = row->width();
        // Cell 0 is a figure and cell 2 is the first separator, as in the pattern hh:mm:ss.
        const qreal figure = cells.value(0)->width();
        const qreal separator = cells.value(2)->width();
        QVERIFY(figure > 0);
        if (separatorShare > 0) {
            QCOMPARE(separator, figure * separatorShare);
        } else {
            QVERIFY(separator > 0 && separator < figure);
        }
        // New text must keep the same child items, compared by pointer, and the same total width.
        row->setProperty("text", "11:11:11");
        QCOMPARE(row->childItems(), cells);
        QCOMPARE(row->width(), width);
        row->setProperty("text", "01:02:05");
        QCOMPARE(row->childItems(), cells);
    }

    // An icon button wears its halo while `tinted` (a switch that is on),
    // not otherwise, hover aside.
    void iconButtonHaloFollowsTinted_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("halo");
        QTest::newRow("plain") << "iconButtonDark" << false;
        QTest::newRow("tinted") << "tintedIconButtonDark" << true;
    }

    void iconButtonHaloFollowsTinted()
    {
        QFETCH(QString, button);
        QFETCH(bool, halo);
        QQuickItem* target = item(button);
        QVERIFY(target);
        // Moves the pointer to the corner, off the button, and waits until it is not hovered so
        // the fill reflects only the tinted state.
        QTest::mouseMove(m_scene->view(), QPoint(2, 2));
        QTRY_VERIFY(!target->property("hovered").toBool());
        const QColor fill = target->property("background").value<QQuickItem*>()->property("color").value<QColor>();
        // A halo means a fill with any alpha, and a plain button's fill must be fully transparent.
        QCOMPARE(fill.alpha() > 0, halo);
    }

    // Every glyph a view names is in the one glyph table: a name it lacks
    // would draw nothing.
    void everyGlyphNamedInTheViewsExists()
    {
        QQuickItem* icon = nullptr;
        // Takes the icon item from inside a button; its glyphs property holds the table of names.
        for (QQuickItem* child : item("iconButtonDark")->findChildren<QQuickItem*>()) {
            if (QByteArray(child->metaObject()->className()).contains("TalvoIcon")) {
                icon = child;
            }
        }
        QVERIFY(icon);
        QVariant table = icon->property("glyphs");
        // A JS object from QML arrives as a QJSValue and must be converted before toMap can read
        // it.
        if (table.metaType() == QMetaType::fromType<QJSValue>()) {
            table = table.value<QJSValue>().toVariant();
        }
        const QVariantMap glyphs = table.toMap();
        QVERIFY(!glyphs.isEmpty());
        // name: in a TalvoIcon, glyph: of an icon button, icon: of an action or a field.
        static const QRegularExpression named(QStringLiteral(R"re((?:TalvoIcon\s*\{[^}]*?\bname|\bglyph|\bicon):\s*"([a-z_]+)")re"));
        QStringList missing;
        int seen = 0;
        // Walks every QML file compiled into the resources under that prefix, subfolders included.
        QDirIterator files(QStringLiteral(":/TalvoRododav"), { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch& match : named.globalMatch(source)) {
                ++seen;
                if (!glyphs.contains(match.captured(1))) {
                    missing << file.fileName() + ": " + match.captured(1);
                }
            }
        }
        // Guards against a pattern that matches nothing: at least 21 names must be seen for the
        // check to mean anything.
        QVERIFY(seen > 20);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    // Both themes side by side, once every entrance and cross-fade is over.
    void screenshotForReview() { QVERIFY(!m_scene->savePng(QStringLiteral("shared_controls")).isEmpty()); }
};

QTEST_MAIN(TestSharedControls)
#include "test_shared_controls.moc"
