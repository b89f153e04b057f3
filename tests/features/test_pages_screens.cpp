/*
 * Screenshot test that drives the manual entry, entries and settings pages through a real QML
 * scene built over a PagesFixture. Before each row, init scripts the fake server (IP echo,
 * projects, time entries, deletes), fixes the colour scheme from the row's tag and routes every
 * dialog the app opens to the fixture's dialog host. Each case loads features/pages_scene.qml with
 * the page name and theme, clicks real items, waits on the host with waitForDialog, checks the
 * page controller, the store or the recorded requests, and writes PNGs named after the theme.
 * cleanup drops the scene before the fixture, since the scene was built over the fixture's
 * container.
 */
#include "core/identity/week_entries.h"
#include "core/platform/foreground_window/foreground_window_source.h"
#include "core/platform/idle_time/idle_time_source.h"
#include "core/platform/screen_capture/screen_capture.h"
#include "core/settings/settings_notifier.h"
#include "core/signin/auth_provider.h"
#include "core/storage/preference_store.h"
#include "features/pages_fixture.h"
#include "features/shell/dialog_host.h"
#include "support/quick_scene.h"
#include "support/quick_test_helpers.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// Builds the server's JSON for a completed entry; endTime and duration both come from minutes,
// e.g. 95 minutes from 09:00 give endTime 10:35 and duration 5700. _project is written only when a
// project is given, so std::nullopt yields an entry with no project key at all.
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
// <build>/screenshots/test_pages_screens/.
class TestPagesScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<PagesFixture> f;
    std::unique_ptr<QuickScene> scene;

    // Lookup by objectName; it can return null before the page is built, which is why the waits
    // test the pointer before isVisible.
    QQuickItem* item(const QString& name) const { return scene->item(name); }
    // Goes root → "page" property → "controller" property; it is only valid once show() has loaded
    // the page.
    QObject* pageController() const { return scene->root()->property("page").value<QObject*>()->property("controller").value<QObject*>(); }
    void click(QQuickItem* target) { clickItem(scene->view(), target); }

    // Replaces any previous scene; the page name and theme are passed as initial properties, so
    // they are set before the QML is created rather than changed afterwards.
    void show(const QString& page, bool dark)
    {
        scene = std::make_unique<QuickScene>(f->container);
        QuickScene::Options options;
        options.initialProperties = { { "pageName", page }, { "dark", dark } };
        QVERIFY2(scene->show(QStringLiteral("features/pages_scene.qml"), options), qPrintable(scene->errorString()));
    }

    // The same host that init's dialog-opener handler forwards to, so openCount reflects every
    // dialog the page asks for.
    DialogHost& host() { return f->container.read(dialogHostProvider); }
    // Waits for the host to show one dialog and for its buttons to be laid out.
    void waitForDialog(const QString& name, const QString& cancel = QStringLiteral("dialogCancel"))
    {
        // Exactly one dialog must be open; a leftover dialog from an earlier step would make this
        // fail instead of testing the wrong one.
        QTRY_COMPARE(host().openCount(), 1);
        QObject* dialog = host().openDialogs().first();
        QCOMPARE(dialog->objectName(), name);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The cancel button must be visible and below the top of the scene (y > 0) before clicks
        // or screenshots, otherwise the click could land on an item that is not laid out yet.
        QTRY_VERIFY(item(cancel) && item(cancel)->isVisible() && item(cancel)->mapToScene(QPointF()).y() > 0);
    }
    // Each case runs in one theme (the page's own and the app's): its pictures are <name>-dark or <name>-light.
    void save(const QString& name, bool dark) { QVERIFY(!scene->savePng(name + (dark ? "-dark" : "-light")).isEmpty()); }

private slots:
    void init()
    {
        // The fixture's clock starts at the real current time, so "today" and "yesterday" below
        // match what the pages compute.
        f = std::make_unique<PagesFixture>(QDateTime::currentDateTime());
        // Points the IP echo lookup at the scripted server before any page is shown, so the
        // settings page's device info comes from the /ip route below.
        qputenv("RODODAV_IP_ECHO_URL", f->server.url("/ip").toUtf8());
        f->server.on("GET", "/ip", ScriptedResponse::text(200, "203.0.113.7"));
        f->server.on("GET", "/api/projects",
            ScriptedResponse::envelope(QJsonArray { QJsonObject { { "_id", "p1" }, { "name", "Website" }, { "color", "#3366ff" } },
                QJsonObject { { "_id", "p2" }, { "name", "Backend" }, { "color", "#f0883e" } } }));
        // Entries span two days: e1 at 09:00 for 95 min and e2 at 11:00 (09:00 + 7200 s) for 40
        // min today, and e3 yesterday at 09:00 for 125 min with no project.
        const QDateTime today(QDate::currentDate(), QTime(9, 0));
        const QJsonObject website { { "name", "Website" }, { "color", "#3366ff" } };
        const QJsonObject backend { { "name", "Backend" }, { "color", "#f0883e" } };
        f->server.on("GET", "/api/time-entries",
            ScriptedResponse::envelope(QJsonArray { entry("e1", today, 95, website, "Landing page review"),
                entry("e2", today.addSecs(7200), 40, backend, ""), entry("e3", today.addDays(-1), 125, std::nullopt, "Planning") }));
        f->server.on("DELETE", "/api/time-entries/*", ScriptedResponse::envelope(QJsonObject {}));
        // Any data tag other than "light" means dark, so the rows of all three *_data functions
        // map onto the fixed scheme.
        const bool dark = QByteArray(QTest::currentDataTag()) != "light";
        QVERIFY(useFixedColorScheme(f->container, dark));
        DialogHost* dialogs = &f->container.read(dialogHostProvider);
        // Every dialog the pages open goes to the host; without this handler waitForDialog would
        // never see an open dialog.
        f->container.read(dialogOpenerProvider).setHandler([dialogs](QUrl url, QVariantMap properties) {
            return dialogs->show(std::move(url), std::move(properties));
        });
    }

    void cleanup()
    {
        // The scene goes first because it was built over the fixture's container.
        scene.reset();
        f.reset();
        // Cleared so that a later test case cannot pick up this case's server URL.
        qunsetenv("RODODAV_IP_ECHO_URL");
    }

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
        // The project field appears only after the page has loaded, which also means the projects
        // list has been fetched.
        QTRY_VERIFY(item("projectField") && item("projectField")->isVisible());
        // Submit with no project: a warning toast, nothing sent.
        click(item("submitButton"));
        // value(0) yields an empty string while no toast exists, so QTRY keeps polling until the
        // first toast arrives.
        QTRY_COMPARE(f->toastTexts().value(0), QStringLiteral("Please select a project"));
        QObject* form = pageController();
        // Project 0, then a start of 10:00 and an end of 09:00, so the end is before the start;
        // the second submit is expected to show errorBox instead of sending.
        QMetaObject::invokeMethod(form, "selectProjectAt", Q_ARG(int, 0));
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
        // On the first of a month yesterday falls in the previous month, so no day item is clicked
        // and the picker is cancelled instead; either way the host must end with no open dialog.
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
        click(item("dialogConfirm"));
        QTRY_COMPARE(host().openCount(), 0);
        // Confirming without turning the wheels must leave the 10:00 set through pickStartTime
        // above.
        QCOMPARE(form->property("startTime").toTime(), QTime(10, 0));
    }

    void entriesPage_data() { manualEntryPage_data(); }

    void entriesPage()
    {
        QFETCH(bool, dark);
        show("entries", dark);
        // chipRow showing means the entries from init have loaded, so the screenshot is not of an
        // empty list.
        QTRY_VERIFY(item("chipRow") && item("chipRow")->isVisible());
        save("entries", dark);

        // The pencil opens "Edit Entry" with the description; Cancel sends nothing.
        click(item("edit:e1"));
        // The edit dialog names its cancel button editCancel, not the default dialogCancel.
        waitForDialog("editEntryDialog", "editCancel");
        QCOMPARE(item("editDescription")->property("text").toString(), QStringLiteral("Landing page review"));
        save("entries_edit_dialog", dark);
        click(item("editCancel"));
        QTRY_COMPARE(host().openCount(), 0);
        // requestsTo matches on the path prefix, so an empty list means no PUT was sent for any
        // entry.
        QVERIFY(f->requestsTo("PUT", "/api/time-entries/").isEmpty());

        // The bin opens "Delete Entry?"; "Delete" sends the request.
        click(item("delete:e2"));
        waitForDialog("confirmDialog");
        save("entries_delete_dialog", dark);
        click(item("dialogConfirm"));
        // Only e2 is deleted; init's wildcard DELETE route answers it with an empty envelope.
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
        // Tokens, user and organization are all stored before authStateProvider is read, so the
        // notifier restores a signed-in state from them.
        await(f->tokens().saveTokens("access-1", "refresh-1"));
        PreferenceStore& preferences = f->container.read(preferenceStoreProvider);
        await(preferences.setString("user_data", user));
        await(preferences.setString("organization", QString::fromUtf8(j("{'_id':'oA','name':'Alpha Studio'}"))));
        AuthNotifier& auth = f->container.read(authStateProvider);
        QTRY_VERIFY(auth.current().isAuthenticated());
        show("settings", dark);
        QObject* controller = pageController();
        // hasDeviceInfo is waited for because the device info comes asynchronously from the IP
        // echo route set in init.
        QTRY_VERIFY(controller->property("hasDeviceInfo").toBool());
        // The "Remind Every" row stays hidden while break reminders are off, which is the starting
        // state here.
        QVERIFY(!item("remindEveryRow")->isVisible());
        save("settings", dark);
        // A click on the switch reaches the store and adds "Remind Every".
        QQuickItem* scroll = item("settingsScroll");
        QQuickItem* reminders = item("switch-Enable Break Reminders");
        // The switch's position is mapped into the scroll's content item, and contentY is set 300
        // px short of it, so the switch ends up inside the viewport.
        scroll->setProperty("contentY", reminders->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), QPointF()).y() - 300);
        QTRY_VERIFY(reminders->mapToScene(QPointF()).y() > 0);
        click(reminders);
        // The click must reach the preference store under settings_breakReminder, not only flip
        // the switch's look.
        QTRY_COMPARE(f->container.read(preferenceStoreProvider).value("settings_breakReminder"), QJsonValue(true));
        QTRY_VERIFY(item("remindEveryRow")->isVisible());
        save("settings_middle", dark);
        // Each source of evidence in plain words, following changes as they come.
        f->container.read(idleTimeSourceProvider).status().setWorking(QStringLiteral("GNOME idle monitor"));
        f->container.read(screenCaptureProvider).status().setNotAvailable(QStringLiteral("the desktop did not allow the capture"));
        f->container.read(foregroundWindowSourceProvider)
            .status()
            .setNotAvailable(QStringLiteral("the Talvo Rododav GNOME Shell extension is not enabled"),
                QStringLiteral("Enable it in Extensions, then log out and in again."));
        QQuickItem* evidence = item("evidenceTitle");
        // Scrolls so that the evidence title sits 40 px below the top of the viewport.
        scroll->setProperty("contentY", evidence->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), QPointF()).y() - 40);
        QTRY_COMPARE(item("evidence:Idle detection")->findChild<QQuickItem*>("evidenceText")->property("text").toString(),
            QStringLiteral("Idle detection: working"));
        QTRY_COMPARE(item("evidence:Screenshots")->findChild<QQuickItem*>("evidenceText")->property("text").toString(),
            QStringLiteral("Screenshots: not available on this desktop — the desktop did not allow the capture"));
        save("settings_evidence", dark);
        // contentHeight minus the viewport height is the largest scroll offset, i.e. the bottom of
        // the page.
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
        // Reset removes the key instead of writing false, and the notifier's state equals a
        // default-constructed AppSettings.
        QTRY_VERIFY(f->container.read(preferenceStoreProvider).value("settings_breakReminder").isUndefined());
        QTRY_COMPARE(f->container.read(settingsProvider).state(), AppSettings());
        QTRY_VERIFY(!item("remindEveryRow")->isVisible());
    }
};

QTEST_MAIN(TestPagesScreens)
#include "test_pages_screens.moc"
