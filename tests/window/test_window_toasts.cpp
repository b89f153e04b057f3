// Toasts in the app's own window cover no control: with three toasts on
// screen every control of the timer screen (idle, running, and in mini mode)
// still takes a press of the mouse once its view has moved it into sight.
#include "support/app_window.h"

#include "core/toasts/toast_notifier.h"

#include <QJsonArray>
#include <QQuickWindow>
#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

class TestWindowToasts : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    QJsonObject runningEntry()
    {
        for (const QJsonValue& entry : m_env->server().control("GET", "/state").value("entries").toArray()) {
            if (entry["status"].toString() != QStringLiteral("completed")) {
                return entry.toObject();
            }
        }
        return {};
    }

    // Three toasts of the kinds a day brings, long enough to outlast the checks.
    static void showThree(test::AppWindow& app)
    {
        ToastNotifier& toasts = app.container().read(toastProvider);
        toasts.show(QStringLiteral("Back online \u2014 syncing..."), ToastType::success, 120s);
        toasts.show(QStringLiteral("Offline \u2014 stop queued for sync"), ToastType::warning, 120s);
        toasts.show(
            QStringLiteral("Timer not started \u2014 the server did not answer in time. Try again in a moment."), ToastType::error, 120s);
        QCOMPARE(toasts.rowCount(), 3);
    }

    static bool isShown(QQuickItem* item)
    {
        for (QQuickItem* at = item; at; at = at->parentItem()) {
            if (!at->isVisible() || at->opacity() < 0.5) {
                return false;
            }
        }
        return item->isEnabled() && item->width() >= 4 && item->height() >= 4;
    }

    static bool isToast(QQuickItem* item)
    {
        for (QQuickItem* at = item; at; at = at->parentItem()) {
            if (at->objectName().startsWith(QLatin1String("toast"))) {
                return true;
            }
        }
        return false;
    }

    static QQuickItem* tapHandlerOwner(QQuickItem* item)
    {
        for (QObject* child : item->children()) {
            if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool()) {
                return item;
            }
        }
        return nullptr;
    }

    // What a person can press: the items taking the left button or
    // carrying a tap handler, shown and enabled, except the scrolling views
    // themselves and the toasts.
    static QList<QQuickItem*> controls(QQuickItem* root)
    {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible() || isToast(item)) {
                return;
            }
            const bool pressable = (item->acceptedMouseButtons() & Qt::LeftButton) || tapHandlerOwner(item);
            if (pressable && !item->inherits("QQuickFlickable") && isShown(item)) {
                found << item;
            }
            for (QQuickItem* child : item->childItems()) {
                walk(child);
            }
        };
        walk(root);
        return found;
    }

    static QString describe(QQuickItem* item)
    {
        QStringList path;
        for (QQuickItem* at = item; at && path.size() < 4; at = at->parentItem()) {
            if (!at->objectName().isEmpty() || at == item) {
                path << (at->objectName().isEmpty() ? QString::fromLatin1(at->metaObject()->className()) : at->objectName());
            }
        }
        return path.join(QStringLiteral(" < "));
    }

    static QQuickItem* verticalView(QQuickItem* item)
    {
        for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
            if (at->inherits("QQuickFlickable") && at->property("contentHeight").toReal() > at->height()) {
                return at;
            }
        }
        return nullptr;
    }

    // Moves the view that holds `target` until the whole of it shows (or as
    // much of it as the view can show). Only the place is set here; what
    // is checked, the press, goes through the mouse.
    static void scrollIntoView(QQuickItem* target)
    {
        QQuickItem* view = verticalView(target);
        if (!view) {
            return;
        }
        const QRectF box = target->mapRectToItem(view, QRectF(0, 0, target->width(), target->height()));
        const qreal contentY = view->property("contentY").toReal();
        const qreal most = std::max<qreal>(0, view->property("contentHeight").toReal() - view->height());
        qreal wanted = contentY;
        if (box.top() < 0 || box.height() > view->height()) {
            wanted = contentY + box.top();
        } else if (box.bottom() > view->height()) {
            wanted = contentY + box.bottom() - view->height();
        }
        view->setProperty("contentY", std::clamp<qreal>(wanted, 0, most));
        QTest::qWait(20);
    }

    // Presses the middle of what of `control` shows and tells whether the
    // press reached it (`at`, and what `took` it); the press is then taken
    // back, so nothing is clicked.
    static bool takesAPress(QQuickWindow* window, QQuickItem* control, QPoint& at, QString& took)
    {
        QRectF box = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        if (QQuickItem* view = verticalView(control)) {
            box &= view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        }
        box &= QRectF(QPointF(0, 0), window->size());
        if (box.isEmpty()) {
            QQuickItem* view = verticalView(control);
            took = QStringLiteral("not in view: %1 in %2 (%3)")
                       .arg(QString::number(control->mapRectToScene(QRectF(0, 0, control->width(), control->height())).y()),
                           view ? describe(view) : QStringLiteral("no view"),
                           view ? QString::number(view->property("contentY").toReal()) : QString());
            return false;
        }
        at = box.center().toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QQuickItem* grabber = window->mouseGrabberItem();
        took = grabber ? describe(grabber) : QStringLiteral("nothing");
        // The control, a part of it, or the control it is a part of (a field's placeholder).
        bool reached = grabber && (grabber == control || control->isAncestorOf(grabber) || grabber->isAncestorOf(control));
        if (!reached && tapHandlerOwner(control)) {
            for (QObject* child : control->children()) {
                reached = reached || (child->inherits("QQuickTapHandler") && child->property("pressed").toBool());
            }
        }
        if (grabber) {
            grabber->ungrabMouse();
        }
        // Away beyond the drag threshold first: a tap handler lets go.
        QTest::mouseMove(window, at + QPoint(0, 60));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(0, 60));
        QTest::qWait(20);
        return reached;
    }

    // Every control under the window's content takes a press; gives how many there were.
    static int checkEveryControl(test::AppWindow& app, QStringList& missed)
    {
        const QList<QQuickItem*> found = controls(app.window()->contentItem());
        for (QQuickItem* control : found) {
            if (!isShown(control)) {
                continue;
            }
            scrollIntoView(control);
            QPoint at;
            QString took;
            if (!takesAPress(app.window(), control, at, took)) {
                missed << describe(control) + QStringLiteral(" (pressed at %1, %2: %3)").arg(at.x()).arg(at.y()).arg(took);
            }
        }
        return int(found.size());
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_window_toasts"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
    }

    void init() { QVERIFY(m_env->reset()); }

    void everyControlTakesAPressWhileThreeToastsShow()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        QVERIFY(app.signInByKeyboard());
        QVERIFY(app.waitForItem("punchInButton", 10000));

        // Idle.
        showThree(app);
        QVERIFY(app.waitFor([&] { return app.item("toastColumn") && app.item("toastColumn")->height() > 100; }));
        QVERIFY(app.savePngInBothThemes("01-idle-three-toasts"));
        QStringList missed;
        QVERIFY(checkEveryControl(app, missed) >= 15);
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral("\n"))));

        // Running: a press on Punch In starts the entry at the server.
        QVERIFY(app.click("punchInButton"));
        QVERIFY(app.waitFor([&] { return runningEntry()["status"].toString() == QStringLiteral("active"); }, 10000));
        QVERIFY(app.waitForItem("punchOutButton"));
        showThree(app);
        QVERIFY(app.savePngInBothThemes("02-running-three-toasts"));
        QVERIFY(checkEveryControl(app, missed) >= 15);
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral("\n"))));

        // Mini mode: the window has no room to give up.
        QVERIFY(app.click("miniModeButton"));
        QVERIFY(app.waitForItem("miniStop"));
        QVERIFY(app.waitFor([&] { return app.window()->height() == 200; }));
        showThree(app);
        QVERIFY(app.savePngInBothThemes("03-mini-three-toasts"));
        QVERIFY(checkEveryControl(app, missed) >= 5);
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral("\n"))));
        QCOMPARE(runningEntry()["status"].toString(), QStringLiteral("active")); // no press was taken as a click
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowToasts)
#include "test_window_toasts.moc"
