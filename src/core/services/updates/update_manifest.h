#pragma once

#include "core/services/updates/update_info.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace rododav {

// What one manifest means for this client.
struct ManifestDecision {
    enum class Kind {
        noUpdate, // nothing to offer (state idle); `reason` says why, for the log
        refused, // an address that is not HTTPS (state error); `reason` is the error text
        offer, // `update` is offered
    };
    Kind kind = Kind::noUpdate;
    QString reason;
    std::optional<UpdateInfo> update;
};

// What the decision depends on besides the manifest.
struct ManifestContext {
    QString currentVersion;
    QString dismissedVersion;
    QStringList installerKinds; // the kinds this build can start
};

// Reads the manifest answer. An empty body (or JSON null) offers nothing.
// Throws JsonTypeError when the body is not a JSON object or a key holds a
// value of the wrong type, so the attempt fails like a network error.
ManifestDecision readUpdateManifest(const QByteArray& body, const ManifestContext& context);

// Whether `offered` is newer than `current`: each is cut before its first
// "+" and then its first "-", split at "." into pieces compared as whole
// numbers of any length (a piece that is not a number counts as 0, a missing
// one as 0).
bool isNewerVersion(const QString& offered, const QString& current);

// The kind a download URL implies: ".msix" msix, ".exe" nsis, ".deb" deb,
// anything else msix.
QString installerKindFromUrl(const QString& downloadUrl);

// "talvo-tracker-<version>.<msix|deb|exe>", the version made safe: every
// character other than an ASCII letter, a digit, ".", "-" or "+" becomes "_".
QString installerFileName(const QString& version, const QString& installerKind);

} // namespace rododav
