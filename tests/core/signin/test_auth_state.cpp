/*
 * Checks how AuthState derives display name, user id and email from a user JSON object, and how
 * its copy helpers carry fields over. derivedValues is data-driven: each row of derivedValues_data
 * gives a user object and the three expected strings, and derivedValues builds an AuthState from
 * Fields holding only that user. signedOutHasNothing checks that signedOut() is empty and not
 * loading. copyWithKeepsTheRestAndDropsTheError checks which fields copyWith and
 * withoutPendingOrganizations keep.
 */
#include "core/signin/auth_state.h"

#include <QJsonDocument>
#include <QTest>

using namespace rododav;

namespace {
// Turns single-quoted text into a JSON object so test literals need no escaped double quotes;
// every apostrophe becomes a double quote, so values cannot contain one, and text that does not
// parse to an object gives an empty object.
QJsonObject object(const char* text)
{
    QByteArray json(text);
    json.replace('\'', '"');
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestAuthState : public QObject {
    Q_OBJECT

private slots:
    void derivedValues_data()
    {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("email");
        // The rows show that the display name joins trimmed first and last names with a space and
        // drops blank parts, so ' Ana ' and ' ' give "Ana", while missing or null names give an
        // empty string.
        QTest::newRow("both names") << object("{'_id':'u1','firstName':'Ana','lastName':'Lima','email':'a@x.io'}") << "Ana Lima"
                                    << "u1"
                                    << "a@x.io";
        QTest::newRow("first name only") << object("{'firstName':'Ana'}") << "Ana"
                                         << ""
                                         << "";
        QTest::newRow("last name only") << object("{'lastName':'Lima'}") << "Lima"
                                        << ""
                                        << "";
        QTest::newRow("no names") << object("{'_id':'u2'}") << ""
                                  << "u2"
                                  << "";
        QTest::newRow("null names") << object("{'firstName':null,'lastName':null}") << ""
                                    << ""
                                    << "";
        QTest::newRow("names with blanks") << object("{'firstName':' Ana ','lastName':' '}") << "Ana"
                                           << ""
                                           << "";
        // A numeric _id such as 7 gives an empty user id rather than "7", so only text ids count.
        QTest::newRow("id not text") << object("{'_id':7}") << ""
                                     << ""
                                     << "";
    }

    void derivedValues()
    {
        QFETCH(QJsonObject, user);
        QFETCH(QString, displayName);
        QFETCH(QString, userId);
        QFETCH(QString, email);
        // Only user is set; every other Fields member keeps its default.
        AuthState::Fields fields;
        fields.user = user;
        const AuthState state(fields);
        QCOMPARE(state.displayName(), displayName);
        QCOMPARE(state.userId(), userId);
        QCOMPARE(state.email(), email);
    }

    void signedOutHasNothing()
    {
        const AuthState state = AuthState::signedOut();
        QVERIFY(!state.isAuthenticated());
        QVERIFY(!state.isLoading());
        // These accessors return optionals tested through their bool conversion, so this checks
        // that each value is absent, not merely empty.
        QVERIFY(!state.error() && !state.user() && !state.organization() && !state.pendingOrganizations());
        QCOMPARE(state.orgId(), QString());
        QCOMPARE(state.organizationName(), QString());
        QCOMPARE(state.displayName(), QString());
    }

    void copyWithKeepsTheRestAndDropsTheError()
    {
        AuthState::Fields fields;
        fields.isAuthenticated = true;
        fields.error = QStringLiteral("old");
        fields.user = object("{'_id':'u1'}");
        fields.organization = object("{'_id':'o1','name':'A'}");
        fields.pendingOrganizations = QList<QJsonObject> { object("{'_id':'o1'}"), object("{'_id':'o2'}") };
        const AuthState state(fields);
        // With one argument copyWith replaces only the organization, and orgId and
        // organizationName follow its _id and name.
        const AuthState switched = state.copyWith(object("{'_id':'o2','name':'B'}"));
        QCOMPARE(switched.orgId(), QStringLiteral("o2"));
        QCOMPARE(switched.organizationName(), QStringLiteral("B"));
        QCOMPARE(switched.userId(), QStringLiteral("u1"));
        QVERIFY(switched.isAuthenticated());
        // The error "old" does not reach the copy, while authentication, user and both pending
        // organizations do.
        QVERIFY(!switched.error());
        QCOMPARE(switched.pendingOrganizations()->size(), 2);
        // A second argument replaces the user as well, so userId follows the new object's _id.
        QCOMPARE(state.copyWith(object("{'_id':'o2'}"), object("{'_id':'u9'}")).userId(), QStringLiteral("u9"));
        // Unlike copyWith, withoutPendingOrganizations keeps the error.
        const AuthState cleared = state.withoutPendingOrganizations();
        QVERIFY(!cleared.pendingOrganizations());
        QCOMPARE(cleared.error(), std::optional<QString>(QStringLiteral("old")));
    }
};

QTEST_GUILESS_MAIN(TestAuthState)
#include "test_auth_state.moc"
