// The real tray icon's menu (QSystemTrayIcon with a QMenu) as the tray
// service drives it: the status text brought up to date while the menu
// opens lands in the menu being shown, which stays the same menu and keeps
// its entries acting; another state builds other entries.
#include "core/platform/tray/qt/qt_tray_icon.h"
#include "core/services/desktop/tray_service.h"

#include <QAction>
#include <QMenu>
#include <QTest>

using namespace rododav;

namespace {
QStringList textsOf(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

QAction* actionNamed(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}
} // namespace

class TestQtTrayIcon : public QObject {
    Q_OBJECT

private slots:
    void theOpeningMenuShowsTheTimeOfThatMoment()
    {
        QtTrayIcon icon;
        QStringList ran;
        TrayActions actions;
        actions.togglePause = [&ran] { ran << "pause"; };
        TrayService tray(icon, actions, QStringLiteral("/nonexistent"));
        tray.init();
        QString clock = QStringLiteral("00:00:00");
        tray.updateState(TrayState::tracking, QStringLiteral("Website"), clock, [&clock] { return clock; });
        QMenu* menu = icon.menu();
        QVERIFY(menu);

        clock = QStringLiteral("00:00:05");
        menu->popup(QPoint(40, 40));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(icon.menu(), menu); // changed in place while it opens, not replaced under it
        QCOMPARE(textsOf(menu).constFirst(), QStringLiteral("Tracking Website \u2014 00:00:05"));
        QVERIFY(!menu->actions().constFirst()->isEnabled());
        QAction* pause = actionNamed(menu, QStringLiteral("Pause"));
        QVERIFY(pause);
        pause->trigger();
        QTRY_COMPARE(ran, QStringList { "pause" });
        menu->hide();

        tray.updateState(TrayState::paused, QStringLiteral("Website"), clock);
        QVERIFY(icon.menu());
        QCOMPARE(textsOf(icon.menu()),
            (QStringList { "Paused Website", "-", "Show App", "-", "Resume", "Stop Timer", "-", "Settings", "-", "Quit" }));
    }
};

QTEST_MAIN(TestQtTrayIcon)
#include "test_qt_tray_icon.moc"
