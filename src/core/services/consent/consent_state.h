#pragma once

#include "core/util/instant.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace rododav {

// Whose consent it is: a person's consent is given to one organisation.
// `orgId` is empty only while no organisation is known for them.
struct ConsentOwner {
    QString userId;
    QString orgId;
    bool operator==(const ConsentOwner&) const = default;
};

// What one user agreed to in the consent wizard. The user counts as having
// consented exactly when consentedAt is present.
struct ConsentState {
    bool screenshots = false;
    bool activityTracking = false;
    bool idleDetection = false;
    bool webcamVerification = false;
    bool dataUsage = false;
    std::optional<Instant> consentedAt; // local date and time

    bool hasConsented() const { return consentedAt.has_value(); }

    // Keys in the order above; consentedAt as local ISO-8601 text or null.
    QByteArray toJson() const;
    // Lenient: a flag is true only for the JSON literal true; a consentedAt
    // text that is no date reads as absent. Throws JsonTypeError when
    // consentedAt is present but not text.
    static ConsentState fromJson(const QJsonObject& object);

    friend bool operator==(const ConsentState&, const ConsentState&) = default;
};

} // namespace rododav
