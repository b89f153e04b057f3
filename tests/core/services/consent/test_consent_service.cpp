#include "core/services/consent/consent_service.h"
#include "core/storage/preference_store.h"
#include "support/await.h"
#include "support/log_capture.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;

namespace {
const QString kConsentA
    = QStringLiteral("{\"screenshots\":true,\"activityTracking\":true,\"idleDetection\":false,\"webcamVerification\":false,"
                     "\"dataUsage\":true,\"consentedAt\":\"2024-05-01T09:30:00.000\"}");
const QString kConsentB
    = QStringLiteral("{\"screenshots\":false,\"activityTracking\":true,\"idleDetection\":true,\"webcamVerification\":false,"
                     "\"dataUsage\":true,\"consentedAt\":\"2024-04-01T08:00:00.000\"}");
} // namespace

class TestConsentService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath("preferences.json"); }
    static Instant fixedNow() { return Instant::parseIso8601("2024-06-02T10:11:12.345678").value(); }

private slots:
    void init() { QFile::remove(path()); }

    void firstRunHasNoConsent()
    {
        PreferenceStore store(path());
        ConsentService service(store);
        test::await(service.loadForUser("alice", "org-a"));
        QCOMPARE(service.state(), ConsentState {});
        QVERIFY(!service.hasConsented());
    }

    // Values stored before consent was kept per organisation: each goes to
    // the first organisation it is loaded for, never to a second one or to
    // another person. `stored` and `after` list key=value (A and B are two
    // consents); `loads` lists user/org:expected ("-": no consent).
    void valuesOfBeforeGoToOneOrganisation_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("loads");
        QTest::addColumn<QString>("after");

        QTest::newRow("a person's value goes to the first organisation loaded") << "user_consent_state_alice=A"
                                                                                << "alice/org-a:A alice/org-b:- alice/org-a:A"
                                                                                << "user_consent_state_alice_org-a=A";
        QTest::newRow("a person's value is nobody else's") << "user_consent_state_alice=A"
                                                           << "bob/org-a:-"
                                                           << "user_consent_state_alice=A";
        QTest::newRow("the device-wide value goes to the first person and organisation")
            << "user_consent_state=A"
            << "alice/org-a:A bob/org-a:- alice/org-b:- alice/org-a:A"
            << "user_consent_state_alice_org-a=A";
        QTest::newRow("a person's own value comes before the device-wide one")
            << "user_consent_state=B user_consent_state_alice=A"
            << "alice/org-a:A bob/org-a:B"
            << "user_consent_state_alice_org-a=A user_consent_state_bob_org-a=B";
        QTest::newRow("a value for the organisation stays; the one of before waits for the next")
            << "user_consent_state_alice=B user_consent_state_alice_org-a=A"
            << "alice/org-a:A alice/org-b:B"
            << "user_consent_state_alice_org-a=A user_consent_state_alice_org-b=B";
        QTest::newRow("no organisation known: the person's own key, until one is") << "user_consent_state=A"
                                                                                   << "alice/:A alice/org-a:A alice/org-b:-"
                                                                                   << "user_consent_state_alice_org-a=A";
        QTest::newRow("nobody signed in reads nothing and spends nothing") << "user_consent_state=A"
                                                                           << "/org-a:- /:- alice/org-a:A /:-"
                                                                           << "user_consent_state_alice_org-a=A";
    }

    void valuesOfBeforeGoToOneOrganisation()
    {
        QFETCH(QString, stored);
        QFETCH(QString, loads);
        QFETCH(QString, after);
        const QMap<QString, QString> consents { { "A", kConsentA }, { "B", kConsentB } };
        const auto entries = [](const QString& list) {
            QMap<QString, QString> map;
            for (const QString& entry : list.split(' ', Qt::SkipEmptyParts)) {
                map.insert(entry.section('=', 0, 0), entry.section('=', 1));
            }
            return map;
        };

        PreferenceStore store(path());
        for (const auto& [key, name] : entries(stored).asKeyValueRange()) {
            test::await(store.setString(key, consents.value(name)));
        }
        ConsentService service(store);
        for (const QString& load : loads.split(' ')) {
            const QString who = load.section(':', 0, 0);
            const QString expected = load.section(':', 1);
            test::await(service.loadForUser(who.section('/', 0, 0), who.section('/', 1)));
            const ConsentState wanted = expected == "-"
                ? ConsentState {}
                : ConsentState::fromJson(QJsonDocument::fromJson(consents.value(expected).toUtf8()).object());
            QVERIFY2(service.state() == wanted, qPrintable(load));
        }
        QMap<QString, QString> left;
        for (const QString& key : store.keys()) {
            left.insert(key, consents.key(store.getString(key).value_or(QString()), QStringLiteral("?")));
        }
        QCOMPARE(left, entries(after));
    }

    void organisationsAndUsersDoNotShareConsent()
    {
        PreferenceStore store(path());
        ConsentService service(store, &fixedNow);
        test::await(service.loadForUser("alice", "org-a"));
        test::await(service.completeWizard(true, true, true, true, true));
        QVERIFY(service.hasConsented());
        QVERIFY(store.contains("user_consent_state_alice_org-a"));
        test::await(service.loadForUser("bob", "org-a"));
        QVERIFY(!service.hasConsented());
        QVERIFY(!service.state().screenshots);
        test::await(service.loadForUser("alice", "org-b"));
        QVERIFY(!service.hasConsented());
        test::await(service.completeWizard(false, true, false, false, true));
        test::await(service.loadForUser("alice", "org-a"));
        QVERIFY(service.state().screenshots); // org-b's answer did not touch org-a's
    }

    // A load that finishes after a switch to another organisation hands
    // nothing to the organisation switched to.
    void aLoadOvertakenByASwitchIsDropped()
    {
        PreferenceStore store(path());
        test::await(store.setString("user_consent_state_alice", kConsentA));
        ConsentService service(store);
        QCoro::Task<> first = service.loadForUser("alice", "org-a"); // moves the value: waits for the write
        QCoro::Task<> second = service.loadForUser("alice", "org-b");
        test::await(std::move(second));
        test::await(std::move(first));
        QCOMPARE(service.owner(), std::optional<ConsentOwner>(ConsentOwner { "alice", "org-b" }));
        QCOMPARE(service.state(), ConsentState {});
        QCOMPARE(store.getString("user_consent_state_alice_org-a"), std::optional<QString>(kConsentA));
    }

    void flagsAreTrueOnlyForTheJsonLiteral()
    {
        PreferenceStore store(path());
        test::await(store.setString("user_consent_state_u_org-1",
            "{\"screenshots\":\"true\",\"activityTracking\":1,\"idleDetection\":true,"
            "\"webcamVerification\":null,\"consentedAt\":\"yesterday\"}"));
        ConsentService service(store);
        test::await(service.loadForUser("u", "org-1"));
        const ConsentState& s = service.state();
        QVERIFY(!s.screenshots);
        QVERIFY(!s.activityTracking);
        QVERIFY(s.idleDetection);
        QVERIFY(!s.webcamVerification);
        QVERIFY(!s.dataUsage); // missing
        QVERIFY(!s.consentedAt); // not a date: counts as no consent
    }

    void undecodableValueIsLoggedAndLeavesTheState()
    {
        PreferenceStore store(path());
        test::await(store.setString("user_consent_state_u_org-1", "{\"screenshots\":true,\"consentedAt\":5}"));
        test::await(store.setString("user_consent_state_v_org-1", "not json"));
        ConsentService service(store);
        test::LogCapture logs;
        test::await(service.loadForUser("u", "org-1"));
        QVERIFY(logs.containsPart("[ConsentService] Load error: "));
        QCOMPARE(service.state(), ConsentState {});
        logs.clear();
        test::await(service.loadForUser("v", "org-1"));
        QVERIFY(logs.containsPart("[ConsentService] Load error: "));
    }

    void wizardWithNothingAllowedStillRecordsConsent()
    {
        PreferenceStore store(path());
        ConsentService service(store, &fixedNow);
        test::await(service.loadForUser("u", "org-1"));
        test::await(service.completeWizard(false, false, false, false, false));
        QVERIFY(service.hasConsented());
        QCOMPARE(store.getString("user_consent_state_u_org-1").value(),
            QStringLiteral("{\"screenshots\":false,\"activityTracking\":false,\"idleDetection\":false,"
                           "\"webcamVerification\":false,\"dataUsage\":false,\"consentedAt\":\"2024-06-02T10:11:12.345678\"}"));

        ConsentService again(store);
        test::await(again.loadForUser("u", "org-1"));
        QCOMPARE(again.state(), service.state());
    }

    // Only a person with no consent time gets the waiver; a choice of their
    // own, or another person loaded meanwhile, is left as it is.
    void waiverNeverOverwritesAChoice()
    {
        PreferenceStore store(path());
        ConsentService service(store, &fixedNow);
        test::await(service.loadForUser("u", "org-1"));
        QVERIFY(!test::await(service.recordWaiver({ "u", "org-2" }))); // the same person elsewhere
        QVERIFY(!service.hasConsented());
        QVERIFY(test::await(service.recordWaiver({ "u", "org-1" })));
        QCOMPARE(service.state(), (ConsentState { true, true, true, false, true, fixedNow() }));

        test::await(service.loadForUser("v", "org-1"));
        test::await(service.completeWizard(false, true, false, false, true));
        const ConsentState chosen = service.state();
        QVERIFY(!test::await(service.recordWaiver({ "v", "org-1" })));
        QCOMPARE(service.state(), chosen);
        QVERIFY(!test::await(service.recordWaiver({ "u", "org-1" }))); // u's answer, v is held now
        QCOMPARE(service.state(), chosen);
        QVERIFY(!test::await(service.recordWaiver({})));

        ConsentService again(store);
        test::await(again.loadForUser("v", "org-1"));
        QCOMPARE(again.state(), chosen);
    }

    void changingOneChoiceStoresANewConsentTime()
    {
        PreferenceStore store(path());
        Instant now = fixedNow();
        ConsentService service(store, [&now] { return now; });
        test::await(service.loadForUser("u", "org-1"));
        test::LogCapture logs;
        QVERIFY(!test::await(service.changeChoice(ConsentService::Evidence::screenshots, true)));
        QVERIFY(logs.contains("[ConsentService] Change refused: no consent recorded yet"));
        QVERIFY(!service.hasConsented());

        test::await(service.completeWizard(true, true, true, false, true));
        now = Instant::parseIso8601("2024-06-03T08:00:00.000").value();
        QSignalSpy changed(&service, &ConsentService::changed);
        QVERIFY(test::await(service.changeChoice(ConsentService::Evidence::screenshots, false)));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(service.state(), (ConsentState { false, true, true, false, true, now }));
        QVERIFY(test::await(service.changeChoice(ConsentService::Evidence::webcamVerification, true)));
        QVERIFY(test::await(service.changeChoice(ConsentService::Evidence::idleDetection, false)));
        QVERIFY(test::await(service.changeChoice(ConsentService::Evidence::activityTracking, false)));
        QCOMPARE(service.state(), (ConsentState { false, false, false, true, true, now }));

        ConsentService again(store);
        test::await(again.loadForUser("u", "org-1"));
        QCOMPARE(again.state(), service.state());
    }

    void savingWithoutAUserIsRefused()
    {
        PreferenceStore store(path());
        ConsentService service(store, &fixedNow);
        test::LogCapture logs;
        test::await(service.completeWizard(true, true, true, false, true));
        QVERIFY(logs.contains("[ConsentService] Save refused: no user is loaded"));
        QVERIFY(store.keys().isEmpty());
        QVERIFY(!service.hasConsented());
    }

    void failedWriteKeepsTheConsentInMemory()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PreferenceStore store(dir.filePath("blocker/preferences.json"));
        ConsentService service(store, &fixedNow);
        test::await(service.loadForUser("u", "org-1"));
        test::LogCapture logs;
        test::await(service.completeWizard(true, false, false, false, true));
        QVERIFY(logs.containsPart("[ConsentService] Save error: "));
        QVERIFY(service.hasConsented());
    }
};

QTEST_GUILESS_MAIN(TestConsentService)
#include "test_consent_service.moc"
