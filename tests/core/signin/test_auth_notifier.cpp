/*
 * Tests AuthNotifier against the scripted HTTP server and token store of ApiFixture. Each test
 * seeds storage, scripts server answers, then lets Session build the notifier and wait for its
 * first restore before acting. The covered paths are login answers and their error texts, restore
 * at start-up including token refresh, organisation listing and switching, clearing pending
 * organisations, logout, a sign-out forced by a refused refresh, and the row owner that follows
 * the session. Data-driven tests pair each _data slot with a body that fetches the columns and
 * runs the same checks on every row.
 */
#include "core/services/api/api_fixture.h"

#include "core/network/http_error.h"
#include "core/signin/auth_provider.h"
#include "core/signin/session_hooks.h"
#include "core/storage/preference_store.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

// Registering ScriptedResponse as a metatype lets it be a QTest data column, as the refresh answer
// column below is.
Q_DECLARE_METATYPE(rododav::test::ScriptedResponse)

namespace {
// The restore tests expect the ids u1 and oA and the display name built from the first and last
// names given here.
const char kUser[] = "{'_id':'u1','email':'ana@x.io','firstName':'Ana','lastName':'Lima'}";
const char kOrgA[] = "{'_id':'oA','name':'Alpha'}";

// Gives the QString form stored under user_data and organization, so stored values can be compared
// with these constants.
QString text(const char* json)
{
    return QString::fromUtf8(j(json));
}

// A sign-in notifier over the fixture, after its first restore.
struct Session {
    // Only the preference store is taken here; the notifier is built later in start, so a test can
    // seed tokens and preferences before the restore runs.
    explicit Session(ApiFixture& fixture) : preferences(fixture.container.read(preferenceStoreProvider)) { }

    AuthNotifier& start(ApiFixture& fixture)
    {
        // The notifier begins its restore when constructed, so all storage and server routes a
        // test needs must be in place before this call.
        notifier = std::make_unique<AuthNotifier>(fixture.client(), preferences, fixture.tokens());
        // The loop waits for the first settled value; it ends as soon as the state has a value or
        // a five-second wait passes with no change signal.
        if (notifier->state().isLoading() || !notifier->state().hasValue()) {
            QSignalSpy changed(&notifier->state(), &AsyncValueBase::changed);
            while (!notifier->state().hasValue() && changed.wait(5000)) { }
        }
        // The reference stays valid only while this Session owns the notifier.
        return *notifier;
    }

    PreferenceStore& preferences;
    std::unique_ptr<AuthNotifier> notifier;
};

// Seeds a signed-in session as a previous run would leave it: access-1 and refresh-1 in the token
// store, the user and, by default, the organisation in preferences.
void storeSignIn(ApiFixture& fixture, PreferenceStore& preferences, bool withOrganization = true)
{
    await(fixture.tokens().saveTokens(QStringLiteral("access-1"), QStringLiteral("refresh-1")));
    await(preferences.setString(QStringLiteral("user_data"), text(kUser)));
    if (withOrganization) {
        await(preferences.setString(QStringLiteral("organization"), text(kOrgA)));
    }
}
} // namespace

class TestAuthNotifier : public QObject {
    Q_OBJECT

private slots:
    // Login answers -> the state they give and what is stored.
    void loginAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // Rows with an empty error expect sign-in; the last four columns then give the ids, the
        // organisation name, the number of pending organisations and the stored refresh token.
        QTest::addColumn<QString>("error"); // empty: signed in
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("orgId");
        QTest::addColumn<QString>("orgName");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("refreshToken");

        // The same answer inside a data envelope and at the top level must give the same state.
        QTest::newRow("envelope") << j(
            "{'data':{'accessToken':'a1','refreshToken':'r1','user':{'_id':'u1'},'organization':{'_id':'o1','name':'One'}}}")
                                  << ""
                                  << "u1"
                                  << "o1"
                                  << "One" << 0 << "r1";
        QTest::newRow("top level") << j(
            "{'accessToken':'a1','refreshToken':'r1','user':{'_id':'u1'},'organization':{'_id':'o1','name':'One'}}")
                                   << ""
                                   << "u1"
                                   << "o1"
                                   << "One" << 0 << "r1";
        // The token and refresh_token aliases are accepted for the access and refresh tokens.
        QTest::newRow("token aliases") << j("{'token':'a1','refresh_token':'r2','user':{'_id':'u1'}}") << ""
                                       << "u1"
                                       << ""
                                       << "" << 0 << "r2";
        // A user with only id comes out with _id set to the same value, checked on the stored user
        // below.
        QTest::newRow("id copied to _id") << j("{'token':'a1','user':{'id':'u7'}}") << ""
                                          << "u7"
                                          << ""
                                          << "" << 0 << "";
        // The non-object entry is skipped, leaving one organisation, which is chosen at once with
        // nothing pending.
        QTest::newRow("one organisation chosen")
            << j("{'token':'a1','user':{'_id':'u1'},'organizations':[{'_id':'o1','name':'One'},'junk']}") << ""
            << "u1"
            << "o1"
            << "One" << 0 << "";
        // With two organisations and no choice made, none is chosen and both wait in
        // pendingOrganizations.
        QTest::newRow("two organisations pending")
            << j("{'token':'a1','user':{'_id':'u1'},'organizations':[{'_id':'o1'},{'_id':'o2'}]}") << ""
            << "u1"
            << ""
            << "" << 2 << "";
        // An organisationId on the user picks that organisation even though two are offered, so
        // nothing is pending.
        QTest::newRow("preselected by the user") << j(
            "{'token':'a1','user':{'_id':'u1','organizationId':'o2','organizationName':'Two'},'organizations':[{'_id':'o1'},{'_id':'o2'}]}")
                                                 << ""
                                                 << "u1"
                                                 << "o2"
                                                 << "Two" << 0 << "";
        // A null organisation name still lets the id be chosen, with an empty name.
        QTest::newRow("preselected without name")
            << j("{'token':'a1','user':{'_id':'u1','organizationId':'o2','organizationName':null}}") << ""
            << "u1"
            << "o2"
            << "" << 0 << "";
        QTest::newRow("no token") << j("{'data':{'user':{'_id':'u1'}}}") << "Login succeeded but missing token or user data."
                                  << ""
                                  << ""
                                  << "" << 0 << "";
        QTest::newRow("no user") << j("{'accessToken':'a1'}") << "Login succeeded but missing token or user data."
                                 << ""
                                 << ""
                                 << "" << 0 << "";
        // A JSON array instead of an object is rejected with its own message.
        QTest::newRow("not an object") << j("[1]") << "Unexpected response format"
                                       << ""
                                       << ""
                                       << "" << 0 << "";
    }

    void loginAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        QFETCH(QString, userId);
        QFETCH(QString, orgId);
        QFETCH(QString, orgName);
        QFETCH(int, pending);
        QFETCH(QString, refreshToken);
        ApiFixture fixture;
        // Every row answers with status 200, so failures here come only from the content of the
        // answer.
        fixture.server.on("POST", "/api/auth/login", ScriptedResponse::text(200, answer, "application/json"));
        Session session(fixture);
        AuthNotifier& auth = session.start(fixture);
        QSignalSpy changes(&auth.state(), &AsyncValueBase::changed);
        // The spy is attached only after start, so it counts the changes of the login alone.
        await(auth.login(QStringLiteral("ana@x.io"), QStringLiteral("secret")));

        const RecordedRequest request = fixture.server.last("POST", "/api/auth/login");
        // The login body carries the entered credentials plus the desktop device type and nothing
        // more.
        QCOMPARE(request.body, j("{'email':'ana@x.io','password':'secret','deviceType':'desktop'}"));
        // The login request goes out with no Authorization or X-Device-Id header and without the
        // User-Agent prefix checked here.
        QVERIFY(!request.hasHeader("Authorization"));
        QVERIFY(!request.hasHeader("X-Device-Id"));
        QVERIFY(!request.header("User-Agent").startsWith("TalvoRododav/"));
        QCOMPARE(changes.count(), 2); // loading, then the outcome

        const AuthState state = auth.current();
        QVERIFY(!state.isLoading());
        PreferenceStore& preferences = session.preferences;
        // A failed login must leave the user and the access token unstored.
        if (!error.isEmpty()) {
            QVERIFY(!state.isAuthenticated());
            QCOMPARE(state.error().value_or(QString()), error);
            QVERIFY(!preferences.contains(QStringLiteral("user_data")));
            QCOMPARE(await(fixture.tokens().getAccessToken()), std::nullopt);
            return;
        }
        QVERIFY(state.isAuthenticated());
        QVERIFY(!state.error());
        QCOMPARE(state.userId(), userId);
        QCOMPARE(state.orgId(), orgId);
        QCOMPARE(state.organizationName(), orgName);
        // A state with no pending list counts as zero pending organisations.
        QCOMPARE(state.pendingOrganizations() ? int(state.pendingOrganizations()->size()) : 0, pending);
        QCOMPARE(await(fixture.tokens().getAccessToken()), std::optional<QString>(QStringLiteral("a1")));
        QCOMPARE(await(fixture.tokens().getRefreshToken()).value_or(QString()), refreshToken);
        const QJsonObject storedUser
            = QJsonDocument::fromJson(preferences.getString(QStringLiteral("user_data")).value().toUtf8()).object();
        QCOMPARE(storedUser.value(QStringLiteral("_id")).toString(), userId);
        // The organisation key is stored exactly when an organisation was chosen.
        QCOMPARE(preferences.contains(QStringLiteral("organization")), !orgId.isEmpty());
    }

    void loginErrors_data()
    {
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // "*": the client's own description
        QTest::newRow("401 with message") << 401 << j("{'message':'Wrong password for ana'}") << "Wrong password for ana";
        QTest::newRow("401 empty body") << 401 << QByteArray() << "Invalid email or password.";
        QTest::newRow("401 empty message") << 401 << j("{'message':'','error':'x'}") << "Invalid email or password.";
        QTest::newRow("400 with error") << 400 << j("{'error':'Email is required'}") << "Email is required";
        QTest::newRow("400 message as number") << 400 << j("{'message':42}") << "42";
        QTest::newRow("403") << 403 << j("{}") << "This account is not allowed to sign in.";
        QTest::newRow("429") << 429 << j("{'message':null}") << "Too many attempts. Please try again in a moment.";
        QTest::newRow("500 with message") << 500 << j("{'message':'Database down'}") << "Database down";
        // The HTML body has no message, so the client's own description is shown; the row only
        // requires that it is not empty, not the unreachable text, and not the page content at
        // length.
        QTest::newRow("500 without message") << 500 << QByteArray("<html>oops</html>") << "*";
        QTest::newRow("server unreachable") << 0 << QByteArray() << "Could not reach the server. Check your connection.";
    }

    void loginErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        ApiFixture fixture;
        if (status == 0) {
            // Status 0 points the API endpoint variable at a free local port, so the login cannot
            // connect and the unreachable message is expected.
            qputenv("RODODAV_API_ENDPOINT", QStringLiteral("http://127.0.0.1:%1").arg(unusedLocalPort()).toUtf8());
        } else {
            // The content type follows the body, so only bodies starting with an opening brace are
            // sent as JSON.
            fixture.server.on(
                "POST", "/api/auth/login", ScriptedResponse::text(status, body, body.startsWith('{') ? "application/json" : "text/html"));
        }
        Session session(fixture);
        AuthNotifier& auth = session.start(fixture);
        await(auth.login(QStringLiteral("ana@x.io"), QStringLiteral("wrong")));
        const AuthState state = auth.current();
        QVERIFY(!state.isAuthenticated());
        QVERIFY(!state.isLoading());
        QVERIFY(state.error().has_value());
        if (error == QLatin1String("*")) {
            QVERIFY(!state.error()->isEmpty());
            // The HTML text may appear only inside a short message of under 100 characters.
            QVERIFY(!state.error()->contains(QLatin1String("oops")) || state.error()->size() < 100);
            QVERIFY(*state.error() != QLatin1String("Could not reach the server. Check your connection."));
        } else {
            QCOMPARE(*state.error(), error);
        }
    }

    void restore_data()
    {
        // The stored column can also be none, meaning nothing was stored.
        QTest::addColumn<QString>("stored"); // "token+user", "user only", "token+broken user"
        QTest::addColumn<int>("meStatus"); // 0: nothing listens
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("kept");
        // Kept says whether the stored user and organisation are still there after the restore.
        QTest::newRow("nothing stored") << "none" << 200 << false << false;
        QTest::newRow("user but no token") << "user only" << 200 << false << true;
        QTest::newRow("confirmed") << "token+user" << 200 << true << true;
        // Without an answer from the server the stored session is trusted and the user starts
        // signed in.
        QTest::newRow("server unreachable") << "token+user" << 0 << true << true;
        QTest::newRow("server error") << "token+user" << 503 << true << true;
        // A 401 on the session check followed by a refused refresh signs out and deletes the
        // stored session.
        QTest::newRow("refused 401") << "token+user" << 401 << false << false;
        QTest::newRow("refused 403") << "token+user" << 403 << false << false;
        // A stored user that is not valid JSON gives no sign-in, yet the stored keys are left in
        // place.
        QTest::newRow("unreadable user") << "token+broken user" << 200 << false << true;
    }

    void restore()
    {
        QFETCH(QString, stored);
        QFETCH(int, meStatus);
        QFETCH(bool, signedIn);
        QFETCH(bool, kept);
        ApiFixture fixture;
        Session session(fixture);
        PreferenceStore& preferences = session.preferences;
        if (stored != QLatin1String("none")) {
            storeSignIn(fixture, preferences);
        }
        if (stored == QLatin1String("user only")) {
            // The tokens are stored and then removed, leaving only the user and organisation.
            await(fixture.tokens().clearTokens());
        } else if (stored == QLatin1String("token+broken user")) {
            await(preferences.setString(QStringLiteral("user_data"), QStringLiteral("{broken")));
        }
        if (meStatus == 0) {
            qputenv("RODODAV_API_ENDPOINT", QStringLiteral("http://127.0.0.1:%1").arg(unusedLocalPort()).toUtf8());
        } else {
            // Every row with a server scripts both routes; the refresh is reached only when the
            // session check answers 401.
            fixture.server.on("GET", "/api/auth/me", ScriptedResponse::json(meStatus, jsonValue(kUser)));
            // A refused token gets one refresh, which is refused too.
            fixture.server.on("POST", "/api/auth/refresh", ScriptedResponse::json(401, jsonValue("{'message':'expired'}")));
        }
        AuthNotifier& auth = session.start(fixture);
        const AuthState state = auth.current();
        QCOMPARE(state.isAuthenticated(), signedIn);
        QVERIFY(!state.error());
        if (signedIn) {
            QCOMPARE(state.userId(), QStringLiteral("u1"));
            QCOMPARE(state.orgId(), QStringLiteral("oA"));
            QCOMPARE(state.displayName(), QStringLiteral("Ana Lima"));
        }
        if (stored != QLatin1String("none")) {
            QCOMPARE(preferences.contains(QStringLiteral("user_data")), kept);
            QCOMPARE(preferences.contains(QStringLiteral("organization")), kept);
        }
        if (stored == QLatin1String("token+user")) {
            // Token survival is checked only for rows that stored a token and a readable user.
            QCOMPARE(await(fixture.tokens().getAccessToken()).has_value(), kept);
        }
    }

    // An expired access token is renewed by the client before the session
    // check counts as refused.
    void restoreAfterTokenRefresh()
    {
        ApiFixture fixture;
        Session session(fixture);
        storeSignIn(fixture, session.preferences);
        // The first session check is refused and the second accepted; the refresh in between must
        // issue access-2.
        fixture.server.onSequence("GET", "/api/auth/me",
            { ScriptedResponse::json(401, jsonValue("{'message':'expired'}")), ScriptedResponse::json(jsonValue(kUser)) });
        fixture.server.on("POST", "/api/auth/refresh", ScriptedResponse::json(jsonValue("{'data':{'accessToken':'access-2'}}")));
        AuthNotifier& auth = session.start(fixture);
        QVERIFY(auth.current().isAuthenticated());
        QCOMPARE(await(fixture.tokens().getAccessToken()), std::optional<QString>(QStringLiteral("access-2")));
        // The retried check must carry the renewed token, showing the client retried with it
        // rather than reusing access-1.
        QCOMPARE(fixture.server.last("GET", "/api/auth/me").header("Authorization"), QByteArray("Bearer access-2"));
        QVERIFY(session.preferences.contains(QStringLiteral("user_data")));
    }

    // An access token that expired overnight meets a refresh without a
    // verdict at start-up: the user starts signed in (offline), and both
    // tokens stay for the next refresh.
    void restoreKeepsTheSessionWhenTheRefreshGetsNoVerdict_data()
    {
        QTest::addColumn<ScriptedResponse>("refreshAnswer");
        QTest::newRow("refresh connection closed") << ScriptedResponse::closeConnection();
        QTest::newRow("refresh answers 503") << ScriptedResponse::json(503, jsonValue("{'message':'maintenance'}"));
    }

    void restoreKeepsTheSessionWhenTheRefreshGetsNoVerdict()
    {
        // Each row gives the refresh an answer that neither accepts nor refuses the token.
        QFETCH(ScriptedResponse, refreshAnswer);
        ApiFixture fixture;
        Session session(fixture);
        storeSignIn(fixture, session.preferences);
        fixture.server.on("GET", "/api/auth/me", ScriptedResponse::json(401, jsonValue("{'message':'jwt expired'}")));
        fixture.server.on("POST", "/api/auth/refresh", refreshAnswer);
        AuthNotifier& auth = session.start(fixture);
        QVERIFY(auth.current().isAuthenticated());
        QCOMPARE(auth.current().userId(), QStringLiteral("u1"));
        // Neither token is replaced or removed when the refresh gets no verdict.
        QCOMPARE(await(fixture.tokens().getAccessToken()), std::optional<QString>(QStringLiteral("access-1")));
        QCOMPARE(await(fixture.tokens().getRefreshToken()), std::optional<QString>(QStringLiteral("refresh-1")));
        QVERIFY(session.preferences.contains(QStringLiteral("user_data")));
    }

    void organizations_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        // The non-object entry 3 is skipped while the two organisations keep their order.
        QTest::newRow("list") << 200 << j("[{'_id':'o1'},3,{'_id':'o2'}]") << QStringList { "o1", "o2" };
        QTest::newRow("envelope") << 200 << j("{'data':[{'_id':'o1'}]}") << QStringList { "o1" };
        QTest::newRow("under organizations") << 200 << j("{'organizations':[{'_id':'o3'}],'data2':1}") << QStringList { "o3" };
        // An object where a list is expected gives an empty list.
        QTest::newRow("something else") << 200 << j("{'organizations':{'_id':'o3'}}") << QStringList {};
        // A 500 answer also gives an empty list; the await below would throw otherwise.
        QTest::newRow("failure") << 500 << j("{}") << QStringList {};
    }

    void organizations()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        ApiFixture fixture;
        fixture.server.on("GET", "/api/user/organizations", ScriptedResponse::text(status, body, "application/json"));
        Session session(fixture);
        AuthNotifier& auth = session.start(fixture);
        QStringList got;
        for (const QJsonObject& organization : await(auth.getUserOrganizations())) {
            got.append(organization.value(QStringLiteral("_id")).toString());
        }
        QCOMPARE(got, ids);
    }

    void switchSucceeds()
    {
        ApiFixture fixture;
        Session session(fixture);
        storeSignIn(fixture, session.preferences);
        fixture.server.on("GET", "/api/auth/me", ScriptedResponse::json(jsonValue(kUser)));
        fixture.server.on("POST", "/api/user/organizations/switch",
            ScriptedResponse::envelope(jsonValue("{'accessToken':'access-B','user':{'id':'u1','firstName':'Ana','role':'admin'}}")));
        AuthNotifier& auth = session.start(fixture);
        QSignalSpy switched(&auth, &AuthNotifier::organizationSwitched);
        // The organisation is given with id rather than _id; the request and the stored
        // organisation must still carry its identifier.
        await(auth.switchOrganization(jsonObject("{'id':'oB','name':'Beta'}")));
        QCOMPARE(fixture.server.last("POST", "/api/user/organizations/switch").body, j("{'organizationId':'oB'}"));
        const AuthState state = auth.current();
        QCOMPARE(state.orgId(), QStringLiteral("oB"));
        QCOMPARE(state.organizationName(), QStringLiteral("Beta"));
        // The user in the switch answer replaces the stored one, so its role is now visible.
        QCOMPARE(state.user()->value(QStringLiteral("role")).toString(), QStringLiteral("admin"));
        QCOMPARE(state.userId(), QStringLiteral("u1"));
        QCOMPARE(switched.count(), 1);
        QCOMPARE(await(fixture.tokens().getAccessToken()), std::optional<QString>(QStringLiteral("access-B")));
        // Without a refresh token in the answer, the old refresh-1 stays.
        QCOMPARE(await(fixture.tokens().getRefreshToken()), std::optional<QString>(QStringLiteral("refresh-1")));
        const QJsonObject storedOrganization
            = QJsonDocument::fromJson(session.preferences.getString(QStringLiteral("organization"))->toUtf8()).object();
        QCOMPARE(storedOrganization.value(QStringLiteral("_id")).toString(), QStringLiteral("oB"));
    }

    // A failed switch keeps everything of the previous organisation and tells
    // the caller.
    void switchFails()
    {
        ApiFixture fixture;
        Session session(fixture);
        storeSignIn(fixture, session.preferences);
        fixture.server.on("GET", "/api/auth/me", ScriptedResponse::json(jsonValue(kUser)));
        fixture.server.on("POST", "/api/user/organizations/switch", ScriptedResponse::json(500, jsonValue("{'message':'Switch failed'}")));
        AuthNotifier& auth = session.start(fixture);
        const AuthState before = auth.current();
        QSignalSpy switched(&auth, &AuthNotifier::organizationSwitched);
        QSignalSpy changes(&auth.state(), &AsyncValueBase::changed);
        // The failure reaches the caller as an HttpError.
        QVERIFY_THROWS_EXCEPTION(HttpError, await(auth.switchOrganization(jsonObject("{'_id':'oB','name':'Beta'}"))));
        // The state is compared whole and no change is emitted, so not even a loading state is
        // shown during the failed switch.
        QCOMPARE(auth.current(), before);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(switched.count(), 0);
        // The stored organisation and access token are those seeded by storeSignIn.
        QCOMPARE(session.preferences.getString(QStringLiteral("organization")).value(), text(kOrgA));
        QCOMPARE(await(fixture.tokens().getAccessToken()), std::optional<QString>(QStringLiteral("access-1")));
    }

    void clearPendingKeepsTheRest()
    {
        ApiFixture fixture;
        fixture.server.on("POST", "/api/auth/login",
            ScriptedResponse::json(jsonValue("{'token':'a1','user':{'_id':'u1'},'organizations':[{'_id':'o1'},{'_id':'o2'}]}")));
        Session session(fixture);
        AuthNotifier& auth = session.start(fixture);
        await(auth.login(QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(auth.current().pendingOrganizations());
        // Clearing the pending list leaves the user signed in.
        auth.clearPendingOrganizations();
        QVERIFY(!auth.current().pendingOrganizations());
        QVERIFY(auth.current().isAuthenticated());
        QSignalSpy changes(&auth.state(), &AsyncValueBase::changed);
        // A second clear with nothing pending must emit no change.
        auth.clearPendingOrganizations();
        QCOMPARE(changes.count(), 0);
    }

    void logoutWithServerDown()
    {
        ApiFixture fixture;
        Session session(fixture);
        storeSignIn(fixture, session.preferences);
        fixture.server.on("GET", "/api/auth/me", ScriptedResponse::json(jsonValue(kUser)));
        AuthNotifier& auth = session.start(fixture);
        QVERIFY(auth.current().isAuthenticated());
        QSignalSpy signedOut(&auth, &AuthNotifier::signedOut);
        // The logout route is scripted only after start, and its connection closes without an
        // answer.
        fixture.server.on("POST", "/api/auth/logout", ScriptedResponse::closeConnection());
        await(auth.logout());
        // Sign-out is completed locally even though the server never answered.
        QCOMPARE(auth.current(), AuthState::signedOut());
        QCOMPARE(signedOut.count(), 1);
        QVERIFY(!session.preferences.contains(QStringLiteral("user_data")));
        QVERIFY(!session.preferences.contains(QStringLiteral("organization")));
        QCOMPARE(await(fixture.tokens().getAccessToken()), std::nullopt);
        QCOMPARE(await(fixture.tokens().getRefreshToken()), std::nullopt);
        // The logout request still carried the token that was in use before the local sign-out.
        QVERIFY(fixture.server.last("POST", "/api/auth/logout").header("Authorization") == "Bearer access-1");
    }

    // A request refused with 401 whose refresh is refused too: the tokens
    // are gone, so the state signs out at once (the running session handled
    // first, as on every sign-out), not at the next restore.
    void aRefusedRefreshSignsOutAtOnce()
    {
        ApiFixture fixture;
        Session session(fixture);
        storeSignIn(fixture, session.preferences);
        fixture.server.on("GET", "/api/auth/me", ScriptedResponse::json(jsonValue(kUser)));
        AuthNotifier& auth = session.start(fixture);
        QVERIFY(auth.current().isAuthenticated());
        QStringList steps;
        // The hook records whether the session was still signed in when it ran, which shows the
        // order of the hook and the sign-out.
        auth.setBeforeSessionChange([&steps, &auth]() -> QCoro::Task<> {
            steps << (auth.current().isAuthenticated() ? "stop while signed in" : "stop after sign-out");
            co_return;
        });
        QSignalSpy signedOut(&auth, &AuthNotifier::signedOut);
        fixture.server.on("GET", "/api/projects", ScriptedResponse::json(401, jsonValue("{'message':'expired'}")));
        fixture.server.on("POST", "/api/auth/refresh", ScriptedResponse::json(401, jsonValue("{'message':'Invalid refresh token'}")));
        try {
            // Any authenticated request can trigger this; its 401 leads to the refresh, which is
            // refused too.
            await(fixture.client().fetch(HttpRequest::get(QStringLiteral("/projects"))));
            QFAIL("the request should fail");
        } catch (const HttpError& error) {
            // The caller still gets the original 401 as an HttpError.
            QCOMPARE(error.statusCode(), std::optional<int>(401));
        }
        // QTRY keeps the event loop running until the sign-out arrives, because it may come after
        // the failed request has returned.
        QTRY_COMPARE(signedOut.count(), 1);
        QCOMPARE(steps, QStringList { "stop while signed in" });
        QVERIFY(!auth.current().isAuthenticated());
        // The sign-out sets an error message that tells the user to sign in again.
        QCOMPARE(auth.current().error(), std::optional<QString>(QStringLiteral("Your session has expired. Please sign in again.")));
        QVERIFY(!session.preferences.contains(QStringLiteral("user_data")));
        QCOMPARE(await(fixture.tokens().getRefreshToken()), std::nullopt);
    }

    // Queued rows are stamped with the session; after sign-out there is none.
    void ownerSourceFollowsTheSession()
    {
        ApiFixture fixture;
        Session session(fixture);
        storeSignIn(fixture, session.preferences);
        fixture.server.on("GET", "/api/auth/me", ScriptedResponse::json(jsonValue(kUser)));
        AuthNotifier& auth = session.start(fixture);
        // The owner source is a callable read on each call, so the same value reflects the later
        // logout.
        const AppDatabase::OwnerSource owner = ownerSourceFor(auth);
        // While signed in, the owner pairs the user id and organisation id restored from storage.
        QCOMPARE(owner(), std::optional<RowOwner>(RowOwner { QStringLiteral("u1"), QStringLiteral("oA") }));
        fixture.server.on("POST", "/api/auth/logout", ScriptedResponse::json(jsonValue("{}")));
        await(auth.logout());
        QCOMPARE(owner(), std::nullopt);
    }

    void providerGivesOneNotifier()
    {
        ApiFixture fixture;
        // Reading the provider twice must give the same notifier object.
        AuthNotifier& first = fixture.container.read(authStateProvider);
        QCOMPARE(&fixture.container.read(authStateProvider), &first);
        QSignalSpy changed(&first.state(), &AsyncValueBase::changed);
        // With nothing stored the first restore ends signed out; this waits the way Session::start
        // does.
        while (!first.state().hasValue() && changed.wait(5000)) { }
        QCOMPARE(first.current(), AuthState::signedOut());
    }
};

QTEST_GUILESS_MAIN(TestAuthNotifier)
#include "test_auth_notifier.moc"
