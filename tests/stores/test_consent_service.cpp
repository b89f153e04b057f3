/*
 * Tests ConsentService over a PreferenceStore file in a temporary directory. Consent is kept per
 * user under user_consent_state_ plus the user id, and a legacy unscoped value moves to the first
 * non-empty user that loads. Saving or changing a choice needs a loaded user, and changing also
 * needs a recorded consent. Each test starts with the preferences file removed, builds its own
 * store and service, and runs the async calls to completion with test::await. A clock function
 * passed to the service fixes the consent time, so the stored JSON can be compared exactly.
 */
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
// A value in the legacy format, with five flags and a consent time; the tests compare it verbatim
// after migration.
const QString kConsentA
    = QStringLiteral("{\"screenshots\":true,\"activityTracking\":true,\"idleDetection\":false,\"webcamVerification\":false,"
                     "\"dataUsage\":true,\"consentedAt\":\"2024-05-01T09:30:00.000\"}");
}

class TestConsentService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath("preferences.json"); }
    // A fixed clock for the service; its microsecond fraction must appear unchanged in the stored
    // JSON.
    static Instant fixedNow() { return Instant::parseIso8601("2024-06-02T10:11:12.345678").value(); }

private slots:
    // Removes the file so no test sees keys left by an earlier one; the temporary directory lives
    // as long as the test object.
    void init() { QFile::remove(path()); }

    void firstRunHasNoConsent()
    {
        PreferenceStore store(path());
        ConsentService service(store);
        test::await(service.loadForUser("alice"));
        QCOMPARE(service.state(), ConsentState {});
        QVERIFY(!service.hasConsented());
    }

    void legacyValueMovesToTheFirstUserOnly()
    {
        PreferenceStore store(path());
        test::await(store.setString("user_consent_state", kConsentA));
        ConsentService service(store);
        test::await(service.loadForUser("alice"));
        QVERIFY(service.hasConsented());
        QVERIFY(service.state().screenshots);
        // The value is moved verbatim under alice's key, and the unscoped key is removed.
        QCOMPARE(store.getString("user_consent_state_alice").value(), kConsentA);
        QVERIFY(!store.contains("user_consent_state")); // never handed to a second person

        test::await(service.loadForUser("bob"));
        QCOMPARE(service.state(), ConsentState {});
        // bob gets the default state, and loading him writes no key.
        QVERIFY(!store.contains("user_consent_state_bob"));

        test::await(service.loadForUser("alice"));
        QVERIFY(service.hasConsented());
    }

    void loadWithoutAUserReadsNothing()
    {
        PreferenceStore store(path());
        test::await(store.setString("user_consent_state", kConsentA));
        ConsentService service(store);
        test::await(service.load());
        test::await(service.loadForUser(QString())); // an empty id is no user
        QCOMPARE(service.state(), ConsentState {});
        // Neither call consumed the legacy value.
        QCOMPARE(store.getString("user_consent_state").value(), kConsentA);

        // The legacy value still goes to the first signed-in user, once.
        test::await(service.loadForUser("alice"));
        QVERIFY(service.hasConsented());
        QVERIFY(!store.contains("user_consent_state"));
        test::await(service.loadForUser(QString()));
        // Loading the empty id afterwards clears the state held in memory.
        QVERIFY(!service.hasConsented());
    }

    void usersDoNotShareConsent()
    {
        PreferenceStore store(path());
        ConsentService service(store, &fixedNow);
        test::await(service.loadForUser("alice"));
        test::await(service.completeWizard(true, true, true, true, true));
        QVERIFY(service.hasConsented());
        test::await(service.loadForUser("bob"));
        QVERIFY(!service.hasConsented());
        QVERIFY(!service.state().screenshots);
    }

    // Only the JSON literal true counts: the string "true", the number 1 and null all read as
    // false.
    void flagsAreTrueOnlyForTheJsonLiteral()
    {
        PreferenceStore store(path());
        test::await(store.setString("user_consent_state_u",
            "{\"screenshots\":\"true\",\"activityTracking\":1,\"idleDetection\":true,"
            "\"webcamVerification\":null,\"consentedAt\":\"yesterday\"}"));
        ConsentService service(store);
        test::await(service.loadForUser("u"));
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
        // A numeric consentedAt makes the whole value fail to load, unlike a non-date string,
        // which loads with no consent time.
        test::await(store.setString("user_consent_state_u", "{\"screenshots\":true,\"consentedAt\":5}"));
        test::await(store.setString("user_consent_state_v", "not json"));
        ConsentService service(store);
        test::LogCapture logs;
        test::await(service.loadForUser("u"));
        QVERIFY(logs.containsPart("[ConsentService] Load error: "));
        // After a load error, the service keeps the default state.
        QCOMPARE(service.state(), ConsentState {});
        logs.clear();
        test::await(service.loadForUser("v"));
        QVERIFY(logs.containsPart("[ConsentService] Load error: "));
    }

    void wizardWithNothingAllowedStillRecordsConsent()
    {
        PreferenceStore store(path());
        ConsentService service(store, &fixedNow);
        test::await(service.loadForUser("u"));
        test::await(service.completeWizard(false, false, false, false, false));
        QVERIFY(service.hasConsented());
        // Stored format: the five flags in a fixed order, then the consent time at full
        // microsecond precision.
        QCOMPARE(store.getString("user_consent_state_u").value(),
            QStringLiteral("{\"screenshots\":false,\"activityTracking\":false,\"idleDetection\":false,"
                           "\"webcamVerification\":false,\"dataUsage\":false,\"consentedAt\":\"2024-06-02T10:11:12.345678\"}"));

        ConsentService again(store);
        test::await(again.loadForUser("u"));
        // A fresh service loading the same store reads back an equal state.
        QCOMPARE(again.state(), service.state());
    }

    // Only a person with no consent time gets the waiver; a choice of their
    // own, or another person loaded meanwhile, is left as it is.
    void waiverNeverOverwritesAChoice()
    {
        PreferenceStore store(path());
        ConsentService service(store, &fixedNow);
        test::await(service.loadForUser("u"));
        QVERIFY(test::await(service.recordWaiver("u")));
        // The waiver sets every flag except the fourth, webcamVerification, and stamps the clock's
        // time.
        QCOMPARE(service.state(), (ConsentState { true, true, true, false, true, fixedNow() }));

        test::await(service.loadForUser("v"));
        test::await(service.completeWizard(false, true, false, false, true));
        const ConsentState chosen = service.state();
        // v has already chosen, so the waiver is refused and the state stays unchanged.
        QVERIFY(!test::await(service.recordWaiver("v")));
        QCOMPARE(service.state(), chosen);
        QVERIFY(!test::await(service.recordWaiver("u"))); // u's answer, v is held now
        QCOMPARE(service.state(), chosen);
        // An empty id is refused as well.
        QVERIFY(!test::await(service.recordWaiver(QString())));

        ConsentService again(store);
        test::await(again.loadForUser("v"));
        QCOMPARE(again.state(), chosen);
    }

    void changingOneChoiceStoresANewConsentTime()
    {
        PreferenceStore store(path());
        Instant now = fixedNow();
        // The clock lambda reads now by reference, so the test can move time between calls.
        ConsentService service(store, [&now] { return now; });
        test::await(service.loadForUser("u"));
        test::LogCapture logs;
        // A change is refused while no consent exists; the refusal is logged and nothing is
        // recorded.
        QVERIFY(!test::await(service.changeChoice(ConsentService::Evidence::screenshots, true)));
        QVERIFY(logs.contains("[ConsentService] Change refused: no consent recorded yet"));
        QVERIFY(!service.hasConsented());

        test::await(service.completeWizard(true, true, true, false, true));
        // Moves the clock so that the next change is seen to restamp consentedAt.
        now = Instant::parseIso8601("2024-06-03T08:00:00.000").value();
        QSignalSpy changed(&service, &ConsentService::changed);
        QVERIFY(test::await(service.changeChoice(ConsentService::Evidence::screenshots, false)));
        // Each accepted change emits changed once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(service.state(), (ConsentState { false, true, true, false, true, now }));
        QVERIFY(test::await(service.changeChoice(ConsentService::Evidence::webcamVerification, true)));
        QVERIFY(test::await(service.changeChoice(ConsentService::Evidence::idleDetection, false)));
        QVERIFY(test::await(service.changeChoice(ConsentService::Evidence::activityTracking, false)));
        // Starting from false, true, true, false, true, the three further changes give false,
        // false, false, true, true, all stamped with the moved time.
        QCOMPARE(service.state(), (ConsentState { false, false, false, true, true, now }));

        ConsentService again(store);
        test::await(again.loadForUser("u"));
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
        // A regular file named blocker stands where the store's directory should be, so writing
        // preferences.json under it fails.
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PreferenceStore store(dir.filePath("blocker/preferences.json"));
        ConsentService service(store, &fixedNow);
        test::await(service.loadForUser("u"));
        test::LogCapture logs;
        test::await(service.completeWizard(true, false, false, false, true));
        QVERIFY(logs.containsPart("[ConsentService] Save error: "));
        // The consent stays in memory even though the write failed.
        QVERIFY(service.hasConsented());
    }
};

QTEST_GUILESS_MAIN(TestConsentService)
#include "test_consent_service.moc"
