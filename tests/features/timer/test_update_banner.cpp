// The update banner: visibility, texts and buttons per updater state (with
// and without a mandatory offer), and its buttons against a real updater
// and an HTTPS update host on 127.0.0.1.
#include "core/services/updates/update_fixture.h"
#include "support/await.h"

#include "features/timer/update_banner_controller.h"

#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {
// "L" Later, "U" Update now, "R" Retry, "D" Dismiss, "P" the progress bar.
QString controls(const UpdateBannerView& view)
{
    // The letters are appended in the fixed order L, U, R, D, P, so a table row names its visible
    // controls as one string; for example, an optional offer in the available state gives "LU",
    // and a mandatory one gives "U".
    QString out;
    out += view.showLater ? "L" : "";
    out += view.showUpdateNow ? "U" : "";
    out += view.showRetry ? "R" : "";
    out += view.showDismiss ? "D" : "";
    out += view.showProgress ? "P" : "";
    return out;
}

UpdateInfo offer(bool mandatory)
{
    return UpdateInfo({ QStringLiteral("2.2.0"), QStringLiteral("https://127.0.0.1/x.deb"), mandatory, 10, QStringLiteral("deb"),
        std::nullopt, std::nullopt });
}

// Waits until the updater settles in a state the banner shows or hides for good.
bool settlesIn(AutoUpdateService& service, UpdateState state)
{
    // The result is spinUntil's own, so the caller's QVERIFY fails if the service never reaches
    // the state.
    return spinUntil([&] { return service.state() == state; });
}
} // namespace

class TestUpdateBanner : public QObject {
    Q_OBJECT

    std::unique_ptr<TestCertificates> m_certificates;
    // The fixture is made in init and dropped in cleanup for every test function, so a published
    // offer or a stored preference from one test never reaches the next.
    std::unique_ptr<UpdateFixture> f;

private slots:
    // The certificates are made once for the whole run, and each fixture reuses them.
    void initTestCase() { m_certificates = std::make_unique<TestCertificates>(); }
    void init() { f = std::make_unique<UpdateFixture>(*m_certificates); }
    void cleanup() { f.reset(); }

    void perState_data()
    {
        QTest::addColumn<UpdateState>("state");
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<bool>("alert");
        // Every state is tabled for both kinds of offer. Only the available row differs: a
        // mandatory offer drops Later, giving "U" instead of "LU".
        for (const bool mandatory : { false, true }) {
            const char* tag = mandatory ? "mandatory" : "optional";
            QTest::addRow("idle, %s", tag) << UpdateState::idle << mandatory << "" << false << ""
                                           << "" << false;
            QTest::addRow("checking, %s", tag) << UpdateState::checking << mandatory << "" << false << ""
                                               << "" << false;
            QTest::addRow("available, %s", tag)
                << UpdateState::available << mandatory << "" << true << "Update v2.2.0 available" << (mandatory ? "U" : "LU") << false;
            QTest::addRow("downloading, %s", tag) << UpdateState::downloading << mandatory << "" << true << "Downloading update..."
                                                  << "P" << false;
            QTest::addRow("ready, %s", tag) << UpdateState::ready << mandatory << "" << false << ""
                                            << "" << false;
            // An error is shown only when it has text. The visible text is the fixed prefix plus
            // that text, with just Retry and the alert styling.
            QTest::addRow("error with text, %s", tag) << UpdateState::error << mandatory << "Download URL is not HTTPS" << true
                                                      << "Update check failed: Download URL is not HTTPS"
                                                      << "R" << true;
            // With an empty lastError the same error state stays hidden.
            QTest::addRow("error without text, %s", tag) << UpdateState::error << mandatory << "" << false << ""
                                                         << "" << false;
            // The text ignores lastError ("Size mismatch" never appears), and Dismiss is the only
            // control.
            QTest::addRow("signatureFailed, %s", tag) << UpdateState::signatureFailed << mandatory << "Size mismatch" << true
                                                      << "Update integrity check failed. Install cancelled."
                                                      << "D" << true;
        }
    }
    void perState()
    {
        QFETCH(UpdateState, state);
        QFETCH(bool, mandatory);
        QFETCH(QString, lastError);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        QFETCH(QString, buttons);
        QFETCH(bool, alert);
        // Progress is 0 here, so downloading rows get the indeterminate bar that progressBar
        // checks.
        const UpdateBannerView view = update_banner::viewFor(state, offer(mandatory), 0, lastError);
        QCOMPARE(view.visible, shown);
        QCOMPARE(view.text, text);
        QCOMPARE(controls(view), buttons);
        QCOMPARE(view.alert, alert);
    }

    void statusTexts()
    {
        // An empty version still fills the template, which leaves "Update v available" with
        // nothing after the v.
        QCOMPARE(update_banner::_statusText(UpdateState::available, QString(), QString()), QStringLiteral("Update v available"));
        QCOMPARE(update_banner::_statusText(UpdateState::error, QString(), QString()), QStringLiteral("Update check failed"));
        // The ready state has no status text even when a version and an error are both given.
        QCOMPARE(update_banner::_statusText(UpdateState::ready, QStringLiteral("2.2.0"), QStringLiteral("x")), QString());
        // Without any offer, viewFor falls back to the same empty-version text.
        QCOMPARE(update_banner::viewFor(UpdateState::available, std::nullopt, 0, QString()).text, QStringLiteral("Update v available"));
    }

    void progressBar()
    {
        // A progress of 0 shows the bar without a value; 0.4 makes it determinate and passes 0.4
        // through unchanged.
        const UpdateBannerView before = update_banner::viewFor(UpdateState::downloading, offer(false), 0, QString());
        QVERIFY(before.showProgress);
        QVERIFY(!before.progressDeterminate);
        const UpdateBannerView during = update_banner::viewFor(UpdateState::downloading, offer(false), 0.4, QString());
        QVERIFY(during.progressDeterminate);
        QCOMPARE(during.progress, 0.4);
        QCOMPARE(during.icon, QStringLiteral("downloading"));
    }

    void laterHidesThatVersionOnly()
    {
        // The offer's fields and the published payload are built from the same "abc", so this
        // offer passes verification.
        f->publish(f->offerFields(QStringLiteral("2.2.0"), "abc"), "abc");
        auto service = f->service();
        UpdateBannerController banner(*service);
        QVERIFY(!banner.shown());
        QVERIFY(await(service->checkForUpdate()));
        QVERIFY(banner.shown());
        // Later stores the offered version under "auto_update_dismissed_version" and returns the
        // service to idle, which hides the banner.
        banner.later();
        QVERIFY(settlesIn(*service, UpdateState::idle));
        QVERIFY(!banner.shown());
        QCOMPARE(f->preferences->getString(QStringLiteral("auto_update_dismissed_version")), QStringLiteral("2.2.0"));
        // A check that finds the stored version again reports false and leaves the banner hidden.
        QVERIFY(!await(service->checkForUpdate()));
        QVERIFY(!banner.shown());
        // Only the version that was put off is remembered, so 2.2.1 is offered again as usual.
        f->publish(f->offerFields(QStringLiteral("2.2.1"), "abcd"), "abcd");
        QVERIFY(await(service->checkForUpdate()));
        QCOMPARE(banner.text(), QStringLiteral("Update v2.2.1 available"));
    }

    void aMandatoryUpdateCannotBePutOff()
    {
        UpdateInfo::Fields fields = f->offerFields(QStringLiteral("2.2.0"), "abc");
        fields.mandatory = true;
        f->publish(fields, "abc");
        auto service = f->service();
        UpdateBannerController banner(*service);
        QVERIFY(await(service->checkForUpdate()));
        QVERIFY(!banner.showLater());
        QVERIFY(banner.showUpdateNow());
        // Neither call may change anything for a mandatory offer. After settle the service is
        // still available, and no version has been stored.
        banner.later(); // no button, no effect
        banner.dismiss();
        settle();
        QCOMPARE(service->state(), UpdateState::available);
        QVERIFY(!f->preferences->contains(QStringLiteral("auto_update_dismissed_version")));
    }

    void dismissAfterAFailedVerificationForgetsNothing()
    {
        UpdateInfo::Fields fields = f->offerFields(QStringLiteral("2.2.0"), "abc");
        f->publish(fields, "ab"); // one byte short
        auto service = f->service();
        UpdateBannerController banner(*service);
        QVERIFY(await(service->checkForUpdate()));
        // The payload does not match the fields, so the download ends in signatureFailed rather
        // than ready.
        banner.updateNow();
        QVERIFY(settlesIn(*service, UpdateState::signatureFailed));
        QVERIFY(banner.shown());
        QVERIFY(banner.alert());
        QCOMPARE(banner.text(), QStringLiteral("Update integrity check failed. Install cancelled."));
        QVERIFY(banner.showDismiss());
        // Dismissing a failed verification returns the service to idle without storing the
        // version, unlike later.
        banner.dismiss();
        QVERIFY(settlesIn(*service, UpdateState::idle));
        QVERIFY(!banner.shown());
        QVERIFY(!f->preferences->contains(QStringLiteral("auto_update_dismissed_version")));
        // The same version is offered again by the next check.
        QVERIFY(await(service->checkForUpdate()));
        QCOMPARE(banner.text(), QStringLiteral("Update v2.2.0 available"));
    }

    void retryHidesWhileItChecks()
    {
        UpdateInfo::Fields plain = f->offerFields(QStringLiteral("2.2.0"), "abc");
        // Turning the download URL into plain http makes the check fail with the HTTPS error text.
        plain.downloadUrl.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        f->publish(plain, "abc");
        auto service = f->service();
        UpdateBannerController banner(*service);
        QVERIFY(!await(service->checkForUpdate()));
        QCOMPARE(banner.text(), QStringLiteral("Update check failed: Download URL is not HTTPS"));
        QVERIFY(banner.showRetry());

        // A valid offer is published again before the retry, so the retried check can succeed.
        f->publish(f->offerFields(QStringLiteral("2.2.0"), "abc"), "abc");
        QList<bool> shown;
        // Every view change is recorded to show the banner hiding while the retry checks and
        // reappearing when the offer arrives, which is exactly false then true.
        connect(&banner, &UpdateBannerController::viewChanged, this, [&] { shown << banner.shown(); });
        banner.retry();
        QVERIFY(settlesIn(*service, UpdateState::available));
        QCOMPARE(shown, (QList<bool> { false, true }));
        QCOMPARE(banner.text(), QStringLiteral("Update v2.2.0 available"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateBanner)
#include "test_update_banner.moc"
