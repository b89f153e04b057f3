/*
 * Loads each page in a QQuickView once per theme row, drives it with clicks and invoked methods,
 * and saves a PNG of each state. init builds a fresh PagesFixture on the real current time and
 * scripts the server's IP echo, projects, entries and delete routes. It also fixes the colour
 * scheme from the data tag, routes dialog opening to the container's DialogHost and hands the
 * container to the QML singletons. Each test then calls show, finds items by objectName, clicks
 * their centres and waits on the host's open dialogs. cleanup tears down in the reverse order.
 */
#include "app/bundled_fonts.h"
#include "app/qml_singletons.h"
#include "core/platform/color_scheme/color_scheme_source.h"
#include "core/providers/auth_provider.h"
#include "core/session/week_entries.h"
#include "core/storage/preference_store.h"
#include "features/shell/dialog_host.h"
#include "pages/pages_fixture.h"
#include "providers/settings_notifier.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

// Declared here without a header. init calls it only on its first run, guarded by a static flag.
void qml_register_types_TalvoRododav();

using namespace rododav;
using namespace rododav::test;

namespace {
// Builds a completed entry whose end is start plus minutes and whose duration is in seconds. For
// example, 95 minutes from 09:00 gives an end of 10:35 and a duration of 5700. _project is added
// only when a project is given.
QJsonObject entry(const QString& id, const QDateTime& start, int minutes, std::optional<QJsonObject> project, const QString& description)
{
    QJsonObject json { { "_id", id }, { "startTime", start.toString(Qt::ISODate) },
        { "endTime", start.addSecs(minutes * 60).toString(Qt::ISODate) }, { "duration", minutes * 60 }, { "description", description },
        { "status", "completed" } };
    if (project) {
        json.insert("_project", *project);
    }
    return json;
}
} // namespace

// The three pages under Xvfb in both themes, driven by clicks, their dialogs
// opened on the window's dialog host; each screen is saved as a PNG under
// screenshots/pages/ in the build folder (<build>/screenshots/pages).
class TestPagesScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<PagesFixture> f;
    std::unique_ptr<QQuickView> view;

    // A depth-first search in pre-order that returns the first item with the name, or null when no
    // item has it.
    static QQuickItem* findItem(QQuickItem* root, const QString& name)
    {
        if (root->objectName() == name) {
            return root;
        }
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = findItem(child, name)) {
                return found;
            }
        }
        return nullptr;
    }
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* found = findItem(view->rootObject(), name);
        // Falls back to the window's content item for items that are not in the root object's
        // tree.
        return found ? found : findItem(view->contentItem(), name);
    }
    void click(QQuickItem* target)
    {
        // Clicks the item's centre in scene coordinates, so the item must be non-null, laid out
        // and inside the window.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Replaces any earlier view. The scene file is read from RODODAV_SOURCE_DIR at run time, and
    // the page name and theme are given as initial properties.
    void show(const QString& page, bool dark)
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->setInitialProperties({ { "pageName", page }, { "dark", dark } });
        view->setSource(QUrl::fromLocalFile(qEnvironmentVariable("RODODAV_SOURCE_DIR") + "/tests/pages/pages_scene.qml"));
        QVERIFY2(view->status() == QQuickView::Ready, qPrintable(view->errors().isEmpty() ? QString() : view->errors().first().toString()));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    DialogHost& host() { return f->container.read(dialogHostProvider); }
    // Waits for the host to show one dialog and for its buttons to be laid out.
    void waitForDialog(const QString& name)
    {
        // Exactly one dialog must be open, and it must have the expected name. A Cancel button
        // with a positive scene y means the dialog has been placed in the window.
        QTRY_COMPARE(host().openCount(), 1);
        QObject* dialog = host().openDialogs().first();
        QCOMPARE(dialog->objectName(), name);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_VERIFY(item("dialogCancel") && item("dialogCancel")->isVisible() && item("dialogCancel")->mapToScene(QPointF()).y() > 0);
    }
    // For example, save("entries", true) writes entries_dark.png.
    void save(const QString& name, bool dark) { save(name + (dark ? "_dark" : "_light")); }
    void save(const QString& name)
    {
        QTest::qWait(300); // let spinners and fades settle for the picture
        const QImage image = view->grabWindow();
        QVERIFY(!image.isNull());
        // The suite runs in <build>/tests/pages; the pictures go to <build>/screenshots/pages.
        const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath("../../screenshots/pages"));
        QDir().mkpath(folder);
        const QString file = folder + "/" + name + ".png";
        QVERIFY(image.save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }

private slots:
    // Fails the whole run if the bundled fonts cannot be loaded.
    void initTestCase() { QVERIFY(loadBundledFonts()); }

    void init()
    {
        // Uses the real current time rather than the fixture's default, because the entries and
        // the date picker are built from QDate::currentDate.
        f = std::make_unique<PagesFixture>(QDateTime::currentDateTime());
        // Set before any page loads, so the IP lookup reaches the scripted /ip route. cleanup
        // unsets it.
        qputenv("RODODAV_IP_ECHO_URL", f->server.url("/ip").toUtf8());
        f->server.on("GET", "/ip", ScriptedResponse::text(200, "203.0.113.7"));
        f->server.on("GET", "/api/projects",
            ScriptedResponse::envelope(QJsonArray { QJsonObject { { "_id", "p1" }, { "name", "Website" }, { "color", "#3366ff" } },
                QJsonObject { { "_id", "p2" }, { "name", "Backend" }, { "color", "#f0883e" } } }));
        // Gives e1 from 09:00 to 10:35 and e2 from 11:00 to 11:40 today. e3 runs from 09:00 to
        // 11:05 yesterday and has no project.
        const QDateTime today(QDate::currentDate(), QTime(9, 0));
        const QJsonObject website { { "name", "Website" }, { "color", "#3366ff" } };
        const QJsonObject backend { { "name", "Backend" }, { "color", "#f0883e" } };
        f->server.on("GET", "/api/time-entries",
            ScriptedResponse::envelope(QJsonArray { entry("e1", today, 95, website, "Landing page review"),
                entry("e2", today.addSecs(7200), 40, backend, ""), entry("e3", today.addDays(-1), 125, std::nullopt, "Planning") }));
        f->server.on("DELETE", "/api/time-entries/*", ScriptedResponse::envelope(QJsonObject {}));
        // Only the "light" tag gives a light scheme. Any other tag, including "dark", gives dark.
        const bool dark = QByteArray(QTest::currentDataTag()) != "light";
        f->container.overrideWith(colorSchemeSourceProvider, [dark](Container&) { return std::make_unique<FixedColorScheme>(dark); });
        DialogHost* dialogs = &f->container.read(dialogHostProvider);
        // Forwards every dialog request to the host, whose openCount and openDialogs the tests
        // wait on.
        f->container.read(dialogOpenerProvider).setHandler([dialogs](QUrl url, QVariantMap properties) {
            return dialogs->show(std::move(url), std::move(properties));
        });
        // The container is handed over before any QML is loaded by show.
        QmlSingletons::setContainer(&f->container);
        static bool registered = false;
        if (!registered) {
            qml_register_types_TalvoRododav();
            registered = true;
        }
    }

    void cleanup()
    {
        // The view goes first, so no QML object still uses the container when the singletons drop
        // it and the fixture is destroyed.
        view.reset();
        QmlSingletons::setContainer(nullptr);
        f.reset();
        qunsetenv("RODODAV_IP_ECHO_URL");
    }

    // One row per theme. The other tests reuse these rows through their own _data methods.
    void manualEntryPage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void manualEntryPage()
    {
        QFETCH(bool, dark);
        show("manual", dark);
        QTRY_VERIFY(item("projectField") && item("projectField")->isVisible());
        // Submit with no project: a warning toast, nothing sent.
        click(item("submitButton"));
        QTRY_COMPARE(f->toastTexts().value(0), QStringLiteral("Please select a project"));
        // The page's form controller is reached through the root's "page" property and then the
        // page's "controller" property.
        QObject* form = view->rootObject()->property("page").value<QObject*>()->property("controller").value<QObject*>();
        QMetaObject::invokeMethod(form, "selectProjectAt", Q_ARG(int, 0));
        // Start 10:00 and end 09:00 put the end before the start, so the second submit shows the
        // error box.
        QMetaObject::invokeMethod(form, "pickStartTime", Q_ARG(int, 10), Q_ARG(int, 0));
        QMetaObject::invokeMethod(form, "pickEndTime", Q_ARG(int, 9), Q_ARG(int, 0));
        click(item("submitButton"));
        QTRY_VERIFY(item("errorBox")->isVisible());
        save("manual_entry", dark);

        // The date picker: yesterday is chosen with a click.
        click(item("dateField"));
        waitForDialog("datePickerDialog");
        const QDate yesterday = QDate::currentDate().addDays(-1);
        save("manual_date_picker", dark);
        // Day cells exist only for the shown month. On the first of a month, yesterday lies in the
        // previous month, so the dialog is cancelled instead.
        if (yesterday.month() == QDate::currentDate().month()) {
            click(item("day:" + yesterday.toString(Qt::ISODate)));
            QTRY_COMPARE(form->property("date").toDate(), yesterday);
        } else {
            click(item("dialogCancel"));
        }
        QTRY_COMPARE(host().openCount(), 0);

        // The time picker answers with its wheels' values.
        click(item("startField"));
        waitForDialog("timePickerDialog");
        save("manual_time_picker", dark);
        // Confirming with the wheels untouched keeps the 10:00 start set earlier through
        // pickStartTime.
        click(item("dialogConfirm"));
        QTRY_COMPARE(host().openCount(), 0);
        QCOMPARE(form->property("startTime").toTime(), QTime(10, 0));
    }

    void entriesPage_data() { manualEntryPage_data(); }

    void entriesPage()
    {
        QFETCH(bool, dark);
        show("entries", dark);
        QTRY_VERIFY(item("chipRow") && item("chipRow")->isVisible());
        save("entries", dark);

        // The pencil opens "Edit Entry" with the description; Cancel sends nothing.
        click(item("edit:e1"));
        waitForDialog("editEntryDialog");
        QCOMPARE(item("descriptionField")->property("text").toString(), QStringLiteral("Landing page review"));
        save("entries_edit_dialog", dark);
        click(item("dialogCancel"));
        QTRY_COMPARE(host().openCount(), 0);
        // Cancel must leave the entry unchanged, so no PUT may have reached the server.
        QVERIFY(f->requestsTo("PUT", "/api/time-entries/").isEmpty());

        // The bin opens "Delete Entry?"; "Delete" sends the request.
        click(item("delete:e2"));
        waitForDialog("confirmDialog");
        save("entries_delete_dialog", dark);
        click(item("dialogConfirm"));
        QTRY_COMPARE(f->requestsTo("DELETE", "/api/time-entries/e2").size(), 1);
        QTRY_COMPARE(f->toastTexts().value(0), QStringLiteral("Entry deleted"));
        QTRY_COMPARE(host().openCount(), 0);
    }

    void settingsPage_data() { manualEntryPage_data(); }

    void settingsPage()
    {
        QFETCH(bool, dark);
        // Signed in as Ana Lima of Alpha, restored from the stored session.
        const QString user = QString::fromUtf8(j("{'_id':'u1','email':'ana.lima@example.org','firstName':'Ana','lastName':'Lima'}"));
        f->server.on("GET", "/api/auth/me", ScriptedResponse::json(200, QJsonDocument::fromJson(user.toUtf8()).object()));
        // The tokens, user and organization are stored before the auth state is read, and the test
        // then waits until it reports a signed-in user.
        await(f->tokens().saveTokens("access-1", "refresh-1"));
        PreferenceStore& preferences = f->container.read(preferenceStoreProvider);
        await(preferences.setString("user_data", user));
        await(preferences.setString("organization", QString::fromUtf8(j("{'_id':'oA','name':'Alpha Studio'}"))));
        AuthNotifier& auth = f->container.read(authStateProvider);
        QTRY_VERIFY(auth.current().isAuthenticated());
        show("settings", dark);
        QObject* controller = view->rootObject()->property("page").value<QObject*>()->property("controller").value<QObject*>();
        // Waits for the controller's device info before the first picture.
        QTRY_VERIFY(controller->property("hasDeviceInfo").toBool());
        QVERIFY(!item("remindEveryRow")->isVisible());
        save("settings", dark);
        // A click on the switch reaches the store and adds "Remind Every".
        QQuickItem* scroll = item("settingsScroll");
        QQuickItem* reminders = item("switch-Enable Break Reminders");
        // Scrolls so the switch sits 300 pixels below the top of the visible area. For example, a
        // switch at y 900 in the content gives a contentY of 600.
        scroll->setProperty("contentY", reminders->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), QPointF()).y() - 300);
        QTRY_VERIFY(reminders->mapToScene(QPointF()).y() > 0);
        click(reminders);
        // The switch's state is stored under settings_breakReminder as a JSON true.
        QTRY_COMPARE(f->container.read(preferenceStoreProvider).value("settings_breakReminder"), QJsonValue(true));
        QTRY_VERIFY(item("remindEveryRow")->isVisible());
        save("settings_middle", dark);
        // Scrolls to the bottom: contentY is contentHeight minus the view's height.
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
        save("settings_lower", dark);

        // "Sign Out" asks first; Cancel stays on the page.
        QSignalSpy navigated(controller, SIGNAL(navigationRequested(QString)));
        click(item("signOutButton"));
        waitForDialog("confirmDialog");
        save("settings_sign_out_dialog", dark);
        click(item("dialogCancel"));
        QTRY_COMPARE(host().openCount(), 0);
        QCOMPARE(navigated.size(), 0);

        // "Reset Defaults" then "Reset": the store and the page hold the defaults.
        click(item("resetButton"));
        waitForDialog("confirmDialog");
        save("settings_reset_dialog", dark);
        click(item("dialogConfirm"));
        QTRY_COMPARE(host().openCount(), 0);
        // After the reset the key is gone from the store and the settings equal a default
        // AppSettings.
        QTRY_VERIFY(f->container.read(preferenceStoreProvider).value("settings_breakReminder").isUndefined());
        QTRY_COMPARE(f->container.read(settingsProvider).state(), AppSettings());
        QTRY_VERIFY(!item("remindEveryRow")->isVisible());
    }
};

// QTEST_MAIN provides main. The Q_OBJECT class is defined in this file, so its moc output is
// included below.
QTEST_MAIN(TestPagesScreens)
#include "test_pages_screens.moc"
