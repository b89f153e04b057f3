// Focus mode with an injected clock and process names: crediting between
// polls, pause and stop, stale polls, the stored keys and the restore; and
// the /proc readers on fixtures.
#include "support/await.h"
#include "support/fakes/fake_busiest_process_source.h"
#include "support/log_capture.h"

#include "core/platform/busiest_process/proc_stat.h"
#include "core/services/focus/focus_service.h"
#include "core/storage/preference_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

namespace {

// Holds everything a FocusService needs, declared so each member is built from earlier ones: the
// temporary directory comes before the store that writes into it, and the service comes last. C++
// therefore destroys the service first, while the store and the fake process source it refers to
// still exist. The service's time is the field now, which tests move by hand, so no poll or tick
// depends on real time passing.
struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> store = std::make_unique<PreferenceStore>(dir.filePath("preferences.json"));
    test::FakeBusiestProcessSource processes;
    // The start time has no zone suffix, and startPublishesAFreshSession expects the resulting
    // startedAt not to be UTC. advance below passes false, in step with this; the pomodoro rig,
    // whose start ends in Z, passes true.
    Instant now = Instant::parseIso8601("2024-03-04T09:00:00").value();
    std::unique_ptr<FocusService> service;

    Clock clock()
    {
        // The lambda captures this and reads now on every call, so a later advance is seen by the
        // service; the Rig must stay in place for as long as the service uses the clock.
        return [this] { return now; };
    }
    FocusService& make()
    {
        // Replaces any earlier service. Tests that check the restore write the preference keys
        // first and call this afterwards, because the constructor reads them.
        service = std::make_unique<FocusService>(*store, processes, clock());
        return *service;
    }
    // Converts milliseconds to microseconds: 5s is 5000 ms, so now moves by 5,000,000
    // microseconds.
    void advance(std::chrono::milliseconds by) { now = Instant::fromMicroseconds(now.microsecondsSinceEpoch() + by.count() * 1000, false); }
    // One poll `by` after the previous moment, reading `name`.
    void pollAfter(std::chrono::milliseconds by, const QString& name)
    {
        advance(by);
        // The name is set before the poll starts so the fake hands it back on this read;
        // test::await then runs the poll to its end.
        processes.names = { name };
        test::await(service->_poll());
    }
};

// Builds one expected entry of the distracting list; the third field is true in each expectation
// here.
FocusAppUsage usage(const char* name, std::chrono::milliseconds duration)
{
    return FocusAppUsage { QString::fromLatin1(name), duration, true };
}

} // namespace

class TestFocusService : public QObject {
    Q_OBJECT

private slots:
    // The rows show matching by substring: "myyoutubeplayer" counts through the keyword youtube
    // and "discordptb" through discord, while "teams" and "code" hold no keyword.
    void distracting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("distracting");
        QTest::newRow("slack") << "slack" << true;
        QTest::newRow("discordptb") << "discordptb" << true;
        QTest::newRow("spotify") << "spotify" << true;
        QTest::newRow("inside a name") << "myyoutubeplayer" << true;
        QTest::newRow("teams") << "teams" << false;
        QTest::newRow("code") << "code" << false;
    }

    void distracting()
    {
        QFETCH(QString, name);
        QFETCH(bool, distracting);
        QCOMPARE(FocusService::_isDistracting(name), distracting);
    }

    // Compared as an ordered list, so reordering the keywords fails this test even when the
    // members stay the same.
    void keywordsInOrder()
    {
        QCOMPARE(FocusService::distractingKeywords(),
            QStringList({ "youtube", "twitter", "facebook", "instagram", "reddit", "tiktok", "netflix", "discord", "slack", "whatsapp",
                "telegram", "spotify" }));
    }

    // Before start the state equals a default FocusState. start takes startedAt from the injected
    // clock, uses 60 minutes as the target when none is stored, and starts the timers.
    void startPublishesAFreshSession()
    {
        Rig rig;
        FocusService& focus = rig.make();
        QCOMPARE(focus.state(), FocusState {});
        focus.start();
        QVERIFY(focus.state().isActive);
        QVERIFY(!focus.state().isPaused);
        QCOMPARE(focus.state().startedAt, rig.now);
        QVERIFY(!focus.state().startedAt->isUtc());
        QCOMPARE(focus.state().targetMinutes, 60);
        QVERIFY(focus.timersRunning());
    }

    // Each poll credits the time since the previous poll to the name read at that previous poll.
    // Trace: at +5 s the first reading is only remembered; at +10 s and +15 s the earlier readings
    // get 5 s each; at +20 s slack, read at +15 s, gets its 5 s. Chrome's time never shows because
    // only distracting names are listed.
    void pollsCreditTheEarlierProcess()
    {
        Rig rig;
        FocusService& focus = rig.make();
        focus.start();
        rig.pollAfter(5s, "Chrome\r\n");
        QVERIFY(focus.state().distractingApps.isEmpty());
        rig.pollAfter(5s, "chrome");
        rig.pollAfter(5s, "slack");
        QVERIFY(focus.state().distractingApps.isEmpty()); // chrome has 10 s, not distracting
        rig.pollAfter(5s, "chrome");
        QCOMPARE(focus.state().distractingApps, QList<FocusAppUsage> { usage("slack", 5s) });
    }

    // Trace: slack at +5 s is remembered; spotify at +10 s credits slack 5 s; slack at +25 s
    // credits spotify 15 s; code at +30 s credits slack another 5 s, for 10 s. The expected order
    // puts spotify's 15 s before slack's 10 s, so the list is sorted longest first.
    void listIsLongestFirst()
    {
        Rig rig;
        FocusService& focus = rig.make();
        focus.start();
        rig.pollAfter(5s, "slack");
        rig.pollAfter(5s, "spotify");
        rig.pollAfter(15s, "slack");
        rig.pollAfter(5s, "code");
        QCOMPARE(focus.state().distractingApps, (QList<FocusAppUsage> { usage("spotify", 15s), usage("slack", 10s) }));
    }

    // A reading of blanks emits no changed signal and credits nothing. Yet the next real reading
    // credits slack 10 s, the whole span since the slack poll at +5 s. The blank poll therefore
    // leaves both the last seen name and the moment of that poll as they were.
    void emptyAnswerKeepsTheLastSeen()
    {
        Rig rig;
        FocusService& focus = rig.make();
        focus.start();
        rig.pollAfter(5s, "slack");
        int changes = 0;
        connect(&focus, &FocusService::changed, [&] { ++changes; });
        rig.pollAfter(5s, "   ");
        QCOMPARE(changes, 0);
        rig.pollAfter(5s, "code");
        QCOMPARE(focus.state().distractingApps, QList<FocusAppUsage> { usage("slack", 10s) });
    }

    // Elapsed follows the clock, not the time spent running. After pausing at +7 s, a tick 60 s
    // later still shows 7 s. After resume, though, the tick at +73 s shows 73 s = 5 + 2 + 60 + 5 +
    // 1, with the paused minute included. The first poll after resume only remembers, so slack,
    // last seen before the pause, gets nothing for it.
    void pauseCreditsNobodyAndElapsedJumps()
    {
        Rig rig;
        FocusService& focus = rig.make();
        focus.start();
        rig.pollAfter(5s, "slack");
        rig.advance(2s);
        focus._tick();
        QCOMPARE(focus.state().elapsed, 7s);
        focus.pause();
        QVERIFY(focus.state().isPaused);
        QVERIFY(!focus.timersRunning());
        rig.advance(60s);
        focus._tick();
        QCOMPARE(focus.state().elapsed, 7s); // unchanged while paused
        focus.resume();
        QVERIFY(!focus.state().isPaused);
        QVERIFY(focus.timersRunning());
        rig.pollAfter(5s, "code"); // only remembers code
        QVERIFY(focus.state().distractingApps.isEmpty());
        rig.advance(1s);
        focus._tick();
        QCOMPARE(focus.state().elapsed, 73s);
        // pause and resume only act in their own state
        focus.resume();
        QVERIFY(!focus.state().isPaused);
    }

    // Rows name what happens while a poll is held open: a pause, a stop, or a new start over the
    // running session.
    void pollFinishingAfterPauseIsDropped_data()
    {
        QTest::addColumn<QString>("interruption");
        QTest::newRow("pause") << "pause";
        QTest::newRow("stop") << "stop";
        QTest::newRow("start") << "start";
    }

    void pollFinishingAfterPauseIsDropped()
    {
        QFETCH(QString, interruption);
        Rig rig;
        FocusService& focus = rig.make();
        focus.start();
        rig.pollAfter(5s, "slack");
        // held makes the fake source wait until release is called, so the poll started below stays
        // suspended inside its read.
        rig.processes.held = true;
        rig.processes.names = { "spotify" };
        rig.advance(5s);
        bool finished = false;
        // The coroutine captures focus and finished by reference. It is started at once and left
        // suspended, and it is awaited only after the interruption below.
        auto late = [&]() -> QCoro::Task<> {
            co_await focus._poll();
            finished = true;
        };
        auto running = late();
        QVERIFY(focus.isPolling());
        // A second poll while the first still waits is skipped.
        test::await(focus._poll());
        // Two reads: one by the slack poll and one by the held poll; the skipped poll adds none.
        QCOMPARE(rig.processes.reads, 2);
        if (interruption == "pause") {
            focus.pause();
        } else if (interruption == "stop") {
            focus.stop();
        } else {
            focus.start();
        }
        // Snapshot taken after the interruption; the held reading, once released, must leave this
        // state exactly as it is.
        const FocusState before = focus.state();
        rig.processes.release();
        test::await(std::move(running));
        QVERIFY(finished);
        // isPolling is cleared even though the result was dropped, so later polls are not skipped.
        QVERIFY(!focus.isPolling());
        QCOMPARE(focus.state(), before);
        // The dropped reading is no "last seen": after a resume or start, the
        // first poll only remembers.
        if (interruption == "pause") {
            focus.resume();
        } else if (interruption == "stop") {
            focus.start();
        }
        // Had spotify been kept as the last seen name, this poll would credit it 5 s. Instead code
        // is only remembered, and the discord poll credits code, which is not distracting.
        rig.pollAfter(5s, "code");
        rig.pollAfter(5s, "discord");
        QVERIFY(focus.state().distractingApps.isEmpty());
    }

    // A failing read is logged with the service prefix, leaves the state unchanged and clears
    // isPolling, so the next poll can run.
    void pollErrorChangesNothing()
    {
        Rig rig;
        FocusService& focus = rig.make();
        focus.start();
        rig.processes.failure = "powershell was not found";
        test::LogCapture logs;
        const FocusState before = focus.state();
        test::await(focus._poll());
        QVERIFY(logs.contains("[FocusService] Poll error: powershell was not found"));
        QCOMPARE(focus.state(), before);
        QVERIFY(!focus.isPolling());
    }

    // Trace: reddit is read at +5 s, and code at +10 s credits reddit 5 s; the tick sets elapsed
    // to 10 s. Stop ends the session, but the state keeps these figures. Only the next start
    // clears them, along with the last seen name: the two code polls after it leave the list
    // empty, where a kept reddit would have been credited 5 s.
    void stopKeepsTheFiguresUntilTheNextStart()
    {
        Rig rig;
        FocusService& focus = rig.make();
        focus.start();
        rig.pollAfter(5s, "reddit");
        rig.pollAfter(5s, "code");
        focus._tick();
        focus.stop();
        QVERIFY(!focus.state().isActive);
        QVERIFY(!focus.timersRunning());
        QCOMPARE(focus.state().elapsed, 10s);
        QCOMPARE(focus.state().distractingApps, QList<FocusAppUsage> { usage("reddit", 5s) });
        focus.start();
        QCOMPARE(focus.state().elapsed, 0ms);
        QVERIFY(focus.state().distractingApps.isEmpty());
        rig.pollAfter(5s, "code");
        rig.pollAfter(5s, "code");
        QVERIFY(focus.state().distractingApps.isEmpty()); // the old reddit time is gone
    }

    void startStoresAndStopRemovesTheKeys()
    {
        Rig rig;
        FocusService& focus = rig.make();
        focus.start();
        // start does not wait for its writes, so QTRY_VERIFY polls until the key appears, and
        // flush then waits for the remaining writes before they are read.
        QTRY_VERIFY(rig.store->contains("focus_started_at"));
        test::await(rig.store->flush());
        QCOMPARE(rig.store->getBool("focus_is_active"), true);
        QCOMPARE(rig.store->getInt("focus_target_mins"), 60);
        // The start time is written with milliseconds and no zone suffix.
        QCOMPARE(rig.store->getString("focus_started_at"), QStringLiteral("2024-03-04T09:00:00.000"));
        QVERIFY(!rig.store->contains("focus_task_name"));
        // Stop removes the active flag and the start time but leaves the target minutes in place.
        focus.stop();
        QTRY_VERIFY(!rig.store->contains("focus_is_active"));
        QVERIFY(!rig.store->contains("focus_started_at"));
        QCOMPARE(rig.store->getInt("focus_target_mins"), 60);
    }

    // A row's restored flag says whether the stored keys bring back a running session. The active
    // flag must be a real boolean, so the text "true" is refused. With the flag set, a start of
    // 08:50 and a clock at 09:00 give 600 s elapsed. A missing or unreadable start falls back to
    // now, for 0 s. A target of 0 writes no key, and 60 minutes is then expected.
    void restore_data()
    {
        QTest::addColumn<QVariant>("isActive");
        QTest::addColumn<QString>("startedAt");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("task");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<qint64>("elapsedSeconds");
        QTest::newRow("nothing stored") << QVariant() << QString() << 0 << QString() << false << qint64(0);
        QTest::newRow("inactive") << QVariant(false) << "2024-03-04T08:00:00" << 0 << QString() << false << qint64(0);
        QTest::newRow("not a boolean") << QVariant("true") << "2024-03-04T08:00:00" << 0 << QString() << false << qint64(0);
        QTest::newRow("running for ten minutes")
            << QVariant(true) << "2024-03-04T08:50:00.000" << 45 << "Write report" << true << qint64(600);
        QTest::newRow("no start: now") << QVariant(true) << QString() << 0 << QString() << true << qint64(0);
        QTest::newRow("start unreadable: now") << QVariant(true) << "yesterday" << 0 << QString() << true << qint64(0);
    }

    void restore()
    {
        QFETCH(QVariant, isActive);
        QFETCH(QString, startedAt);
        QFETCH(int, target);
        QFETCH(QString, task);
        QFETCH(bool, restored);
        QFETCH(qint64, elapsedSeconds);
        Rig rig;
        // The QVariant's type picks the setter, so the "not a boolean" row stores the text true
        // under the same key.
        if (isActive.isValid()) {
            if (isActive.typeId() == QMetaType::Bool) {
                test::await(rig.store->setBool("focus_is_active", isActive.toBool()));
            } else {
                test::await(rig.store->setString("focus_is_active", isActive.toString()));
            }
        }
        if (!startedAt.isEmpty()) {
            test::await(rig.store->setString("focus_started_at", startedAt));
        }
        if (target) {
            test::await(rig.store->setInt("focus_target_mins", target));
        }
        if (!task.isEmpty()) {
            test::await(rig.store->setString("focus_task_name", task));
        }
        // Built only after the keys are written. The state is checked at once, with no await, so
        // the restore happens inside the constructor.
        FocusService& focus = rig.make();
        QCOMPARE(focus.state().isActive, restored);
        QCOMPARE(focus.timersRunning(), restored);
        if (!restored) {
            QCOMPARE(focus.state(), FocusState {});
            return;
        }
        QVERIFY(!focus.state().isPaused);
        QCOMPARE(focus.state().elapsed, std::chrono::seconds(elapsedSeconds));
        QCOMPARE(focus.state().targetMinutes, target ? target : 60);
        QCOMPARE(focus.state().taskName, task.isEmpty() ? std::nullopt : std::optional<QString>(task));
        QVERIFY(focus.state().distractingApps.isEmpty());
    }

    // Start after a restore keeps the restored target of 45 minutes and clears the task name, both
    // in the state and in the store. It takes the start time from the clock, 30 s after
    // construction.
    void startAfterRestoreKeepsTheTarget()
    {
        Rig rig;
        test::await(rig.store->setBool("focus_is_active", true));
        test::await(rig.store->setInt("focus_target_mins", 45));
        test::await(rig.store->setString("focus_task_name", "Write report"));
        FocusService& focus = rig.make();
        rig.advance(30s);
        focus.start();
        QCOMPARE(focus.state().targetMinutes, 45);
        QCOMPARE(focus.state().taskName, std::nullopt);
        QCOMPARE(focus.state().startedAt, rig.now);
        QTRY_VERIFY(!rig.store->contains("focus_task_name"));
    }

    // copyWith takes designated initializers; fields that are not named, here startedAt,
    // targetMinutes and taskName, carry over from the source state.
    void copyWithCarriesTheSessionFields()
    {
        FocusState state;
        state.startedAt = Instant::parseIso8601("2024-01-01T10:00:00");
        state.targetMinutes = 25;
        state.taskName = QStringLiteral("Review");
        const FocusState next = state.copyWith({ .isActive = true, .elapsed = 5s });
        QVERIFY(next.isActive);
        QCOMPARE(next.elapsed, 5s);
        QCOMPARE(next.startedAt, state.startedAt);
        QCOMPARE(next.targetMinutes, 25);
        QCOMPARE(next.taskName, state.taskName);
    }

    // Lines follow the /proc/<pid>/stat layout. After the name in parentheses, the 14th and 15th
    // fields, utime 250 and stime 75, add up to the expected 325 ticks. The name rows show that
    // fields are counted from the last ')', so blanks, parentheses and numbers inside the name
    // shift nothing.
    void procStat_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("ticks"); // -1: unreadable
        const QByteArray tail = " S 1 1234 1234 0 -1 4194560 3000 0 12 0 250 75 0 0 20 0 4 0 123456 1000000 2000 18446744073709551615\n";
        QTest::newRow("plain") << QByteArray("1234 (chrome)") + tail << qint64(325);
        QTest::newRow("blanks in the name") << QByteArray("1234 (Web Content)") + tail << qint64(325);
        QTest::newRow("parentheses in the name") << QByteArray("1234 (a) b (c) d)") + tail << qint64(325);
        QTest::newRow("a ')' followed by numbers") << QByteArray("1234 (x) 9 9 9 9 9 9 9 9 9 9 9 9)") + tail << qint64(325);
        QTest::newRow("too short") << QByteArray("1234 (chrome) S 1 2 3") << qint64(-1);
        QTest::newRow("no name") << QByteArray("1234 chrome S") << qint64(-1);
        // Letters sit where the two tick fields are, so no number can be read.
        QTest::newRow("not numbers") << QByteArray("1 (x) S 1 1 1 0 -1 0 0 0 0 0 ab cd 0 0") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
        // The 14th field is the largest qint64 and the 15th is 1, so their sum does not fit and
        // the reader gives nullopt.
        QTest::newRow("a sum too large") << QByteArray("1 (x) S 1 1 1 0 -1 0 0 0 0 0 9223372036854775807 1 0 0") << qint64(-1);
    }

    void procStat()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, ticks);
        const std::optional<qint64> read = proc_stat::cpuTicks(line);
        if (ticks < 0) {
            QCOMPARE(read, std::nullopt);
        } else {
            QCOMPARE(read, ticks);
        }
    }

    // commName drops the trailing newline and keeps parentheses as they are.
    void commName()
    {
        QCOMPARE(proc_stat::commName("Web Content\n"), QStringLiteral("Web Content"));
        QCOMPARE(proc_stat::commName("a (b)"), QStringLiteral("a (b)"));
    }
};

QTEST_GUILESS_MAIN(TestFocusService)
#include "test_focus_service.moc"
