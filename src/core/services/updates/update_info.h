/*
 * Holds one offered update as a read-only value: the manifest's fields are gathered into a Fields
 * aggregate, moved in once at construction and afterwards only read through the accessors.
 */
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace rododav {

// One offered update, as the manifest describes it (immutable). The
// signature (base64 Ed25519) covers UpdateSignature::signedText of it.
class UpdateInfo {
public:
    struct Fields {
        QString version;
        QString downloadUrl;
        bool mandatory = false;
        // Absent size, digest or signature stay empty optionals rather than zero or an empty text;
        // UpdateSignature::signedText writes an absent size or digest as an empty line.
        std::optional<qint64> sizeBytes;
        QString installerKind;
        std::optional<QString> sha256;
        std::optional<QString> signature;
    };

    explicit UpdateInfo(Fields fields) : m_fields(std::move(fields)) { }

    const QString& version() const { return m_fields.version; }
    const QString& downloadUrl() const { return m_fields.downloadUrl; }
    bool mandatory() const { return m_fields.mandatory; }
    const std::optional<qint64>& sizeBytes() const { return m_fields.sizeBytes; }
    const QString& installerKind() const { return m_fields.installerKind; }
    const std::optional<QString>& sha256() const { return m_fields.sha256; }
    const std::optional<QString>& signature() const { return m_fields.signature; }

    bool operator==(const UpdateInfo& other) const;

private:
    Fields m_fields;
};

} // namespace rododav
