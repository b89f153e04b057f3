#include "core/services/screenshots/screenshot_classifier.h"

#include <QUrl>

namespace rododav {

namespace {

    ScreenshotClassification result(
        const QString& category, double confidence, bool skipAI, bool isFlagged, const QString& flagType, const QStringList& hints)
    {
        ScreenshotClassification c;
        c.category = category;
        c.confidence = confidence;
        c.skipAI = skipAI;
        c.isFlagged = isFlagged;
        c.flagType = flagType;
        c.productivityScore = ScreenshotClassifier::productivityScore(category);
        c.sensitiveHints = hints;
        return c;
    }

    const ScreenshotClassifier::SiteRule* siteRuleFor(const QString& host)
    {
        for (const ScreenshotClassifier::SiteRule& rule : ScreenshotClassifier::siteRules()) {
            if (host.contains(QLatin1String(rule.key))) {
                return &rule;
            }
        }
        return nullptr;
    }

} // namespace

const QList<ScreenshotClassifier::SiteRule>& ScreenshotClassifier::siteRules()
{
    static const QList<SiteRule> rules = {
        { "github.com", "coding", 0.9, nullptr },
        { "gitlab.com", "coding", 0.9, nullptr },
        { "bitbucket.org", "coding", 0.9, nullptr },
        { "stackoverflow.com", "coding", 0.85, nullptr },
        { "npmjs.com", "coding", 0.9, nullptr },
        { "conan.io", "coding", 0.9, nullptr },
        { "pypi.org", "coding", 0.9, nullptr },
        { "crates.io", "coding", 0.9, nullptr },
        { "developer.mozilla.org", "coding", 0.85, nullptr },
        { "doc.qt.io", "coding", 0.85, nullptr },
        { "isocpp.org", "coding", 0.85, nullptr },
        { "react.dev", "coding", 0.85, nullptr },
        { "nextjs.org", "coding", 0.85, nullptr },
        { "codepen.io", "coding", 0.8, nullptr },
        { "codesandbox.io", "coding", 0.8, nullptr },
        { "atlassian.net", "admin", 0.85, nullptr },
        { "linear.app", "admin", 0.85, nullptr },
        { "asana.com", "admin", 0.85, nullptr },
        { "trello.com", "admin", 0.85, nullptr },
        { "clickup.com", "admin", 0.85, nullptr },
        { "monday.com", "admin", 0.85, nullptr },
        { "console.aws.amazon.com", "admin", 0.75, nullptr },
        { "console.cloud.google.com", "admin", 0.75, nullptr },
        { "portal.azure.com", "admin", 0.75, nullptr },
        { "vercel.com", "admin", 0.75, nullptr },
        { "netlify.com", "admin", 0.75, nullptr },
        { "notion.so", "documentation", 0.85, nullptr },
        { "docs.google.com", "documentation", 0.85, nullptr },
        { "slack.com", "communication", 0.85, nullptr },
        { "teams.microsoft.com", "communication", 0.85, nullptr },
        { "discord.com", "communication", 0.8, nullptr },
        { "mail.google.com", "communication", 0.85, nullptr },
        { "outlook.live.com", "communication", 0.85, nullptr },
        { "outlook.office.com", "communication", 0.85, nullptr },
        { "figma.com", "design", 0.95, nullptr },
        { "canva.com", "design", 0.9, nullptr },
        { "dribbble.com", "design", 0.8, nullptr },
        { "sheets.google.com", "admin", 0.85, nullptr },
        { "slides.google.com", "admin", 0.85, nullptr },
        { "youtube.com", "entertainment", 0.95, "entertainment" },
        { "netflix.com", "entertainment", 0.95, "entertainment" },
        { "twitch.tv", "entertainment", 0.95, "entertainment" },
        { "facebook.com", "entertainment", 0.9, "social_media" },
        { "instagram.com", "entertainment", 0.9, "social_media" },
        { "twitter.com", "entertainment", 0.8, "social_media" },
        { "x.com", "entertainment", 0.8, "social_media" },
        { "reddit.com", "entertainment", 0.8, "social_media" },
        { "tiktok.com", "entertainment", 0.95, "social_media" },
        { "amazon.com", "other", 0.8, "shopping" },
        { "ebay.com", "other", 0.85, "shopping" },
        { "indeed.com", "other", 0.95, "job_search" },
        { "glassdoor.com", "other", 0.95, "job_search" },
        { "linkedin.com", "other", 0.7, "job_search" },
        { "chase.com", "other", 0.99, "banking" },
        { "bankofamerica.com", "other", 0.99, "banking" },
        { "wellsfargo.com", "other", 0.99, "banking" },
        { "citi.com", "other", 0.99, "banking" },
        { "citibank.com", "other", 0.99, "banking" },
        { "hsbc.com", "other", 0.99, "banking" },
        { "barclays.", "other", 0.99, "banking" },
        { "capitalone.com", "other", 0.99, "banking" },
        { "paypal.com", "other", 0.99, "banking" },
        { "stripe.com", "other", 0.95, "banking" },
        { "revolut.com", "other", 0.99, "banking" },
        { "wise.com", "other", 0.99, "banking" },
        { "monzo.com", "other", 0.99, "banking" },
        { "mint.com", "other", 0.99, "banking" },
        { "coinbase.com", "other", 0.99, "banking" },
        { "binance.com", "other", 0.99, "banking" },
        { "kraken.com", "other", 0.99, "banking" },
        { "robinhood.com", "other", 0.99, "banking" },
        { "fidelity.com", "other", 0.99, "banking" },
        { "schwab.com", "other", 0.99, "banking" },
        { "vanguard.com", "other", 0.99, "banking" },
        { "1password.com", "other", 0.99, "password" },
        { "bitwarden.com", "other", 0.99, "password" },
        { "lastpass.com", "other", 0.99, "password" },
        { "dashlane.com", "other", 0.99, "password" },
        { "keepersecurity.com", "other", 0.99, "password" },
        { "accounts.google.com", "other", 0.95, "password" },
        { "login.microsoftonline.com", "other", 0.95, "password" },
        { "login.live.com", "other", 0.95, "password" },
        { "appleid.apple.com", "other", 0.95, "password" },
        { "auth0.com", "other", 0.95, "password" },
        { "okta.com", "other", 0.95, "password" },
    };
    return rules;
}

const QList<ScreenshotClassifier::AppRule>& ScreenshotClassifier::appRules()
{
    static const QList<AppRule> rules = [] {
        QList<AppRule> list;
        const auto group = [&list](std::initializer_list<const char*> keys, const char* category, double confidence) {
            for (const char* key : keys) {
                list.append({ key, category, confidence });
            }
        };
        group({ "code", "code - insiders", "code.exe", "visual studio", "devenv.exe", "webstorm", "webstorm64.exe", "intellij", "idea",
                  "idea64.exe", "pycharm", "pycharm64.exe", "phpstorm", "phpstorm64.exe", "goland", "goland64.exe", "rider", "rider64.exe",
                  "clion", "clion64.exe", "android studio", "studio64.exe", "xcode", "sublime text", "sublime_text", "sublime_text.exe",
                  "atom", "atom.exe", "notepad++.exe", "cursor", "cursor.exe", "zed", "zed.exe", "terminal", "iterm2", "iterm", "warp",
                  "windows terminal", "windowsterminal.exe", "powershell", "powershell.exe", "cmd", "cmd.exe", "hyper", "alacritty",
                  "kitty" },
            "coding", 0.95);
        group({ "figma", "figma.exe", "sketch", "adobe xd", "xd.exe", "photoshop", "adobe photoshop", "photoshop.exe", "illustrator",
                  "adobe illustrator", "illustrator.exe", "indesign.exe", "affinity designer", "affinity photo", "canva", "canva.exe",
                  "blender", "blender.exe", "gimp", "inkscape" },
            "design", 0.95);
        group({ "slack", "slack.exe", "discord", "discord.exe", "teams", "teams.exe", "microsoft teams", "zoom", "zoom.exe", "zoom.us",
                  "skype", "telegram", "telegram.exe", "thunderbird", "thunderbird.exe", "outlook", "outlook.exe", "whatsapp" },
            "communication", 0.9);
        group({ "zoom meeting" }, "meeting", 0.9);
        group({ "notion", "notion.exe", "obsidian", "obsidian.exe", "word", "onenote" }, "documentation", 0.85);
        group({ "excel", "excel.exe", "microsoft excel", "numbers", "powerpoint", "powerpnt.exe", "microsoft powerpoint", "keynote" },
            "admin", 0.8);
        group({ "chrome", "google chrome", "firefox", "safari", "edge", "microsoft edge", "brave", "arc", "opera" }, "other", 0.5);
        group({ "dbeaver", "datagrip", "pgadmin", "mongodb compass", "tableplus", "postman", "insomnia", "bruno", "docker desktop" },
            "coding", 0.95);
        group({ "spotify", "spotify.exe", "vlc", "vlc.exe", "netflix", "steam", "steam.exe", "epicgameslauncher.exe", "epic games" },
            "entertainment", 0.95);
        return list;
    }();
    return rules;
}

const QStringList& ScreenshotClassifier::titleHints()
{
    static const QStringList hints = { QStringLiteral("password"), QStringLiteral("sign in"), QStringLiteral("log in"),
        QStringLiteral("login"), QStringLiteral("1password"), QStringLiteral("bitwarden"), QStringLiteral("lastpass"),
        QStringLiteral("keychain"), QStringLiteral("credit card"), QStringLiteral("card number"), QStringLiteral("cvv"),
        QStringLiteral("ssn"), QStringLiteral("social security"), QStringLiteral("banking"), QStringLiteral("wire transfer"),
        QStringLiteral("tax return"), QStringLiteral("private"), QStringLiteral("incognito") };
    return hints;
}

const QStringList& ScreenshotClassifier::sourceFileEndings()
{
    static const QStringList endings = { QStringLiteral(".ts"), QStringLiteral(".js"), QStringLiteral(".py"), QStringLiteral(".go"),
        QStringLiteral(".rs"), QStringLiteral(".java"), QStringLiteral(".cpp"), QStringLiteral(".cs"), QStringLiteral(".rb"),
        QStringLiteral(".php"), QStringLiteral(".swift"), QStringLiteral(".kt"), QStringLiteral(".dart") };
    return endings;
}

int ScreenshotClassifier::productivityScore(const QString& category)
{
    static const QList<QPair<QString, int>> scores = { { QStringLiteral("coding"), 9 }, { QStringLiteral("design"), 9 },
        { QStringLiteral("documentation"), 8 }, { QStringLiteral("communication"), 7 }, { QStringLiteral("admin"), 7 },
        { QStringLiteral("meeting"), 7 }, { QStringLiteral("research"), 6 }, { QStringLiteral("other"), 5 },
        { QStringLiteral("entertainment"), 2 }, { QStringLiteral("idle"), 1 } };
    for (const auto& [name, score] : scores) {
        if (name == category) {
            return score;
        }
    }
    return 5;
}

std::optional<QString> ScreenshotClassifier::_extractDomain(const QString& url)
{
    const QString direct = QUrl(url, QUrl::StrictMode).host();
    if (!direct.isEmpty()) {
        return direct;
    }
    const QString prefixed = QUrl(QStringLiteral("https://") + url, QUrl::StrictMode).host();
    if (!prefixed.isEmpty()) {
        return prefixed;
    }
    return std::nullopt;
}

QStringList ScreenshotClassifier::sensitiveHints(const QString& windowTitle)
{
    QStringList hints;
    if (windowTitle.isEmpty()) {
        return hints;
    }
    const QString lower = windowTitle.toLower();
    for (const QString& hint : titleHints()) {
        if (lower.contains(hint)) {
            hints.append(hint);
        }
    }
    return hints;
}

ScreenshotClassification ScreenshotClassifier::classify(
    const QString& windowTitle, int activityLevel, const QString& appName, int clickCount, int keyCount, const std::optional<QString>& url)
{
    const QStringList hints = sensitiveHints(windowTitle);
    const ScreenshotClassification byContent = classifyContent(windowTitle, appName, url, hints);
    // A banking or password page left open while the user is away must still
    // be flagged, so a window the content rules flag as sensitive skips the
    // idle rule. Any other window, one with a mere title hint included, is
    // idle when nobody touches the machine.
    const bool flaggedSensitive = byContent.isFlagged && ScreenshotClassification::isSensitiveFlagType(byContent.flagType);
    if (!flaggedSensitive && activityLevel < 5 && keyCount == 0 && clickCount == 0) {
        return result(QStringLiteral("idle"), 0.95, true, false, QStringLiteral("none"), hints);
    }
    return byContent;
}

ScreenshotClassification ScreenshotClassifier::classifyContent(
    const QString& windowTitle, const QString& appName, const std::optional<QString>& url, const QStringList& hints)
{
    const std::optional<QString> host = url && !url->isEmpty() ? _extractDomain(*url) : std::nullopt;
    if (const SiteRule* site = host ? siteRuleFor(*host) : nullptr) {
        const bool flagged = site->flagType != nullptr;
        return result(QLatin1String(site->category), site->confidence, site->confidence >= 0.8, flagged,
            flagged ? QLatin1String(site->flagType) : QStringLiteral("none"), hints);
    }
    if (!appName.isEmpty()) {
        const QString lowerApp = appName.toLower();
        for (const AppRule& rule : appRules()) {
            if (lowerApp.contains(QLatin1String(rule.key))) {
                const bool entertainment = qstrcmp(rule.category, "entertainment") == 0;
                return result(QLatin1String(rule.category), rule.confidence, rule.confidence >= 0.8, entertainment,
                    entertainment ? QStringLiteral("entertainment") : QStringLiteral("none"), hints);
            }
        }
    }
    const QString lowerTitle = windowTitle.toLower();
    for (const QString& ending : sourceFileEndings()) {
        if (lowerTitle.contains(ending)) {
            return result(QStringLiteral("coding"), 0.75, false, false, QStringLiteral("none"), hints);
        }
    }
    if (!hints.isEmpty()) {
        return result(QStringLiteral("other"), 0.85, true, true, QStringLiteral("password"), hints);
    }
    return result(QStringLiteral("other"), 0.0, false, false, QStringLiteral("none"), hints);
}

} // namespace rododav
