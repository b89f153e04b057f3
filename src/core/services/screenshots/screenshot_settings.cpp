#include "core/services/screenshots/screenshot_settings.h"

#include "core/util/json_fields.h"

#include <algorithm>
#include <cmath>

namespace rododav {

ScreenshotSettings::ScreenshotSettings(int screenshotsPerInterval, int quality, bool blurEnabled, bool enabled)
    : m_screenshotsPerInterval(std::clamp(screenshotsPerInterval, 1, 10)), m_quality(std::clamp(quality, 20, 95)),
      m_blurEnabled(blurEnabled), m_enabled(enabled)
{
}

ScreenshotSettings ScreenshotSettings::fromJson(const QJsonObject& json)
{
    const ScreenshotSettings defaults;
    const auto clampedInt = [](qint64 value) { return static_cast<int>(std::clamp<qint64>(value, -1000000, 1000000)); };
    ScreenshotSettings settings(
        clampedInt(json::integerOr(json, QStringLiteral("screenshotsPerInterval"), defaults.screenshotsPerInterval())),
        clampedInt(json::integerOr(json, QStringLiteral("quality"), defaults.quality())),
        json::boolOr(json, QStringLiteral("blurEnabled"), defaults.blurEnabled()),
        json::boolOr(json, QStringLiteral("enabled"), defaults.enabled()));
    settings.m_setsInterval
        = json.contains(QStringLiteral("screenshotsPerInterval")) && !json.value(QStringLiteral("screenshotsPerInterval")).isNull();
    return settings;
}

int ScreenshotSettings::captureInterval() const
{
    return static_cast<int>(std::lround(600.0 / std::clamp(m_screenshotsPerInterval, 1, 10)));
}

} // namespace rododav
