#pragma once

#include "core/services/updates/update_info.h"

#include <QByteArray>
#include <QString>

namespace rododav {

// The authenticity of an offered update: an Ed25519 signature (libsodium)
// by the publisher's key over the fields that decide what is installed.
class UpdateSignature {
public:
    enum class Verdict { valid, missing, invalid, badPublicKey };

    // The UTF-8 text that is signed:
    // "<version>\n<downloadUrl>\n<sizeBytes>\n<sha256 lower-case hex>\n<installerKind>",
    // an absent size or digest written as an empty line.
    static QByteArray signedText(const UpdateInfo& update);

    // Checks update.signature() (base64) against `publicKeyBase64` (the raw
    // 32-byte key in base64).
    static Verdict verify(const UpdateInfo& update, const QString& publicKeyBase64);

    // The last error text for a verdict other than valid.
    static QString describe(Verdict verdict);
};

} // namespace rododav
