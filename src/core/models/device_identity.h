#pragma once

#include "core/util/ordered_json.h"

#include <QString>

namespace rododav {

// This installation as the server knows it: sent in the device headers and
// in the new-device check. Built once per run by DeviceIdentityService.
class DeviceIdentity {
public:
    struct Fields {
        QString id; // random UUID v4, kept across runs
        QString name;
        QString platform;
        QString osVersion;
        QString hostname;
        QString username;
        QString appVersion;

        bool operator==(const Fields&) const = default;
    };

    explicit DeviceIdentity(Fields fields) : m(std::move(fields)) { }

    // The seven fields in declaration order: id, name, platform, osVersion,
    // hostname, username, appVersion.
    OrderedJsonObject toJson() const;

    const QString& id() const { return m.id; }
    const QString& name() const { return m.name; }
    const QString& platform() const { return m.platform; }
    const QString& osVersion() const { return m.osVersion; }
    const QString& hostname() const { return m.hostname; }
    const QString& username() const { return m.username; }
    const QString& appVersion() const { return m.appVersion; }

    friend bool operator==(const DeviceIdentity& a, const DeviceIdentity& b) { return a.m == b.m; }

private:
    Fields m;
};

} // namespace rododav
