// The dialog host on a real window: initial properties, one answer per
// dialog (the first), an empty answer when the dialog is destroyed or the
// host goes away (a dialog still loading too), the theme's dialog closed by
// a press outside, and QML's open().then().
#include "app/talvo_rododav_app.h"
#include "core/container/container.h"
#include "core/util/fire_and_forget.h"
#include "features/shell/close_questions.h"
#include "features/shell/dialog_host.h"
#include "support/await.h"
#include "support/quick_scene.h"
#include "support/quick_test_helpers.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QCoroQml>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

using namespace rododav;

namespace {
// Builds a file URL to a QML fixture in the tests/app folder of the source tree named by
// RODODAV_SOURCE_DIR.
QUrl local(const char* name)
{
    return QUrl::fromLocalFile(qEnvironmentVariable("RODODAV_SOURCE_DIR") + "/tests/app/" + QLatin1String(name));
}

// Starts `task` and keeps its result, for checks while it is still pending.
struct Watch {
    // Turns true only after the awaited task has finished, so a test can tell a pending answer
    // from one that finished with an empty QVariant.
    bool done = false;
    QVariant result;
};

// Awaits the host's answer and stores it in the shared Watch; the shared pointer keeps the Watch
// alive for the test after this coroutine ends.
QCoro::Task<> watch(QCoro::Task<QVariant> task, std::shared_ptr<Watch> into)
{
    // The result is stored before done is set, so a check that sees done also sees the final
    // result.
    into->result = co_await std::move(task);
    into->done = true;
}
} // namespace

// Every case shares one QML scene and container made in initTestCase. Each case gets a fresh
// DialogHost, mounted on the scene's root in init and destroyed in cleanup, so no case sees
// another's open dialogs.
class TestDialogHost : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<test::QuickScene> m_scene;
    // Some cases reset the host themselves to test it going away; cleanup's reset of an empty
    // pointer then does nothing.
    std::unique_ptr<DialogHost> m_host;

    QQuickView* view() const { return m_scene->view(); }

    // Starts showing url with the given initial properties without awaiting it, and returns the
    // Watch that the test polls.
    std::shared_ptr<Watch> open(const QUrl& url, QVariantMap properties = {})
    {
        auto state = std::make_shared<Watch>();
        fireAndForget(watch(m_host->show(url, std::move(properties)), state), QStringLiteral("test"));
        return state;
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<test::TempHome>();
        m_container = std::make_unique<Container>();
        // Registers QCoro's QML types, so a task handed to QML can be chained with then(), as in
        // qmlOpensThroughTheHostAndGetsTheAnswer.
        QCoro::Qml::registerTypes();
        m_scene = std::make_unique<test::QuickScene>(*m_container);
        test::QuickScene::Options options;
        options.initialProperties = { { "width", 380 }, { "height", 680 } };
        options.size = QSize(380, 680);
        // The scene is 380 by 680, so layout checks such as the 340 px card run at that width.
        QVERIFY2(m_scene->show(QStringLiteral("app/dialog_host_scene.qml"), options), qPrintable(m_scene->errorString()));
    }

    void init()
    {
        m_host = std::make_unique<DialogHost>();
        // The scene's root item is the overlay; an item dialog becomes its child, as
        // aDestroyedDialogAnswersNothing checks.
        m_host->setOverlay(m_scene->root());
    }

    void cleanup() { m_host.reset(); }

    // The scene goes before the container it was built with; the host is already gone after the
    // last cleanup.
    void cleanupTestCase()
    {
        m_scene.reset();
        m_container.reset();
    }

    void answersOnceWithTheFirstResult()
    {
        auto answer = open(local("test_dialog.qml"), { { "question", "Quit?" } });
        QCOMPARE(m_host->openCount(), 1);
        // QPointer becomes null when the dialog is deleted, and the final check relies on that.
        QPointer<QObject> dialog = m_host->openDialogs().constFirst();
        QCOMPARE(dialog->property("question").toString(), QStringLiteral("Quit?"));
        // Either flag counts as shown, so the check holds for a dialog that exposes only one of
        // them.
        QVERIFY(dialog->property("opened").toBool() || dialog->property("visible").toBool());
        // Two answers in a row: only the first, true, reaches the caller, and the second is
        // ignored.
        QMetaObject::invokeMethod(dialog, "resolved", Q_ARG(QVariant, QVariant(true)));
        QMetaObject::invokeMethod(dialog, "resolved", Q_ARG(QVariant, QVariant(false)));
        QTRY_VERIFY(answer->done);
        QCOMPARE(answer->result, QVariant(true));
        QCOMPARE(m_host->openCount(), 0);
        // Polls until the QPointer is null, meaning the host deleted the dialog after its answer.
        QTRY_VERIFY(!dialog); // destroyed after answering
    }

    void aDestroyedDialogAnswersNothing()
    {
        // The size of 42 shows up as the item's width below, so initial properties reach an item
        // dialog too.
        auto answer = open(local("test_item_dialog.qml"), { { "size", 42 } });
        QCOMPARE(m_host->openCount(), 1);
        auto* item = qobject_cast<QQuickItem*>(m_host->openDialogs().constFirst());
        QVERIFY(item);
        QCOMPARE(item->parentItem(), m_scene->root());
        QCOMPARE(item->width(), 42.0);
        // Deleting the dialog directly, with no resolved signal, must still end the wait, with an
        // invalid QVariant.
        delete item;
        QTRY_VERIFY(answer->done);
        QVERIFY(!answer->result.isValid());
    }

    void theHostGoingAwayAnswersNothing()
    {
        auto first = open(local("test_dialog.qml"));
        auto second = open(local("test_item_dialog.qml"));
        QCOMPARE(m_host->openCount(), 2);
        // Both pending dialogs, a dialog and an item, end with nothing when their host is
        // destroyed.
        m_host.reset();
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(!first->result.isValid());
        QVERIFY(!second->result.isValid());
    }

    // The component of a dialog still loading goes with its host: the wait
    // for it ends, the caller answered nothing.
    void aDialogStillLoadingAnswersNothingWhenTheHostGoes()
    {
        {
            test::ScriptedHttpServer server;
            // stall() keeps the request open without a response, so the component stays loading.
            server.on("GET", "/slow_dialog.qml", test::ScriptedResponse::stall());
            auto loading = open(QUrl(server.url("/slow_dialog.qml")));
            // Waits until the request has arrived, so the host is reset in the middle of the load
            // rather than before it starts.
            QVERIFY(server.waitForRequests(1));
            QVERIFY(!loading->done);
            // Resetting the host while the component is still loading must end the wait with
            // nothing.
            m_host.reset();
            QTRY_VERIFY(loading->done);
            QVERIFY(!loading->result.isValid());
        }
        // The engine's own manager still loads it: the server's end ends
        // the request before the engine goes with the suite.
        const QNetworkAccessManager* network = view()->engine()->networkAccessManager();
        // Polls until the engine's network manager has no replies left as children, so none
        // outlives the suite.
        QTRY_VERIFY(network->findChildren<QNetworkReply*>().isEmpty());
    }

    void whatCannotBeShownAnswersNothing()
    {
        // One URL points at a file that does not exist, the other at a fixture with no signal;
        // both end with an invalid result and leave nothing open.
        auto missing = open(local("no_such_dialog.qml"));
        auto noSignal = open(local("test_no_signal_dialog.qml"));
        QTRY_VERIFY(missing->done && noSignal->done);
        QVERIFY(!missing->result.isValid() && !noSignal->result.isValid());
        QCOMPARE(m_host->openCount(), 0);

        // A host with no overlay set is not mounted, and show on it gives an invalid result.
        DialogHost unmounted;
        QVERIFY(!unmounted.isMounted());
        QVERIFY(!test::await(unmounted.show(local("test_dialog.qml"))).isValid());
    }

    void theThemeDialogClosedByAPressOutsideAnswersNothing()
    {
        auto answer = open(TalvoRododavApp::quitDialogUrl());
        QCOMPARE(m_host->openCount(), 1);
        QObject* dialog = m_host->openDialogs().constFirst();
        QTRY_COMPARE(dialog->property("opacity").toReal(), 1.0);
        // A press near the top-left corner, outside the dialog, closes the theme's dialog, which
        // ends the wait with nothing.
        QTest::mouseClick(view(), Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(answer->done);
        QVERIFY(!answer->result.isValid());
    }

    void theThemeDialogsAnswers()
    {
        auto answer = open(TalvoRododavApp::trackingCloseDialogUrl());
        QObject* dialog = m_host->openDialogs().constFirst();
        QTRY_COMPARE(dialog->property("opacity").toReal(), 1.0);
        auto* button = dialog->findChild<QQuickItem*>(QStringLiteral("hideToTray"));
        QVERIFY(button);
        // The button's centre is mapped to scene coordinates, which is where the view takes the
        // mouse click.
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(view(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(answer->done);
        QCOMPARE(answer->result, QVariant(QStringLiteral("hide")));
    }

    // The close question's three actions inside its 340 px card, in both
    // themes, running and on a break, with and without a tray to hide to.
    void theCloseQuestionsActionsFitTheDialog_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QString>("middle");
        // Four rows per theme: the title and first label follow paused, and the middle label
        // follows trayAvailable, eight rows in all.
        for (const bool dark : { true, false }) {
            const char* theme = dark ? "dark" : "light";
            QTest::addRow("%s, tray", theme) << dark << false << true << "Timer is running"
                                             << "Keep tracking"
                                             << "Hide to tray";
            QTest::addRow("%s, no tray", theme) << dark << false << false << "Timer is running"
                                                << "Keep tracking"
                                                << "Minimize";
            QTest::addRow("%s, paused, tray", theme) << dark << true << true << "Timer is paused"
                                                     << "Cancel"
                                                     << "Hide to tray";
            QTest::addRow("%s, paused, no tray", theme) << dark << true << false << "Timer is paused"
                                                        << "Cancel"
                                                        << "Minimize";
        }
    }

    void theCloseQuestionsActionsFitTheDialog()
    {
        QFETCH(bool, dark);
        QFETCH(bool, paused);
        QFETCH(bool, trayAvailable);
        QFETCH(QString, title);
        QFETCH(QString, keep);
        QFETCH(QString, middle);
        FixedColorScheme& scheme = m_scene->scheme();
        scheme.set(dark);
        // trackingCloseQuestion(paused, trayAvailable) gives the dialog's initial properties, so
        // the title and labels come from the question built for these flags.
        auto answer = open(TalvoRododavApp::trackingCloseDialogUrl(), trackingCloseQuestion(paused, trayAvailable).properties());
        QObject* dialog = m_host->openDialogs().constFirst();
        QTRY_COMPARE(dialog->property("opacity").toReal(), 1.0);
        // The dialog's background is the card item whose scene area must hold every button.
        auto* card = dialog->property("background").value<QQuickItem*>();
        QVERIFY(card);
        // The file name encodes the flags and theme; for example, a paused row without a tray in
        // the dark theme gives tracking_close_paused_no_tray-dark.
        QVERIFY(!m_scene
                     ->savePng(QStringLiteral("tracking_close_%1%2-%3")
                                   .arg(paused ? "paused_" : "", trayAvailable ? "tray" : "no_tray", dark ? "dark" : "light"))
                     .isEmpty());
        QCOMPARE(dialog->property("title").toString(), title);

        // The card must be 340 px wide in scene coordinates, and each button's scene rectangle
        // must lie wholly inside it; a failure names the button with its position and size.
        const QRectF cardArea = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        QCOMPARE(cardArea.width(), 340.0);
        for (const char* name : { "keepTracking", "hideToTray", "stopAndClose" }) {
            auto* button = dialog->findChild<QQuickItem*>(QLatin1String(name));
            QVERIFY(button);
            const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            QVERIFY2(cardArea.contains(area),
                qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 outside the card")
                               .arg(QLatin1String(name))
                               .arg(area.x())
                               .arg(area.y())
                               .arg(area.width())
                               .arg(area.height())));
        }
        QCOMPARE(dialog->findChild<QQuickItem*>(QStringLiteral("keepTracking"))->property("label").toString(), keep);
        auto* hide = dialog->findChild<QQuickItem*>(QStringLiteral("hideToTray"));
        QCOMPARE(hide->property("label").toString(), middle);
        // With a tray the middle button answers "hide", without one "minimize", matching its
        // label.
        test::clickItem(view(), hide);
        QTRY_VERIFY(answer->done);
        QCOMPARE(answer->result, QVariant(trayAvailable ? QStringLiteral("hide") : QStringLiteral("minimize")));
        // Puts the dark scheme back, so later cases do not inherit the light theme of a light row.
        scheme.set(true);
    }

    void qmlOpensThroughTheHostAndGetsTheAnswer()
    {
        QQmlComponent caller(view()->engine());
        // Inline QML that calls host.open with a question property and stores the promise's result
        // in answer, which starts as "pending".
        caller.setData(R"(
            import QtQuick
            QtObject {
                property var answer: "pending"
                function ask(host, url) { host.open(url, {question: "From QML"}).then(result => answer = result) }
            })",
            QUrl());
        std::unique_ptr<QObject> object(caller.create());
        QVERIFY2(object, qPrintable(caller.errorString()));
        // The host goes in as a QObject* inside a QVariant and the URL as a string, the forms a
        // QML caller holds.
        QMetaObject::invokeMethod(object.get(), "ask", Q_ARG(QVariant, QVariant::fromValue<QObject*>(m_host.get())),
            Q_ARG(QVariant, local("test_dialog.qml").toString()));
        QTRY_COMPARE(m_host->openCount(), 1);
        QObject* dialog = m_host->openDialogs().constFirst();
        QCOMPARE(dialog->property("question").toString(), QStringLiteral("From QML"));
        // Resolving with 7 must reach the QML then() callback, turning answer from "pending" into
        // 7.
        QMetaObject::invokeMethod(dialog, "resolved", Q_ARG(QVariant, QVariant(7)));
        QTRY_COMPARE(object->property("answer").toInt(), 7);
    }
};

QTEST_MAIN(TestDialogHost)
#include "test_dialog_host.moc"
