#include "core/services/screenshots/screenshot_classification.h"

#include <QJsonArray>

namespace rododav {

OrderedJsonObject ScreenshotClassification::toJson() const
{
    return {{QStringLiteral("category"), category},
            {QStringLiteral("confidence"), confidence},
            {QStringLiteral("skipAI"), skipAI},
            {QStringLiteral("isFlagged"), isFlagged},
            {QStringLiteral("flagType"), flagType},
            {QStringLiteral("productivityScore"), productivityScore},
            {QStringLiteral("sensitiveHints"), QJsonArray::fromStringList(sensitiveHints)}};
}

} // namespace rododav
