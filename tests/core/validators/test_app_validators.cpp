#include "core/validators/app_validators.h"

#include <QTest>

using namespace rododav;

namespace {
const QString kRequired = QStringLiteral("Email is required");
const QString kInvalid = QStringLiteral("Invalid email");
const QString kShort = QStringLiteral("Password must be at least 6 characters");
} // namespace

class TestAppValidators : public QObject {
    Q_OBJECT

private slots:
    void validators_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "" = valid

        QTest::newRow("required absent") << "required" << true << "" << kRequired;
        QTest::newRow("required empty") << "required" << false << "" << kRequired;
        QTest::newRow("required blanks") << "required" << false << "  \t " << kRequired;
        QTest::newRow("required one letter") << "required" << false << "a"
                                             << "";

        QTest::newRow("email absent") << "email" << true << ""
                                      << "";
        QTest::newRow("email blank") << "email" << false << "   "
                                     << "";
        QTest::newRow("email plain") << "email" << false << "ana@example.com"
                                     << "";
        QTest::newRow("email ascii apostrophe") << "email" << false << "o'brien@example.com"
                                                << "";
        QTest::newRow("email right quote") << "email" << false << QString::fromUtf8("o\u2019brien@example.com") << "";
        QTest::newRow("email no dot in domain") << "email" << false << "ana@localhost"
                                                << "";
        QTest::newRow("email leading blank") << "email" << false << " ana@example.com" << kInvalid;
        QTest::newRow("email nothing after at") << "email" << false << "ana@" << kInvalid;
        QTest::newRow("email two dots") << "email" << false << "ana@example..com" << kInvalid;
        QTest::newRow("email blank in local part") << "email" << false << "an a@example.com" << kInvalid;
        QTest::newRow("email trailing newline") << "email" << false << "ana@example.com\n" << kInvalid;
        QTest::newRow("email uppercase") << "email" << false << "Ana@Example.COM"
                                         << "";

        QTest::newRow("min absent") << "minLength" << true << ""
                                    << "";
        QTest::newRow("min blank") << "minLength" << false << "    "
                                   << "";
        QTest::newRow("min three") << "minLength" << false << "abc" << kShort;
        QTest::newRow("min six") << "minLength" << false << "abcdef"
                                 << "";
        QTest::newRow("min blanks count") << "minLength" << false << "  ab  "
                                          << "";

        QTest::newRow("compose empty gives required") << "password" << false << ""
                                                      << "Password is required";
        QTest::newRow("compose short") << "password" << false << "abc" << kShort;
        QTest::newRow("compose ok") << "password" << false << "secret1"
                                    << "";
        QTest::newRow("compose email order") << "signInEmail" << false << "nope" << kInvalid;
    }

    void validators()
    {
        QFETCH(QString, validator);
        QFETCH(bool, absent);
        QFETCH(QString, text);
        QFETCH(QString, expected);

        AppValidators::Validator v;
        if (validator == "required")
            v = AppValidators::required(kRequired);
        if (validator == "email")
            v = AppValidators::email();
        if (validator == "minLength")
            v = AppValidators::minLength();
        if (validator == "password")
            v = AppValidators::compose({ AppValidators::required("Password is required"), AppValidators::minLength() });
        if (validator == "signInEmail")
            v = AppValidators::compose({ AppValidators::required(kRequired), AppValidators::email() });
        QVERIFY(v);

        const auto result = v(absent ? std::nullopt : std::optional<QString>(text));
        QCOMPARE(result.value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(TestAppValidators)
#include "test_app_validators.moc"
