// The classifier's outside inputs (window title, application name, URL and
// the input counts): any values give a classification inside its ranges.
#include "fuzz_check.h"

#include "core/services/screenshots/screenshot_classifier.h"

#include <QList>

using namespace rododav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Layout: four bytes of counts, then title, application and URL split at NUL bytes.
    if (size < 4) {
        return 0;
    }
    const int activity = int(data[0] % 101);
    const int clicks = int(data[1]) * 7;
    const int keys = int(data[2]) * 13;
    const bool hasUrl = data[3] & 1;
    const QList<QByteArray> parts = fuzz::bytes(data + 4, size - 4).split('\0');
    const QString title = QString::fromUtf8(parts.value(0));
    const QString app = QString::fromUtf8(parts.value(1));
    const std::optional<QString> url = hasUrl ? std::optional<QString>(QString::fromUtf8(parts.value(2))) : std::nullopt;

    const ScreenshotClassification result = ScreenshotClassifier::classify(title, activity, app, clicks, keys, url);
    FUZZ_CHECK(!result.category.isEmpty());
    FUZZ_CHECK(result.confidence >= 0.0 && result.confidence <= 1.0);
    FUZZ_CHECK(result.productivityScore >= 0 && result.productivityScore <= 10);
    FUZZ_CHECK(!result.flagType.isEmpty());
    FUZZ_CHECK(result.isFlagged == (result.flagType != QLatin1String("none")) || !result.isFlagged);
    FUZZ_CHECK(ScreenshotClassifier::classify(title, activity, app, clicks, keys, url) == result);
    FUZZ_CHECK(!result.toJson().toJson().isEmpty());

    if (url) {
        if (const auto domain = ScreenshotClassifier::_extractDomain(*url)) {
            FUZZ_CHECK(!domain->isEmpty());
        }
    }
    (void)ScreenshotClassifier::sensitiveHints(title);
    return 0;
}
