#include "core/services/consent/consent_state.h"

#include "core/util/json_fields.h"
#include "core/util/ordered_json.h"

namespace rododav {

QByteArray ConsentState::toJson() const
{
    OrderedJsonObject object;
    object.insert(QStringLiteral("screenshots"), screenshots);
    object.insert(QStringLiteral("activityTracking"), activityTracking);
    object.insert(QStringLiteral("idleDetection"), idleDetection);
    object.insert(QStringLiteral("webcamVerification"), webcamVerification);
    object.insert(QStringLiteral("dataUsage"), dataUsage);
    object.insert(
        QStringLiteral("consentedAt"), consentedAt ? QJsonValue(consentedAt->toLocal().toIso8601()) : QJsonValue(QJsonValue::Null));
    return object.toJson();
}

ConsentState ConsentState::fromJson(const QJsonObject& object)
{
    auto flag = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isBool() && value.toBool();
    };
    ConsentState state;
    state.screenshots = flag("screenshots");
    state.activityTracking = flag("activityTracking");
    state.idleDetection = flag("idleDetection");
    state.webcamVerification = flag("webcamVerification");
    state.dataUsage = flag("dataUsage");
    if (const auto text = json::optionalString(object, QStringLiteral("consentedAt"))) {
        if (const auto moment = Instant::parseIso8601(*text)) {
            state.consentedAt = moment->toLocal();
        }
    }
    return state;
}

} // namespace rododav
