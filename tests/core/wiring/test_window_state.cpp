/*
 * Checks the window-state cells a fresh Container hands out: their starting values, and that a
 * RequestCounter emits changed once per request, reaches only listeners connected before that
 * request, and stays the same object for the container's lifetime.
 */
#include "core/container/container.h"
#include "core/wiring/window_state.h"

#include <QTest>

using namespace rododav;

class TestWindowState : public QObject {
    Q_OBJECT

private slots:
    void initialValues()
    {
        Container c;
        QCOMPARE(c.read(miniModeProvider).value(), false);
        QCOMPARE(c.read(normalWindowSizeProvider).value(), QSize(380, 680));
        QCOMPARE(c.read(viewIndexProvider).value(), 0);
        QCOMPARE(c.read(isTrackingActiveProvider).value(), false);
        QCOMPARE(c.read(stopRequestProvider).value(), 0);
    }

    void everyRequestActsOnceAndLateListenersMissEarlierOnes()
    {
        Container c;
        RequestCounter& stop = c.read(stopRequestProvider);
        int early = 0;
        // Connected before any request, so this listener sees both of the next two requests.
        QObject::connect(&stop, &StateCellBase::changed, [&] { ++early; });
        stop.request();
        stop.request();
        QCOMPARE(early, 2);
        int late = 0;
        QObject::connect(&stop, &StateCellBase::changed, [&] { ++late; });
        QCOMPARE(late, 0);
        stop.request();
        QCOMPARE(late, 1);
        QCOMPARE(early, 3);
        // Reading the provider again returns the same cell, so every listener watches one counter.
        QCOMPARE(&c.read(stopRequestProvider), &stop); // one cell for the whole run
    }
};

QTEST_GUILESS_MAIN(TestWindowState)
#include "test_window_state.moc"
