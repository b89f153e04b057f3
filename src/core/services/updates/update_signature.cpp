/*
 * Checks with libsodium that an offered update was signed with the build's Ed25519 key. signedText
 * fixes the exact bytes the signature covers. verify decodes the key and the signature strictly
 * and runs the detached check. describe turns a verdict into the text shown as an error.
 */
#include "core/services/updates/update_signature.h"

#include <sodium.h>

namespace rododav {

namespace {

    // Decoding aborts on any invalid base64 character instead of skipping it, so a damaged key or
    // signature fails rather than decoding to other bytes.
    std::optional<QByteArray> strictBase64(const QString& text)
    {
        auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return std::nullopt;
        }
        return *decoded;
    }

} // namespace

// Five lines joined by newlines with no trailing one: version, URL, decimal size, lower-cased
// digest, installer kind. Example: version 1.2.0, size 10, no digest, kind nsis gives
// "1.2.0\n<url>\n10\n\nnsis".
QByteArray UpdateSignature::signedText(const UpdateInfo& update)
{
    const QString size = update.sizeBytes() ? QString::number(*update.sizeBytes()) : QString();
    const QString digest = update.sha256() ? update.sha256()->toLower() : QString();
    return (update.version() + QLatin1Char('\n') + update.downloadUrl() + QLatin1Char('\n') + size + QLatin1Char('\n') + digest
        + QLatin1Char('\n') + update.installerKind())
        .toUtf8();
}

UpdateSignature::Verdict UpdateSignature::verify(const UpdateInfo& update, const QString& publicKeyBase64)
{
    if (sodium_init() < 0) {
        return Verdict::badPublicKey;
    }
    const std::optional<QByteArray> key = strictBase64(publicKeyBase64);
    // The key is checked before the signature, so a build with a bad key reports badPublicKey even
    // for an unsigned update.
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) {
        return Verdict::badPublicKey;
    }
    if (!update.signature()) {
        return Verdict::missing;
    }
    const std::optional<QByteArray> signature = strictBase64(*update.signature());
    // A signature that decodes to the wrong length is invalid, not missing.
    if (!signature || signature->size() != crypto_sign_BYTES) {
        return Verdict::invalid;
    }
    const QByteArray text = signedText(update);
    const int result = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()),
        reinterpret_cast<const unsigned char*>(text.constData()), static_cast<unsigned long long>(text.size()),
        reinterpret_cast<const unsigned char*>(key->constData()));
    return result == 0 ? Verdict::valid : Verdict::invalid;
}

QString UpdateSignature::describe(Verdict verdict)
{
    switch (verdict) {
    case Verdict::valid:
        // A valid verdict yields an empty text.
        return {};
    case Verdict::missing:
        return QStringLiteral("The update is not signed");
    case Verdict::invalid:
        return QStringLiteral("The update's signature is not valid");
    case Verdict::badPublicKey:
        return QStringLiteral("This build has no valid update signing key");
    }
    return {};
}

} // namespace rododav
