#include "core/services/screenshots/screenshot_classification.h"

#include <QJsonArray>

namespace rododav {

OrderedJsonObject ScreenshotClassification::toJson() const
{
    return { { QStringLiteral("category"), category }, { QStringLiteral("confidence"), confidence }, { QStringLiteral("skipAI"), skipAI },
        { QStringLiteral("isFlagged"), isFlagged }, { QStringLiteral("flagType"), flagType },
        { QStringLiteral("productivityScore"), productivityScore },
        { QStringLiteral("sensitiveHints"), QJsonArray::fromStringList(sensitiveHints) } };
}

bool ScreenshotClassification::isSensitiveFlagType(const QString& flagType)
{
    static const QStringList flagTypes = { QStringLiteral("banking"), QStringLiteral("password"), QStringLiteral("nsfw"),
        QStringLiteral("sensitive"), QStringLiteral("financial") };
    return flagTypes.contains(flagType);
}

bool ScreenshotClassification::isSensitive() const
{
    static const QStringList hintParts = { QStringLiteral("password"), QStringLiteral("bank"), QStringLiteral("credit card"),
        QStringLiteral("ssn"), QStringLiteral("login") };
    if (isSensitiveFlagType(flagType)) {
        return true;
    }
    for (const QString& hint : sensitiveHints) {
        for (const QString& part : hintParts) {
            if (hint.contains(part)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace rododav
