// A person's consent is given to one organisation, in the app's own window:
// the demo user of two organisations answers the wizard under the first;
// the second organisation, chosen at sign-in or switched to from the
// header, asks its own wizard and is told only what was answered there;
// going back to the first asks nothing again.
#include "core/signin/auth_provider.h"
#include "core/storage/preference_store.h"
#include "core/toasts/toast_notifier.h"
#include "support/app_window.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

using namespace rododav;

namespace {
const QString firstOrg = QStringLiteral("org_demo");
const QString secondOrg = QStringLiteral("org_demo_labs");
} // namespace

class TestWindowConsent : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AppEnvironment> m_env;

    // The server's consent records of one organisation.
    QJsonArray consentsOf(const QString& orgId)
    {
        QJsonArray found;
        for (const QJsonValue& consent : m_env->server().control("GET", "/state").value("consents").toArray()) {
            if (consent["organizationId"].toString() == orgId) {
                found.append(consent);
            }
        }
        return found;
    }

    int requests(const QString& path)
    {
        return m_env->server().control("GET", "/requests?path=" + path).value("requests").toArray().size();
    }

    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    static bool wizardOpen(test::AppWindow& app)
    {
        QObject* wizard = app.object("consentWizard");
        return wizard && wizard->property("opened").toBool();
    }

    // Waits for the wizard and answers it by keyboard: on each of the four
    // optional steps Space when its choice is to be on, then Enter; on the
    // last one Space (the acknowledgment) and Enter.
    static void answerWizard(test::AppWindow& app, const QList<bool>& optional)
    {
        QVERIFY2(app.waitForItem("consentWizard", 15000), "the wizard did not open");
        for (int step = 0; step < 5; ++step) {
            const QString shown = QStringLiteral("Step %1 of 5").arg(step + 1);
            QVERIFY2(app.waitFor([&] { return text(app.item("stepText")) == shown; }), qPrintable(text(app.item("stepText"))));
            QVERIFY2(app.waitForFocusIn("choiceRow"), qPrintable(app.focusPath()));
            const bool on = step < 4 ? optional.value(step) : true;
            if (on) {
                app.key(Qt::Key_Space);
                QVERIFY(app.waitFor([&] { return app.item("choiceRow")->property("on").toBool(); }));
            }
            app.key(Qt::Key_Return);
        }
        QVERIFY2(app.waitForGone("consentWizard"), "the wizard stayed open");
    }

    // The header's organisation button, Down to the other row, Enter.
    static void switchOrganisationByHeader(test::AppWindow& app, int row, const QString& expectedName)
    {
        QVERIFY(app.waitForItem("switchOrgButton", 10000));
        QVERIFY(app.click("switchOrgButton"));
        QVERIFY(app.waitForItem("orgPicker"));
        QVERIFY(app.waitForItem("orgRow-1"));
        QVERIFY2(app.waitForFocusIn("pickerList"), qPrintable(app.focusPath()));
        const int from = app.item("pickerList")->property("currentIndex").toInt();
        for (int step = from; step < row; ++step) {
            app.key(Qt::Key_Down);
        }
        for (int step = from; step > row; --step) {
            app.key(Qt::Key_Up);
        }
        QVERIFY(app.waitFor([&] { return app.item("pickerList")->property("currentIndex").toInt() == row; }));
        app.key(Qt::Key_Return);
        AuthNotifier& auth = app.container().read(authStateProvider);
        QVERIFY2(app.waitFor([&] { return auth.current().organizationName() == expectedName; }, 30000),
            qPrintable(auth.current().organizationName()));
        QVERIFY(app.waitForGone("orgPicker"));
    }

    // Signs in to the first organisation and answers its wizard with
    // everything but the webcam on; the server holds that one consent.
    void consentUnderTheFirstOrganisation(test::AppWindow& app)
    {
        QVERIFY2(app.signInChoosingOrganization(0), qPrintable(app.focusPath()));
        QCOMPARE(app.container().read(authStateProvider).current().orgId(), firstOrg);
        answerWizard(app, { true, true, true, false });
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.waitFor([&] { return consentsOf(firstOrg).size() == 1; }, 10000));
        QCOMPARE(consentsOf(firstOrg).at(0)["permissions"]["screenshots"], QJsonValue(true));
        QVERIFY(consentsOf(secondOrg).isEmpty());
    }

    // The second organisation's wizard is open: nothing was sent for it
    // yet. Answered with screenshots off, exactly that reaches the server,
    // under the second organisation, and the first one's is untouched.
    void secondOrganisationAsksItsOwn(test::AppWindow& app, const QString& png)
    {
        QVERIFY2(app.waitForItem("consentWizard", 15000), "the second organisation was not asked");
        QCOMPARE(app.container().read(authStateProvider).current().orgId(), secondOrg);
        QTest::qWait(300); // a consent sent without asking would have reached the server by now
        QVERIFY2(consentsOf(secondOrg).isEmpty(), "the first organisation's consent was sent for the second");
        QVERIFY(app.savePngInBothThemes(png));
        const QJsonObject firstBefore = consentsOf(firstOrg).at(0).toObject();

        answerWizard(app, { false, true, true, false });
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.waitFor([&] { return consentsOf(secondOrg).size() == 1; }, 10000));
        const QJsonObject second = consentsOf(secondOrg).at(0).toObject();
        QCOMPARE(second["userId"].toString(), QStringLiteral("user_demo"));
        QCOMPARE(second["permissions"]["screenshots"], QJsonValue(false));
        QCOMPARE(second["permissions"]["activity"], QJsonValue(true));
        QCOMPARE(consentsOf(firstOrg).size(), 1);
        QCOMPARE(consentsOf(firstOrg).at(0).toObject(), firstBefore);
    }

    // Tracking in the second organisation follows its own answer: no
    // screenshots, and the person is told where to change that.
    void tracksWithoutScreenshots(test::AppWindow& app)
    {
        QVERIFY(app.waitForItem("punchInButton", 10000));
        QVERIFY(app.click("punchInButton"));
        const QString warning = QStringLiteral("Tracking without screenshots — change this in Settings → Privacy.");
        const auto warned = [&] {
            for (const Toast& toast : app.container().read(toastProvider).toasts()) {
                if (toast.message == warning) {
                    return true;
                }
            }
            return false;
        };
        QVERIFY2(app.waitFor(warned, 10000), "tracking in the second organisation did not follow its consent");
        QVERIFY(app.waitForItem("punchOutButton", 10000));
        for (const QJsonValue& shot : m_env->server().control("GET", "/state").value("screenshots").toArray()) {
            QVERIFY2(shot["organizationId"].toString() != secondOrg, "a screenshot reached the second organisation");
        }
        QVERIFY(app.click("punchOutButton"));
        QVERIFY(app.waitForItem("punchInButton", 10000));
    }

private slots:
    void initTestCase()
    {
        // The demo user belongs to a second organisation, "Talvo Demo Labs".
        qputenv("RODODAV_DEMO_SECOND_ORGANIZATION", "1");
        m_env = std::make_unique<test::AppEnvironment>(QStringLiteral("test_window_consent"));
        QVERIFY2(m_env->start(), qPrintable(m_env->errorString()));
    }

    void init()
    {
        QVERIFY2(m_env->reset(), qPrintable(m_env->errorString()));
        // A device on which nobody has consented to anything yet.
        QFile::remove(PreferenceStore::defaultFilePath());
        QVERIFY(!QFile::exists(PreferenceStore::defaultFilePath()));
        // Each organisation asks for consent, as the demo data has it.
        QVERIFY(!m_env->server().control("POST", "/config", QJsonObject { { "consentRequired", QJsonValue::Null } }).isEmpty());
    }

    void theSecondOrganisationChosenAtSignInAsksItsOwnConsent()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        consentUnderTheFirstOrganisation(app);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY2(app.signOutByKeyboard(), qPrintable(app.focusPath()));

        QVERIFY2(app.signInChoosingOrganization(1), qPrintable(app.focusPath()));
        secondOrganisationAsksItsOwn(app, "01-second-organisation-wizard");
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.waitForItem("punchInButton", 10000));
        QVERIFY(app.savePngInBothThemes("02-second-organisation-timer"));
        tracksWithoutScreenshots(app);
    }

    void switchingOrganisationAsksTheNewOneOnceAndTheFirstNotAgain()
    {
        test::AppWindow app(*m_env);
        QVERIFY2(app.started(), qPrintable(app.errorString()));
        consentUnderTheFirstOrganisation(app);
        if (QTest::currentTestFailed()) {
            return;
        }

        switchOrganisationByHeader(app, 1, QStringLiteral("Talvo Demo Labs"));
        if (QTest::currentTestFailed()) {
            return;
        }
        secondOrganisationAsksItsOwn(app, "03-switched-organisation-wizard");
        if (QTest::currentTestFailed()) {
            return;
        }

        // Back to the first: its consent stands, nothing is asked or sent.
        const QJsonObject first = consentsOf(firstOrg).at(0).toObject();
        const int checks = requests("/api/consent/check");
        switchOrganisationByHeader(app, 0, QStringLiteral("Talvo Demo Studio"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY2(app.waitFor([&] { return requests("/api/consent/check") > checks; }, 10000), "the first organisation was not checked");
        QTest::qWait(500); // a wizard would open at once after the check
        QVERIFY2(!wizardOpen(app), "the first organisation asked again");
        QCOMPARE(consentsOf(firstOrg).size(), 1);
        QCOMPARE(consentsOf(firstOrg).at(0).toObject(), first);
        QCOMPARE(consentsOf(secondOrg).size(), 1);
        QVERIFY(app.waitForItem("punchInButton", 10000));
        QVERIFY(app.savePngInBothThemes("04-back-in-the-first-organisation"));

        // And the second again: its own answer stands too.
        const int checksAgain = requests("/api/consent/check");
        switchOrganisationByHeader(app, 1, QStringLiteral("Talvo Demo Labs"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(app.waitFor([&] { return requests("/api/consent/check") > checksAgain; }, 10000));
        QTest::qWait(500);
        QVERIFY2(!wizardOpen(app), "the second organisation asked again");
        QCOMPARE(consentsOf(secondOrg).size(), 1);
        tracksWithoutScreenshots(app);
    }
};

RODODAV_APP_WINDOW_TEST_MAIN(TestWindowConsent)
#include "test_window_consent.moc"
