// The pomodoro timer with an injected clock: the cycle, skip, settings on a
// running and a waiting phase, the stored keys and the restore.
#include "support/await.h"
#include "support/fakes/fake_desktop_notifier.h"
#include "support/log_capture.h"

#include "core/services/pomodoro/pomodoro_service.h"
#include "core/storage/preference_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

namespace rododav {
// What QCOMPARE prints for a phase.
char* toString(PomodoroPhase phase)
{
    // QTest finds toString by argument-dependent lookup, so the function sits in the enum's
    // namespace. QTest frees the returned buffer with delete[], which is why the text is copied
    // with qstrdup.
    return qstrdup(qPrintable(pomodoroPhaseText(phase)));
}
} // namespace rododav

namespace {

// Declared so the store is built inside the temporary directory and the service is destroyed
// first. Here now is a UTC instant, and advance passes true; the stored end time is expected with
// a Z suffix.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> store = std::make_unique<PreferenceStore>(dir.filePath("preferences.json"));
    test::FakeDesktopNotifier notifier;
    Instant now = Instant::parseIso8601("2024-03-04T09:00:00Z").value();
    std::unique_ptr<PomodoroService> service;

    PomodoroService& make()
    {
        // The clock captures this and reads now on each call, so advance moves the service's time.
        service = std::make_unique<PomodoroService>(*store, notifier, [this] { return now; });
        return *service;
    }
    // 1s adds 1,000,000 microseconds to now.
    void advance(std::chrono::milliseconds by) { now = Instant::fromMicroseconds(now.microsecondsSinceEpoch() + by.count() * 1000, true); }
    // Runs the current phase to its end.
    void finishPhase()
    {
        service->start();
        // Moving by exactly the remaining time puts the clock at the phase's end, so the tick
        // below finishes the phase.
        advance(service->state().remaining);
        service->_tick();
    }
};

} // namespace

class TestPomodoroService : public QObject {
    Q_OBJECT

private slots:
    void phaseNames()
    {
        QCOMPARE(pomodoroPhaseText(PomodoroPhase::shortBreak), QStringLiteral("PomodoroPhase.shortBreak"));
        QCOMPARE(pomodoroPhaseName(PomodoroPhase::longBreak), QStringLiteral("longBreak"));
        QCOMPARE(pomodoroPhaseFromName("work"), PomodoroPhase::work);
        QCOMPARE(pomodoroPhaseFromName("Work"), std::nullopt);
    }

    // Ten finished phases: each work phase raises completedPomodoros, and the fourth one leads to
    // a long break instead of a short one. After each end the next phase waits, not running, with
    // remaining equal to its full total. A silent notification is shown for each of the ten, so
    // shown[6] is the end of the fourth work phase.
    void fourWorkPhasesBeforeALongBreak()
    {
        Rig rig;
        PomodoroService& timer = rig.make();
        timer.enable();
        QList<PomodoroPhase> phases;
        QList<int> counts;
        for (int i = 0; i < 10; ++i) {
            rig.finishPhase();
            phases << timer.state().phase;
            counts << timer.state().completedPomodoros;
            QVERIFY(!timer.state().isRunning);
            QVERIFY(!timer.isTicking());
            QCOMPARE(timer.state().remaining, timer.state().total);
        }
        using P = PomodoroPhase;
        QCOMPARE(phases,
            (QList<P> {
                P::shortBreak, P::work, P::shortBreak, P::work, P::shortBreak, P::work, P::longBreak, P::work, P::shortBreak, P::work }));
        QCOMPARE(counts, (QList<int> { 1, 1, 2, 2, 3, 3, 4, 4, 5, 5 }));
        QCOMPARE(rig.notifier.shown.size(), 10);
        QCOMPARE(rig.notifier.shown[0], qMakePair(QStringLiteral("Focus session complete"), QStringLiteral("Take a 5-minute break.")));
        QCOMPARE(rig.notifier.shown[1], qMakePair(QStringLiteral("Short break finished"), QStringLiteral("Time to focus — back to work.")));
        QCOMPARE(rig.notifier.shown[6],
            qMakePair(QStringLiteral("Focus session complete"), QStringLiteral("Take a longer break — well earned.")));
        QCOMPARE(rig.notifier.shown[7], qMakePair(QStringLiteral("Long break finished"), QStringLiteral("Time to focus — back to work.")));
        QCOMPARE(rig.notifier.silent, QList<bool>(10, true));
        // After the tenth end the waiting phase is work, 25 minutes by default.
        QCOMPARE(timer.state().total, 1500s);
    }

    // Remaining is worked out from the phase's end time, not counted down per tick. After 1 s it
    // is 1499 s, and a single tick 600 s later shows 1500 − 601 = 899 s. Pause drops the end time,
    // so the 300 s paused are not counted, and start sets a new end 899 s ahead.
    void tickCountsFromTheEndTime()
    {
        Rig rig;
        PomodoroService& timer = rig.make();
        timer.start(); // off: turns on at a fresh work phase, then runs
        QVERIFY(timer.state().isActive);
        QVERIFY(timer.state().isRunning);
        QVERIFY(timer.isTicking());
        rig.advance(1s);
        timer._tick();
        QCOMPARE(timer.state().remaining, 1499s);
        rig.advance(600s); // a late tick shows the true time left
        timer._tick();
        QCOMPARE(timer.state().remaining, 899s);
        timer.pause();
        QVERIFY(!timer.state().isRunning);
        QCOMPARE(timer.phaseEndsAt(), std::nullopt);
        rig.advance(300s);
        timer.start();
        rig.advance(899s);
        timer._tick();
        QCOMPARE(timer.state().phase, PomodoroPhase::shortBreak);
        QCOMPARE(rig.notifier.shown.size(), 1);
    }

    // Skip ends the phase at once with no notification and leaves the next phase waiting. Skipping
    // work still adds a completed pomodoro; skipping the break after it does not.
    void skipCountsWithoutNotification()
    {
        Rig rig;
        PomodoroService& timer = rig.make();
        timer.enable();
        timer.start();
        rig.advance(1s);
        timer._tick();
        QCOMPARE(timer.state().remaining, 24min + 59s);
        timer.skip();
        QCOMPARE(timer.state().completedPomodoros, 1);
        QCOMPARE(timer.state().phase, PomodoroPhase::shortBreak);
        QVERIFY(!timer.state().isRunning);
        QVERIFY(!timer.isTicking());
        QCOMPARE(timer.phaseEndsAt(), std::nullopt);
        timer.skip();
        QCOMPARE(timer.state().phase, PomodoroPhase::work);
        QCOMPARE(timer.state().completedPomodoros, 1);
        QVERIFY(rig.notifier.shown.isEmpty());
    }

    // The expectations read the arguments as long break 20, interval 2, short break 10 and work 50
    // minutes. The waiting work phase takes 50 minutes at once, the next break lasts 10, and after
    // two pomodoros comes a 20-minute long break.
    void settingsApplyToAWaitingPhaseAtOnce()
    {
        Rig rig;
        PomodoroService& timer = rig.make();
        timer.enable();
        timer.applySettings(20, 2, 10, 50);
        QCOMPARE(timer.state().remaining, 50min);
        QCOMPARE(timer.state().total, 50min);
        rig.finishPhase();
        QCOMPARE(timer.state().total, 10min);
        rig.finishPhase();
        rig.finishPhase();
        QCOMPARE(timer.state().phase, PomodoroPhase::longBreak); // after two
        QCOMPARE(timer.state().total, 20min);
        // zero and below are ignored
        timer.applySettings(0, -1, 0, 0);
        QCOMPARE(timer.state().total, 20min);
        // The ignored call also left the stored work length at 50 minutes.
        QCOMPARE(timer.lengthOf(PomodoroPhase::work), 50min);
    }

    // A running phase keeps its remaining time, total and end time under new settings: the short
    // break run for 60 s still shows 4 of 5 minutes. Only the work phase after it takes the new 50
    // minutes.
    void settingsLeaveARunningPhaseAlone()
    {
        Rig rig;
        PomodoroService& timer = rig.make();
        timer.enable();
        timer.skip(); // short break
        timer.start();
        rig.advance(60s);
        timer._tick();
        const std::optional<Instant> end = timer.phaseEndsAt();
        timer.applySettings(15, 4, 5, 50);
        QCOMPARE(timer.state().remaining, 4min);
        QCOMPARE(timer.state().total, 5min);
        QCOMPARE(timer.phaseEndsAt(), end);
        rig.advance(4min);
        timer._tick();
        QCOMPARE(timer.state().phase, PomodoroPhase::work);
        QCOMPARE(timer.state().total, 50min);
    }

    // disable returns the state to the default PomodoroState, a 1500 s work phase, but the applied
    // settings survive: enabling again brings back the 40-minute work phase.
    void disableResetsToTheDefault()
    {
        Rig rig;
        PomodoroService& timer = rig.make();
        timer.applySettings(15, 4, 5, 40);
        timer.enable();
        QCOMPARE(timer.state().total, 40min);
        timer.start();
        timer.disable();
        QCOMPARE(timer.state(), PomodoroState {});
        QVERIFY(!timer.isTicking());
        QCOMPARE(timer.state().total, 1500s);
        timer.enable();
        QCOMPARE(timer.state().total, 40min);
    }

    // The service does not wait for its writes, so QTRY_VERIFY waits for the end time to appear
    // and flush waits for the rest. After the skip, the 300 s short break runs from 09:00:00Z and
    // so ends at 09:05:00.000Z. Pause removes the end time key and writes running as false.
    void storedKeys()
    {
        Rig rig;
        PomodoroService& timer = rig.make();
        timer.enable();
        timer.skip();
        timer.start();
        QTRY_VERIFY(rig.store->contains("pomodoro_phase_ends_at"));
        test::await(rig.store->flush());
        QStringList keys = rig.store->keys();
        keys.sort();
        QCOMPARE(keys,
            QStringList({ "pomodoro_completed", "pomodoro_is_active", "pomodoro_is_running", "pomodoro_phase", "pomodoro_phase_ends_at",
                "pomodoro_total_secs" }));
        QCOMPARE(rig.store->getString("pomodoro_phase"), QStringLiteral("shortBreak"));
        QCOMPARE(rig.store->getInt("pomodoro_completed"), 1);
        QCOMPARE(rig.store->getBool("pomodoro_is_active"), true);
        QCOMPARE(rig.store->getBool("pomodoro_is_running"), true);
        QCOMPARE(rig.store->getInt("pomodoro_total_secs"), 300);
        QCOMPARE(rig.store->getString("pomodoro_phase_ends_at"), QStringLiteral("2024-03-04T09:05:00.000Z"));
        timer.pause();
        QTRY_VERIFY(!rig.store->contains("pomodoro_phase_ends_at"));
        QCOMPARE(rig.store->getBool("pomodoro_is_running"), false);
    }

    // With the clock at 09:00:00Z, a running phase comes back with the time left until its stored
    // end: 09:06 leaves 360 s. A phase whose end has passed is advanced as if finished, without a
    // notification: the fourth work end gives a 900 s long break, and a finished break gives work.
    // A waiting phase comes back full, and so does a running one with no readable end, which also
    // stops running. An unknown phase name becomes work, and a missing total becomes the phase's
    // length. When the timer is off, the other keys are ignored.
    void restore_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("completed");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("totalSecs"); // 0: missing
        QTest::addColumn<QString>("endsAt");
        QTest::addColumn<int>("expectedPhase");
        QTest::addColumn<int>("expectedCompleted");
        QTest::addColumn<bool>("expectedRunning");
        QTest::addColumn<int>("expectedRemaining");
        QTest::addColumn<int>("expectedTotal");
        // Phases go through int columns and are compared as ints below.
        const int work = int(PomodoroPhase::work);
        const int shortBreak = int(PomodoroPhase::shortBreak);
        // now is 09:00:00Z
        QTest::newRow("off stays off") << false << "shortBreak" << 3 << true << 300 << "2024-03-04T09:04:00Z" << work << 0 << false << 1500
                                       << 1500;
        QTest::newRow("running on") << true << "work" << 2 << true << 1500 << "2024-03-04T09:06:00.000Z" << work << 2 << true << 360
                                    << 1500;
        QTest::newRow("ended while closed: advanced") << true << "work" << 3 << true << 1500 << "2024-03-04T08:58:00.000Z"
                                                      << int(PomodoroPhase::longBreak) << 4 << false << 900 << 900;
        QTest::newRow("break ended while closed")
            << true << "shortBreak" << 1 << true << 300 << "2024-03-04T08:59:59Z" << work << 1 << false << 1500 << 1500;
        QTest::newRow("waiting comes back full")
            << true << "shortBreak" << 1 << false << 300 << QString() << shortBreak << 1 << false << 300 << 300;
        QTest::newRow("running without an end") << true << "work" << 0 << true << 1500 << QString() << work << 0 << false << 1500 << 1500;
        QTest::newRow("unreadable end") << true << "work" << 0 << true << 1500 << "soon" << work << 0 << false << 1500 << 1500;
        QTest::newRow("unknown phase is work") << true << "nap" << 0 << false << 0 << QString() << work << 0 << false << 1500 << 1500;
        QTest::newRow("missing total: the phase length")
            << true << "shortBreak" << 0 << false << 0 << QString() << shortBreak << 0 << false << 300 << 300;
    }

    void restore()
    {
        QFETCH(bool, active);
        QFETCH(QString, phase);
        QFETCH(int, completed);
        QFETCH(bool, running);
        QFETCH(int, totalSecs);
        QFETCH(QString, endsAt);
        QFETCH(int, expectedPhase);
        QFETCH(int, expectedCompleted);
        QFETCH(bool, expectedRunning);
        QFETCH(int, expectedRemaining);
        QFETCH(int, expectedTotal);
        Rig rig;
        test::await(rig.store->setBool("pomodoro_is_active", active));
        test::await(rig.store->setString("pomodoro_phase", phase));
        test::await(rig.store->setInt("pomodoro_completed", completed));
        test::await(rig.store->setBool("pomodoro_is_running", running));
        // A zero total leaves the key unwritten, for the missing-total row.
        if (totalSecs) {
            test::await(rig.store->setInt("pomodoro_total_secs", totalSecs));
        }
        if (!endsAt.isEmpty()) {
            test::await(rig.store->setString("pomodoro_phase_ends_at", endsAt));
        }
        PomodoroService& timer = rig.make();
        // Restored synchronously: the state is there before any user action.
        QCOMPARE(timer.state().isActive, active);
        QCOMPARE(int(timer.state().phase), expectedPhase);
        QCOMPARE(timer.state().completedPomodoros, expectedCompleted);
        QCOMPARE(timer.state().isRunning, expectedRunning);
        QCOMPARE(timer.isTicking(), expectedRunning);
        QCOMPARE(timer.state().remaining, std::chrono::seconds(expectedRemaining));
        QCOMPARE(timer.state().total, std::chrono::seconds(expectedTotal));
        QVERIFY(rig.notifier.shown.isEmpty());
    }

    // A disable right after the restore must win: its default state is written over the restored
    // keys, so the stored phase reads work once flush has waited for the writes.
    void userActionRightAfterRestoreStands()
    {
        Rig rig;
        test::await(rig.store->setBool("pomodoro_is_active", true));
        test::await(rig.store->setString("pomodoro_phase", "longBreak"));
        PomodoroService& timer = rig.make();
        timer.disable();
        QTRY_COMPARE(rig.store->getBool("pomodoro_is_active"), false);
        test::await(rig.store->flush());
        QCOMPARE(timer.state(), PomodoroState {});
        QCOMPARE(rig.store->getString("pomodoro_phase"), QStringLiteral("work"));
    }

    // copyWith changes only the named fields; isActive carries over, and remaining keeps its
    // default of 1500 s.
    void copyWithKeepsActive()
    {
        PomodoroState state;
        state.isActive = true;
        const PomodoroState next = state.copyWith({ .phase = PomodoroPhase::longBreak, .isRunning = true });
        QVERIFY(next.isActive);
        QVERIFY(next.isRunning);
        QCOMPARE(next.phase, PomodoroPhase::longBreak);
        QCOMPARE(next.remaining, 1500s);
    }
};

QTEST_GUILESS_MAIN(TestPomodoroService)
#include "test_pomodoro_service.moc"
