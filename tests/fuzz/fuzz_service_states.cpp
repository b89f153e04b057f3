// The services' states read from outside: the consent, the points and the
// saved templates as stored, and the screenshot settings of the live event. An
// object either refuses with JsonTypeError or gives a state whose written form
// reads back as the same state and writes the same text again; the settings
// always land inside their ranges.
#include "fuzz_check.h"

#include "core/services/consent/consent_state.h"
#include "core/services/gamification/gamification_state.h"
#include "core/services/screenshots/screenshot_settings.h"
#include "core/services/templates/entry_template.h"
#include "core/util/json_fields.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace rododav;

namespace {
QJsonObject objectOf(const QByteArray& text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
    return document.object();
}

template <class State> std::optional<State> roundTrip(const QJsonObject& json)
{
    std::optional<State> first;
    try {
        first.emplace(State::fromJson(json));
    } catch (const JsonTypeError&) {
        return std::nullopt;
    }
    const QByteArray written = first->toJson();
    const State second = State::fromJson(objectOf(written));
    FUZZ_CHECK(second == *first);
    FUZZ_CHECK(second.toJson() == written);
    return first;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto value = fuzz::jsonValue(fuzz::bytes(data, size));
    if (!value || !value->isObject()) {
        return 0;
    }
    const QJsonObject json = value->toObject();

    if (const auto consent = roundTrip<ConsentState>(json)) {
        FUZZ_CHECK(consent->hasConsented() == consent->consentedAt.has_value());
    }
    roundTrip<EntryTemplate>(json);
    if (const auto points = roundTrip<GamificationState>(json)) {
        const double progress = points->levelProgress();
        FUZZ_CHECK(progress >= 0.0 && progress <= 1.0);
        FUZZ_CHECK(GamificationState::pointsThroughLevel(points->level) >= 0);
        FUZZ_CHECK(points->pointsMultiplier == GamificationState().pointsMultiplier);
    }

    try {
        const ScreenshotSettings settings = ScreenshotSettings::fromJson(json);
        FUZZ_CHECK(settings.screenshotsPerInterval() >= 1 && settings.screenshotsPerInterval() <= 10);
        FUZZ_CHECK(settings.quality() >= 20 && settings.quality() <= 95);
        FUZZ_CHECK(settings.captureInterval() >= 60 && settings.captureInterval() <= 600);
    } catch (const JsonTypeError&) {
    }
    return 0;
}
