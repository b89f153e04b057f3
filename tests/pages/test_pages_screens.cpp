#include "app/bundled_fonts.h"
#include "app/qml_singletons.h"
#include "core/platform/color_scheme/color_scheme_source.h"
#include "core/storage/preference_store.h"
#include "features/entries/week_entries.h"
#include "pages/pages_fixture.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

void qml_register_types_TalvoRododav();

using namespace rododav;
using namespace rododav::test;

namespace {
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

// The three pages under Xvfb in both themes, driven by clicks; each screen
// is saved as a PNG under screenshots/pages/ in the build folder.
class TestPagesScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<PagesFixture> f;
    std::unique_ptr<QQuickView> view;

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
        return found ? found : findItem(view->contentItem(), name);
    }
    void click(QQuickItem* target)
    {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }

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

    void save(const QString& name)
    {
        QTest::qWait(300); // let spinners and fades settle for the picture
        const QImage image = view->grabWindow();
        QVERIFY(!image.isNull());
        QDir().mkpath("screenshots/pages");
        const QString file = QDir::current().filePath("screenshots/pages/" + name + ".png");
        QVERIFY(image.save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }

private slots:
    void initTestCase() { QVERIFY(loadBundledFonts()); }

    void init()
    {
        f = std::make_unique<PagesFixture>(QDateTime::currentDateTime());
        qputenv("RODODAV_IP_ECHO_URL", f->server.url("/ip").toUtf8());
        f->server.on("GET", "/ip", ScriptedResponse::text(200, "203.0.113.7"));
        f->server.on("GET", "/api/projects",
            ScriptedResponse::envelope(QJsonArray { QJsonObject { { "_id", "p1" }, { "name", "Website" }, { "color", "#3366ff" } },
                QJsonObject { { "_id", "p2" }, { "name", "Backend" }, { "color", "#f0883e" } } }));
        const QDateTime today(QDate::currentDate(), QTime(9, 0));
        const QJsonObject website { { "name", "Website" }, { "color", "#3366ff" } };
        const QJsonObject backend { { "name", "Backend" }, { "color", "#f0883e" } };
        f->server.on("GET", "/api/time-entries",
            ScriptedResponse::envelope(QJsonArray { entry("e1", today, 95, website, "Landing page review"),
                entry("e2", today.addSecs(7200), 40, backend, ""), entry("e3", today.addDays(-1), 125, std::nullopt, "Planning") }));
        f->server.on("DELETE", "/api/time-entries/*", ScriptedResponse::envelope(QJsonObject {}));
        f->container.overrideWith(colorSchemeSourceProvider, [](Container&) { return std::make_unique<FixedColorScheme>(true); });
        QmlSingletons::setContainer(&f->container);
        static bool registered = false;
        if (!registered) {
            qml_register_types_TalvoRododav();
            registered = true;
        }
    }

    void cleanup()
    {
        view.reset();
        QmlSingletons::setContainer(nullptr);
        f.reset();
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
        QTRY_VERIFY(item("projectField") && item("projectField")->isVisible());
        // Submit with no project: a warning toast, nothing sent.
        click(item("submitButton"));
        QTRY_COMPARE(f->toastTexts().value(0), QStringLiteral("Please select a project"));
        QObject* form = view->rootObject()->property("page").value<QObject*>()->property("controller").value<QObject*>();
        QMetaObject::invokeMethod(form, "selectProjectAt", Q_ARG(int, 0));
        QMetaObject::invokeMethod(form, "pickStartTime", Q_ARG(int, 10), Q_ARG(int, 0));
        QMetaObject::invokeMethod(form, "pickEndTime", Q_ARG(int, 9), Q_ARG(int, 0));
        click(item("submitButton"));
        QTRY_VERIFY(item("errorBox")->isVisible());
        save(QStringLiteral("manual_entry_") + (dark ? "dark" : "light"));
    }

    void entriesPage_data() { manualEntryPage_data(); }

    void entriesPage()
    {
        QFETCH(bool, dark);
        show("entries", dark);
        QTRY_VERIFY(item("chipRow") && item("chipRow")->isVisible());
        save(QStringLiteral("entries_") + (dark ? "dark" : "light"));

        // The bin opens the dialog; only "Delete" sends the request.
        QObject* model = view->rootObject()->property("page").value<QObject*>()->property("model").value<QObject*>();
        QObject* dialog = view->rootObject()->property("page").value<QObject*>()->findChild<QObject*>("deleteDialog");
        QVERIFY(dialog);
        dialog->setProperty("entryId", "e2");
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        save(QStringLiteral("entries_delete_dialog_") + (dark ? "dark" : "light"));
        QQuickItem* confirm = item("dialogConfirm");
        QVERIFY(confirm);
        click(confirm);
        QTRY_COMPARE(f->requestsTo("DELETE", "/api/time-entries/e2").size(), 1);
        QTRY_COMPARE(f->toastTexts().value(0), QStringLiteral("Entry deleted"));
        Q_UNUSED(model);
    }

    void settingsPage_data() { manualEntryPage_data(); }

    void settingsPage()
    {
        QFETCH(bool, dark);
        show("settings", dark);
        QObject* controller = view->rootObject()->property("page").value<QObject*>()->property("controller").value<QObject*>();
        QTRY_VERIFY(controller->property("hasDeviceInfo").toBool());
        QVERIFY(!item("remindEveryRow")->isVisible());
        save(QStringLiteral("settings_") + (dark ? "dark" : "light"));
        // A click on the switch reaches the store and adds "Remind Every".
        QQuickItem* scroll = item("settingsScroll");
        QQuickItem* reminders = item("switch-Enable Break Reminders");
        scroll->setProperty("contentY", reminders->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), QPointF()).y() - 300);
        QTRY_VERIFY(reminders->mapToScene(QPointF()).y() > 0);
        click(reminders);
        QTRY_COMPARE(f->container.read(preferenceStoreProvider).value("settings_breakReminder"), QJsonValue(true));
        QTRY_VERIFY(item("remindEveryRow")->isVisible());
        save(QStringLiteral("settings_middle_") + (dark ? "dark" : "light"));
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
        save(QStringLiteral("settings_lower_") + (dark ? "dark" : "light"));
    }
};

QTEST_MAIN(TestPagesScreens)
#include "test_pages_screens.moc"
