#include "core/settings/settings_notifier.h"
#include "core/signin/auth_provider.h"
#include "core/storage/preference_store.h"
#include "features/pages_fixture.h"
#include "features/settings/settings_controller.h"
#include "support/log_capture.h"

#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

using SliderSetter = void (SettingsController::*)(double);
using SwitchSetter = void (SettingsController::*)(bool);
Q_DECLARE_METATYPE(SliderSetter)
Q_DECLARE_METATYPE(SwitchSetter)

class TestSettingsController : public QObject {
    Q_OBJECT

    std::unique_ptr<PagesFixture> f;
    FakeSystemInfo system;

    std::unique_ptr<SettingsController> open(AuthNotifier* auth = nullptr)
    {
        auto page = std::make_unique<SettingsController>(f->container.read(settingsProvider), auth, f->session, system, f->dialogs.opener);
        (void)QTest::qWaitFor([&] { return !page->deviceInfoLoading(); });
        return page;
    }
    SettingsNotifier& settings() { return f->container.read(settingsProvider); }
    QJsonValue stored(const QString& key) { return f->container.read(preferenceStoreProvider).value(key); }

private slots:
    void init()
    {
        f = std::make_unique<PagesFixture>();
        qputenv("RODODAV_IP_ECHO_URL", f->server.url("/ip").toUtf8());
        f->server.on("GET", "/ip", ScriptedResponse::text(200, "203.0.113.7"));
        system = FakeSystemInfo();
    }
    void cleanup()
    {
        f.reset();
        qunsetenv("RODODAV_IP_ECHO_URL");
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("initials");
        QTest::newRow("one word") << "ana" << true << "A";
        QTest::newRow("three words") << "ana maria lopes" << true << "AM";
        QTest::newRow("two blanks between") << "Ana  Lopes" << true << "AL";
        QTest::newRow("empty") << "" << true << "?";
        QTest::newRow("no sign-in") << "" << false << "?";
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(bool, signedIn);
        QFETCH(QString, initials);
        QCOMPARE(SettingsController::_initials(name, signedIn), initials);
    }

    void slidersReachTheStore_data()
    {
        QTest::addColumn<SliderSetter>("setter");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("storedValue");
        using C = SettingsController;
        QTest::newRow("daily goal keeps its real value") << &C::setDailyGoalHours << 7.5 << "settings_dailyGoal" << QJsonValue(7.5);
        QTest::newRow("weekly target") << &C::setWeeklyTargetHours << 10.0 << "settings_weeklyTarget" << QJsonValue(10.0);
        QTest::newRow("idle timeout rounds") << &C::setIdleTimeoutMinutes << 2.4 << "settings_idleTimeout" << QJsonValue(2);
        QTest::newRow("capture interval") << &C::setScreenshotIntervalMinutes << 12.0 << "settings_screenshotInterval" << QJsonValue(12);
        QTest::newRow("work duration step above 25")
            << &C::setPomodoroWorkMinutes << 1 + 5.9 * 5 << "settings_pomodoroWork" << QJsonValue(31);
        QTest::newRow("half rounds away from zero") << &C::setPomodoroShortBreakMinutes << 6.5 << "settings_pomodoroShort" << QJsonValue(7);
        QTest::newRow("long break") << &C::setPomodoroLongBreakMinutes << 20.0 << "settings_pomodoroLong" << QJsonValue(20);
        QTest::newRow("sessions") << &C::setPomodorosBeforeLongBreak << 6.0 << "settings_pomodoroCount" << QJsonValue(6);
        QTest::newRow("remind every") << &C::setBreakReminderIntervalMinutes << 45.0 << "settings_breakInterval" << QJsonValue(45);
    }

    void slidersReachTheStore()
    {
        QFETCH(SliderSetter, setter);
        QFETCH(double, value);
        QFETCH(QString, key);
        QFETCH(QJsonValue, storedValue);
        auto page = open();
        (page.get()->*setter)(value);
        QTRY_COMPARE(stored(key).toDouble(), storedValue.toDouble());
        QCOMPARE(stored(key).isDouble(), true);
    }

    void switchesReachTheStore_data()
    {
        QTest::addColumn<SwitchSetter>("setter");
        QTest::addColumn<QString>("key");
        using C = SettingsController;
        QTest::newRow("application usage") << &C::setAppUsageEnabled << "settings_appUsage";
        QTest::newRow("url tracking") << &C::setUrlTrackingEnabled << "settings_urlTracking";
        QTest::newRow("break reminders") << &C::setBreakReminderEnabled << "settings_breakReminder";
    }

    void switchesReachTheStore()
    {
        QFETCH(SwitchSetter, setter);
        QFETCH(QString, key);
        auto page = open();
        (page.get()->*setter)(true);
        QTRY_COMPARE(stored(key), QJsonValue(true));
        (page.get()->*setter)(false);
        QTRY_COMPARE(stored(key), QJsonValue(false));
    }

    void idleActionIgnoresAnEmptyChoice()
    {
        auto page = open();
        page->setIdleAction("stop");
        QCOMPARE(settings().state().idleAction, QStringLiteral("stop"));
        QTRY_COMPARE(stored("settings_idleAction"), QJsonValue("stop"));
        page->setIdleAction("");
        QCOMPARE(settings().state().idleAction, QStringLiteral("stop"));
    }

    void resetOnlyWhenConfirmed()
    {
        auto page = open();
        page->setDailyGoalHours(3);
        page->setUrlTrackingEnabled(true);
        page->setIdleAction("ask");
        QTRY_COMPARE(stored("settings_idleAction"), QJsonValue("ask"));

        await(page->_resetDefaults(false));
        await(page->_resetDefaults(QVariant()));
        QCOMPARE(settings().state().dailyGoalHours, 3.0);

        QSignalSpy reset(page.get(), &SettingsController::resetFinished);
        await(page->_resetDefaults(true));
        QCOMPARE(reset.size(), 1);
        QCOMPARE(settings().state(), AppSettings());
        QVERIFY(stored("settings_dailyGoal").isUndefined());
        QVERIFY(stored("settings_idleAction").isUndefined());
    }

    // Both questions open on the dialog host with their texts; only a
    // confirmed answer acts.
    void questionsOnTheHost_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("acted");
        QTest::newRow("reset confirmed") << "reset" << QVariant(true) << true;
        QTest::newRow("reset cancelled") << "reset" << QVariant(false) << false;
        QTest::newRow("sign-out confirmed") << "signOut" << QVariant(true) << true;
        QTest::newRow("sign-out dismissed") << "signOut" << QVariant() << false;
    }

    void questionsOnTheHost()
    {
        QFETCH(QString, question);
        QFETCH(QVariant, answer);
        QFETCH(bool, acted);
        AuthNotifier& auth = f->container.read(authStateProvider);
        QTRY_VERIFY(!auth.state().isLoading());
        auto page = open(&auth);
        page->setDailyGoalHours(3);
        QSignalSpy navigated(page.get(), &SettingsController::navigationRequested);
        f->dialogs.answers.enqueue(answer);
        await(question == "reset" ? page->_askReset() : page->_askSignOut());
        QCOMPARE(f->dialogs.opened.size(), 1);
        const QVariantMap properties = f->dialogs.opened.first().properties;
        QCOMPARE(f->dialogs.opened.first().component, QStringLiteral("core/controls/TalvoConfirmDialog.qml"));
        if (question == "reset") {
            QCOMPARE(properties.value("title").toString(), QStringLiteral("Reset Settings?"));
            QCOMPARE(properties.value("text").toString(), QStringLiteral("All settings will return to defaults."));
            QCOMPARE(properties.value("confirmLabel").toString(), QStringLiteral("Reset"));
            QCOMPARE(settings().state().dailyGoalHours, acted ? 8.0 : 3.0);
        } else {
            QCOMPARE(properties.value("title").toString(), QStringLiteral("Sign Out?"));
            QCOMPARE(properties.value("text").toString(),
                QStringLiteral("You will be returned to the login screen. Pending offline data will be kept and synced on next login."));
            QCOMPARE(properties.value("confirmLabel").toString(), QStringLiteral("Sign Out"));
            QCOMPARE(navigated.size(), acted ? 1 : 0);
        }
    }

    void deviceInformationAndItsFailure()
    {
        auto page = open();
        QVERIFY(page->hasDeviceInfo());
        QVERIFY(page->deviceInfo().size() > 3);

        system.host.reset(); // the host name cannot be read
        LogCapture logs;
        page->loadDeviceInfo();
        QVERIFY(page->hasDeviceInfo());
        (void)QTest::qWaitFor([&] { return !page->deviceInfoLoading(); });
        QCOMPARE(page->deviceInfo(), (QVariantList { QVariantMap { { "label", "Error" }, { "value", "Could not load device info" } } }));
        QVERIFY(logs.containsPart("[Settings] Device info failed: "));
    }

    void aboutRows()
    {
        QCOMPARE(SettingsController::version(), QStringLiteral("2.1.11"));
        QCOMPARE(SettingsController::serverHost(), f->server.origin().mid(QStringLiteral("http://").size()));
    }

    void signOutStopsTheRunningSessionFirst_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("cancel") << QVariant(false) << true << QStringList {};
        QTest::newRow("confirmed, running") << QVariant(true) << true << QStringList { "stop", "logout", "/login" };
        QTest::newRow("confirmed, idle") << QVariant(true) << false << QStringList { "logout", "/login" };
    }

    void signOutStopsTheRunningSessionFirst()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, running);
        QFETCH(QStringList, order);
        AuthNotifier& auth = f->container.read(authStateProvider);
        QTRY_VERIFY(!auth.state().isLoading());
        auto page = open(&auth);
        if (running) {
            f->session.running = QStringLiteral("e9");
        }
        QStringList seen;
        f->session.onStop = [&] { seen << "stop"; };
        connect(&auth, &AuthNotifier::signedOut, this, [&] { seen << "logout"; });
        connect(page.get(), &SettingsController::navigationRequested, this, [&](const QString& path) { seen << path; });
        await(page->_signOut(answer));
        QCOMPARE(seen, order);
    }
};

QTEST_MAIN(TestSettingsController)
#include "test_settings_controller.moc"
