// The one way coroutines wait on objects (Wakeup, nextSignal): a wait ends
// when it is answered, or at once with AwaitAbandoned when what it watches is
// destroyed, so no frame outlives its object; fireAndForget notes such work
// without reporting it; the sign-in steps' waiters end with the steps.
#include "core/signin/sign_in_steps.h"
#include "core/util/fire_and_forget.h"
#include "core/util/next_signal.h"
#include "core/util/wakeup.h"
#include "support/log_capture.h"

#include <QCoroTask>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace rododav;
using namespace rododav::test;

namespace {
// What became of one waiting coroutine: how its wait ended and whether its
// frame (and the frames it awaited) are gone.
struct Outcome {
    enum class End { waiting, answered, abandoned, failed };
    End end = End::waiting;
    bool frameFreed = false;
};

struct FrameMark {
    Outcome* outcome;
    ~FrameMark() { outcome->frameFreed = true; }
};

// Awaits `task` in a frame of its own that nobody holds, as detached work
// does: the frame is freed only once the wait has ended.
template <class T> void watch(QCoro::Task<T> task, Outcome* outcome)
{
    [](QCoro::Task<T> awaited, Outcome* seen) -> QCoro::Task<> {
        const FrameMark mark { seen };
        try {
            co_await std::move(awaited);
            seen->end = Outcome::End::answered;
        } catch (const AwaitAbandoned&) {
            seen->end = Outcome::End::abandoned;
        } catch (...) {
            seen->end = Outcome::End::failed;
        }
    }(std::move(task), outcome);
}

class Emitter : public QObject {
    Q_OBJECT

signals:
    void nothing();
    void one(int value);
    void two(int value, const QString& text);
};

template <class T> QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* into)
{
    into->emplace(co_await std::move(task));
}
} // namespace

class TestAwaiting : public QObject {
    Q_OBJECT

private slots:
    void aSignalResumesItsWaiterFromTheEventLoopWithItsArguments()
    {
        Emitter emitter;
        std::optional<std::tuple<>> none;
        std::optional<int> one;
        std::optional<std::tuple<int, QString>> two;
        keep(nextSignal(&emitter, &Emitter::nothing), &none);
        keep(nextSignal(&emitter, &Emitter::one), &one);
        keep(nextSignal(&emitter, &Emitter::two), &two);
        emit emitter.nothing();
        emit emitter.one(7);
        emit emitter.two(8, QStringLiteral("eight"));
        QVERIFY(!none && !one && !two); // never inside the emission
        QCoreApplication::processEvents();
        QVERIFY(none.has_value());
        QCOMPARE(one, std::optional<int>(7));
        QCOMPARE(two, (std::optional<std::tuple<int, QString>>(std::tuple<int, QString>(8, QStringLiteral("eight")))));
    }

    void aWaitEndsAtOnceWhenWhatItWatchesGoes_data()
    {
        QTest::addColumn<QString>("gone");
        QTest::newRow("the sender") << "sender";
        QTest::newRow("an owner of the wait") << "owner";
        QTest::newRow("the sender, before the wait") << "sender first";
        QTest::newRow("an owner, before the wait") << "owner first";
        QTest::newRow("the sender, with its emission queued") << "sender after emitting";
    }

    void aWaitEndsAtOnceWhenWhatItWatchesGoes()
    {
        QFETCH(QString, gone);
        auto sender = std::make_unique<Emitter>();
        auto owner = std::make_unique<QObject>();
        if (gone == "sender first") {
            sender.reset();
        } else if (gone == "owner first") {
            owner.reset();
        }
        Outcome outcome;
        watch(nextSignal(sender.get(), &Emitter::one, { owner.get() }), &outcome);
        if (gone == "sender" || gone == "sender after emitting") {
            if (gone == "sender after emitting") {
                emit sender->one(1);
            }
            sender.reset();
        } else if (gone == "owner") {
            owner.reset();
        }
        // Ended on the spot: no event loop may come after the object's end.
        QCOMPARE(outcome.end, Outcome::End::abandoned);
        QVERIFY(outcome.frameFreed);
        QCoreApplication::processEvents();
        QCOMPARE(outcome.end, Outcome::End::abandoned);
    }

    // Two emissions in one turn answer the waiter once; the next wait sees
    // only what comes after it started, and an answered wait ignores the end
    // of its objects.
    void aWaitIsAnsweredOnceAndLetsGoOfItsObjects()
    {
        auto sender = std::make_unique<Emitter>();
        auto owner = std::make_unique<QObject>();
        std::optional<int> first;
        keep(nextSignal(sender.get(), &Emitter::one, { owner.get() }), &first);
        emit sender->one(1);
        emit sender->one(2);
        QCoreApplication::processEvents();
        QCOMPARE(first, std::optional<int>(1));
        std::optional<int> second;
        keep(nextSignal(sender.get(), &Emitter::one), &second);
        QCoreApplication::processEvents();
        QVERIFY(!second);
        emit sender->one(3);
        QCoreApplication::processEvents();
        QCOMPARE(second, std::optional<int>(3));
        QVERIFY(!QObject::disconnect(sender.get(), &Emitter::one, nullptr, nullptr)); // no connection left behind

        Outcome outcome;
        watch(nextSignal(sender.get(), &Emitter::one, { owner.get() }), &outcome);
        emit sender->one(4);
        QCoreApplication::processEvents();
        owner.reset();
        sender.reset();
        QCOMPARE(outcome.end, Outcome::End::answered);
        QVERIFY(outcome.frameFreed);
    }

    void aWakeupEndsOnceWhicheverComesFirst()
    {
        auto watched = std::make_unique<QObject>();
        Emitter emitter;
        int calls = 0;
        std::shared_ptr<Wakeup> early = Wakeup::watching({ watched.get() });
        early->hold(QObject::connect(&emitter, &Emitter::nothing, [&calls] { ++calls; }));
        early->wake();
        emit emitter.nothing();
        QCOMPARE(calls, 0); // its connection was cut when it ended
        Outcome woken;
        watch([](std::shared_ptr<Wakeup> wakeup) -> QCoro::Task<> { co_await *wakeup; }(early), &woken);
        QCOMPARE(woken.end, Outcome::End::answered); // woken before the wait: no suspension

        std::shared_ptr<Wakeup> late = Wakeup::watching({ watched.get() });
        Outcome abandoned;
        watch([](std::shared_ptr<Wakeup> wakeup) -> QCoro::Task<> { co_await *wakeup; }(late), &abandoned);
        watched.reset();
        late->wake();
        QCOMPARE(abandoned.end, Outcome::End::abandoned);
        QVERIFY(late->isAbandoned());
        QVERIFY(early->isOver() && !early->isAbandoned());
    }

    void abandonedWorkIsNotedNotReported_data()
    {
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("abandoned") << true;
        QTest::newRow("failed") << false;
    }

    void abandonedWorkIsNotedNotReported()
    {
        QFETCH(bool, abandoned);
        int reported = 0;
        setUnhandledErrorHook([&reported](std::exception_ptr, const QString&) { ++reported; });
        LogCapture logs;
        auto sender = std::make_unique<Emitter>();
        fireAndForget(
            [](Emitter* emitter) -> QCoro::Task<> {
                auto next = nextSignal(emitter, &Emitter::nothing);
                co_await std::move(next);
                throw std::runtime_error("broken");
            }(sender.get()),
            QStringLiteral("Test"));
        if (abandoned) {
            sender.reset();
        } else {
            emit sender->nothing();
            QCoreApplication::processEvents();
        }
        setUnhandledErrorHook({});
        QCOMPARE(reported, abandoned ? 0 : 1);
        QCOMPARE(logs.containsPart("[Test] Unhandled error: broken"), !abandoned);
        QCOMPARE(logs.contains("[Test] Work left off: what it waited for was destroyed"), abandoned);
    }

    // A sign-in step left open when the steps object goes can never be
    // resolved: those waiting for it end with it.
    void signInWaitersEndWithTheSteps_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("the steps resolved") << false;
        QTest::newRow("the steps destroyed") << true;
    }

    void signInWaitersEndWithTheSteps()
    {
        QFETCH(bool, destroyed);
        auto steps = std::make_unique<SignInSteps>();
        std::optional<SignInSteps::Hold> choosing = steps->hold(SignInSteps::Step::organizationChoice);
        std::optional<SignInSteps::Hold> checking = steps->hold(SignInSteps::Step::deviceCheck);
        Outcome chosen;
        Outcome settled;
        watch(steps->organizationChosen(), &chosen);
        watch(steps->settled(), &settled);
        if (destroyed) {
            steps.reset();
        } else {
            choosing.reset();
            checking.reset();
            QCoreApplication::processEvents();
        }
        const Outcome::End expected = destroyed ? Outcome::End::abandoned : Outcome::End::answered;
        QCOMPARE(chosen.end, expected);
        QCOMPARE(settled.end, expected);
        QVERIFY(chosen.frameFreed && settled.frameFreed);
        choosing.reset(); // a hold outliving its steps lets go quietly
        checking.reset();
    }
};

QTEST_GUILESS_MAIN(TestAwaiting)
#include "test_awaiting.moc"
