/*
 * Checks LoginController: what the login request carries, when the form refuses to send, how the
 * sign-in answer decides whether the organisation picker opens, how the picker's result is read,
 * and what happens when the controller is destroyed or Enter is pressed twice. Each test scripts
 * POST /api/auth/login on AuthFixture's server. signIn is awaited directly and skips the form
 * checks. submit checks the form, returns at once and reports completion through signInFinished.
 * Where dialogs are scripted, fixture.opened records every component the controller opens.
 */
#include "auth_fixture.h"

#include "core/signin/sign_in_steps.h"
#include "features/auth/login_controller.h"
#include "features/auth/org_picker_modal.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

class TestLoginController : public QObject {
    Q_OBJECT

private slots:
    // The e-mail is trimmed before sending, while the password is sent character for character,
    // blanks included.
    void emailIsTrimmedAndPasswordSentAsTyped_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("sentEmail");
        QTest::newRow("plain") << "ana@x.io"
                               << "secret1"
                               << "ana@x.io";
        QTest::newRow("blanks around the e-mail") << "  ana@x.io \t"
                                                  << "secret1"
                                                  << "ana@x.io";
        QTest::newRow("blanks in the password") << "ana@x.io"
                                                << "  pass word  "
                                                << "ana@x.io";
    }
    void emailIsTrimmedAndPasswordSentAsTyped()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, sentEmail);
        AuthFixture fixture;
        // A 401 ends each sign-in quickly and also checks the refusal text.
        fixture.server.on("POST", "/api/auth/login", ScriptedResponse::json(401, QJsonObject {}));
        LoginController controller(fixture.container);
        // Because signIn bypasses the form rules, a padded address reaches the request, where the
        // trimming can be observed.
        await(controller.signIn(email, password));
        const QJsonObject body = fixture.server.last("POST", "/api/auth/login").jsonObject();
        QCOMPARE(body.value("email").toString(), sentEmail);
        QCOMPARE(body.value("password").toString(), password);
        // A 401 with an empty body gives this fixed message, and hasError turns true.
        QCOMPARE(controller.errorText(), QStringLiteral("Invalid email or password."));
        QVERIFY(controller.hasError());
    }

    // The form's rules run on the text as typed, so a blank-padded address is
    // refused before the trim could matter.
    void invalidFormSendsNothing_data()
    {
        // Each row is a form that submit must reject before any request is made.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("empty e-mail") << ""
                                      << "secret1";
        QTest::newRow("blank e-mail") << "   "
                                      << "secret1";
        QTest::newRow("padded e-mail") << " ana@x.io"
                                       << "secret1";
        // A trailing newline counts as padding and is refused, like leading blanks.
        QTest::newRow("trailing newline") << "ana@x.io\n"
                                          << "secret1";
        QTest::newRow("malformed e-mail") << "ana@"
                                          << "secret1";
        QTest::newRow("empty password") << "ana@x.io"
                                        << "";
        // Five characters is too short, while the seven of "secret1" pass.
        QTest::newRow("five characters") << "ana@x.io"
                                         << "12345";
    }
    void invalidFormSendsNothing()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        AuthFixture fixture;
        fixture.server.on("POST", "/api/auth/login", ScriptedResponse::json(401, QJsonObject {}));
        LoginController controller(fixture.container);
        // submit returns false synchronously for an invalid form.
        QVERIFY(!controller.submit(email, password));
        // The wait gives any stray request time to arrive before the count is checked.
        QTest::qWait(20);
        QCOMPARE(fixture.server.count("POST", "/api/auth/login"), 0);
        QVERIFY(!controller.isBusy());
    }

    void validFormSignsIn()
    {
        AuthFixture fixture;
        // The answer names an organisation, so no picker is needed and the sign-in completes on
        // its own.
        fixture.server.on("POST", "/api/auth/login",
            ScriptedResponse::envelope(QJsonObject { { "accessToken", "a1" }, { "user", QJsonObject { { "_id", "u1" } } },
                { "organization", QJsonObject { { "_id", "o1" } } } }));
        LoginController controller(fixture.container);
        QSignalSpy finished(&controller, &LoginController::signInFinished);
        // submit returns true and runs the sign-in in the background; completion is seen only
        // through the signal.
        QVERIFY(controller.submit("ana@x.io", "secret1"));
        QVERIFY(finished.wait(5000));
        QVERIFY(fixture.auth().current().isAuthenticated());
        QVERIFY(!controller.hasError());
    }

    // authenticated x organisation chosen x organisations in the answer
    void pickerRule_data()
    {
        // There are twelve rows: for 0 to 3 listed organisations, one refused, one with a chosen
        // organisation and one without. The picker opens only when signed in with none chosen and
        // at least two listed.
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<int>("listed");
        QTest::addColumn<bool>("opens");
        for (int listed : { 0, 1, 2, 3 }) {
            QTest::addRow("refused, %d listed", listed) << false << false << listed << false;
            QTest::addRow("chosen, %d listed", listed) << true << true << listed << false;
            // One listed organisation is chosen by the sign-in itself.
            QTest::addRow("none chosen, %d listed", listed) << true << false << listed << (listed >= 2);
        }
    }
    void pickerRule()
    {
        QFETCH(bool, authenticated);
        QFETCH(bool, chosen);
        QFETCH(int, listed);
        QFETCH(bool, opens);
        AuthFixture fixture;
        fixture.scriptDialogs();
        // The answer's organisation list has the row's count; a chosen organisation is added only
        // for the "chosen" rows.
        QJsonObject data { { "accessToken", "a1" }, { "user", QJsonObject { { "_id", "u1" } } },
            { "organizations", organizations(listed) } };
        if (chosen) {
            data.insert("organization", QJsonObject { { "_id", "o9" }, { "name", "Chosen" } });
        }
        fixture.server.on("POST", "/api/auth/login",
            authenticated ? ScriptedResponse::envelope(data) : ScriptedResponse::json(401, QJsonObject { { "message", "No" } }));
        LoginController controller(fixture.container);
        await(controller.signIn("ana@x.io", "secret1"));

        QCOMPARE(fixture.auth().current().isAuthenticated(), authenticated);
        QCOMPARE(fixture.opened.size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(fixture.opened.first().component, OrgPickerModal::component());
            QCOMPARE(fixture.opened.first().pendingAtOpening, -1); // cleared before the picker opened
        }
        // In every row no pending choice is left once signIn returns, whether the picker opened,
        // was skipped or the sign-in was refused.
        QVERIFY(!fixture.auth().current().pendingOrganizations());
        // The controller is idle again once signIn returns.
        QVERIFY(!controller.isBusy());
    }

    // The later questions of the sign-in (the device code, the consent
    // wizard) wait while the organisation is chosen: from the answer that
    // leaves the choice open until the picker is resolved.
    void theChoiceIsASignInStepUntilThePickerIsResolved()
    {
        // The entries recorded here show whether the organisation step is active at each
        // auth-state change and at the moment the picker opens.
        AuthFixture fixture;
        SignInSteps& steps = fixture.container.read(signInStepsProvider);
        QList<bool> choosingSeen;
        fixture.server.on("POST", "/api/auth/login",
            ScriptedResponse::envelope(QJsonObject {
                { "accessToken", "a1" }, { "user", QJsonObject { { "_id", "u1" } } }, { "organizations", organizations(2) } }));
        // Each auth-state change appends the current step flag.
        connect(&fixture.auth().state(), &AsyncValueBase::changed, this, [&] { choosingSeen << steps.isChoosingOrganization(); });
        // This handler stands in for the dialogs. It records the flag as the picker opens, then
        // answers false as if the close button were used.
        fixture.dialogs().setHandler([&](QUrl, QVariantMap) -> QCoro::Task<QVariant> {
            choosingSeen << steps.isChoosingOrganization();
            co_return QVariant(false);
        });
        LoginController controller(fixture.container);
        QVERIFY(!steps.isChoosingOrganization());
        await(controller.signIn("ana@x.io", "secret1"));
        // loading, signed in with the choice open, the choice taken up, the picker
        QCOMPARE(choosingSeen, (QList<bool> { false, true, true, true }));
        QVERIFY(!steps.isChoosingOrganization());
        QVERIFY(steps.isSettled());
        // choosingSeen is destroyed before the fixture, so the connection is dropped first.
        // Otherwise a state change during teardown would write into a dead list.
        disconnect(&fixture.auth().state(), nullptr, this, nullptr);
    }

    void pickerResults_data()
    {
        // resultFrom maps true to true and false to false. Anything else, an invalid variant from
        // tapping outside or the string "true", gives no value.
        QTest::addColumn<QVariant>("resolved");
        QTest::addColumn<int>("expected"); // -1 nothing, 0 false, 1 true
        QTest::newRow("switched") << QVariant(true) << 1;
        QTest::newRow("close button") << QVariant(false) << 0;
        QTest::newRow("tap outside") << QVariant() << -1;
        QTest::newRow("not a flag") << QVariant(QStringLiteral("true")) << -1;
    }
    void pickerResults()
    {
        QFETCH(QVariant, resolved);
        QFETCH(int, expected);
        const std::optional<bool> result = OrgPickerModal::resultFrom(resolved);
        QCOMPARE(result.has_value(), expected >= 0);
        if (result) {
            QCOMPARE(int(*result), expected);
        }
    }

    // Destroying the controller while the login is held does not stop the sign-in. It only stops
    // the follow-up, so nothing opens the picker.
    void destroyedDuringSignIn()
    {
        AuthFixture fixture;
        fixture.scriptDialogs();
        QJsonObject data { { "accessToken", "a1" }, { "user", QJsonObject { { "_id", "u1" } } }, { "organizations", organizations(2) } };
        fixture.server.on("POST", "/api/auth/login", ScriptedResponse::envelope(data).heldBack());
        auto controller = std::make_unique<LoginController>(fixture.container);
        QVERIFY(controller->submit("ana@x.io", "secret1"));
        QVERIFY(fixture.server.waitForHeld(1));
        // The controller is gone before the held answer is released.
        controller.reset();
        fixture.server.releaseHeld();
        QTRY_VERIFY(fixture.auth().current().isAuthenticated());
        // The wait lets a deferred picker open if it would, before asserting that none did.
        QTest::qWait(20);
        // The screen is gone: no picker, and the choice stays open.
        QCOMPARE(fixture.opened.size(), 0);
        // Both listed organisations stay pending because nobody resolved the choice.
        QCOMPARE(fixture.auth().current().pendingOrganizations()->size(), 2);
    }

    void secondEnterDuringSlowSignInSendsNothing()
    {
        AuthFixture fixture;
        fixture.server.on("POST", "/api/auth/login", ScriptedResponse::json(401, QJsonObject {}).heldBack());
        LoginController controller(fixture.container);
        QSignalSpy finished(&controller, &LoginController::signInFinished);
        QVERIFY(controller.submit("ana@x.io", "secret1"));
        // isBusy is true right after submit, while isLoading is checked only once the request has
        // reached the server.
        QVERIFY(controller.isBusy());
        QVERIFY(fixture.server.waitForHeld(1));
        QVERIFY(controller.isLoading());
        // Further submits while busy return false and send nothing.
        QVERIFY(!controller.submit("ana@x.io", "secret1"));
        QVERIFY(!controller.submit("ana@x.io", "secret1"));
        fixture.server.releaseHeld();
        QVERIFY(finished.wait(5000));
        // Exactly one login request was made for three presses.
        QCOMPARE(fixture.server.count("POST", "/api/auth/login"), 1);
        QVERIFY(!controller.isBusy());
        QVERIFY(!controller.isLoading());
        // The next attempt is a new request.
        QVERIFY(controller.submit("ana@x.io", "secret1"));
        QVERIFY(fixture.server.waitForHeld(1));
        fixture.server.releaseHeld();
        QVERIFY(finished.wait(5000));
        QCOMPARE(fixture.server.count("POST", "/api/auth/login"), 2);
    }

    // setUrlOpener replaces the real URL launch, so the page address can be checked instead of
    // opened.
    void forgotPasswordOpensThePortalPage()
    {
        AuthFixture fixture;
        LoginController controller(fixture.container);
        QList<QUrl> opened;
        controller.setUrlOpener([&](const QUrl& url) { opened.append(url); });
        controller.openForgotPassword();
        // The forgot-password URL is the portal page under the fixture's server address.
        QCOMPARE(opened, QList<QUrl> { QUrl("http://127.0.0.1:9/portal/forgot-password") });
    }
};

QTEST_MAIN(TestLoginController)
#include "test_login_controller.moc"
