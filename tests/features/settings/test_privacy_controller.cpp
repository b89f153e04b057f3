// The settings page's "Privacy" section: the switches show the stored
// consent, a change is stored with a new consent time and sent as the
// wizard sends its choice when the organisation wants it, a person without
// a consent yet cannot make one here, and the enrollment page opens from it.
#include "core/services/consent/consent_service.h"
#include "core/storage/preference_store.h"
#include "features/pages_fixture.h"
#include "features/settings/privacy_controller.h"
#include "support/log_capture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
Instant at(const char* text)
{
    return Instant::parseIso8601(QString::fromLatin1(text)).value();
}

struct PrivacyRig {
    PagesFixture f;
    QTemporaryDir dir;
    PreferenceStore store { dir.filePath("preferences.json") };
    Instant now = at("2026-03-05T09:00:00.000");
    ConsentService consent { store, [this] { return now; } };
    QString userId = QStringLiteral("user-1");
    QString orgId = QStringLiteral("org-1");
    QStringList toasts;
    int enrollmentsShown = 0;
    std::optional<EnrollmentResult> enrollmentAnswer;
    std::unique_ptr<PrivacyController> controller;

    PrivacyRig() { f.server.on("POST", "/api/consent", ScriptedResponse::envelope(QJsonObject { { "_id", "c1" } })); }

    void make()
    {
        PrivacyController::Links links;
        links.consent = &consent;
        links.api = f.api.get();
        links.signedIn = [this] { return ConsentOwner { userId, orgId }; };
        links.showEnrollment = [this]() -> QCoro::Task<std::optional<EnrollmentResult>> {
            ++enrollmentsShown;
            co_return enrollmentAnswer;
        };
        links.success = [this](const QString& message) { toasts << message; };
        controller = std::make_unique<PrivacyController>(std::move(links));
    }
    void consentWith(bool screenshots, bool activity, bool idle, bool webcam)
    {
        test::await(consent.loadForUser(userId, orgId));
        test::await(consent.completeWizard(screenshots, activity, idle, webcam, true));
    }
    QJsonObject stored() const
    {
        return QJsonDocument::fromJson(store.getString("user_consent_state_" + userId + "_" + orgId).value_or(QString()).toUtf8()).object();
    }
};
} // namespace

class TestPrivacyController : public QObject {
    Q_OBJECT

private slots:
    void showsTheStoredConsentOfTheSignedInPerson_data()
    {
        QTest::addColumn<QString>("loadedUser");
        QTest::addColumn<QString>("loadedOrg");
        QTest::newRow("another person was loaded last") << "someone-else"
                                                        << "org-1";
        QTest::newRow("the same person in another organisation") << "user-1"
                                                                 << "org-2";
    }

    void showsTheStoredConsentOfTheSignedInPerson()
    {
        QFETCH(QString, loadedUser);
        QFETCH(QString, loadedOrg);
        PrivacyRig rig;
        // The page loads its own person and organisation.
        test::await(rig.consent.loadForUser(loadedUser, loadedOrg));
        test::await(rig.consent.completeWizard(true, true, true, true, true));
        test::await(rig.store.setString("user_consent_state_user-1_org-1",
            R"({"screenshots":false,"activityTracking":true,"idleDetection":false,"webcamVerification":true,"dataUsage":true,"consentedAt":"2026-03-01T08:00:00.000"})"));
        rig.make();
        QTRY_COMPARE(rig.consent.owner(), std::optional<ConsentOwner>(ConsentOwner { "user-1", "org-1" }));
        PrivacyController& c = *rig.controller;
        QVERIFY(c.hasConsented());
        QVERIFY(!c.screenshots());
        QVERIFY(c.activityTracking());
        QVERIFY(!c.idleDetection());
        QVERIFY(c.webcamVerification());
    }

    // Whether a change reaches the server, by the consent check's answer.
    void changeIsStoredAndSentWhenTheOrganisationWantsIt_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<bool>("sent");
        QTest::newRow("consent required") << 200 << j("{'requiresConsent':true}") << true;
        QTest::newRow("the organisation holds a consent") << 200 << j("{'requiresConsent':false,'hasConsented':true}") << true;
        QTest::newRow("the check failed") << 503 << j("{'message':'down'}") << true;
        QTest::newRow("no consent wanted") << 200 << j("{'requiresConsent':false,'hasConsented':false}") << false;
    }

    void changeIsStoredAndSentWhenTheOrganisationWantsIt()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, check);
        QFETCH(bool, sent);
        PrivacyRig rig;
        rig.f.server.on("GET", "/api/consent/check",
            status == 200 ? ScriptedResponse::envelope(QJsonDocument::fromJson(check).object())
                          : ScriptedResponse::text(status, check, "application/json"));
        rig.consentWith(true, true, true, false);
        rig.make();
        QSignalSpy changed(rig.controller.get(), &PrivacyController::consentChanged);
        rig.now = at("2026-03-05T10:30:00.000");
        test::await(rig.controller->_setEvidence(ConsentService::Evidence::screenshots, false));

        QVERIFY(changed.count() >= 1);
        QVERIFY(!rig.controller->screenshots());
        QCOMPARE(rig.stored().value("screenshots"), QJsonValue(false));
        QCOMPARE(rig.stored().value("activityTracking"), QJsonValue(true));
        QCOMPARE(rig.stored().value("consentedAt").toString(), QStringLiteral("2026-03-05T10:30:00.000"));
        const QList<RecordedRequest> posts = rig.f.requestsTo("POST", "/api/consent");
        QCOMPARE(posts.size(), sent ? 1 : 0);
        if (sent) {
            const QJsonObject permissions = posts.constFirst().jsonObject().value("permissions").toObject();
            QCOMPARE(permissions, jsonObject("{'screenshots':false,'activity':true,'apps':true,'urls':true}"));
            QCOMPARE(posts.constFirst().jsonObject().value("consentVersion").toString(), QStringLiteral("1.0.0"));
        }
    }

    void failedSendIsLoggedAndTheChoiceStays()
    {
        PrivacyRig rig;
        rig.f.server.on("GET", "/api/consent/check", ScriptedResponse::envelope(QJsonObject { { "requiresConsent", true } }));
        rig.f.server.on("POST", "/api/consent", ScriptedResponse::json(500, QJsonObject { { "message", "boom" } }));
        rig.consentWith(true, true, true, true);
        rig.make();
        test::LogCapture logs;
        test::await(rig.controller->_setEvidence(ConsentService::Evidence::webcamVerification, false));
        QVERIFY(logs.containsPart("[Settings] Consent change not sent: "));
        QVERIFY(!rig.consent.webcamVerification());
        QCOMPARE(rig.stored().value("webcamVerification"), QJsonValue(false));
    }

    void withoutAConsentNothingIsRecordedHere()
    {
        PrivacyRig rig;
        test::await(rig.consent.loadForUser(rig.userId, rig.orgId));
        rig.make();
        QSignalSpy finished(rig.controller.get(), &PrivacyController::changeFinished);
        rig.controller->setEvidence("screenshots", true);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!rig.consent.hasConsented());
        QVERIFY(!rig.store.contains("user_consent_state_user-1_org-1"));
        QVERIFY(rig.f.server.requests().isEmpty());
    }

    void everySwitchNamesItsEvidence_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::newRow("screenshots") << "screenshots"
                                     << "screenshots";
        QTest::newRow("activity") << "activityTracking"
                                  << "activityTracking";
        QTest::newRow("idle") << "idleDetection"
                              << "idleDetection";
        QTest::newRow("webcam") << "webcamVerification"
                                << "webcamVerification";
    }

    void everySwitchNamesItsEvidence()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        PrivacyRig rig;
        rig.f.server.on("GET", "/api/consent/check", ScriptedResponse::envelope(QJsonObject { { "requiresConsent", false } }));
        rig.consentWith(false, false, false, false);
        rig.make();
        QSignalSpy finished(rig.controller.get(), &PrivacyController::changeFinished);
        rig.controller->setEvidence(kind, true);
        QTRY_COMPARE(finished.count(), 1);
        const QJsonObject stored = rig.stored();
        const QStringList flags { "screenshots", "activityTracking", "idleDetection", "webcamVerification" };
        for (const QString& flag : flags) {
            QCOMPARE(stored.value(flag), QJsonValue(flag == key));
        }
    }

    void faceEnrollmentOpensTheEnrollmentPage()
    {
        PrivacyRig rig;
        rig.make();
        rig.enrollmentAnswer = EnrollmentResult { false, true };
        test::await(rig.controller->_enrollFace());
        QCOMPARE(rig.enrollmentsShown, 1);
        QVERIFY(rig.toasts.isEmpty());
        rig.enrollmentAnswer = EnrollmentResult { true, false };
        test::await(rig.controller->_enrollFace());
        QCOMPARE(rig.toasts, QStringList { "Face enrolled successfully. Verifications will now be auto-matched." });
        QVERIFY(!rig.controller->isEnrolling());
    }
};

QTEST_GUILESS_MAIN(TestPrivacyController)
#include "test_privacy_controller.moc"
