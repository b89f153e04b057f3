/*
 * Exercises the organisation picker model and the new-device confirmation controller against the
 * scripted server that AuthFixture provides. Each test registers answers with server.on and builds
 * the model over the fixture's container. It then drives the model either with the awaitable calls
 * (loadNow, submitNow, resendNow) or with the plain ones (select, load, submit, resend). The plain
 * calls are paired with heldBack answers, waitForHeld and releaseHeld so the in-flight flags can
 * be checked while a request waits. The data-driven pairs pin the static helpers rowFrom,
 * initialOf and filterCode, and the last test checks what DeviceVerificationModal::show resolves
 * to for each dialog answer.
 */
#include "auth_fixture.h"

#include "core/services/api/rododav_api.h"
#include "features/auth/device_verification_controller.h"
#include "features/auth/device_verification_modal.h"
#include "features/auth/org_picker_model.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// The scripted server matches requests by method plus these paths, and count and last look
// requests up the same way.
const QString kOrganizations = QStringLiteral("/api/user/organizations");
const QString kSwitch = QStringLiteral("/api/user/organizations/switch");
const QString kVerify = QStringLiteral("/api/auth/devices/verify");
const QString kResend = QStringLiteral("/api/auth/devices/resend");

// Row 0 uses the _id and role keys, row 1 uses the id and userRole keys, and row 2 has no id at
// all; the picker tests rely on these indexes being oA, oB and id-less.
QJsonArray threeOrganizations()
{
    return QJsonArray { jsonObject("{'_id':'oA','name':'Alpha','role':'owner'}"),
        jsonObject("{'id':'oB','name':'Beta','userRole':'member'}"), jsonObject("{'name':'No id'}") };
}

// Polls with QTRY_VERIFY until loading clears. It is needed after the plain load(), which gives
// nothing to await.
void waitLoaded(OrgPickerModel& model)
{
    QTRY_VERIFY(!model.loading());
}
} // namespace

class TestAuthDialogModels : public QObject {
    Q_OBJECT

private slots:
    // ---- organisation picker ----

    void rowFields_data()
    {
        // Each row gives raw organisation JSON and the id, name, role and initial that rowFrom and
        // initialOf must produce.
        QTest::addColumn<QByteArray>("organization");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("initial");
        QTest::newRow("_id, name, role") << j("{'_id':'a','name':'acme','role':'admin'}") << "a"
                                         << "acme"
                                         << "admin"
                                         << "A";
        QTest::newRow("id and userRole") << j("{'id':'b','name':'Beta','userRole':'member'}") << "b"
                                         << "Beta"
                                         << "member"
                                         << "B";
        // When both keys are present, _id is taken over id and role over userRole. The name key is
        // absent, so the name becomes "Unknown" and its initial is "U".
        QTest::newRow("_id wins over id") << j("{'_id':'c','id':'x','role':'r','userRole':'u'}") << "c"
                                          << "Unknown"
                                          << "r"
                                          << "U";
        // A null _id counts as missing, so id supplies "d". A null name reads as "Unknown", the
        // same as a missing one.
        QTest::newRow("null _id falls back") << j("{'_id':null,'id':'d','name':null}") << "d"
                                             << "Unknown"
                                             << ""
                                             << "U";
        // An empty object still yields the "Unknown" name, while id and role stay empty.
        QTest::newRow("nothing") << j("{}") << ""
                                 << "Unknown"
                                 << ""
                                 << "U";
        // An empty name stays empty rather than becoming "Unknown", and initialOf gives "?" for
        // it.
        QTest::newRow("empty name") << j("{'_id':'e','name':''}") << "e"
                                    << ""
                                    << ""
                                    << "?";
        // The name is kept verbatim with its markup, and the initial is simply its first
        // character, "<". The first row shows that letters are uppercased, so "acme" gives "A".
        QTest::newRow("markup stays text") << j("{'_id':'f','name':'<b>Bold</b>'}") << "f"
                                           << "<b>Bold</b>"
                                           << ""
                                           << "<";
    }
    void rowFields()
    {
        QFETCH(QByteArray, organization);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, role);
        QFETCH(QString, initial);
        // rowFrom is static and takes a plain QJsonObject, so parsing is checked without a network
        // or a model instance.
        const OrgPickerModel::Row row = OrgPickerModel::rowFrom(QJsonDocument::fromJson(organization).object());
        QCOMPARE(row.id, id);
        QCOMPARE(row.name, name);
        QCOMPARE(row.role, role);
        QCOMPARE(OrgPickerModel::initialOf(row.name), initial);
    }

    void currentRowFollowsTheSignInState()
    {
        AuthFixture fixture;
        fixture.server.on("GET", kOrganizations, ScriptedResponse::envelope(threeOrganizations()));
        OrgPickerModel model(fixture.container);
        // Constructing the model already starts a load, before loadNow is called.
        QVERIFY(model.loading()); // loading at first
        await(model.loadNow());
        QCOMPARE(model.count(), 3);
        // Signed out: no organisation, and the row without an id is not current.
        QVERIFY(!model.isCurrent(0) && !model.isCurrent(1) && !model.isCurrent(2));

        // Signing in with organisation oB, without reloading the list, makes row 1 current. Row 1
        // took its id from the "id" key, so the model follows auth-state changes and compares
        // against the row id.
        fixture.signIn(QJsonArray {}, jsonObject("{'_id':'oB','name':'Beta'}"));
        QVERIFY(!model.isCurrent(0));
        QVERIFY(model.isCurrent(1));
        QVERIFY(!model.isCurrent(2));
        QCOMPARE(model.data(model.index(1), OrgPickerModel::IsCurrentRole).toBool(), true);
        // UserRoleRole carries the organisation role, here taken from the userRole key.
        QCOMPARE(model.data(model.index(1), OrgPickerModel::UserRoleRole).toString(), QStringLiteral("member"));
        // The current row ignores taps.
        QVERIFY(!model.select(1));
        // The refused tap sent no switch request.
        QCOMPARE(fixture.server.count("POST", kSwitch), 0);
    }

    void switchToARowById()
    {
        AuthFixture fixture;
        fixture.signIn(QJsonArray {}, jsonObject("{'_id':'oA','name':'Alpha'}"));
        fixture.server.on("GET", kOrganizations, ScriptedResponse::envelope(threeOrganizations()));
        // heldBack keeps the switch answer waiting until releaseHeld, so the switching flag can be
        // checked mid-flight.
        fixture.server.on("POST", kSwitch, ScriptedResponse::envelope(QJsonObject { { "accessToken", "a2" } }).heldBack());
        OrgPickerModel model(fixture.container);
        await(model.loadNow());
        QSignalSpy switched(&model, &OrgPickerModel::switched);

        QVERIFY(model.select(1)); // the row with "id" only
        QVERIFY(model.switching());
        // While a switch runs every other tap is ignored.
        QVERIFY(!model.select(2));
        QVERIFY(!model.select(1));
        // Waiting until the held request has arrived before releasing it avoids releasing nothing.
        QVERIFY(fixture.server.waitForHeld(1));
        fixture.server.releaseHeld();
        QVERIFY(switched.wait(5000));
        QCOMPARE(fixture.server.count("POST", kSwitch), 1);
        // The body's organizationId is the row id, "oB", even though the JSON key was "id".
        QCOMPARE(fixture.server.last("POST", kSwitch).jsonObject().value("organizationId").toString(), QStringLiteral("oB"));
        // After switched fires, the auth state carries the new organisation and row 1 reads as
        // current.
        QCOMPARE(fixture.auth().current().orgId(), QStringLiteral("oB"));
        QVERIFY(model.isCurrent(1));
    }

    void failedSwitchShowsRetryAndKeepsTheOrganisation()
    {
        AuthFixture fixture;
        fixture.signIn(QJsonArray {}, jsonObject("{'_id':'oA','name':'Alpha'}"));
        fixture.server.on("GET", kOrganizations, ScriptedResponse::envelope(threeOrganizations()));
        // The server's message "down" is not what the model shows, as the next assertions prove.
        fixture.server.on("POST", kSwitch, ScriptedResponse::json(500, QJsonObject { { "message", "down" } }));
        OrgPickerModel model(fixture.container);
        await(model.loadNow());
        QSignalSpy switched(&model, &OrgPickerModel::switched);
        QVERIFY(model.select(1));
        // On failure, switching clears without any signal, so the test polls for it.
        QTRY_VERIFY(!model.switching());
        QCOMPARE(model.error(), QStringLiteral("Failed to switch organization"));
        QCOMPARE(switched.count(), 0);
        // A failed switch leaves the signed-in organisation at oA.
        QCOMPARE(fixture.auth().current().orgId(), QStringLiteral("oA"));
        // "Retry" loads the list again.
        await(model.loadNow());
        // A successful reload clears the earlier switch error.
        QCOMPARE(model.error(), QString());
        QCOMPARE(model.count(), 3);
        // Row 0 is current because the organisation stayed oA.
        QVERIFY(model.isCurrent(0));
    }

    void failedLoadShowsRetry()
    {
        AuthFixture fixture;
        // A 503 fails the load, leaving an error and an empty list.
        fixture.server.on("GET", kOrganizations, ScriptedResponse::json(503, QJsonObject {}));
        OrgPickerModel model(fixture.container);
        await(model.loadNow());
        QVERIFY(!model.loading());
        QCOMPARE(model.error(), QStringLiteral("Failed to load organizations"));
        QCOMPARE(model.count(), 0);

        // The retry gets this new held-back answer, an empty list, which replaces the failing one
        // registered above.
        fixture.server.on("GET", kOrganizations, ScriptedResponse::envelope(QJsonArray {}).heldBack());
        // load() sets loading and clears the error synchronously, before any answer arrives.
        model.load();
        QVERIFY(model.loading());
        QCOMPARE(model.error(), QString()); // cleared while loading again
        QVERIFY(fixture.server.waitForHeld(1));
        fixture.server.releaseHeld();
        waitLoaded(model);
        QCOMPARE(model.error(), QString());
        QCOMPARE(model.count(), 0); // "No organizations found"
    }

    // No signIn here, yet the held switch to row 0 still ends with orgId oA after dismiss.
    // Dismissing stops only the switched signal, not the switch itself.
    void dismissedDuringASwitchReportsNothing()
    {
        AuthFixture fixture;
        fixture.server.on("GET", kOrganizations, ScriptedResponse::envelope(threeOrganizations()));
        fixture.server.on("POST", kSwitch, ScriptedResponse::envelope(QJsonObject {}).heldBack());
        OrgPickerModel model(fixture.container);
        await(model.loadNow());
        QSignalSpy switched(&model, &OrgPickerModel::switched);
        QVERIFY(model.select(0));
        QVERIFY(fixture.server.waitForHeld(1));
        model.dismiss();
        fixture.server.releaseHeld();
        QTRY_COMPARE(fixture.auth().current().orgId(), QStringLiteral("oA"));
        // The short wait gives a late switched signal time to arrive before asserting that none
        // came.
        QTest::qWait(20);
        QCOMPARE(switched.count(), 0);
    }

    // ---- new-device confirmation ----

    void codeFormat_data()
    {
        // Only six ASCII digits, after trimming surrounding blanks, lead to a verify request.
        // Anything else sets the format error and sends nothing.
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("sent");
        QTest::newRow("six digits") << "123456" << true;
        // Surrounding whitespace is trimmed, and the trimmed text is what gets sent.
        QTest::newRow("blanks around") << " 123456\t" << true;
        QTest::newRow("five digits") << "12345" << false;
        QTest::newRow("seven digits") << "1234567" << false;
        QTest::newRow("a letter") << "12a456" << false;
        QTest::newRow("blank inside") << "123 56" << false;
        // A leading sign is refused even though the text would parse as a number.
        QTest::newRow("signed number") << "+12345" << false;
        // Digits outside ASCII are refused.
        QTest::newRow("other digits") << QString::fromUtf8("\u0661\u0662\u0663\u0664\u0665\u0666") << false;
        // An inner newline is not removed by trimming, so the text is eight characters and fails.
        QTest::newRow("digits then newline then more") << "123456\n7" << false;
        QTest::newRow("empty") << "" << false;
    }
    void codeFormat()
    {
        QFETCH(QString, code);
        QFETCH(bool, sent);
        AuthFixture fixture;
        // The answer says not trusted, so sent codes never finish the dialog.
        fixture.server.on("POST", kVerify, ScriptedResponse::envelope(QJsonObject { { "trusted", false } }));
        // The device and verification ids given here appear in every verify body.
        DeviceVerificationController model(fixture.container.read(rododavApiProvider), "dev-1", "ver-1");
        // For a badly formatted code, submitNow returns without a request and sets the error.
        await(model.submitNow(code));
        QCOMPARE(fixture.server.count("POST", kVerify), sent ? 1 : 0);
        if (sent) {
            const QJsonObject body = fixture.server.last("POST", kVerify).jsonObject();
            QCOMPARE(body.value("code").toString(), code.trimmed());
            QCOMPARE(body.value("deviceId").toString(), QStringLiteral("dev-1"));
            QCOMPARE(body.value("verificationId").toString(), QStringLiteral("ver-1"));
        } else {
            QCOMPARE(model.error(), QStringLiteral("Enter the 6-digit code emailed to you."));
        }
    }

    void fieldFilter_data()
    {
        // filterCode drops every character that is not an ASCII digit and cuts to six. For
        // example, "12-34-56" gives "123456" and "1234567890" gives "123456".
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("digits") << "123"
                                << "123";
        QTest::newRow("paste with dashes") << "12-34-56"
                                           << "123456";
        QTest::newRow("too long") << "1234567890"
                                  << "123456";
        QTest::newRow("letters") << "a1b2"
                                 << "12";
        // Digits outside ASCII are removed, leaving an empty string.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661\u0662") << "";
    }
    void fieldFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(DeviceVerificationController::filterCode(typed), kept);
    }

    void answers_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection closes without an answer
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Code is invalid or expired.");
        // Only the JSON boolean true counts as trusted; the string "true" and the number 1 fall
        // back to the generic invalid message.
        QTest::newRow("trusted") << 200 << j("{'data':{'trusted':true}}") << true << "";
        QTest::newRow("trusted as text") << 200 << j("{'data':{'trusted':'true'}}") << false << invalid;
        QTest::newRow("trusted as number") << 200 << j("{'data':{'trusted':1}}") << false << invalid;
        // A text error inside data is shown verbatim alongside trusted false.
        QTest::newRow("refused with error") << 200 << j("{'data':{'trusted':false,'error':'The code is incorrect.'}}") << false
                                            << "The code is incorrect.";
        QTest::newRow("neither") << 200 << j("{'data':{}}") << false << invalid;
        // An error that is not text is ignored, and the generic message is used.
        QTest::newRow("error not text") << 200 << j("{'data':{'error':{'a':1}}}") << false << invalid;
        // For a non-2xx answer, the top-level message is shown when present and the generic one
        // otherwise.
        QTest::newRow("refusal with message") << 400 << j("{'success':false,'message':'Code expired'}") << false << "Code expired";
        QTest::newRow("refusal without message") << 422 << j("{'success':false}") << false << invalid;
        // A 500 with an empty body gives the invalid-code message; only a missing answer gives the
        // connection message.
        QTest::newRow("server error") << 500 << j("{}") << false << invalid;
        QTest::newRow("no answer") << 0 << QByteArray() << false << "Could not verify right now. Check your connection.";
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, trusted);
        QFETCH(QString, error);
        AuthFixture fixture;
        fixture.server.on("POST", kVerify,
            status == 0 ? ScriptedResponse::closeConnection() : ScriptedResponse::json(status, QJsonDocument::fromJson(body).object()));
        DeviceVerificationController model(fixture.container.read(rododavApiProvider), "dev-1", "ver-1");
        QSignalSpy finished(&model, &DeviceVerificationController::finished);
        await(model.submitNow("123456"));
        // finished is emitted, with true, only for a trusted answer. Refusals keep the dialog open
        // without emitting.
        QCOMPARE(finished.count(), trusted ? 1 : 0);
        if (trusted) {
            QCOMPARE(finished.first().first().toBool(), true);
        }
        QCOMPARE(model.error(), error);
        QCOMPARE(model.verifying(), trusted); // stays set only when closing
    }

    void flagsWhileVerifyingAndResending()
    {
        AuthFixture fixture;
        fixture.server.on("POST", kVerify, ScriptedResponse::envelope(QJsonObject { { "trusted", false } }).heldBack());
        fixture.server.on("POST", kResend, ScriptedResponse::envelope(QJsonObject { { "sent", true } }).heldBack());
        DeviceVerificationController model(fixture.container.read(rododavApiProvider), "dev-1", "ver-1");
        // The flag order is canVerify, canResend, canCancel, fieldEnabled.
        auto flags = [&] { return QList<bool> { model.canVerify(), model.canResend(), model.canCancel(), model.fieldEnabled() }; };
        QCOMPARE(flags(), (QList<bool> { true, true, true, true }));
        QCOMPARE(model.verifyLabel(), QStringLiteral("Verify"));
        QCOMPARE(model.resendLabel(), QStringLiteral("Resend code"));

        model.resend();
        QVERIFY(model.resending());
        QCOMPARE(flags(), (QList<bool> { true, false, true, true })); // "Verify" stays enabled
        // The busy label ends in a single ellipsis character, not three dots.
        QCOMPARE(model.resendLabel(), QStringLiteral("Sending\u2026"));
        QVERIFY(fixture.server.waitForHeld(1));
        fixture.server.releaseHeld();
        QTRY_VERIFY(!model.resending());
        // info is set once a resend succeeds.
        QCOMPARE(model.info(), QStringLiteral("A new code has been sent to your email."));

        model.submit("123456");
        QVERIFY(model.verifying());
        // Starting verification clears info and disables every control, including the field.
        QCOMPARE(model.info(), QString()); // cleared when verifying starts
        QCOMPARE(flags(), (QList<bool> { false, false, false, false }));
        QCOMPARE(model.verifyLabel(), QStringLiteral("Verifying\u2026"));
        // cancel() returns false when refused, so the caller can tell whether it took effect.
        QVERIFY(!model.cancel()); // "Cancel" is disabled while verifying
        QVERIFY(fixture.server.waitForHeld(1));
        fixture.server.releaseHeld();
        // A not-trusted answer restores every flag. The spy is created only afterwards, so no
        // finished signal is counted from it.
        QTRY_VERIFY(!model.verifying());
        QCOMPARE(flags(), (QList<bool> { true, true, true, true }));

        QSignalSpy finished(&model, &DeviceVerificationController::finished);
        // Cancelling emits finished(false) exactly once, and a second cancel returns false.
        QVERIFY(model.cancel());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(!model.cancel()); // once
    }

    void failedResend()
    {
        AuthFixture fixture;
        // The server's message "Verification not found" is not shown; the resend error text is
        // fixed.
        fixture.server.on("POST", kResend, ScriptedResponse::json(404, QJsonObject { { "message", "Verification not found" } }));
        DeviceVerificationController model(fixture.container.read(rododavApiProvider), "dev-1", "ver-1");
        await(model.resendNow());
        QCOMPARE(model.error(), QStringLiteral("Could not resend the code right now."));
        QCOMPARE(model.info(), QString());
        QVERIFY(!model.resending());
    }

    void prompt_data()
    {
        // deliveredTo is a QVariant. An invalid one makes the prompt end with "your email."
        // instead of an address.
        QTest::addColumn<QVariant>("deliveredTo");
        QTest::addColumn<QString>("ending");
        QTest::newRow("given") << QVariant(QStringLiteral("a***@x.io")) << "sent to a***@x.io.";
        QTest::newRow("absent") << QVariant() << "sent to your email.";
    }
    void prompt()
    {
        QFETCH(QVariant, deliveredTo);
        QFETCH(QString, ending);
        // A default-constructed controller has no API, which is enough to build the prompt.
        DeviceVerificationController model;
        model.setDeliveredTo(deliveredTo);
        QVERIFY2(
            model.prompt().startsWith(QStringLiteral("We didn't recognise this computer. To protect your account, enter the 6-digit code")),
            qPrintable(model.prompt()));
        QVERIFY2(model.prompt().endsWith(ending), qPrintable(model.prompt()));
    }

    void showGivesTrueOnlyForTrue_data()
    {
        // show resolves true only for a boolean true; an empty answer and the string "true" both
        // give false.
        QTest::addColumn<QVariant>("resolved");
        QTest::addColumn<bool>("result");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("nothing") << QVariant() << false;
        QTest::newRow("text") << QVariant(QStringLiteral("true")) << false;
    }
    void showGivesTrueOnlyForTrue()
    {
        QFETCH(QVariant, resolved);
        QFETCH(bool, result);
        AuthFixture fixture;
        // fixture.answer is what the scripted dialogs resolve with.
        fixture.answer = resolved;
        fixture.scriptDialogs();
        // With std::nullopt as deliveredTo, the opened dialog's properties leave the deliveredTo
        // key out.
        QCOMPARE(await(DeviceVerificationModal::show(fixture.dialogs(), std::nullopt, "dev-1", "ver-1")), result);
        // show opens exactly one dialog per call.
        QCOMPARE(fixture.opened.size(), 1);
        const QVariantMap properties = fixture.opened.first().properties;
        QCOMPARE(properties.value("deviceId").toString(), QStringLiteral("dev-1"));
        QCOMPARE(properties.value("verificationId").toString(), QStringLiteral("ver-1"));
        QVERIFY(!properties.contains("deliveredTo"));
    }
};

QTEST_MAIN(TestAuthDialogModels)
#include "test_auth_dialog_models.moc"
