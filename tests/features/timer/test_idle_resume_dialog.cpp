// The idle-return dialog: its texts, its three answers by mouse, that it
// stays open on a press outside and on Escape, that several can be open at
// once, and the way the sessions' background work reaches it.
#include "features/consent/dialog_harness.h"

#include "features/timer/idle_resume_dialog.h"
#include "features/timer/session_dialogs_install.h"
#include "support/await.h"
#include "support/temp_home.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// Collects one dialog's outcome: choice stays none and done stays false until the awaited task
// finishes, and runner holds the coroutine started by keep so the test can poll done with QTRY
// while it runs.
struct Shown {
    IdleReturnChoice choice = IdleReturnChoice::none;
    bool done = false;
    QCoro::Task<> runner;
};

// Awaits the dialog's task and stores its answer; done is set only after choice, so a test that
// sees done also sees the final choice.
QCoro::Task<> keep(QCoro::Task<IdleReturnChoice> task, Shown* shown)
{
    shown->choice = co_await std::move(task);
    shown->done = true;
}
} // namespace

class TestIdleResumeDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<DialogHarness> m_harness;

    DialogHarness& h() const { return *m_harness; }
    void setDark(bool dark) { h().scene.scheme().set(dark); }

    // The visible items of that name, in the order the dialogs were opened.
    QList<QQuickItem*> all(const QString& name) const
    {
        QList<QQuickItem*> found;
        collect(h().view.contentItem(), name, found);
        return found;
    }
    // Depth-first walk from root, each parent before its children and the children in childItems
    // order, adding every visible item whose objectName matches; a hidden item is not added, but
    // its children are still visited.
    static void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
    {
        if (!root) {
            return;
        }
        if (root->objectName() == name && root->isVisible()) {
            found << root;
        }
        for (QQuickItem* child : root->childItems()) {
            collect(child, name, found);
        }
    }
    QQuickItem* item(const QString& name)
    {
        QQuickItem* found = nullptr;
        // QTRY_VERIFY returns from the function it sits in when it fails, so it is wrapped in a
        // void lambda; on a timeout the test is marked failed and found stays null.
        [&] { QTRY_VERIFY((found = h().find(name)) != nullptr); }();
        return found;
    }

private slots:
    // The software scene graph lets the dialog render and be screenshotted without a GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        m_home = std::make_unique<TempHome>();
        m_container = std::make_unique<Container>();
        m_harness = std::make_unique<DialogHarness>(*m_container, QSize(380, 680));
        // The harness tells whether its scene came up; if not, the scene's error text is the
        // failure message.
        QVERIFY2(m_harness->shown, qPrintable(m_harness->scene.errorString()));
    }

    void cleanup()
    {
        // Torn down in reverse order of creation, because the harness is built over the container.
        m_harness.reset();
        m_container.reset();
        m_home.reset();
    }

    void texts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("length");
        QTest::addColumn<int>("minutes");

        // lengthText drops the leftover seconds while roundedMinutes rounds to the nearest minute:
        // 3725 s is 1 h 2 min 5 s, giving "1h 2m" and 62 (62.08 rounded).
        QTest::newRow("1 h 2 min 5 s") << 3725 << "1h 2m" << 62;
        // 59 s is under a minute, so the length shows "0m" yet rounds to 1; 29 s (0.48 min) rounds
        // down to 0.
        QTest::newRow("59 s") << 59 << "0m" << 1;
        QTest::newRow("29 s") << 29 << "0m" << 0;
        // 90 s is exactly 1.5 min: the half rounds up to 2 while the length still truncates to
        // "1m".
        QTest::newRow("90 s rounds up") << 90 << "1m" << 2;
        QTest::newRow("the idle threshold") << 300 << "5m" << 5;
        QTest::newRow("exactly 2 h") << 7200 << "2h 0m" << 120;
        // Hours do not wrap at a day: 93599 s is 25 h 59 min 59 s, and 1559.98 min rounds to 1560.
        QTest::newRow("25 h 59 min 59 s") << 93599 << "25h 59m" << 1560;
    }

    void texts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, length);
        QFETCH(int, minutes);
        QCOMPARE(IdleResumeDialog::lengthText(seconds), length);
        QCOMPARE(IdleResumeDialog::roundedMinutes(seconds), minutes);
        QCOMPARE(IdleResumeDialog::idleLine(seconds), QStringLiteral("Idle for %1 (~%2 min)").arg(length).arg(minutes));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("dark");

        QTest::newRow("exclude, dark") << "excludeAndResume" << int(IdleReturnChoice::excludeAndResume) << true;
        QTest::newRow("include, light") << "includeIdleTime" << int(IdleReturnChoice::includeAndResume) << false;
        QTest::newRow("discard, dark") << "discardIdleTime" << int(IdleReturnChoice::discard) << true;
    }

    void answers()
    {
        QFETCH(QString, button);
        QFETCH(int, choice);
        QFETCH(bool, dark);
        setDark(dark);
        Shown shown;
        shown.runner = keep(IdleResumeDialog::show(*m_container, 3725), &shown);
        // The dialog opens asynchronously, so the test waits for the harness to hold one and for
        // it to report opened before reading its texts.
        QTRY_VERIFY(h().dialog && h().dialog->property("opened").toBool());
        QCOMPARE(item("idleTitle")->property("text").toString(), QString("You were idle"));
        QCOMPARE(item("idleLength")->property("text").toString(), QString("Idle for 1h 2m (~62 min)"));
        QCOMPARE(item("idleQuestion")->property("text").toString(), QString("What would you like to do with the idle time?"));
        QCOMPARE(item("excludeAndResume")->height(), 38.0);
        QCOMPARE(h().dialog->property("width").toReal(), 320.0);
        h().screenshot(dark ? "idle_resume_dialog-dark" : "idle_resume_dialog-light");

        // Neither a press outside nor Escape closes it.
        QTest::mouseClick(&h().view, Qt::LeftButton, {}, QPoint(4, 4));
        QTest::keyClick(&h().view, Qt::Key_Escape);
        // A short wait lets any close caused by the click or the key be processed before done is
        // checked.
        QTest::qWait(50);
        QVERIFY(!shown.done);

        h().click(item(button));
        QTRY_VERIFY(shown.done);
        QCOMPARE(int(shown.choice), choice);
        // Exactly one resolution is recorded by the latest settler, so the click settles the
        // dialog once.
        QCOMPARE(h().settlers.back()->resolvedCount(), 1);
    }

    void severalOpenAtOnce()
    {
        // Registers the session dialogs on the container so sessionDialogsProvider can be read;
        // here the dialogs are opened through that object instead of through
        // IdleResumeDialog::show.
        installSessionDialogs(*m_container);
        SessionDialogs& dialogs = m_container->read(sessionDialogsProvider);
        Shown first;
        Shown second;
        first.runner = keep(dialogs.showIdleReturn(400), &first);
        second.runner = keep(dialogs.showIdleReturn(59), &second);
        QTRY_COMPARE(all("idleLength").size(), 2);
        // 400 s is 6 min 40 s: "6m" truncated and ~7 rounded; the 59 s dialog shows "0m" and ~1.
        QCOMPARE(all("idleLength").at(0)->property("text").toString(), QString("Idle for 6m (~7 min)"));
        QCOMPARE(all("idleLength").at(1)->property("text").toString(), QString("Idle for 0m (~1 min)"));
        h().screenshot("idle_resume_dialog-two_open");

        // The newer one is on top; answering it leaves the older one open.
        h().click(all("discardIdleTime").at(1));
        QTRY_VERIFY(second.done);
        QCOMPARE(second.choice, IdleReturnChoice::discard);
        QVERIFY(!first.done);
        // The answered dialog is hidden, so only the older dialog's items are still found by all.
        QTRY_COMPARE(all("idleLength").size(), 1);
        h().click(all("excludeAndResume").at(0));
        QTRY_VERIFY(first.done);
        QCOMPARE(first.choice, IdleReturnChoice::excludeAndResume);
    }

    void answersOfAnotherShapeAreNoChoice()
    {
        QCOMPARE(IdleResumeDialog::choiceFrom(QVariant()), IdleReturnChoice::none);
        QCOMPARE(IdleResumeDialog::choiceFrom(QVariant::fromValue(nullptr)), IdleReturnChoice::none);
        QCOMPARE(IdleResumeDialog::choiceFrom(QVariant(true)), IdleReturnChoice::none);
        // Matching is on the exact lowercase word: "Exclude" with a capital gives none, while
        // "include" maps to includeAndResume.
        QCOMPARE(IdleResumeDialog::choiceFrom(QVariant(QString("Exclude"))), IdleReturnChoice::none);
        QCOMPARE(IdleResumeDialog::choiceFrom(QVariant(QString("include"))), IdleReturnChoice::includeAndResume);
    }
};

QTEST_MAIN(TestIdleResumeDialog)
#include "test_idle_resume_dialog.moc"
