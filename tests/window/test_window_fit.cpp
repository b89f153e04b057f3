// Everything a person can press or type into, and every text, lies inside
// the app's own 380-wide window on each page and in each state of the timer
// screen (a project with tasks and one without, running, on break, mini
// mode), against the bundled server.
#include "support/app_window.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QTest>

using namespace rododav;

namespace {

// Counts an item as something a person can press or type into in this order: any built-in button,
// combo box, text field, slider or spin box (matched by class name, so subclasses count too), a
// MouseArea only while it is enabled, and otherwise any item that carries a TapHandler.
bool isControl(QQuickItem* item)
{
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") || item->inherits("QQuickTextInput")
        || item->inherits("QQuickTextEdit") || item->inherits("QQuickSlider") || item->inherits("QQuickSpinBox")) {
        return true;
    }
    if (item->inherits("QQuickMouseArea")) {
        return item->isEnabled();
    }
    // A TapHandler is a plain QObject child, not a child item, so it is looked for among
    // children() rather than childItems().
    for (QObject* child : item->children()) {
        if (child->inherits("QQuickTapHandler")) {
            return true;
        }
    }
    return false;
}

// Builds the line a failure prints: class name, the quoted text if there is one, then up to four
// named items walking up from the item itself, e.g. "QQuickText \"Save\" in saveLabel < footer <
// page:/settings".
QString describe(QQuickItem* item)
{
    QStringList path;
    // Unnamed ancestors are passed over without counting, so the walk goes on until four names are
    // found or the root is reached.
    for (QQuickItem* at = item; at && path.size() < 4; at = at->parentItem()) {
        if (!at->objectName().isEmpty()) {
            path << at->objectName();
        }
    }
    const QString text = item->property("text").toString();
    return QString::fromLatin1(item->metaObject()->className()) + (text.isEmpty() ? QString() : " \"" + text + "\"") + " in "
        + path.join(" < ");
}

// The part of a text's line that is drawn: its width, or more when the
// text is wider and neither elided nor wrapped, placed by its alignment.
std::pair<qreal, qreal> drawnSpan(QQuickItem* text, const QRectF& box)
{
    const qreal content = text->property("contentWidth").toReal();
    // The half pixel absorbs rounding; elide and wrapMode 0 are no eliding and no wrapping, the
    // only case where text is drawn past its box. Example: a box at 10..110 whose content needs
    // 140 spans 10..150 left-aligned, -30..110 right-aligned, -10..130 centred.
    const bool overflows = content > box.width() + 0.5 && text->property("elide").toInt() == 0 && text->property("wrapMode").toInt() == 0;
    if (!overflows) {
        return { box.left(), box.right() };
    }
    const int alignment = text->property("horizontalAlignment").toInt();
    if (alignment & Qt::AlignRight) {
        return { box.right() - content, box.right() };
    }
    if (alignment & Qt::AlignHCenter) {
        return { box.center().x() - content / 2, box.center().x() + content / 2 };
    }
    return { box.left(), box.left() + content };
}

// Controls and texts whose drawn width leaves the window, or the clipping
// item around them; what scrolls sideways is reached by scrolling.
void collectOutside(QQuickItem* item, qreal left, qreal right, bool scrollsSideways, QStringList& outside)
{
    // A hidden or fully transparent item draws nothing, so its whole subtree is skipped along with
    // it.
    if (!item->isVisible() || item->opacity() <= 0.0) {
        return;
    }
    // Scene coordinates keep the item comparable with the bounds, which start as the window's own
    // 0..width.
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const bool text = item->inherits("QQuickText");
    // Zero-sized items are ignored, and nothing inside a sideways-scrolling view is checked, since
    // scrolling reaches it.
    if (!scrollsSideways && box.width() > 0 && box.height() > 0 && (text || isControl(item))) {
        const auto [from, to] = text ? drawnSpan(item, box) : std::pair<qreal, qreal> { box.left(), box.right() };
        if (from < left - 0.5 || to > right + 0.5) {
            outside << QStringLiteral("%1 spans %2..%3 of %4..%5").arg(describe(item)).arg(from).arg(to).arg(left).arg(right);
        }
    }
    // A clipping item narrows the bounds only for its descendants; the item itself was already
    // checked against its parent's bounds. Example: inside a clip at 20..200 in a 0..380 window,
    // children must lie within 20..200.
    if (item->clip()) {
        left = std::max(left, box.left());
        right = std::min(right, box.right());
    }
    // Once a Flickable's content is wider than the Flickable itself, every descendant is treated
    // as scrolling sideways; the flag is never cleared further down.
    if (item->inherits("QQuickFlickable") && item->property("contentWidth").toReal() > item->width() + 0.5) {
        scrollsSideways = true;
    }
    for (QQuickItem* child : item->childItems()) {
        collectOutside(child, left, right, scrollsSideways, outside);
    }
}

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    // The first server entry not yet completed (running or on break), or an empty object when
    // every entry is finished.
    QJsonObject openEntry()
    {
        for (const QJsonValue& entry : m_env->server().control("GET", "/state").value("entries").toArray()) {
            if (entry["status"].toString() != QStringLiteral("completed")) {
                return entry.toObject();
            }
        }
        return {};
    }

    // The page as it is now fits the window; saved in both themes.
    static void fits(test::AppWindow& app, const QString& png)
    {
        QTest::qWait(350); // transitions done
        QStringList outside;
        // The walk starts at the window's content item, bounded by the window's full width.
        collectOutside(app.window()->contentItem(), 0, app.window()->width(), false, outside);
        // The pictures are saved before the check, so a page that fails to fit still leaves both
        // screenshots behind.
        QVERIFY(app.savePngInBothThemes(png));
        QVERIFY2(outside.isEmpty(), qPrintable(png + ":\n  " + outside.join("\n  ")));
    }

    // Tab to the project picker, then Down `steps` rows.
    static void chooseProject(test::AppWindow& app, int steps)
    {
        // At most thirty Tab presses; if the picker never takes focus, the failure prints where
        // the focus went instead.
        for (int tab = 0; tab < 30 && !app.hasFocusIn("projectPicker"); ++tab) {
            app.key(Qt::Key_Tab);
        }
        QVERIFY2(app.hasFocusIn("projectPicker"), qPrintable(app.focusPath()));
        for (int step = 0; step < steps; ++step) {
            app.key(Qt::Key_Down);
        }
        // Waiting for currentIndex to equal `steps` means the picker must start at index 0 and
        // move one row per Down.
        QVERIFY(app.waitFor([&] { return app.item("projectPicker")->property("currentIndex").toInt() == steps; }));
    }

    // Turns the wheel over the scrolling view that holds `name` until the
    // whole of it shows, then clicks it.
    static bool clickScrolledTo(test::AppWindow& app, const QString& name)
    {
        // When the item never appears, the view stays null, the scrolling is skipped and false is
        // returned.
        QQuickItem* target = app.waitForItem(name);
        QQuickItem* view = target ? target->parentItem() : nullptr;
        while (view && !view->inherits("QQuickFlickable")) {
            view = view->parentItem();
        }
        for (int turn = 0; view && turn < 40; ++turn) {
            const QRectF box = target->mapRectToItem(view, QRectF(0, 0, target->width(), target->height()));
            // 1 while the target's top is above the view, -1 while its bottom is below, 0 once it
            // lies wholly inside; a target taller than the view keeps turning until the forty
            // turns are used up.
            const int direction = box.top() < 0 ? 1 : box.bottom() > view->height() ? -1 : 0;
            if (direction == 0) {
                break;
            }
            app.wheel(view, direction);
            QTest::qWait(30);
        }
        if (!target) {
            return false;
        }
        // The click happens even if forty turns did not bring the target fully into view; true
        // only says that it was found.
        app.click(target);
        return true;
    }

    // Opens the command palette with Ctrl+K, types the action into its search once it has focus,
    // and confirms with Return; the palette must close afterwards.
    static void palette(test::AppWindow& app, const QString& action)
    {
        app.key(Qt::Key_K, Qt::ControlModifier);
        QVERIFY(app.waitForItem("commandPalette"));
        QVERIFY2(app.waitForFocusIn("paletteSearch"), qPrintable(app.focusPath()));
        app.type(action);
        app.key(Qt::Key_Return);
        QVERIFY(app.waitForGone("commandPalette"));
    }

private slots:
    void initTestCase()
    {
        // The demo user's second organisation has a project without tasks.
        qputenv("RODODAV_DEMO_SECOND_ORGANIZATION", "1");
        // The variable is set before the environment is made and started.
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_window_fit"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
    }

    void init() { QVERIFY2(m_env->reset(), qPrintable(m_env->errorString())); }

    void aProjectWithoutTasksOffersItsCreatorInside()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        // The whole check is measured against this 380-pixel width.
        QCOMPARE(app.window()->width(), 380);
        QVERIFY2(app.signInChoosingOrganization(1), qPrintable(app.focusPath())); // "Talvo Demo Labs"
        QVERIFY(app.waitForItem("projectPicker", 10000));
        chooseProject(app, 1); // "Research", without tasks
        QVERIFY(app.waitForItem("inlineTaskName", 10000));
        fits(app, "01-project-without-tasks");
    }

    void everyPageFits()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY2(app.signInChoosingOrganization(0), qPrintable(app.focusPath())); // "Talvo Demo Studio"
        QVERIFY(app.waitForItem("projectPicker", 10000));
        fits(app, "02-timer-idle");
        // A failing QVERIFY inside a helper only leaves that helper, so each page checks for a
        // failure here and stops at the first page that does not fit.
        if (QTest::currentTestFailed()) {
            return;
        }

        // The first project's task picker and its add-task field.
        chooseProject(app, 1);
        QVERIFY(app.waitForItem("taskPicker", 10000));
        QVERIFY(app.click("inlineAddButton"));
        QVERIFY(app.waitForItem("inlineAddName"));
        fits(app, "03-project-with-tasks");
        if (QTest::currentTestFailed()) {
            return;
        }

        QVERIFY(app.click("punchInButton"));
        QVERIFY(app.waitForItem("punchOutButton", 10000));
        // The notes header sits lower on the running timer screen, so it is scrolled to before it
        // is clicked open.
        QVERIFY(clickScrolledTo(app, "notesHeader"));
        QVERIFY(app.waitForItem("notesField"));
        fits(app, "04-running");
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.click("breakButton"));
        // The break is waited for at the server, so the picture shows the break the server has
        // taken.
        QVERIFY(app.waitFor([&] { return openEntry()["status"].toString() == QStringLiteral("paused"); }, 10000));
        fits(app, "05-on-break");
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.click("punchOutButton"));
        QVERIFY(app.waitForItem("punchInButton", 10000));

        QVERIFY(clickScrolledTo(app, "quickAction_addTime"));
        QVERIFY(app.waitForItem("manualEntryDialog"));
        fits(app, "06-manual-entry");
        if (QTest::currentTestFailed()) {
            return;
        }
        // Escape dismisses the manual entry dialog without saving, leaving the timer screen for
        // the next tab.
        app.key(Qt::Key_Escape);
        QVERIFY(app.waitForGone("manualEntryDialog"));

        QVERIFY(app.click("tab_Analytics"));
        QVERIFY(app.waitForItem("analyticsPage", 10000));
        fits(app, "07-analytics");
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.click("tab_Calendar"));
        QVERIFY(app.waitForItem("monthCalendar", 10000));
        fits(app, "08-calendar");
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.click("tab_Timer"));

        // The palette's "This Week" action leads to the week's entries at /entries.
        palette(app, "This Week");
        QVERIFY(app.waitForLocation("/entries"));
        fits(app, "09-week-entries");
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.click("backButton"));
        QVERIFY(app.waitForLocation("/"));

        QVERIFY(app.waitForGone("page:/entries"));
        QVERIFY(app.waitForItem("settingsAction"));
        QVERIFY(app.click("settingsAction"));
        QVERIFY(app.waitForLocation("/settings"));
        fits(app, "10-settings");
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.click("settingsHeader")); // back
        QVERIFY(app.waitForLocation("/"));

        // Ctrl+Alt+M turns on mini mode, which is recognised by the window's height becoming 200.
        app.key(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(app.waitFor([&] { return app.window()->height() == 200; }));
        fits(app, "11-mini-mode");
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowFit)
#include "test_window_fit.moc"
