// The panels in a window under Xvfb: each in its main states and both
// themes (PNGs under <build>/screenshots/test_panels_screen/), the banner driven
// by a real updater against an HTTPS host on 127.0.0.1, and the focus
// overlay beside the command palette: the palette keeps the keyboard.
#include "core/services/updates/update_fixture.h"
#include "features/palette/palette_actions.h"
#include "support/await.h"
#include "support/fakes/fake_busiest_process_source.h"
#include "support/fakes/fake_desktop_notifier.h"
#include "support/own_display.h"
#include "support/quick_scene.h"
#include "support/quick_test_helpers.h"

#include "core/container/container.h"
#include "core/controls/dialog_opener.h"
#include "core/services/focus/focus_service.h"
#include "core/services/pomodoro/pomodoro_service.h"
#include "core/storage/preference_store.h"
#include "core/tracking/rododav_data_sources.h"
#include "core/util/fire_and_forget.h"
#include "features/palette/command_palette.h"
#include "support/test_identity.h"

#include <QQuickItem>
#include <QTest>

#include <stdexcept>

using namespace rododav;
using namespace rododav::test;
using namespace std::chrono_literals;

namespace {

// Only the total is set; every other field of the summary keeps its default.
TodaySummary summaryOf(qint64 seconds)
{
    TodaySummary summary;
    summary.totalSeconds = seconds;
    return summary;
}

// Each call takes the next id from a counter shared by all calls in the process (e1, e2, …), so
// ids stay unique across tests. Every entry starts at the same instant.
TimeEntry entry(
    const QString& status, qint64 seconds, std::optional<QString> project, std::optional<QString> color, std::optional<QString> description)
{
    static int next = 0;
    TimeEntry::Fields fields;
    fields.id = QStringLiteral("e%1").arg(++next);
    fields.startTime = Instant::parseIso8601("2024-03-04T09:00:00").value();
    fields.status = status;
    fields.duration = seconds;
    fields.description = std::move(description);
    // A project record is attached only when a name or colour is given, so the e-mail entry gets
    // none.
    if (project || color) {
        fields.denormalizedProject = DenormalizedProject(std::move(project), std::move(color));
    }
    return TimeEntry(fields);
}

// Five completed entries and one active one, 13500 seconds in all. Two entries share the same
// project and description, and the long-named project has an empty description.
QList<TimeEntry> todaysEntries()
{
    return {
        entry("completed", 5400, "Client portal", "#3B82F6", "Review pull requests"),
        entry("completed", 2700, "Internal tools", "#F59E0B", "Planning"),
        entry("completed", 1800, "Client portal", "#3B82F6", "Review pull requests"),
        entry("completed", 900, std::nullopt, std::nullopt, "E-mail"),
        entry("completed", 1500, "A project with a very long name indeed", "#EC4899", ""),
        entry("active", 1200, "Internal tools", "#F59E0B", "Running now"),
    };
}

} // namespace

// Each test builds a fresh container and scene through build(). Certificates and the temporary
// home live for the whole run.
class TestPanelsScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // Created once in initTestCase and shared by every per-test UpdateFixture.
    std::unique_ptr<TestCertificates> m_certificates;
    // Replaced in init for each test. The autoUpdateProvider override reads it, so it must outlive
    // the container; cleanup resets it last.
    std::unique_ptr<UpdateFixture> f;
    std::unique_ptr<Container> m_container;
    std::unique_ptr<TestIdentity> m_identity;
    std::unique_ptr<QuickScene> m_scene;
    FakeDesktopNotifier m_notifier;
    FakeBusiestProcessSource m_processes;
    // The clock that the pomodoro and focus services read through the Clock lambda in build().
    // Only advance() moves it.
    Instant m_now = Instant::parseIso8601("2024-03-04T11:00:00Z").value();
    // Read once, when the weekly summary provider is created, so it must be set before build().
    bool m_weeklyFails = false;
    // Read once, when the today providers are created. Clearing it leaves the daily summary
    // without a value.
    bool m_entriesLoad = true;
    // Handed to fiveActions; the focus test expects it still empty after the palette closes with
    // Escape.
    QStringList m_ran;
    // Set just before the palette is shown and cleared when showPalette's await returns. Both
    // cleanup and the focus test wait on it.
    bool m_paletteOpen = false;

    QQuickView* view() const { return m_scene->view(); }
    QQuickItem* item(const QString& name) const { return m_scene->item(name); }
    // A missing item counts as not shown, so absent and hidden look the same.
    bool shows(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    PomodoroService& pomodoro() { return m_container->read(pomodoroProvider); }
    FocusService& focus() { return m_container->read(focusServiceProvider); }
    AutoUpdateService& updates() { return m_container->read(autoUpdateProvider); }
    // Converts milliseconds to microseconds. For example, 754 s is 754000 ms, which moves the
    // clock by 754000000 µs.
    void advance(std::chrono::milliseconds by)
    {
        m_now = Instant::fromMicroseconds(m_now.microsecondsSinceEpoch() + by.count() * 1000, true);
    }

    // Every override must be registered before the scene shows, because the scene reads the
    // providers. The flags above are sampled when each provider is first created.
    void build()
    {
        m_container = std::make_unique<Container>();
        QVERIFY(useFixedColorScheme(*m_container));
        // Captures this, not a copy of m_now, so later advance() calls are visible to both
        // services.
        const Clock clock = [this] { return m_now; };
        m_container->overrideWith(pomodoroProvider,
            [this, clock](Container& c) { return std::make_unique<PomodoroService>(c.read(preferenceStoreProvider), m_notifier, clock); });
        m_container->overrideWith(focusServiceProvider,
            [this, clock](Container& c) { return std::make_unique<FocusService>(c.read(preferenceStoreProvider), m_processes, clock); });
        // No sign-in here: one person's scope for the whole run.
        m_identity = std::make_unique<TestIdentity>(*m_container);
        // Hands out the updater built by this test's fixture, so it talks to that fixture's HTTPS
        // server.
        m_container->overrideWith(autoUpdateProvider, [this](Container&) { return f->service(); });
        // With the flag copied as it is now, the loader either throws or yields 9000 seconds. 9000
        // seconds is the "2h 30m" checked in goalPomodoroAndBreakdowns.
        m_container->overrideWith(weeklySummaryProvider, [this](Container&) {
            const bool fails = m_weeklyFails;
            return std::make_unique<AsyncValue<QJsonObject>>([fails]() -> QCoro::Task<QJsonObject> {
                if (fails) {
                    throw std::runtime_error("offline");
                }
                co_return QJsonObject { { "totalSeconds", 9000 } };
            });
        });
        // The loader itself yields an empty summary. A total of 23220 seconds is set directly only
        // when m_entriesLoad is true.
        m_container->overrideWith(todaySummaryProvider, [this](Container&) {
            auto summary
                = std::make_unique<AsyncValue<TodaySummary>>([]() -> QCoro::Task<TodaySummary> { co_return TodaySummary {}; }, false);
            if (m_entriesLoad) {
                summary->setValue(summaryOf(23220));
            }
            return summary;
        });
        m_container->overrideWith(todayEntriesProvider, [this](Container&) {
            return std::make_unique<AsyncValue<QList<TimeEntry>>>(
                []() -> QCoro::Task<QList<TimeEntry>> { co_return todaysEntries(); }, m_entriesLoad);
        });
        m_scene = std::make_unique<QuickScene>(*m_container);
        QuickScene::Options options;
        options.active = true;
        // The scene is shown as the active window so that key presses reach it. On failure the QML
        // error text is reported.
        QVERIFY2(m_scene->show(QStringLiteral("features/timer/panels/panels_scene.qml"), options), qPrintable(m_scene->errorString()));
    }

    // Both themes of what the window shows now.
    void shoot(const QString& name) { QVERIFY(m_scene->savePngInBothThemes(name)); }

    // Completes only when the palette closes. m_paletteOpen is cleared afterwards, which lets
    // waiters on it proceed.
    QCoro::Task<> showPalette()
    {
        auto shown = CommandPalette::show(m_container->read(dialogOpenerProvider), fiveActions(m_ran));
        co_await shown;
        m_paletteOpen = false;
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TempHome>();
        m_certificates = std::make_unique<TestCertificates>();
    }

    // Resets the flags that build() samples and the list of run actions, so no test inherits
    // another's setup.
    void init()
    {
        f = std::make_unique<UpdateFixture>(*m_certificates);
        m_weeklyFails = false;
        m_entriesLoad = true;
        m_ran.clear();
    }

    // Teardown runs in dependency order: the scene first, then the identity scope and the
    // container, and the fixture last because the updater comes from it.
    void cleanup()
    {
        QTRY_VERIFY(!m_paletteOpen);
        m_scene.reset();
        m_identity.reset();
        m_container.reset();
        f.reset();
    }

    void goalPomodoroAndBreakdowns()
    {
        build();
        QTRY_VERIFY(shows("weeklyTotalValue"));
        QCOMPARE(item("weeklyTotalValue")->property("text").toString(), QStringLiteral("2h 30m"));
        QTRY_VERIFY(shows("breakdownCharts"));
        QVERIFY(!shows("updateBanner"));
        QCOMPARE(item("updateBanner")->height(), 0.0);
        QVERIFY(!shows("pomodoroPhase"));
        shoot("overview-pomodoro-off");

        // The expected 12:26 is 746 s, which is 754 s short of 25:00.
        pomodoro().enable();
        pomodoro().start();
        advance(754s);
        pomodoro()._tick();
        QTRY_VERIFY(shows("pomodoroRemaining"));
        QCOMPARE(item("pomodoroRemaining")->property("text").toString(), QStringLiteral("12:26"));
        shoot("overview-focus-phase");

        // Totals are set through the identity scope where the today providers live. The last row,
        // 32040 s against 28800 s, gives 1.1125, shown as 111%.
        for (const auto& [seconds, name] :
            { std::pair { 0, "goal-zero" }, { 14400, "goal-half" }, { 28800, "goal-reached" }, { 32040, "goal-overtime" } }) {
            m_identity->scope().read(todaySummaryProvider).setValue(summaryOf(seconds));
            shoot(name);
        }
        QCOMPARE(item("dailyGoalPercent")->property("text").toString(), QStringLiteral("111% (overtime)"));

        // The first skip leaves the focus phase for a short break.
        pomodoro().skip(); // a short break, one dot filled
        shoot("pomodoro-short-break");
        for (int i = 0; i < 6; ++i) {
            pomodoro().skip();
        }
        QCOMPARE(pomodoro().state().phase, PomodoroPhase::longBreak);
        shoot("pomodoro-long-break");

        // The task section opens, the project section closes.
        QVERIFY(shows("projectBreakdownRow-0"));
        QVERIFY(!shows("taskBreakdownRow-0"));
        clickItem(view(), item("taskBreakdownHeader"));
        clickItem(view(), item("projectBreakdownHeader"));
        QTRY_VERIFY(shows("taskBreakdownRow-1"));
        QTRY_VERIFY(!shows("projectBreakdownRow-0"));
        // Row 0 was not checked by shows() above, so its visible flag is read here directly.
        QCOMPARE(item("taskBreakdownRow-0")->property("visible").toBool(), true);
        shoot("breakdown-tasks-open");
    }

    // The weekly load fails and no summary or entries arrive, so the panels must collapse rather
    // than leave gaps.
    void nothingToShowTakesNoSpace()
    {
        m_weeklyFails = true;
        m_entriesLoad = false;
        build();
        // Nothing appears that QTRY could wait for, so a fixed pause lets the failing weekly load
        // settle.
        QTest::qWait(50);
        QVERIFY(!shows("weeklyTotalValue"));
        // The weekly row keeps a fixed 24-pixel height even with no value.
        QCOMPARE(item("weeklyTotal")->height(), 24.0);
        QVERIFY(!shows("breakdownCharts"));
        QCOMPARE(item("dailyGoalHours")->property("text").toString(), QStringLiteral("0.0h")); // no summary yet
        shoot("empty-weekly-failed-entries-loading");
    }

    // buttons holds a space-separated list of the object names that must be visible. Every other
    // banner button must be hidden.
    void bannerStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("buttons");
        QTest::newRow("available") << "available"
                                   << "updateLater updateNow";
        QTest::newRow("mandatory") << "mandatory"
                                   << "updateNow";
        QTest::newRow("downloading") << "downloading"
                                     << "updateProgress";
        QTest::newRow("downloading-40") << "downloading-40"
                                        << "updateProgress";
        QTest::newRow("error") << "error"
                               << "updateRetry";
        QTest::newRow("signature-failed") << "signature-failed"
                                          << "updateDismiss";
    }
    void bannerStates()
    {
        QFETCH(QString, state);
        QFETCH(QString, buttons);
        // The payload is 1000 bytes, which makes the stall points below easy to read as fractions.
        QByteArray bytes(1000, 'x');
        UpdateInfo::Fields fields = f->offerFields(QStringLiteral("2.2.0"), bytes);
        fields.mandatory = state == "mandatory";
        if (state == "error") {
            fields.downloadUrl.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        }
        // The signature-failed row publishes only the first 999 bytes with the offer, and the test
        // later waits for UpdateState::signatureFailed.
        f->publish(fields, state == "signature-failed" ? bytes.left(999) : bytes);
        ScriptedResponse file = ScriptedResponse::text(200, bytes, "application/octet-stream");
        if (state == "downloading") {
            // Without a content length and with the body stalling after 100 bytes, the download
            // stays in progress without a known fraction. This is the case where the moving
            // progress runner is checked.
            file.withoutContentLength().withBodyStalledAfter(100);
            f->server->on("GET", QUrl(fields.downloadUrl).path(), file);
        } else if (state == "downloading-40") {
            file.withBodyStalledAfter(400);
            f->server->on("GET", QUrl(fields.downloadUrl).path(), file);
        }
        build();
        await(updates().checkForUpdate());
        // Only these rows start a download, and it runs in the background so the test can watch
        // the states it passes through.
        if (state.startsWith("downloading") || state == "signature-failed") {
            fireAndForget(updates().downloadAndInstall(), "test");
        }
        if (state == "downloading-40") {
            QTRY_VERIFY(updates().progress() >= 0.4);
        } else if (state == "downloading") {
            // Waits until the single file request has arrived, then gives the first 100 bytes time
            // to come in.
            QTRY_VERIFY(f->server->count("GET", "/files/*") == 1);
            QTest::qWait(100);
        } else if (state == "signature-failed") {
            QTRY_COMPARE(updates().state(), UpdateState::signatureFailed);
        }
        QTRY_VERIFY(shows("updateBanner"));
        const QStringList expected = buttons.split(' ');
        // Each button is checked both ways, so an extra visible button fails just as a missing one
        // does.
        for (const char* name : { "updateLater", "updateNow", "updateRetry", "updateDismiss", "updateProgress" }) {
            QCOMPARE(shows(name), expected.contains(name));
        }
        shoot("banner-" + state);

        if (state == "downloading") {
            // The moving bar stops while the window is hidden.
            QObject* runner = m_scene->root()->findChild<QObject*>("updateProgressRunner");
            QVERIFY(runner);
            QVERIFY(runner->property("running").toBool());
            view()->hide();
            QTRY_VERIFY(!runner->property("running").toBool());
            view()->show();
            QTRY_VERIFY(runner->property("running").toBool());
        }
    }

    void focusOverlayLeavesThePaletteItsKeys()
    {
        build();
        // After 100 s the elapsed time reads 01:40.
        focus().start();
        advance(100s);
        focus()._tick();
        QTRY_VERIFY(shows("focusModeOverlay"));
        QTRY_VERIFY(item("focusModeOverlayKeys")->hasActiveFocus());
        QCOMPARE(item("focusElapsed")->property("text").toString(), QStringLiteral("01:40"));
        QCOMPARE(item("focusTask")->property("text").toString(), QStringLiteral("Deep work"));
        shoot("focus-running");

        // Taps stop at the overlay; keys it does not use pass on (Ctrl+K reaches the shortcuts).
        clickItem(view(), item("noteField"));
        // A tap on the note field must not move focus away from the overlay.
        QVERIFY(!item("noteField")->hasActiveFocus());
        QTest::keyClick(view(), Qt::Key_K, Qt::ControlModifier);
        // Ctrl+K passes through the overlay exactly once, counted by the scene root.
        QCOMPARE(m_scene->root()->property("paletteRequests").toInt(), 1);

        // Set before the palette opens, so that cleanup and the Escape check below wait for it to
        // close.
        m_paletteOpen = true;
        fireAndForget(showPalette(), "test");
        QTRY_VERIFY(m_scene->dialogs()->current() && m_scene->dialogs()->current()->property("opened").toBool());
        QTRY_VERIFY(item("paletteSearch") && item("paletteSearch")->hasActiveFocus());
        // The session goes on ticking (the overlay rebuilds) while the palette is open.
        for (int i = 0; i < 3; ++i) {
            advance(1s);
            focus()._tick();
            QTest::qWait(20);
            QVERIFY(item("paletteSearch")->hasActiveFocus());
        }
        // The typed text lands in the palette search, not in the overlay.
        typeText(view(), "ti");
        QCOMPARE(item("paletteSearch")->property("text").toString(), QStringLiteral("ti"));
        QTRY_VERIFY(item("paletteRow-0") != nullptr);
        shoot("focus-with-palette");

        // Escape closes the palette, not focus mode; then the overlay has the keys again.
        QTest::keyClick(view(), Qt::Key_Escape);
        QTRY_VERIFY(!m_paletteOpen);
        QVERIFY(focus().state().isActive);
        QTRY_VERIFY(item("focusModeOverlayKeys")->hasActiveFocus());
        // Escape closed the palette without running any of its actions.
        QVERIFY(m_ran.isEmpty());

        focus().pause();
        QTRY_COMPARE(item("focusHeadline")->property("text").toString(), QStringLiteral("FOCUS \u00B7 PAUSED"));
        shoot("focus-paused");
        // While paused, Escape ends the focus session and removes the overlay.
        QTest::keyClick(view(), Qt::Key_Escape);
        QVERIFY(!focus().state().isActive);
        QTRY_VERIFY(!shows("focusModeOverlay"));
    }
};

// A display of its own: suites running beside it cannot take the keyboard.
RODODAV_OWN_DISPLAY_TEST_MAIN(TestPanelsScreen, QSize(1280, 1024))
#include "test_panels_screen.moc"
