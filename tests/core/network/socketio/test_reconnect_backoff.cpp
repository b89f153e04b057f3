/*
 * Checks ReconnectBackoff's delay rule in three ways: the static delayFor against a table of
 * attempt counts and random draws, the stateful nextDelayMs fed a fixed draw, and a sweep of
 * bounds. In the table's expected values, the default policy starts at 1000 ms and doubles with
 * each attempt. The draw then moves that value by a floored share of up to half of it. A 30000 ms
 * cap is applied after the move, not before.
 */
#include "core/network/socketio/reconnect_backoff.h"

#include <QTest>

#include <limits>

using namespace rododav;

class TestReconnectBackoff : public QObject {
    Q_OBJECT

private slots:
    void delayFor_data()
    {
        QTest::addColumn<qint64>("attempt");
        QTest::addColumn<double>("random");
        QTest::addColumn<qint64>("delay");

        // One draw decides both the amount (random * 0.5 * delay, floored) and
        // the direction (the first decimal digit: even down, odd up).
        QTest::newRow("first, no move") << qint64(0) << 0.0 << qint64(1000);
        QTest::newRow("first, down") << qint64(0) << 0.25 << qint64(875);
        QTest::newRow("first, up") << qint64(0) << 0.15 << qint64(1075);
        QTest::newRow("first, largest up") << qint64(0) << 0.999999 << qint64(1499);
        QTest::newRow("second, down") << qint64(1) << 0.8 << qint64(1200);
        // Attempt 3 starts at 8000. The draw 0.99 gives floor(0.99 * 0.5 * 8000) = 3960, and its
        // odd first digit 9 adds it, giving 11960.
        QTest::newRow("fourth, up") << qint64(3) << 0.99 << qint64(11960);
        QTest::newRow("fifth, up past the cap") << qint64(4) << 0.9 << qint64(23200);
        // The cap comes after the move: 32000 minus 9600 is 22400, which is under 30000, so the
        // result is left as is.
        QTest::newRow("sixth, down under the cap") << qint64(5) << 0.6 << qint64(22400);
        QTest::newRow("sixth, up, capped") << qint64(5) << 0.1 << qint64(30000);
        QTest::newRow("seventh, largest down, capped") << qint64(6) << 0.999999 << qint64(30000);
        QTest::newRow("2^30 attempts") << (qint64(1) << 30) << 0.8 << qint64(30000);
        QTest::newRow("beyond a double's range") << qint64(5000) << 0.0 << qint64(30000);
        QTest::newRow("largest count") << std::numeric_limits<qint64>::max() << 0.999999 << qint64(30000);
        // A negative count gives the same 1000 as attempt 0.
        QTest::newRow("negative count as the first") << qint64(-3) << 0.0 << qint64(1000);
    }

    void delayFor()
    {
        QFETCH(qint64, attempt);
        QFETCH(double, random);
        QFETCH(qint64, delay);
        QCOMPARE(ReconnectBackoff::delayFor(ReconnectPolicy {}, attempt, random), delay);
    }

    void countsAttemptsAndResets()
    {
        // The draw source always returns 0.0, so nothing is added or taken away and the delays are
        // the bare doublings.
        ReconnectBackoff backoff(ReconnectPolicy {}, [] { return 0.0; });
        QCOMPARE(backoff.nextDelayMs(), 1000);
        QCOMPARE(backoff.nextDelayMs(), 2000);
        QCOMPARE(backoff.nextDelayMs(), 4000);
        QCOMPARE(backoff.attempts(), 3);
        backoff.reset();
        QCOMPARE(backoff.nextDelayMs(), 1000);
    }

    void staysWithinBoundsForAnyDraw()
    {
        for (qint64 attempt = 0; attempt < 80; ++attempt) {
            for (double random = 0; random < 1.0; random += 0.0137) {
                const qint64 delay = ReconnectBackoff::delayFor(ReconnectPolicy {}, attempt, random);
                // The lower bound of 500 is the first delay minus the largest possible move of
                // half.
                QVERIFY2(delay >= 500 && delay <= 30000, qPrintable(QStringLiteral("attempt %1: %2").arg(attempt).arg(delay)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestReconnectBackoff)
#include "test_reconnect_backoff.moc"
