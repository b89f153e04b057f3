// Idle time, the input estimate, the window poll and the idle monitor, with
// fake readings and an injected clock.
#include "support/await.h"
#include "support/fakes/fake_foreground_window_source.h"
#include "support/fakes/fake_idle_time_source.h"
#include "support/log_capture.h"

#include "core/services/activity/activity_service.h"
#include "core/services/activity/idle_service.h"
#include "core/services/activity/native_idle_time.h"
#include "core/services/screenshots/screenshot_upload.h"

#include <QTest>

using namespace rododav;

// Table-driven checks of NativeIdleTime, ActivityService and IdleService, fed by fake idle and
// window sources. Time moves only when a test changes the injected clock value, so every reading
// below is fixed.
class TestActivityIdle : public QObject {
    Q_OBJECT

    struct Rig {
        // The fake idle source for the whole rig. Tests set its seconds, reset its value to make a
        // reading fail, and set its status objects.
        test::FakeIdleTimeSource idle;
        test::FakeForegroundWindowSource windows;
        // Declared after the two fakes so that they are constructed before NativeIdleTime and
        // ActivityService are built from them; reordering the members would build these from
        // objects that do not exist yet.
        NativeIdleTime native { idle };
        // The clock in milliseconds. Tests move time forward by adding to this field; for example,
        // += 120'000 is two minutes.
        qint64 now = 1'700'000'000'000; // ms since the epoch
        // The lambda reads now through this on every call, so changes made after construction are
        // seen; milliseconds become microseconds by multiplying by 1000. A copied Rig would still
        // read the original's field, so the rig is only ever used in place.
        ActivityService activity { native, windows, [this] { return Instant::fromMicroseconds(now * 1000, true); } };
    };

private slots:
    // Milliseconds round half up to whole seconds, and the result is capped at 86,400 s, one day.
    // So 499 gives 0, 500 gives 1, 1,500 gives 2, and 200,000,000 ms gives 200,000 s, which is
    // capped to 86,400.
    void idleSeconds_data()
    {
        QTest::addColumn<qint64>("milliseconds"); // -1: the reading failed
        QTest::addColumn<int>("seconds"); // -1: unknown
        // A failed reading must stay unknown rather than become 0, which activityLevel would turn
        // into 100.
        QTest::newRow("failed reading is unknown, not 0") << qint64(-1) << -1;
        QTest::newRow("zero") << qint64(0) << 0;
        QTest::newRow("just under half") << qint64(499) << 0;
        QTest::newRow("half rounds up") << qint64(500) << 1;
        QTest::newRow("1.499") << qint64(1499) << 1;
        QTest::newRow("1.5") << qint64(1500) << 2;
        QTest::newRow("300 s") << qint64(300'000) << 300;
        QTest::newRow("a day") << qint64(86'400'000) << 86400;
        QTest::newRow("a day and a bit rounds down to the cap") << qint64(86'400'499) << 86400;
        QTest::newRow("beyond a day is clamped") << qint64(200'000'000) << 86400;
    }
    void idleSeconds()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(int, seconds);
        test::FakeIdleTimeSource source;
        source.value = milliseconds < 0 ? std::nullopt : std::optional<quint64>(quint64(milliseconds));
        QCOMPARE(NativeIdleTime(source).idleSeconds(), seconds < 0 ? std::nullopt : std::optional<int>(seconds));
    }

    // Input is estimated from falls in idle seconds between samples. A fall of 1 or 2 counts as a
    // click, a fall of 3 or more as a key, and every fall as a move; rises and steady values count
    // nothing. Trace of the last row: 120→121 rises, 121→1 falls by 120 (a key and a move), and
    // 1→0 falls by 1 (a click and a move), giving 1, 1 and 2.
    void inputEstimate_data()
    {
        QTest::addColumn<QList<int>>("samples"); // idle seconds at start, then at each 1 s sample
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("moves");
        // An idle time that stays at 0 shows no fall, so nothing is counted; the estimate only
        // sees returns from quiet time.
        QTest::newRow("steady input counts nothing") << QList<int> { 0, 0, 0, 0 } << 0 << 0 << 0;
        QTest::newRow("quiet time only") << QList<int> { 0, 1, 2, 3 } << 0 << 0 << 0;
        QTest::newRow("fall of 1 is a click") << QList<int> { 0, 1, 0 } << 1 << 0 << 1;
        QTest::newRow("fall of 2 is a click") << QList<int> { 2, 0 } << 1 << 0 << 1;
        QTest::newRow("fall of 3 is a key") << QList<int> { 3, 0 } << 0 << 1 << 1;
        QTest::newRow("return after a long pause") << QList<int> { 120, 121, 1, 0 } << 1 << 1 << 2;
    }
    void inputEstimate()
    {
        QFETCH(QList<int>, samples);
        QFETCH(int, clicks);
        QFETCH(int, keys);
        QFETCH(int, moves);
        Rig rig;
        // The first value is set before start, which takes it as the baseline; only the samples
        // after it are compared with it, as the row {2, 0} relies on.
        rig.idle.setSeconds(samples.front());
        rig.activity.start();
        for (qsizetype i = 1; i < samples.size(); ++i) {
            rig.idle.setSeconds(samples[i]);
            rig.activity.sampleInput();
        }
        const ActivitySnapshot s = rig.activity.peek();
        QCOMPARE(s.clickEvents, clicks);
        QCOMPARE(s.keyboardEvents, keys);
        QCOMPARE(s.moveEvents, moves);
    }

    // The rows fit 100 × (300 − idle) / 300 rounded to the nearest integer. 150 gives 50, 286
    // gives 4.67, rounded to 5, 287 gives 4.33, rounded to 4, and 300 s or more gives 0.
    void activityLevel_data()
    {
        QTest::addColumn<int>("idle");
        QTest::addColumn<int>("level");
        QTest::newRow("input now") << 0 << 100;
        QTest::newRow("half way") << 150 << 50;
        QTest::newRow("286 s still 5") << 286 << 5;
        QTest::newRow("287 s is 4") << 287 << 4;
        QTest::newRow("299 s") << 299 << 0;
        QTest::newRow("300 s") << 300 << 0;
        QTest::newRow("a day") << 86400 << 0;
    }
    void activityLevel()
    {
        QFETCH(int, idle);
        QFETCH(int, level);
        QCOMPARE(ActivityService::activityLevel(idle), level);
    }

    // Quiet time up to 300 s still counts as active. Beyond that, the whole idle span is
    // subtracted, and idle seconds never exceed the interval. For 600 s with 301 s idle, active is
    // 600 − 301 = 299; for 200 s with 1000 s idle, idle is 200 and active is 0.
    void activeAndIdleSeconds_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("idle");
        QTest::addColumn<int>("activeSeconds");
        QTest::addColumn<int>("idleSeconds");
        QTest::newRow("busy") << 600 << 0 << 600 << 0;
        QTest::newRow("300 s of quiet still counts as active") << 600 << 300 << 600 << 300;
        QTest::newRow("301 s is subtracted") << 600 << 301 << 299 << 301;
        QTest::newRow("idle longer than the interval") << 200 << 1000 << 0 << 200;
        // 100 s is within the 300 s allowance, so all 30 s stay active, while idle is still capped
        // at the 30 s interval.
        QTest::newRow("short quiet inside a short interval") << 30 << 100 << 30 << 30;
    }
    void activeAndIdleSeconds()
    {
        QFETCH(int, interval);
        QFETCH(int, idle);
        QFETCH(int, activeSeconds);
        QFETCH(int, idleSeconds);
        Rig rig;
        rig.activity.start();
        // The extra 999 ms checks that elapsed time is truncated to whole seconds: 600,999 ms must
        // give 600, not 601.
        rig.now += qint64(interval) * 1000 + 999; // whole seconds, truncated
        rig.idle.setSeconds(idle);
        const ActivitySnapshot s = rig.activity.peek();
        QCOMPARE(s.activeSeconds, activeSeconds);
        QCOMPARE(s.idleSeconds, idleSeconds);
    }

    // Without start there is no interval, so the seconds read 0 even with 50 s of idle time, and
    // the window shows "Unknown" because no poll has happened.
    void snapshotBeforeAnyStart()
    {
        Rig rig;
        rig.idle.setSeconds(50);
        const ActivitySnapshot s = rig.activity.peek();
        QCOMPARE(s.activeSeconds, 0);
        QCOMPARE(s.idleSeconds, 0);
        QCOMPARE(s.window.title, QStringLiteral("Unknown"));
        QCOMPARE(s.window.appName, QStringLiteral("Unknown"));
    }

    // Each row gives a process name and a title to the fake window source, and names what the
    // snapshot must show; an empty url or host column means the optional stays empty.
    void windowPoll_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("url"); // empty: none
        QTest::addColumn<QString>("host"); // empty: none
        QTest::addColumn<bool>("countsApp");
        // With neither a name nor a title, both fields show "Unknown" and no application is
        // counted.
        QTest::newRow("nobody owns the front") << ""
                                               << ""
                                               << "Unknown"
                                               << "Unknown"
                                               << ""
                                               << "" << false;
        QTest::newRow(".exe removed") << "Code.exe"
                                      << "main.cpp"
                                      << "Code"
                                      << "main.cpp"
                                      << ""
                                      << "" << true;
        // The extension is removed whatever its case.
        QTest::newRow(".EXE removed") << "NOTEPAD.EXE"
                                      << "x"
                                      << "NOTEPAD"
                                      << "x"
                                      << ""
                                      << "" << true;
        QTest::newRow("browser with a host in the title") << "chrome"
                                                          << "rododav/sync · github.com/talvo/rododav - Google Chrome"
                                                          << "chrome"
                                                          << "rododav/sync · github.com/talvo/rododav - Google Chrome"
                                                          << "https://github.com/talvo/rododav"
                                                          << "github.com" << true;
        QTest::newRow("browser, case ignored") << "firefox"
                                               << "Docs at Example.IO"
                                               << "firefox"
                                               << "Docs at Example.IO"
                                               << "https://Example.IO"
                                               << "example.io" << true;
        QTest::newRow("a scheme in the title is not part of the match") << "msedge"
                                                                        << "http://intranet.example.com/wiki"
                                                                        << "msedge"
                                                                        << "http://intranet.example.com/wiki"
                                                                        << "https://intranet.example.com/wiki"
                                                                        << "intranet.example.com" << true;
        QTest::newRow("browser without a dotted name") << "brave"
                                                       << "New Tab"
                                                       << "brave"
                                                       << "New Tab"
                                                       << ""
                                                       << "" << true;
        // .xyz does not count as a known ending, so no host or URL is derived.
        QTest::newRow("ending not in the list") << "chrome"
                                                << "example.xyz"
                                                << "chrome"
                                                << "example.xyz"
                                                << ""
                                                << "" << true;
        // As the row name says, a process name that merely contains arc is taken for a browser, so
        // the host is read from its title.
        QTest::newRow("name merely containing arc is a browser") << "Searchlight"
                                                                 << "see news.example.org"
                                                                 << "Searchlight"
                                                                 << "see news.example.org"
                                                                 << "https://news.example.org"
                                                                 << "news.example.org" << true;
        // The same kind of title in a process that is not a browser yields no URL and no host.
        QTest::newRow("no URL outside browsers") << "slack"
                                                 << "general - example.com"
                                                 << "slack"
                                                 << "general - example.com"
                                                 << ""
                                                 << "" << true;
        // An empty title shows as "Unknown", but the known name still counts as application use.
        QTest::newRow("name but no title") << "kitty"
                                           << ""
                                           << "kitty"
                                           << "Unknown"
                                           << ""
                                           << "" << true;
    }
    // Each successful poll credits 10 seconds to the shown application and, when a host was found,
    // to that host.
    void windowPoll()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, appName);
        QFETCH(QString, shownTitle);
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(bool, countsApp);
        Rig rig;
        rig.windows.setWindow(99, name, title);
        test::await(rig.activity.pollWindow());
        const ActivitySnapshot s = rig.activity.peek();
        QCOMPARE(s.window.appName, appName);
        QCOMPARE(s.window.title, shownTitle);
        QCOMPARE(s.window.url.value_or(QString()), url);
        QCOMPARE(s.window.host.value_or(QString()), host);
        // An application is counted only when a name was known, and a host only when one was
        // derived.
        QCOMPARE(s.topApps.size(), countsApp ? 1 : 0);
        if (countsApp) {
            QCOMPARE(s.topApps.front(), (AppUsage { appName, 10 }));
        }
        QCOMPARE(s.topUrls.size(), host.isEmpty() ? 0 : 1);
        if (!host.isEmpty()) {
            QCOMPARE(s.topUrls.front(), (UrlUsage { host, 10 }));
        }
    }

    // Usage is merged without regard to case, keeps the first spelling seen, and is ordered
    // longest first. chrome, chrome and CHROME give chrome 30 s ahead of Slack at 10 s; gitlab.com
    // at 20 s comes ahead of github.com at 10 s.
    void usageLongestFirstAndCaseMerged()
    {
        Rig rig;
        const auto poll = [&](const QString& name, const QString& title) {
            rig.windows.setWindow(1, name, title);
            test::await(rig.activity.pollWindow());
        };
        poll(QStringLiteral("Slack"), QStringLiteral("general"));
        poll(QStringLiteral("chrome"), QStringLiteral("a github.com"));
        poll(QStringLiteral("chrome"), QStringLiteral("b gitlab.com"));
        poll(QStringLiteral("CHROME"), QStringLiteral("c gitlab.com"));
        const ActivitySnapshot s = rig.activity.peek();
        QCOMPARE(s.topApps, (QList<AppUsage> { { QStringLiteral("chrome"), 30 }, { QStringLiteral("Slack"), 10 } }));
        QCOMPARE(s.topUrls, (QList<UrlUsage> { { QStringLiteral("gitlab.com"), 20 }, { QStringLiteral("github.com"), 10 } }));
    }

    // A failed poll is logged with the prefix below, and a poll without a usable answer is
    // ignored. Neither replaces the window or adds time, so kitty keeps its single 10 s.
    void failedOrEmptyPollChangesNothing()
    {
        Rig rig;
        rig.windows.setWindow(5, QStringLiteral("kitty"), QStringLiteral("shell"));
        test::await(rig.activity.pollWindow());
        test::LogCapture log;
        rig.windows.failure = QStringLiteral("powershell timed out after 4000 ms and was killed");
        test::await(rig.activity.pollWindow());
        QVERIFY(log.containsPart(QStringLiteral("[ActivityService] Window poll error: ")));
        rig.windows.failure.clear();
        rig.windows.next.reset(); // no usable answer
        test::await(rig.activity.pollWindow());
        const ActivitySnapshot s = rig.activity.peek();
        QCOMPARE(s.window.appName, QStringLiteral("kitty"));
        QCOMPARE(s.topApps, (QList<AppUsage> { { QStringLiteral("kitty"), 10 } }));
    }

    void refreshBeforeCaptureCountsNoUsage()
    {
        Rig rig;
        rig.windows.setWindow(5, QStringLiteral("chrome"), QStringLiteral("chase.com - Accounts"));
        test::await(rig.activity.refreshActiveWindow());
        const ActivitySnapshot s = rig.activity.peek();
        QCOMPARE(s.window.host.value_or(QString()), QStringLiteral("chase.com"));
        QVERIFY(s.topApps.isEmpty());
        QVERIFY(s.topUrls.isEmpty());
    }

    void snapshotAndResetAcrossSessions()
    {
        Rig rig;
        rig.idle.setSeconds(0);
        rig.activity.start();
        // start polls the window once straight away, as the fake's read count shows.
        QCOMPARE(rig.windows.reads, 1); // polled at once
        rig.idle.setSeconds(5);
        rig.activity.sampleInput();
        rig.idle.setSeconds(0);
        // Trace: 0 → 5 is a rise and counts nothing, while 5 → 0 is a fall of 5, so one key and
        // one move are counted.
        rig.activity.sampleInput(); // a key
        rig.activity.stop();
        rig.now += 100'000;
        // The next session's first snapshot carries what was left, from its own start.
        rig.activity.start();
        rig.activity.start(); // twice is harmless
        rig.now += 20'000;
        ActivitySnapshot s = rig.activity.snapshotAndReset();
        QCOMPARE(s.keyboardEvents, 1);
        QCOMPARE(s.moveEvents, 1);
        QCOMPARE(s.activeSeconds, 20); // ...while the interval starts at the new start
        // No time passes after the first reset, so the second snapshot has no active seconds, no
        // keys and no applications.
        s = rig.activity.snapshotAndReset();
        QCOMPARE(s.keyboardEvents, 0);
        QCOMPARE(s.activeSeconds, 0);
        QVERIFY(s.topApps.isEmpty());
        rig.activity.stop();
        // Calling stop a second time is tolerated and leaves the service stopped.
        rig.activity.stop();
        QVERIFY(!rig.activity.isRunning());
    }

    // Uses a 300 s timeout and a check interval of 5000 ms. The clock is moved by hand, and
    // check() is called directly instead of waiting for a timer.
    void idleMonitor()
    {
        test::FakeIdleTimeSource source;
        NativeIdleTime native(source);
        qint64 now = 1'700'000'000'000;
        IdleService idle(native, 300, 5000, true, IdleBehavior::autoPause, [&] { return Instant::fromMicroseconds(now * 1000, true); });
        QList<IdleEvent> idles;
        QList<ResumeEvent> resumes;
        idle.onIdle = [&](IdleEvent e) { idles << e; };
        idle.onResume = [&](ResumeEvent e) { resumes << e; };
        test::LogCapture log;
        idle.start();
        QVERIFY(log.contains(QStringLiteral("[IdleService] Monitoring started (timeout: 300s)")));
        QCOMPARE(idle.checkInterval(), 5000);

        source.setSeconds(299);
        idle.check();
        QVERIFY(idles.isEmpty());
        // 300 s of idle equals the timeout and counts as idle, while 299 s did not.
        source.setSeconds(300); // the boundary counts as idle
        idle.check();
        QCOMPARE(idles.size(), 1);
        QVERIFY(log.contains(QStringLiteral("[IdleService] System went idle (300s of inactivity)")));
        now += 60'000;
        source.setSeconds(360);
        // Still idle 60 s later, but no second idle event is sent within the same quiet period.
        idle.check(); // reported once per period
        QCOMPARE(idles.size(), 1);
        now += 2'500;
        source.setSeconds(0);
        idle.check();
        QCOMPARE(resumes.size(), 1);
        // The time reported is the timeout reached at detection plus the clock time since then:
        // 300 + 60 + 2.5 = 362.5, given as 362 whole seconds.
        QCOMPARE(resumes.front().idleSeconds, 362); // the whole quiet time
        QVERIFY(log.contains(QStringLiteral("[IdleService] Activity resumed (was idle for 362s)")));
        QCOMPARE(idle.totalIdleSeconds(), 362);
        // The service has already resumed, so another 0 reading reports nothing.
        idle.check();
        QCOMPARE(resumes.size(), 1);

        // An unknown reading is no idle report.
        source.value.reset();
        // An unknown reading while the user is active does not start an idle period.
        idle.check();
        QCOMPARE(idles.size(), 1);
        idle.stop();
        QVERIFY(!idle.isMonitoring());
    }

    // A desktop that gives no idle time (an X server without the screen-saver
    // extension, as under XWayland): nothing is made up from it. No idle
    // period starts or ends on an unknown reading, and the snapshot carries
    // no level, seconds or counts rather than 100 % activity and 0 s idle.
    void unknownIdleTimeIsNeverActivity()
    {
        Rig rig;
        rig.idle.value.reset();
        // Both statuses are marked unavailable, as on a desktop that gives no idle time.
        rig.idle.status().setNotAvailable(QStringLiteral("no screen-saver extension"));
        rig.idle.inputCountStatus().setNotAvailable(QStringLiteral("no screen-saver extension"));
        rig.activity.start();
        rig.activity.sampleInput();
        rig.now += 120'000;
        const ActivitySnapshot s = rig.activity.snapshotAndReset();
        // With no reading and no input counts, every figure stays empty rather than 0 or 100.
        QCOMPARE(s.activityLevel, std::nullopt);
        QCOMPARE(s.activeSeconds, std::nullopt);
        QCOMPARE(s.idleSeconds, std::nullopt);
        QCOMPARE(s.keyboardEvents, std::nullopt);
        QCOMPARE(s.clickEvents, std::nullopt);
        QCOMPARE(s.moveEvents, std::nullopt);

        // Known idle time, but no input readings (GNOME's idle monitor): the
        // level and seconds are known, the counts are not.
        rig.idle.status().setWorking(QStringLiteral("idle monitor"));
        // 30 s of idle gives a level of 100 × 270 / 300 = 90, while keyboardEvents stays unknown
        // because the input count status is still unavailable.
        rig.idle.setSeconds(30);
        QCOMPARE(rig.activity.peek().activityLevel, 90);
        QCOMPARE(rig.activity.peek().keyboardEvents, std::nullopt);

        // A return from unknown readings is no fall: nothing is counted.
        rig.idle.inputCountStatus().setWorking(QStringLiteral("idle monitor"));
        // After an unknown reading there is no baseline, so the next 0 is not a fall.
        rig.idle.value.reset();
        rig.activity.sampleInput();
        rig.idle.setSeconds(0);
        rig.activity.sampleInput();
        // The counts are now known, because the input status is working, and they are 0.
        QCOMPARE(rig.activity.peek().keyboardEvents, 0);
        QCOMPARE(rig.activity.peek().clickEvents, 0);
    }

    // With a 120 s timeout, an unknown reading neither starts an idle period nor ends one that 130
    // s started; isIdle stays true.
    void unknownReadingNeitherStartsNorEndsIdle()
    {
        test::FakeIdleTimeSource source;
        NativeIdleTime native(source);
        IdleService idle(native, 120, 5000);
        int idles = 0;
        int resumes = 0;
        idle.onIdle = [&](IdleEvent) { ++idles; };
        idle.onResume = [&](ResumeEvent) { ++resumes; };
        idle.start();
        source.value.reset();
        idle.check();
        QCOMPARE(idles, 0);
        source.setSeconds(130);
        idle.check();
        QCOMPARE(idles, 1);
        source.value.reset(); // the idle monitor stopped answering: still away
        idle.check();
        QCOMPARE(resumes, 0);
        QVERIFY(idle.isIdle());
    }

    // Without the window in front the snapshot says so, and the upload
    // leaves the window and application out rather than send "Unknown".
    void unknownWindowIsLeftOut()
    {
        Rig rig;
        rig.windows.status().setNotAvailable(QStringLiteral("no interface"));
        const ActivitySnapshot s = rig.activity.peek();
        QVERIFY(!s.windowKnown);
        ScreenshotUpload upload;
        upload.withActivity(s);
        QCOMPARE(upload.activeWindow, std::nullopt);
        QCOMPARE(upload.appName, std::nullopt);
        // The queued metadata must leave the key out entirely, not just hold an empty value.
        QVERIFY(!upload.queuedMetadata().contains(QStringLiteral("activeWindow")));
    }
};

// Runs the suite with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestActivityIdle)
#include "test_activity_idle.moc"
