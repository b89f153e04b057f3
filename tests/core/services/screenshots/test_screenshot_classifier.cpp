// The classifier as one table: sites, applications, title hints, the idle
// rule, source files, defaults, confidences and skipAI.
#include "core/services/screenshots/screenshot_classifier.h"
#include "core/services/screenshots/screenshot_service.h"
#include "core/services/screenshots/screenshot_settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace rododav;

class TestScreenshotClassifier : public QObject {
    Q_OBJECT

private slots:
    void tables()
    {
        QCOMPARE(ScreenshotClassifier::siteRules().size(), 85);
        QCOMPARE(ScreenshotClassifier::appRules().size(), 126);
        QCOMPARE(ScreenshotClassifier::titleHints().size(), 18);
    }

    void classify_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("app");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("keys");
        QTest::addColumn<QString>("url"); // empty: none
        QTest::addColumn<QString>("category");
        QTest::addColumn<double>("confidence");
        QTest::addColumn<bool>("skipAI");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<QString>("flagType");
        QTest::addColumn<int>("score");
        QTest::addColumn<QStringList>("hints");
        const QStringList none;

        // idle
        QTest::newRow("idle") << "Report" << 4 << "word" << 0 << 0 << ""
                              << "idle" << 0.95 << true << false << "none" << 1 << none;
        QTest::newRow("level 5 is not idle") << "Report" << 5 << "word" << 0 << 0 << ""
                                             << "documentation" << 0.85 << true << false << "none" << 8 << none;
        QTest::newRow("a click is not idle") << "Report" << 0 << "word" << 1 << 0 << ""
                                             << "documentation" << 0.85 << true << false << "none" << 8 << none;
        QTest::newRow("idle on a bank still flags banking") << "Accounts" << 0 << "chrome" << 0 << 0 << "https://secure.chase.com/x"
                                                            << "other" << 0.99 << true << true << "banking" << 5 << none;
        QTest::newRow("idle with a password hint is not idle")
            << "Change password" << 0 << "" << 0 << 0 << ""
            << "other" << 0.85 << true << true << "password" << 5 << QStringList { "password" };
        QTest::newRow("idle on a sign-in page") << "Sign in" << 0 << "chrome" << 0 << 0 << "https://accounts.google.com"
                                                << "other" << 0.95 << true << true << "password" << 5 << QStringList { "sign in" };
        // A title hint that does not flag the window sensitive keeps the idle rule.
        QTest::newRow("idle tax return in a browser") << "Online tax return 2025 – ELSTER" << 0 << "firefox" << 0 << 0 << ""
                                                      << "idle" << 0.95 << true << false << "none" << 1 << QStringList { "tax return" };
        QTest::newRow("idle incognito window") << "New Incognito Tab - Google Chrome" << 2 << "chrome" << 0 << 0 << ""
                                               << "idle" << 0.95 << true << false << "none" << 1 << QStringList { "incognito" };
        QTest::newRow("idle private browsing") << "Mozilla Firefox Private Browsing" << 0 << "firefox" << 0 << 0 << ""
                                               << "idle" << 0.95 << true << false << "none" << 1 << QStringList { "private" };
        QTest::newRow("idle InPrivate window") << "InPrivate - Microsoft Edge" << 0 << "edge" << 0 << 0 << ""
                                               << "idle" << 0.95 << true << false << "none" << 1 << QStringList { "private" };
        QTest::newRow("idle on a flagged but not sensitive site") << "x" << 0 << "chrome" << 0 << 0 << "https://youtube.com/watch"
                                                                  << "idle" << 0.95 << true << false << "none" << 1 << none;
        QTest::newRow("idle tax return with no other rule stays flagged")
            << "Online tax return 2025" << 0 << "" << 0 << 0 << ""
            << "other" << 0.85 << true << true << "password" << 5 << QStringList { "tax return" };
        // sites
        QTest::newRow("github") << "PR" << 80 << "chrome" << 1 << 1 << "https://github.com/a/b"
                                << "coding" << 0.9 << true << false << "none" << 9 << none;
        QTest::newRow("subdomain matches") << "x" << 80 << "chrome" << 1 << 1 << "gist.github.com"
                                           << "coding" << 0.9 << true << false << "none" << 9 << none;
        QTest::newRow("codepen at the skipAI boundary") << "x" << 80 << "chrome" << 0 << 1 << "codepen.io/pen"
                                                        << "coding" << 0.8 << true << false << "none" << 9 << none;
        QTest::newRow("cloud console below 0.8") << "x" << 80 << "chrome" << 0 << 1 << "https://console.aws.amazon.com/ec2"
                                                 << "admin" << 0.75 << false << false << "none" << 7 << none;
        QTest::newRow("amazon shop after the console row") << "x" << 80 << "chrome" << 0 << 1 << "https://www.amazon.com/dp/1"
                                                           << "other" << 0.8 << true << true << "shopping" << 5 << none;
        QTest::newRow("youtube") << "x" << 80 << "chrome" << 0 << 1 << "https://youtube.com/watch"
                                 << "entertainment" << 0.95 << true << true << "entertainment" << 2 << none;
        QTest::newRow("short key x.com hits an unrelated host") << "x" << 80 << "chrome" << 0 << 1 << "https://dropbox.com/home"
                                                                << "entertainment" << 0.8 << true << true << "social_media" << 2 << none;
        QTest::newRow("linkedin") << "x" << 80 << "chrome" << 0 << 1 << "linkedin.com/feed"
                                  << "other" << 0.7 << false << true << "job_search" << 5 << none;
        QTest::newRow("barclays in any country") << "x" << 80 << "chrome" << 0 << 1 << "https://bank.barclays.co.uk"
                                                 << "other" << 0.99 << true << true << "banking" << 5 << none;
        QTest::newRow("stripe") << "x" << 80 << "chrome" << 0 << 1 << "dashboard.stripe.com"
                                << "other" << 0.95 << true << true << "banking" << 5 << none;
        QTest::newRow("password manager") << "x" << 80 << "chrome" << 0 << 1 << "vault.bitwarden.com"
                                          << "other" << 0.99 << true << true << "password" << 5 << none;
        QTest::newRow("figma") << "x" << 80 << "chrome" << 0 << 1 << "www.figma.com/file"
                               << "design" << 0.95 << true << false << "none" << 9 << none;
        QTest::newRow("first of two keys wins") << "x" << 80 << "chrome" << 0 << 1 << "github.com.slack.com"
                                                << "coding" << 0.9 << true << false << "none" << 9 << none;
        QTest::newRow("unknown host falls to the app") << "x" << 80 << "chrome" << 0 << 1 << "https://example.org"
                                                       << "other" << 0.5 << false << false << "none" << 5 << none;
        // applications
        QTest::newRow("code") << "main.cpp" << 80 << "Code" << 0 << 1 << ""
                              << "coding" << 0.95 << true << false << "none" << 9 << none;
        QTest::newRow("zoom meeting is communication") << "x" << 80 << "zoom meeting" << 0 << 1 << ""
                                                       << "communication" << 0.9 << true << false << "none" << 7 << none;
        QTest::newRow("spotify flagged as entertainment") << "x" << 80 << "Spotify" << 0 << 1 << ""
                                                          << "entertainment" << 0.95 << true << true << "entertainment" << 2 << none;
        QTest::newRow("excel") << "x" << 80 << "EXCEL" << 0 << 1 << ""
                               << "admin" << 0.8 << true << false << "none" << 7 << none;
        QTest::newRow("browser without a site") << "notes.ts" << 80 << "firefox" << 0 << 1 << ""
                                                << "other" << 0.5 << false << false << "none" << 5 << none;
        QTest::newRow("incognito in a known app is not flagged")
            << "New Incognito Tab" << 80 << "chrome" << 0 << 1 << ""
            << "other" << 0.5 << false << false << "none" << 5 << QStringList { "incognito" };
        // source files, hints, default
        QTest::newRow("source file") << "sync_service.py - editor" << 80 << "" << 0 << 1 << ""
                                     << "coding" << 0.75 << false << false << "none" << 9 << none;
        QTest::newRow(".json counts through .js") << "package.json" << 80 << "unknownapp" << 0 << 1 << ""
                                                  << "coding" << 0.75 << false << false << "none" << 9 << none;
        QTest::newRow("incognito alone is flagged as password")
            << "Incognito window" << 80 << "unknownapp" << 0 << 1 << ""
            << "other" << 0.85 << true << true << "password" << 5 << QStringList { "incognito" };
        QTest::newRow("hints in list order") << "Login: enter card number and CVV" << 80 << "" << 0 << 1 << ""
                                             << "other" << 0.85 << true << true << "password" << 5
                                             << QStringList { "login", "card number", "cvv" };
        QTest::newRow("default") << "Untitled" << 80 << "unknownapp" << 0 << 1 << ""
                                 << "other" << 0.0 << false << false << "none" << 5 << none;
        QTest::newRow("empty everything") << "" << 80 << "" << 0 << 1 << ""
                                          << "other" << 0.0 << false << false << "none" << 5 << none;
    }
    void classify()
    {
        QFETCH(QString, title);
        QFETCH(int, level);
        QFETCH(QString, app);
        QFETCH(int, clicks);
        QFETCH(int, keys);
        QFETCH(QString, url);
        QFETCH(QString, category);
        QFETCH(double, confidence);
        QFETCH(bool, skipAI);
        QFETCH(bool, flagged);
        QFETCH(QString, flagType);
        QFETCH(int, score);
        QFETCH(QStringList, hints);
        const ScreenshotClassification c
            = ScreenshotClassifier::classify(title, level, app, clicks, keys, url.isEmpty() ? std::nullopt : std::optional<QString>(url));
        QCOMPARE(c.category, category);
        QCOMPARE(c.confidence, confidence);
        QCOMPARE(c.skipAI, skipAI);
        QCOMPARE(c.isFlagged, flagged);
        QCOMPARE(c.flagType, flagType);
        QCOMPARE(c.productivityScore, score);
        QCOMPARE(c.sensitiveHints, hints);
    }

    void classificationJsonKeepsItsKeyOrder()
    {
        const auto c = ScreenshotClassifier::classify(QStringLiteral("Sign in"), 80, QString(), 0, 1, std::nullopt);
        QCOMPARE(c.toJson().keys(),
            (QStringList { "category", "confidence", "skipAI", "isFlagged", "flagType", "productivityScore", "sensitiveHints" }));
        QCOMPARE(c.toJson().toJson(),
            QByteArray("{\"category\":\"other\",\"confidence\":0.85,\"skipAI\":true,\"isFlagged\":true,"
                       "\"flagType\":\"password\",\"productivityScore\":5,\"sensitiveHints\":[\"sign in\"]}"));
    }

    void extractDomain_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host"); // empty: none
        QTest::newRow("full URL") << "https://mail.google.com/mail"
                                  << "mail.google.com";
        QTest::newRow("bare host") << "github.com/a"
                                   << "github.com";
        QTest::newRow("nothing") << ""
                                 << "";
        QTest::newRow("garbage") << "::::"
                                 << "";
    }
    void extractDomain()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QCOMPARE(ScreenshotClassifier::_extractDomain(url).value_or(QString()), host);
    }

    void sensitive_data()
    {
        QTest::addColumn<QString>("flagType");
        QTest::addColumn<QStringList>("hints");
        QTest::addColumn<bool>("sensitive");
        QTest::newRow("banking") << "banking" << QStringList() << true;
        QTest::newRow("password") << "password" << QStringList() << true;
        QTest::newRow("financial") << "financial" << QStringList() << true;
        QTest::newRow("entertainment is uploaded") << "entertainment" << QStringList() << false;
        QTest::newRow("social media is uploaded") << "social_media" << QStringList() << false;
        QTest::newRow("hint credit card") << "none" << QStringList { "credit card" } << true;
        QTest::newRow("hint 1password contains password") << "none" << QStringList { "1password" } << true;
        QTest::newRow("hint log in is not login") << "none" << QStringList { "log in" } << false;
        QTest::newRow("hint incognito") << "none" << QStringList { "incognito" } << false;
        QTest::newRow("hint banking contains bank") << "none" << QStringList { "banking" } << true;
    }
    void sensitive()
    {
        QFETCH(QString, flagType);
        QFETCH(QStringList, hints);
        QFETCH(bool, sensitive);
        ScreenshotClassification c;
        c.flagType = flagType;
        c.sensitiveHints = hints;
        QCOMPARE(ScreenshotService::isSensitive(c), sensitive);
    }

    void settingsClamps_data()
    {
        QTest::addColumn<int>("perInterval");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("heldPerInterval");
        QTest::addColumn<int>("heldQuality");
        QTest::addColumn<int>("interval");
        QTest::newRow("defaults") << 3 << 70 << 3 << 70 << 200;
        QTest::newRow("zero and too low") << 0 << 5 << 1 << 20 << 600;
        QTest::newRow("too many and too high") << 25 << 100 << 10 << 95 << 60;
        QTest::newRow("seven rounds 85.7") << 7 << 50 << 7 << 50 << 86;
        QTest::newRow("four is 150") << 4 << 95 << 4 << 95 << 150;
    }
    void settingsClamps()
    {
        QFETCH(int, perInterval);
        QFETCH(int, quality);
        QFETCH(int, heldPerInterval);
        QFETCH(int, heldQuality);
        QFETCH(int, interval);
        const ScreenshotSettings s(perInterval, quality);
        QCOMPARE(s.screenshotsPerInterval(), heldPerInterval);
        QCOMPARE(s.quality(), heldQuality);
        QCOMPARE(s.captureInterval(), interval);
    }

    void settingsFromLiveEvent()
    {
        const auto json = QJsonDocument::fromJson("{\"screenshotsPerInterval\":25,\"quality\":5,\"blurEnabled\":true}").object();
        const ScreenshotSettings s = ScreenshotSettings::fromJson(json);
        QCOMPARE(s, ScreenshotSettings(10, 20, true, true));
        QCOMPARE(ScreenshotSettings::fromJson({}), ScreenshotSettings());
    }

    void delayBounds_data()
    {
        QTest::addColumn<int>("perInterval");
        QTest::addColumn<qint64>("shortest");
        QTest::addColumn<qint64>("longest");
        QTest::newRow("defaults: 100 to 300 s") << 3 << qint64(100'000) << qint64(299'999);
        QTest::newRow("ten: 30 to 90 s") << 10 << qint64(30'000) << qint64(89'999);
        QTest::newRow("one: 300 to 900 s") << 1 << qint64(300'000) << qint64(899'999);
    }
    void delayBounds()
    {
        QFETCH(int, perInterval);
        QFETCH(qint64, shortest);
        QFETCH(qint64, longest);
        const ScreenshotSettings s(perInterval);
        quint32 seenBound = 0;
        const auto lowest = [&](quint32 bound) {
            seenBound = bound;
            return 0u;
        };
        const auto highest = [](quint32 bound) { return bound - 1; };
        QCOMPARE(ScreenshotService::nextDelay(s, lowest).count(), shortest);
        QCOMPARE(qint64(seenBound), longest - shortest + 1);
        QCOMPARE(ScreenshotService::nextDelay(s, highest).count(), longest);
    }
};

QTEST_GUILESS_MAIN(TestScreenshotClassifier)
#include "test_screenshot_classifier.moc"
