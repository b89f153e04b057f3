#pragma once

#include "core/services/screenshots/screenshot_classification.h"

#include <QList>
#include <QString>

#include <optional>

namespace rododav {

// Names the kind of work on screen from the window title, the application,
// the visited host and the input counts, and tells whether the picture looks
// sensitive. Static and pure; the tables are searched in order, first match wins.
class ScreenshotClassifier {
public:
    struct SiteRule {
        const char* key; // searched for inside the host
        const char* category;
        double confidence;
        const char* flagType; // nullptr when the row flags nothing
    };
    struct AppRule {
        const char* key; // searched for inside the lower-case application name
        const char* category;
        double confidence;
    };

    static ScreenshotClassification classify(const QString& windowTitle, int activityLevel, const QString& appName, int clickCount,
        int keyCount, const std::optional<QString>& url);

    static std::optional<QString> _extractDomain(const QString& url);
    static int productivityScore(const QString& category);
    static QStringList sensitiveHints(const QString& windowTitle);

    static const QList<SiteRule>& siteRules();
    static const QList<AppRule>& appRules();
    static const QStringList& titleHints();
    static const QStringList& sourceFileEndings();

private:
    // The site, application, source-file and hint rules, without the idle rule.
    static ScreenshotClassification classifyContent(
        const QString& windowTitle, const QString& appName, const std::optional<QString>& url, const QStringList& hints);
};

} // namespace rododav
