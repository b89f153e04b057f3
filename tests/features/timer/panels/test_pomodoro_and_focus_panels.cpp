// The pomodoro strip and the focus overlay: texts, colours and dots per
// state, the settings handed to the pomodoro service only when one of its
// four values changed, and the overlay's session texts.
#include "support/await.h"
#include "support/fakes/fake_busiest_process_source.h"
#include "support/fakes/fake_desktop_notifier.h"

#include "core/services/focus/focus_service.h"
#include "core/services/pomodoro/pomodoro_service.h"
#include "core/settings/settings_notifier.h"
#include "core/storage/preference_store.h"
#include "features/timer/panels/focus_overlay_controller.h"
#include "features/timer/panels/pomodoro_indicator_controller.h"

#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace std::chrono_literals;

namespace {

// Members are built in declaration order. So the temporary dir exists before the store takes its
// path, and `now` is set before the services that read it through their lambdas are built.
struct Rig {
    QTemporaryDir dir;
    PreferenceStore store { dir.filePath("preferences.json") };
    SettingsNotifier settings { store };
    test::FakeDesktopNotifier notifier;
    test::FakeBusiestProcessSource processes;
    Instant now = Instant::parseIso8601("2024-03-04T09:00:00Z").value();
    // Both services ask the lambda for the time, so time moves only when advance() is called.
    PomodoroService pomodoro { store, notifier, [this] { return now; } };
    FocusService focus { store, processes, [this] { return now; } };

    // Milliseconds become microseconds by multiplying by 1000; advance(754s) adds 754,000,000 µs.
    void advance(std::chrono::milliseconds by) { now = Instant::fromMicroseconds(now.microsecondsSinceEpoch() + by.count() * 1000, true); }
    void change(const AppSettingsChanges& changes)
    {
        // Awaited, so the settings change has reached listeners such as the strip controller
        // before the next check.
        test::await(settings.update([&](const AppSettings& s) { return s.copyWith(changes); }));
    }
};

} // namespace

class TestPomodoroAndFocusPanels : public QObject {
    Q_OBJECT

private slots:
    void phases_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("work") << int(PomodoroPhase::work) << "Focus" << QColor(0x82, 0xDE, 0x09);
        QTest::newRow("short break") << int(PomodoroPhase::shortBreak) << "Short Break" << QColor(0x58, 0xA6, 0xFF);
        QTest::newRow("long break") << int(PomodoroPhase::longBreak) << "Long Break" << QColor(0xD2, 0x99, 0x22);
    }
    void phases()
    {
        QFETCH(int, phase);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(pomodoro_view::phaseText(PomodoroPhase(phase)), text);
        QCOMPARE(pomodoro_view::phaseColor(PomodoroPhase(phase)), colour);
    }

    void remaining_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << 59'000LL << "00:59";
        QTest::newRow("90 min is not capped") << 5'400'000LL << "90:00";
        // 1,500,900 ms is 1500 whole seconds, which prints as 25:00; the 900 ms are dropped, not
        // rounded up.
        QTest::newRow("part of a second is cut") << 1'500'900LL << "25:00";
        QTest::newRow("nothing left") << 0LL << "00:00";
        // A negative remainder, for example a tick arriving after the phase ended, is shown as
        // zero.
        QTest::newRow("late tick") << -2'000LL << "00:00";
    }
    void remaining()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(pomodoro_view::_formatRemaining(std::chrono::milliseconds(ms)), text);
    }

    void dots_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("dots");
        QTest::addColumn<int>("filled");
        QTest::newRow("none completed") << 4 << 0 << 4 << 0;
        QTest::newRow("three") << 4 << 3 << 4 << 3;
        QTest::newRow("full cycle") << 4 << 4 << 4 << 4;
        // Five completed over four dots fills one: a fifth pomodoro starts a new cycle, while
        // exactly four fills all four.
        QTest::newRow("next cycle") << 4 << 5 << 4 << 1;
        // The strip never shows more than 8 dots, so a setting of 12 still shows 8.
        QTest::newRow("12 show 8 dots") << 12 << 3 << 8 << 3;
        QTest::newRow("12 with 8 done") << 12 << 8 << 8 << 8;
        // A setting of 0 still shows one dot, and it is filled.
        QTest::newRow("at least one dot") << 0 << 2 << 1 << 1;
    }
    void dots()
    {
        QFETCH(int, setting);
        QFETCH(int, completed);
        QFETCH(int, dots);
        QFETCH(int, filled);
        QCOMPARE(pomodoro_view::dotCount(setting), dots);
        QCOMPARE(pomodoro_view::filledDots(completed, dots), filled);
    }

    void toggleAndButtons()
    {
        Rig rig;
        PomodoroIndicatorController strip(rig.pomodoro, rig.settings);
        QVERIFY(!strip.active());
        QCOMPARE(strip.toggleTip(), QStringLiteral("Enable Pomodoro (Ctrl+Alt+P)"));
        // Turning the strip on starts the first work phase at once, so running() is true without a
        // separate play.
        strip.toggle(); // on, and the first work phase runs at once
        QVERIFY(strip.active());
        QVERIFY(strip.running());
        QCOMPARE(strip.toggleTip(), QStringLiteral("Disable Pomodoro (Ctrl+Alt+P)"));
        QCOMPARE(strip.remainingText(), QStringLiteral("25:00"));
        strip.playPause();
        QVERIFY(!strip.running());
        // Skipping the paused work phase counts it as done, so the short break shows one filled
        // dot.
        strip.skip();
        QCOMPARE(strip.phaseText(), QStringLiteral("Short Break"));
        QCOMPARE(strip.filledDots(), 1);
        strip.toggle();
        QVERIFY(!strip.active());
    }

    // Only a change of one of the four pomodoro values reaches the service:
    // moving another setting, or showing the strip again, keeps a paused phase.
    void otherSettingsKeepAPausedPhase()
    {
        Rig rig;
        auto strip = std::make_unique<PomodoroIndicatorController>(rig.pomodoro, rig.settings);
        strip->toggle();
        // 754 s is 12 min 34 s. The tick makes the service see the time passed, so 25:00 − 12:34
        // leaves 12:26, and pausing freezes it there.
        rig.advance(754s);
        rig.pomodoro._tick();
        strip->playPause();
        QCOMPARE(strip->remainingText(), QStringLiteral("12:26"));

        // None of these three settings is a pomodoro value, so the paused phase must keep its
        // remaining time.
        rig.change({ .dailyGoalHours = 6.0, .idleTimeoutMinutes = 10, .appUsageEnabled = true });
        QCOMPARE(strip->remainingText(), QStringLiteral("12:26"));
        // The same values written again change nothing either.
        rig.change({ .pomodoroWorkMinutes = 25, .pomodorosBeforeLongBreak = 4 });
        QCOMPARE(strip->remainingText(), QStringLiteral("12:26"));

        strip.reset(); // another tab, then back
        // A newly built controller must not push settings again when nothing changed; if it did,
        // the paused 12:26 would be lost.
        strip = std::make_unique<PomodoroIndicatorController>(rig.pomodoro, rig.settings);
        QCOMPARE(strip->remainingText(), QStringLiteral("12:26"));
        strip->playPause();
        // Resumed first, so these 26 s count down to exactly 12:00.
        rig.advance(26s);
        rig.pomodoro._tick();
        QCOMPARE(strip->remainingText(), QStringLiteral("12:00"));

        // A pomodoro value does reach it.
        rig.change({ .pomodoroLongBreakMinutes = 20 });
        // A changed pomodoro value does reach the service, yet the running work phase keeps its
        // remaining time.
        QCOMPARE(rig.pomodoro.lengthOf(PomodoroPhase::longBreak), std::chrono::milliseconds(20min));
        QCOMPARE(strip->remainingText(), QStringLiteral("12:00")); // a running phase keeps its time
    }

    void storedValuesReachTheServiceWhenFirstShown()
    {
        Rig rig;
        rig.change({ .pomodoroWorkMinutes = 50, .pomodoroShortBreakMinutes = 10, .pomodorosBeforeLongBreak = 12 });
        // Changing settings with no strip shown leaves the service at its defaults. The stored
        // values arrive only when a controller is built.
        QCOMPARE(rig.pomodoro.lengthOf(PomodoroPhase::work), std::chrono::milliseconds(25min));
        PomodoroIndicatorController strip(rig.pomodoro, rig.settings);
        QCOMPARE(rig.pomodoro.lengthOf(PomodoroPhase::work), std::chrono::milliseconds(50min));
        QCOMPARE(rig.pomodoro.lengthOf(PomodoroPhase::shortBreak), std::chrono::milliseconds(10min));
        QCOMPARE(rig.pomodoro.pomodorosBeforeLongBreak(), 12);
        // 12 pomodoros before a long break show as 8 dots, the same cap as in the dots rows.
        QCOMPARE(strip.dotCount(), 8);
        QCOMPARE(strip.remainingText(), QStringLiteral("50:00"));
    }

    void elapsed_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("under a minute") << 7LL << "00:07";
        QTest::newRow("1 min 40 s") << 100LL << "01:40";
        QTest::newRow("just under an hour") << 3599LL << "59:59";
        // From one hour up the text gains an hours field: 3725 s is 1 h 2 min 5 s, so 01:02:05.
        QTest::newRow("an hour and more") << 3725LL << "01:02:05";
        QTest::newRow("hours grow") << 360'000LL << "100:00:00";
    }
    void elapsed()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(focus_view::_formatElapsed(std::chrono::seconds(seconds)), text);
    }

    void onTask_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QList<qint64>>("distractingMs");
        QTest::addColumn<int>("percent");
        QTest::newRow("1 min 40 s, 25 s away") << 100'000LL << QList<qint64> { 25'000 } << 75;
        // Both times are cut to whole seconds first: 100 s elapsed and 10 s + 14 s = 24 s away,
        // which gives 76%.
        QTest::newRow("parts of seconds are cut") << 100'900LL << QList<qint64> { 10'900, 14'900 } << 76;
        // 16 s away out of 10 s elapsed is clamped to 0% instead of going negative.
        QTest::newRow("more away than elapsed") << 10'000LL << QList<qint64> { 8'000, 8'000 } << 0;
        QTest::newRow("all on task") << 3'000LL << QList<qint64> {} << 100;
        // 2 s on task out of 3 s is 66.7%, rounded to 67.
        QTest::newRow("rounded") << 3'000LL << QList<qint64> { 1'000 } << 67;
        // Under one whole second elapsed gives 0% even with nothing away.
        QTest::newRow("no whole second yet") << 900LL << QList<qint64> {} << 0;
    }
    void onTask()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(QList<qint64>, distractingMs);
        QFETCH(int, percent);
        QList<FocusAppUsage> apps;
        for (qint64 ms : distractingMs) {
            // Every entry is marked as distracting, so each duration counts as time away.
            apps.append({ QStringLiteral("game"), std::chrono::milliseconds(ms), true });
        }
        QCOMPARE(focus_view::onTaskPercent(std::chrono::milliseconds(elapsedMs), apps), percent);
    }

    void taskNames()
    {
        QCOMPARE(focus_view::taskText(std::nullopt), QStringLiteral("Deep work"));
        // Text that is only whitespace falls back to the default name. Other text is kept as
        // given, including its surrounding spaces.
        QCOMPARE(focus_view::taskText(QStringLiteral("  \t")), QStringLiteral("Deep work"));
        QCOMPARE(focus_view::taskText(QStringLiteral(" Write the report ")), QStringLiteral(" Write the report "));
    }

    void overlayFollowsTheSession()
    {
        Rig rig;
        FocusOverlayController overlay(rig.focus);
        QVERIFY(!overlay.active());
        rig.focus.start();
        QVERIFY(overlay.active());
        QCOMPARE(overlay.headline(), QStringLiteral("FOCUS MODE"));
        QCOMPARE(overlay.color(), QColor(0x82, 0xDE, 0x09));
        QCOMPARE(overlay.targetText(), QStringLiteral("of 60 min"));
        // The on-task line stays hidden until some time has elapsed.
        QVERIFY(!overlay.showOnTask()); // nothing elapsed yet
        rig.advance(100s);
        // The overlay reads the elapsed time only after a tick; advance() alone changes nothing it
        // shows.
        rig.focus._tick();
        QCOMPARE(overlay.elapsedText(), QStringLiteral("01:40"));
        QVERIFY(overlay.showOnTask());
        QCOMPARE(overlay.onTaskText(), QStringLiteral("100% on task"));
        rig.focus.pause();
        QCOMPARE(overlay.headline(), QStringLiteral("FOCUS \u00B7 PAUSED"));
        QCOMPARE(overlay.color(), QColor(0xD2, 0x99, 0x22));
        rig.advance(30s);
        rig.focus._tick();
        // While paused, ticks leave the elapsed time where it stopped.
        QCOMPARE(overlay.elapsedText(), QStringLiteral("01:40")); // standing still
        // Exiting the overlay ends the focus session in the service, which also makes the overlay
        // inactive.
        overlay.exit();
        QVERIFY(!rig.focus.state().isActive);
        QVERIFY(!overlay.active());
    }
};

QTEST_GUILESS_MAIN(TestPomodoroAndFocusPanels)
#include "test_pomodoro_and_focus_panels.moc"
