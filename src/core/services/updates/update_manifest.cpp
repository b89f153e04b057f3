/*
 * Turns the update endpoint's JSON answer into a decision for this client, with the helpers it
 * needs: version comparison, the installer kind a URL implies, and the installer's file name.
 * readUpdateManifest parses the body and reads every known key with its type checked. It then
 * applies its checks in a fixed order (presence, HTTPS, newer, dismissed, installable kind) and
 * stops at the first that fails. A wrongly typed body or key surfaces as JsonTypeError, while a
 * manifest that merely offers nothing yields a decision with a reason.
 */
#include "core/services/updates/update_manifest.h"

#include "core/util/json_fields.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace rododav {

namespace {

    // The prefix is matched exactly as written, case included.
    const QString kHttps = QStringLiteral("https://");

    // An empty string counts as absent, so "version": "" falls back to "latest" just as a missing
    // key would; a value of another type is left to json::optionalString.
    std::optional<QString> nonEmptyString(const QJsonObject& object, const QString& key)
    {
        std::optional<QString> value = json::optionalString(object, key);
        if (value && value->isEmpty()) {
            return std::nullopt;
        }
        return value;
    }

    std::optional<qint64> optionalSize(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        // 2^63 and beyond cannot be a file's length; such a value is as wrong as a text.
        if (!value.isDouble() || !std::isfinite(value.toDouble()) || std::fabs(value.toDouble()) >= 9.2e18) {
            throw JsonTypeError(QStringLiteral("\"%1\" is not a number of bytes").arg(key));
        }
        // A value that passed the check lies below 9.2e18, under 2^63 (about 9.223e18), so it fits
        // a qint64; a negative number is accepted here.
        return json::truncatedInteger(value);
    }

    // The pieces of a version text as digit strings without leading zeros ("" is 0).
    QStringList versionPieces(const QString& version)
    {
        // Example: "1.02.0-beta+7" is cut to "1.02.0-beta", then "1.02.0", giving the pieces "1",
        // "2" and "" (that is, 0).
        QString core = version.section(QLatin1Char('+'), 0, 0);
        core = core.section(QLatin1Char('-'), 0, 0);
        QStringList pieces;
        for (const QString& piece : core.split(QLatin1Char('.'))) {
            // An empty piece, as in "1..2", is not treated as digits, so it becomes "" like any
            // piece that is not a number.
            bool digits = !piece.isEmpty();
            for (const QChar c : piece) {
                if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                    digits = false;
                    break;
                }
            }
            QString number = digits ? piece : QString();
            // With leading zeros stripped, "007" and "7" both become "7", which lets comparePieces
            // order numbers by length first.
            while (number.startsWith(QLatin1Char('0'))) {
                number.remove(0, 1);
            }
            pieces << number;
        }
        return pieces;
    }

    int comparePieces(const QString& a, const QString& b)
    {
        // Without leading zeros, the longer digit string is the larger number, so pieces of any
        // length compare without converting them. "10" beats "9" by length, while "12" against
        // "19" falls to the text comparison, which is negative.
        if (a.size() != b.size()) {
            return a.size() < b.size() ? -1 : 1;
        }
        return a.compare(b);
    }

} // namespace

bool isNewerVersion(const QString& offered, const QString& current)
{
    const QStringList a = versionPieces(offered);
    const QStringList b = versionPieces(current);
    // QStringList::value gives "" (that is, 0) past the end, so "1.2" and "1.2.0" compare equal
    // and neither is newer.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int order = comparePieces(a.value(i), b.value(i));
        if (order != 0) {
            return order > 0;
        }
    }
    return false;
}

QString installerKindFromUrl(const QString& downloadUrl)
{
    const QString lower = downloadUrl.toLower();
    // The lowered copy makes the endings case-insensitive; ".msix" and any other ending fall
    // through to msix.
    if (lower.endsWith(QLatin1String(".exe"))) {
        return QStringLiteral("nsis");
    }
    if (lower.endsWith(QLatin1String(".deb"))) {
        return QStringLiteral("deb");
    }
    return QStringLiteral("msix");
}

QString installerFileName(const QString& version, const QString& installerKind)
{
    // Example: version "2.1/beta" becomes "2.1_beta", giving "talvo-tracker-2.1_beta.exe" for kind
    // nsis, and the name cannot contain a path separator.
    QString safe = version;
    for (QChar& c : safe) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+');
        if (!allowed) {
            c = QLatin1Char('_');
        }
    }
    // Any kind other than msix or deb, nsis included, gets the exe extension.
    const QString extension = installerKind == QLatin1String("msix") ? QStringLiteral("msix")
        : installerKind == QLatin1String("deb")                      ? QStringLiteral("deb")
                                                                     : QStringLiteral("exe");
    return QStringLiteral("talvo-tracker-") + safe + QLatin1Char('.') + extension;
}

ManifestDecision readUpdateManifest(const QByteArray& body, const ManifestContext& context)
{
    ManifestDecision decision;
    // Trimming first lets a body of only whitespace, or " null ", count as empty rather than as a
    // parse error.
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty() || trimmed == "null") {
        decision.reason = QStringLiteral("The manifest is empty");
        return decision;
    }
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed, &parseError);
    // Valid JSON that is not an object, such as an array or a number, is rejected the same way as
    // malformed text.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw JsonTypeError(QStringLiteral("The update manifest is not a JSON object"));
    }
    const QJsonObject manifest = document.object();

    // Every key is read first: one of the wrong type fails the attempt.
    const std::optional<QString> version = nonEmptyString(manifest, QStringLiteral("version"));
    const std::optional<QString> latest = nonEmptyString(manifest, QStringLiteral("latest"));
    const std::optional<QString> downloadUrl = nonEmptyString(manifest, QStringLiteral("downloadUrl"));
    const std::optional<QString> url = nonEmptyString(manifest, QStringLiteral("url"));
    const std::optional<QString> kind = nonEmptyString(manifest, QStringLiteral("installerKind"));
    const std::optional<qint64> sizeBytes = optionalSize(manifest, QStringLiteral("sizeBytes"));
    const std::optional<QString> sha256 = nonEmptyString(manifest, QStringLiteral("sha256"));
    const std::optional<QString> signature = nonEmptyString(manifest, QStringLiteral("signature"));
    json::optionalString(manifest, QStringLiteral("releaseNotes")); // read, not used
    // Only a JSON true makes the update mandatory; false, the string "true", 1 or a missing key
    // all give false.
    const bool mandatory = manifest.value(QStringLiteral("mandatory")) == QJsonValue(true);

    // "version" wins over "latest" and "downloadUrl" over "url"; because empty values count as
    // missing, an empty preferred key falls back to its alternative.
    const std::optional<QString> offered = version ? version : latest;
    const std::optional<QString> address = downloadUrl ? downloadUrl : url;
    // A missing version or URL leaves the kind at noUpdate rather than refused.
    if (!offered || !address) {
        decision.reason = QStringLiteral("The manifest names no version or no download URL");
        return decision;
    }
    // The HTTPS check runs before the version comparison, so a non-HTTPS address is refused even
    // when the offered version is not newer.
    if (!address->startsWith(kHttps)) {
        decision.kind = ManifestDecision::Kind::refused;
        decision.reason = QStringLiteral("Download URL is not HTTPS");
        return decision;
    }
    if (!isNewerVersion(*offered, context.currentVersion)) {
        decision.reason = QStringLiteral("Version %1 is not newer than %2").arg(*offered, context.currentVersion);
        return decision;
    }
    // The comparison is exact text, so a dismissed "1.2" does not hide an offer of "1.2.0".
    if (*offered == context.dismissedVersion) {
        decision.reason = QStringLiteral("Version %1 was dismissed").arg(*offered);
        return decision;
    }
    // An installerKind given in the manifest overrides the kind implied by the URL's ending.
    const QString installerKind = kind ? *kind : installerKindFromUrl(*address);
    if (!context.installerKinds.contains(installerKind)) {
        decision.reason
            = QStringLiteral("Version %1 has installer kind \"%2\", which this build cannot install").arg(*offered, installerKind);
        return decision;
    }
    decision.kind = ManifestDecision::Kind::offer;
    // The digest and signature are kept as given; the digest is lower-cased only when the signed
    // text is built.
    decision.update = UpdateInfo(UpdateInfo::Fields { *offered, *address, mandatory, sizeBytes, installerKind, sha256, signature });
    return decision;
}

} // namespace rododav
