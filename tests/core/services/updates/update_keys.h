/*
 * Derives an Ed25519 key pair from a seed filled with one repeated byte and signs text with it, so
 * tests can give the service a matching public key and serve manifests signed the way the service
 * checks them. manifest calls signedFields, which signs the text UpdateSignature builds for the
 * fields, and then lays the signed fields out as the manifest JSON. libsodium must be initialised
 * before any key is made, so the constructor does that first.
 */
#pragma once

#include "core/services/updates/update_info.h"
#include "core/services/updates/update_signature.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <sodium.h>

namespace rododav::test {

// An Ed25519 key pair made from a fixed seed, so tests sign manifests the way
// the publisher does.
class UpdateKeys {
public:
    // The same seed byte always yields the same pair, because crypto_sign_seed_keypair is
    // deterministic; a different byte gives keys whose signatures the default pair's public key
    // does not match.
    explicit UpdateKeys(char seedByte = 7)
    {
        // libsodium returns a negative value only when it cannot initialise, and no key can be
        // made after that, so the test run stops.
        if (sodium_init() < 0) {
            qFatal("libsodium did not initialise");
        }
        unsigned char seed[crypto_sign_SEEDBYTES];
        std::fill(std::begin(seed), std::end(seed), static_cast<unsigned char>(seedByte));
        m_public.resize(crypto_sign_PUBLICKEYBYTES);
        m_secret.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_seed_keypair(
            reinterpret_cast<unsigned char*>(m_public.data()), reinterpret_cast<unsigned char*>(m_secret.data()), seed);
    }

    // The service receives the raw public key as Base64 Latin-1 text.
    QString publicKey() const { return QString::fromLatin1(m_public.toBase64()); }

    QString sign(const QByteArray& text) const
    {
        // A detached signature is exactly crypto_sign_BYTES long; passing nullptr skips reporting
        // its length.
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
            reinterpret_cast<const unsigned char*>(text.constData()), static_cast<unsigned long long>(text.size()),
            reinterpret_cast<const unsigned char*>(m_secret.constData()));
        return QString::fromLatin1(signature.toBase64());
    }

    // `fields` with the signature of these keys over their signed text.
    UpdateInfo::Fields signedFields(UpdateInfo::Fields fields) const
    {
        // The signature is cleared first, so the UpdateInfo the signed text is built from carries
        // no signature passed in by the caller.
        fields.signature.reset();
        fields.signature = sign(UpdateSignature::signedText(UpdateInfo(fields)));
        return fields;
    }

    // The manifest JSON of `fields`, signed by these keys.
    QJsonObject manifest(UpdateInfo::Fields fields) const
    {
        const UpdateInfo::Fields signedOnes = signedFields(std::move(fields));
        QJsonObject json { { QStringLiteral("version"), signedOnes.version }, { QStringLiteral("downloadUrl"), signedOnes.downloadUrl },
            { QStringLiteral("installerKind"), signedOnes.installerKind }, { QStringLiteral("mandatory"), signedOnes.mandatory },
            { QStringLiteral("signature"), *signedOnes.signature } };
        // The optional fields appear in the JSON only when set; the size is written as a double
        // because JSON numbers are doubles in QJsonValue.
        if (signedOnes.sizeBytes) {
            json.insert(QStringLiteral("sizeBytes"), double(*signedOnes.sizeBytes));
        }
        if (signedOnes.sha256) {
            json.insert(QStringLiteral("sha256"), *signedOnes.sha256);
        }
        return json;
    }

private:
    // The secret key holds crypto_sign_SECRETKEYBYTES bytes and never leaves this object except
    // through sign.
    QByteArray m_public;
    QByteArray m_secret;
};

} // namespace rododav::test
