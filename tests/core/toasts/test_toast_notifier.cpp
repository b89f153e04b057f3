/*
 * Tests ToastNotifier, a list model of short messages that each leave on their own one-shot timer.
 * FakeOneShotTimers stands in for real timers, so advance() moves time forward and fires due
 * timers in a fixed order, and the clock function given to the notifier reads that same fake time
 * or a counter the test sets. The tests cover the limit of three toasts, expiry per toast, ids
 * taken from the clock, dismissal, and the model signals a view receives.
 */
#include "core/toasts/toast_notifier.h"
#include "support/fakes/fake_one_shot_timers.h"

#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

class TestToastNotifier : public QObject {
    Q_OBJECT

    static QStringList messages(const ToastNotifier& n)
    {
        // Collects messages in display order, oldest first.
        QStringList list;
        for (const Toast& t : n.toasts())
            list.append(t.message);
        return list;
    }

private slots:
    void keepsTheNewestThreeAndCancelsPushedOutTimers()
    {
        test::FakeOneShotTimers timers;
        // The clock is passed as a function so toast ids can follow fake time.
        ToastNotifier notifier(&timers, [&] { return Instant::fromMicroseconds(timers.nowMicros(), true); });
        notifier.show("one", ToastType::info);
        notifier.show("two", ToastType::success);
        notifier.show("three", ToastType::warning);
        notifier.show("four", ToastType::error);
        QCOMPARE(messages(notifier), QStringList({ "two", "three", "four" }));
        // Pushing "one" out cancels its timer, so three timers are pending, not four.
        QCOMPARE(timers.pendingCount(), std::size_t(3)); // the first one's timer is gone
        QCOMPARE(notifier.rowCount(), 3);
        // TypeRole gives the type's name as text; row 2 holds the newest toast.
        QCOMPARE(notifier.data(notifier.index(2), ToastNotifier::TypeRole).toString(), QStringLiteral("error"));
    }

    void eachToastExpiresAfterItsOwnDuration()
    {
        test::FakeOneShotTimers timers;
        ToastNotifier notifier(&timers, [&] { return Instant::fromMicroseconds(timers.nowMicros(), true); });
        // "long" starts at 0 ms and ends at 5000 ms; "short" starts at 500 ms and ends at 4500 ms,
        // and the advances add up to 4499, 4500, 4999 and 5000 ms.
        notifier.show("long", ToastType::info, 5s);
        timers.advance(500ms);
        notifier.show("short", ToastType::info); // default 4 s
        timers.advance(3999ms);
        QCOMPARE(messages(notifier), QStringList({ "long", "short" }));
        timers.advance(1ms); // the newer, shorter one expires first
        QCOMPARE(messages(notifier), QStringList({ "long" }));
        timers.advance(499ms);
        QCOMPARE(messages(notifier), QStringList({ "long" }));
        timers.advance(1ms); // 5 s after "long"
        QVERIFY(notifier.toasts().isEmpty());
        QCOMPARE(timers.pendingCount(), std::size_t(0));
    }

    void idsAreUniqueAndIncreasingInOneClockTick()
    {
        test::FakeOneShotTimers timers;
        // Ids come from the clock in microseconds, so the first one is exactly "1000000".
        qint64 now = 1'000'000;
        ToastNotifier notifier(&timers, [&] { return Instant::fromMicroseconds(now, true); });
        notifier.show("a", ToastType::info);
        notifier.show("b", ToastType::info);
        // "b", shown in the same tick as "a", still gets a larger id, and so does "c" after the
        // clock goes back, so ids keep rising whatever the clock does.
        now = 10; // clock set back
        notifier.show("c", ToastType::info);
        const auto& t = notifier.toasts();
        QCOMPARE(t.at(0).id, QStringLiteral("1000000"));
        QVERIFY(t.at(0).id.toLongLong() < t.at(1).id.toLongLong());
        QVERIFY(t.at(1).id.toLongLong() < t.at(2).id.toLongLong());

        // Dismissing one of two same-tick toasts leaves the other.
        notifier.dismiss(t.at(0).id);
        QCOMPARE(messages(notifier), QStringList({ "b", "c" }));
    }

    void dismissCancelsTheTimerAndUnknownIdsRepublish()
    {
        test::FakeOneShotTimers timers;
        ToastNotifier notifier(&timers, [&] { return Instant::fromMicroseconds(timers.nowMicros(), true); });
        notifier.show("x", ToastType::info);
        QSignalSpy changed(&notifier, &ToastNotifier::changed);
        notifier.dismiss("no-such-id");
        // An unknown id removes nothing but still emits changed once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(notifier.toasts().size(), 1);
        notifier.dismiss(notifier.toasts().first().id);
        QVERIFY(notifier.toasts().isEmpty());
        QCOMPARE(timers.pendingCount(), std::size_t(0));
    }

    void modelKeepsRowsOfToastsThatStay()
    {
        test::FakeOneShotTimers timers;
        ToastNotifier notifier(&timers, [&] { return Instant::fromMicroseconds(timers.nowMicros(), true); });
        notifier.show("a", ToastType::info);
        notifier.show("b", ToastType::info);
        notifier.show("c", ToastType::info);
        QSignalSpy removed(&notifier, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&notifier, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&notifier, &QAbstractItemModel::modelReset);
        // A fourth toast removes row 0 and inserts at row 2 with no reset, so views keep the rows
        // for "b" and "c"; argument 1 of these signals is the first row.
        notifier.show("d", ToastType::info);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(reset.count(), 0);
    }

    void namedTypesFromViews()
    {
        test::FakeOneShotTimers timers;
        ToastNotifier notifier(&timers, [&] { return Instant::fromMicroseconds(timers.nowMicros(), true); });
        // This overload takes the type by name; an unknown name such as "bogus" becomes info.
        notifier.show(QStringLiteral("Saved"), QStringLiteral("success"), 0);
        notifier.show(QStringLiteral("?"), QStringLiteral("bogus"), 3000);
        QCOMPARE(notifier.toasts().at(0).type, ToastType::success);
        QCOMPARE(notifier.toasts().at(1).type, ToastType::info);
        // After 3000 ms the toast given 3000 is gone while "Saved", given 0, is still shown.
        timers.advance(3000ms);
        QCOMPARE(messages(notifier), QStringList({ "Saved" }));
    }
};

QTEST_GUILESS_MAIN(TestToastNotifier)
#include "test_toast_notifier.moc"
