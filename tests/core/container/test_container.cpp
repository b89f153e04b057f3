/*
 * Exercises the dependency container, its change-notifying state cell and its async value through
 * Qt Test slots. The providers declared at namespace scope build Counter objects whose constructor
 * bumps a shared count, so a test can tell exactly how many objects the container made. init
 * resets that count before every slot. The slots cover lazy one-time creation, overriding a
 * factory before first use, invalidation, keyed families, cycle detection, signals only on real
 * change, and keeping an earlier async result while a refresh runs or fails.
 */
#include "core/container/async_value.h"
#include "core/container/container.h"
#include "core/container/state_cell.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

using namespace rododav;

namespace {
// Bumped by every Counter constructor; tests compare it to prove that creation is lazy and cached.
int g_created = 0;

struct Counter {
    explicit Counter(int v) : value(v) { ++g_created; }
    int value;
};

const Provider<Counter> baseProvider { "baseProvider", [](Container&) { return std::make_unique<Counter>(1); } };
// Its factory reads baseProvider, so reading this one first also creates the base: 1 + 10 gives
// 11, from two constructions.
const Provider<Counter> derivedProvider { "derivedProvider",
    [](Container& c) { return std::make_unique<Counter>(c.read(baseProvider).value + 10); } };
const ProviderFamily<Counter> familyProvider { "familyProvider",
    [](Container&, const QString& arg) { return std::make_unique<Counter>(arg.toInt()); } };
// The forward declaration lets cycleA's factory name cycleB before it is defined; reading either
// one leads back to the other.
extern const Provider<Counter> cycleB;
const Provider<Counter> cycleA { "cycleA", [](Container& c) { return std::make_unique<Counter>(c.read(cycleB).value); } };
const Provider<Counter> cycleB { "cycleB", [](Container& c) { return std::make_unique<Counter>(c.read(cycleA).value); } };
} // namespace

class TestContainer : public QObject {
    Q_OBJECT

private slots:
    void init() { g_created = 0; }

    void createsLazilyOnceAndOwns()
    {
        Container container;
        QCOMPARE(container.peek(baseProvider), nullptr);
        QCOMPARE(g_created, 0);
        Counter& first = container.read(derivedProvider);
        QCOMPARE(first.value, 11);
        QCOMPARE(g_created, 2);
        // The same address on a second read shows the instance is kept by the container, not
        // rebuilt, and the count stays at 2.
        QCOMPARE(&container.read(derivedProvider), &first);
        QCOMPARE(g_created, 2);
    }

    void overrideReplacesTheFactory()
    {
        Container container;
        container.overrideWith(baseProvider, [](Container&) { return std::make_unique<Counter>(5); });
        // The override reaches dependents too: derived reads the overridden base, so 5 + 10 gives
        // 15.
        QCOMPARE(container.read(derivedProvider).value, 15);
        QVERIFY_THROWS_EXCEPTION(
            std::logic_error, container.overrideWith(baseProvider, [](Container&) { return std::make_unique<Counter>(6); }));
    }

    void invalidateRecreatesOnNextRead()
    {
        Container container;
        container.read(baseProvider).value = 42;
        // Dropping the instance discards the edit to 42, so the next read runs the factory again
        // and yields 1.
        container.invalidate(baseProvider);
        QCOMPARE(container.peek(baseProvider), nullptr);
        QCOMPARE(container.read(baseProvider).value, 1);
    }

    void familiesAreKeyedByArgument()
    {
        Container container;
        QCOMPARE(container.read(familyProvider, "3").value, 3);
        QCOMPARE(container.read(familyProvider, "4").value, 4);
        QCOMPARE(&container.read(familyProvider, "3"), &container.read(familyProvider, "3"));
        container.invalidate(familyProvider, "3");
        // Invalidating key "3" creates nothing by itself; the count stays at the two made for "3"
        // and "4" until "3" is read again.
        QCOMPARE(g_created, 2);
        container.read(familyProvider, "3");
        QCOMPARE(g_created, 3);
    }

    void cycleIsReportedNotRecursed()
    {
        Container container;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, container.read(cycleA));
    }

    void stateCellEmitsOnlyOnRealChange()
    {
        StateCell<int> cell(1);
        QSignalSpy spy(&cell, &StateCellBase::changed);
        cell.set(1);
        cell.set(2);
        // set(1) equals the held value and emits nothing; set(2) and doubling to 4 each emit,
        // which gives two signals.
        cell.update([](int v) { return v * 2; });
        QCOMPARE(cell.value(), 4);
        QCOMPARE(spy.count(), 2);

        RequestCounter counter;
        QSignalSpy requests(&counter, &StateCellBase::changed);
        // Each request emits even though there is no value to compare, so two requests give two
        // signals.
        counter.request();
        counter.request();
        QCOMPARE(requests.count(), 2);
    }

    void asyncValueKeepsPreviousValueWhileRefreshing()
    {
        int calls = 0;
        bool fail = false;
        // The loader numbers its calls and sleeps briefly so every load really suspends; it yields
        // ten times the call number, or throws when fail is set.
        AsyncValue<int> value([&]() -> QCoro::Task<int> {
            const int call = ++calls;
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (fail) {
                throw std::runtime_error("boom");
            }
            co_return call * 10;
        });
        // Construction starts the first load at once, so the value reports loading before the
        // event loop has run.
        QVERIFY(value.isLoading());
        QTRY_VERIFY(!value.isLoading());
        QCOMPARE(value.value().value(), 10);

        fail = true;
        value.invalidate();
        QVERIFY(value.isLoading());
        QCOMPARE(value.value().value(), 10); // still shown while loading
        QTRY_VERIFY(!value.isLoading());
        QVERIFY(value.hasError());
        QCOMPARE(value.errorMessage(), QStringLiteral("boom"));
        QCOMPARE(value.value().value(), 10);

        fail = false;
        value.invalidate();
        // The loader runs for calls 3 and 4, and the result 40 comes from the later one.
        value.invalidate(); // overlapping refreshes: only the newest counts
        QTRY_VERIFY(!value.isLoading());
        QVERIFY(!value.hasError());
        QCOMPARE(value.value().value(), 40);
    }
};

QTEST_GUILESS_MAIN(TestContainer)
#include "test_container.moc"
