/*
 * Tests how LoginAnswer::read turns a login response body into tokens, a user and an organization
 * choice, and how loginErrorText turns any thrown error into a message for the user. outcomeOf
 * flattens each read into one line, or into a refusal or type-error marker when read throws, so a
 * single QCOMPARE per row checks every field. failure builds an HttpError for a POST to
 * /auth/login, and errorTexts passes it as a std::exception_ptr, as a caller holding an arbitrary
 * caught exception would.
 */
#include "core/services/api/api_fixture.h"

#include "core/network/http_error.h"
#include "core/signin/login_answer.h"
#include "core/util/json_fields.h"

#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// A missing refresh token or organization prints as "-", and pending organizations are listed by
// _id in order, so "pending=" with nothing after it means an empty list.
QString outcomeOf(const QByteArray& body)
{
    try {
        const LoginAnswer answer = LoginAnswer::read(jsonValue(body.constData()));
        QStringList pending;
        for (const QJsonObject& organization : answer.pendingOrganizations) {
            pending.append(organization.value("_id").toString());
        }
        return QStringLiteral("access=%1 refresh=%2 user=%3 org=%4/%5 pending=%6")
            .arg(answer.accessToken, answer.refreshToken.value_or(QStringLiteral("-")), answer.user.value("_id").toString(),
                answer.organization ? answer.organization->value("_id").toString() : QStringLiteral("-"),
                answer.organization ? answer.organization->value("name").toString() : QStringLiteral("-"), pending.join(QLatin1Char(',')));
    } catch (const LoginRefused& refused) {
        // read throws LoginRefused when the body is not an object or lacks a token or a user
        // object, and its message is what the user would see.
        return QStringLiteral("refused: ") + refused.message;
    } catch (const JsonTypeError&) {
        // Only the kind of error is kept; it arises when a field has the wrong JSON type, such as
        // a numeric accessToken.
        return QStringLiteral("type error");
    }
}

// A status of zero or below means no response at all, as with connection errors; otherwise a
// response with that status is attached, and an empty body becomes a null JSON value instead of
// being parsed.
HttpError failure(int status, const QByteArray& body, HttpErrorKind kind = HttpErrorKind::badResponse)
{
    std::optional<HttpResponse> answer;
    if (status > 0) {
        answer.emplace();
        answer->statusCode = status;
        answer->data = body.isEmpty() ? QJsonValue() : jsonValue(body.constData());
    }
    // The last argument is the error's own message, which errorTexts expects wherever no more
    // specific text applies.
    return HttpError(kind, HttpRequest::post(QStringLiteral("/auth/login")), answer, QStringLiteral("The client's own words."));
}
} // namespace

class TestLoginAnswer : public QObject {
    Q_OBJECT

private slots:
    void reads_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        auto row = [](const char* name, const char* body, const char* outcome) {
            QTest::newRow(name) << QByteArray(body) << QString::fromUtf8(outcome);
        };
        // Fields read the same whether they sit inside a data envelope or at the top level.
        row("envelope", "{'data':{'accessToken':'a','refreshToken':'r','user':{'_id':'u1'},'organization':{'_id':'o1','name':'One'}}}",
            "access=a refresh=r user=u1 org=o1/One pending=");
        row("top level", "{'accessToken':'a','refreshToken':'r','user':{'_id':'u1'},'organization':{'_id':'o1','name':'One'}}",
            "access=a refresh=r user=u1 org=o1/One pending=");
        // A data member that is not an object is skipped and the top-level fields are used.
        row("data not an object is ignored", "{'data':[1],'token':'a','user':{'_id':'u1'}}", "access=a refresh=- user=u1 org=-/- pending=");
        row("aliases", "{'token':'a','refresh_token':'r2','user':{'_id':'u1'}}", "access=a refresh=r2 user=u1 org=-/- pending=");
        row("accessToken wins over token", "{'accessToken':'a','token':'b','user':{'_id':'u1'}}",
            "access=a refresh=- user=u1 org=-/- pending=");
        // A null accessToken counts as missing and token is used instead; when both are text,
        // accessToken wins.
        row("null token falls back", "{'accessToken':null,'token':'b','user':{'_id':'u1'}}", "access=b refresh=- user=u1 org=-/- pending=");
        // A user with only id has it copied to _id, while an existing _id is never overwritten.
        row("id becomes _id", "{'token':'a','user':{'id':'u7'}}", "access=a refresh=- user=u7 org=-/- pending=");
        row("_id kept over id", "{'token':'a','user':{'_id':'u1','id':'u7'}}", "access=a refresh=- user=u1 org=-/- pending=");
        // Non-object list entries such as 'junk' are dropped, so one real organization is chosen
        // outright, whereas two leave organization empty and both pending for the user to pick.
        row("one listed organisation is chosen", "{'token':'a','user':{'_id':'u1'},'organizations':[{'_id':'o1','name':'One'},'junk']}",
            "access=a refresh=- user=u1 org=o1/One pending=");
        row("two listed: both pending", "{'token':'a','user':{'_id':'u1'},'organizations':[{'_id':'o1'},{'_id':'o2'}]}",
            "access=a refresh=- user=u1 org=-/- pending=o1,o2");
        // An organization sent explicitly takes precedence and leaves nothing pending.
        row("sent organisation wins over the list",
            "{'token':'a','user':{'_id':'u1'},'organization':{'_id':'o9','name':'Nine'},'organizations':[{'_id':'o1'},{'_id':'o2'}]}",
            "access=a refresh=- user=u1 org=o9/Nine pending=");
        // organizationId on the user picks the organization, taking its name from
        // organizationName; a null name gives an empty one, and no organizations list is needed.
        row("named by the user",
            "{'token':'a','user':{'_id':'u1','organizationId':'o2','organizationName':'Two'},'organizations':[{'_id':'o1'},{'_id':'o2'}]}",
            "access=a refresh=- user=u1 org=o2/Two pending=");
        row("named by the user without a name", "{'token':'a','user':{'_id':'u1','organizationId':'o2','organizationName':null}}",
            "access=a refresh=- user=u1 org=o2/ pending=");
        row("organizations not a list", "{'token':'a','user':{'_id':'u1'},'organizations':{'_id':'o1'}}",
            "access=a refresh=- user=u1 org=-/- pending=");
        // A missing token and a user that is null or not an object all give the same refusal.
        row("no token", "{'data':{'user':{'_id':'u1'}}}", "refused: Login succeeded but missing token or user data.");
        row("user null", "{'token':'a','user':null}", "refused: Login succeeded but missing token or user data.");
        row("user not an object", "{'token':'a','user':'u1'}", "refused: Login succeeded but missing token or user data.");
        row("not an object", "[1]", "refused: Unexpected response format");
        row("text", "'welcome'", "refused: Unexpected response format");
        // A token of the wrong type throws instead of counting as missing, unlike a null one.
        row("token not text", "{'accessToken':42,'user':{'_id':'u1'}}", "type error");
    }

    void reads()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QCOMPARE(outcomeOf(body), outcome);
    }

    void errorTexts_data()
    {
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<QByteArray>("body");
        // The kind is carried as an int and cast back with HttpErrorKind(kind) in errorTexts.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const int bad = int(HttpErrorKind::badResponse);
        // The rows set a priority: a non-empty message wins, with a number shown as text (42
        // becomes "42"); a null message falls back to error; an empty message skips both and uses
        // the status text, so 401 gives "Invalid email or password.".
        QTest::newRow("message") << 401 << QByteArray("{'message':'Wrong password'}") << bad << "Wrong password";
        QTest::newRow("error when message is null")
            << 400 << QByteArray("{'message':null,'error':'Email is required'}") << bad << "Email is required";
        QTest::newRow("message as number") << 400 << QByteArray("{'message':42}") << bad << "42";
        QTest::newRow("empty message: by status") << 401 << QByteArray("{'message':'','error':'x'}") << bad << "Invalid email or password.";
        QTest::newRow("403") << 403 << QByteArray("{}") << bad << "This account is not allowed to sign in.";
        QTest::newRow("429") << 429 << QByteArray() << bad << "Too many attempts. Please try again in a moment.";
        // A 500 whose body is not an object and has no status text of its own falls back to the
        // HttpError's own message.
        QTest::newRow("500 without message") << 500 << QByteArray("'<html>'") << bad << "The client's own words.";
        // Connection errors and receive time-outs share the unreachable-server text, while a send
        // time-out keeps the error's own message.
        QTest::newRow("connection error") << 0 << QByteArray() << int(HttpErrorKind::connectionError)
                                          << "Could not reach the server. Check your connection.";
        QTest::newRow("receive time-out") << 0 << QByteArray() << int(HttpErrorKind::receiveTimeout)
                                          << "Could not reach the server. Check your connection.";
        QTest::newRow("send time-out") << 0 << QByteArray() << int(HttpErrorKind::sendTimeout) << "The client's own words.";
    }

    void errorTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QCOMPARE(loginErrorText(std::make_exception_ptr(failure(status, body, HttpErrorKind(kind)))), text);
    }

    void otherErrorsShowTheirOwnText()
    {
        // Errors that are not HTTP errors: LoginRefused and std::exception subclasses show their
        // own text, and anything else, such as a thrown int, gets "Login failed.".
        QCOMPARE(loginErrorText(std::make_exception_ptr(LoginRefused { QStringLiteral("Unexpected response format") })),
            QStringLiteral("Unexpected response format"));
        QCOMPARE(loginErrorText(std::make_exception_ptr(std::runtime_error("disk full"))), QStringLiteral("disk full"));
        QCOMPARE(loginErrorText(std::make_exception_ptr(42)), QStringLiteral("Login failed."));
    }
};

QTEST_GUILESS_MAIN(TestLoginAnswer)
#include "test_login_answer.moc"
