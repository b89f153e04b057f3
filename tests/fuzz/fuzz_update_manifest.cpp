// The update manifest and the text its signature covers: a body either refuses
// with JsonTypeError or gives a decision; an offer is newer, HTTPS, not the
// dismissed version and of a kind this build installs, and its manifest written
// again reads as the same offer. The signed text holds every field that decides
// what is installed: signed by the publisher's key it verifies, and it stops
// verifying once any of those fields changes.
#include "fuzz_check.h"

#include "../core/services/updates/update_keys.h"

#include "core/services/updates/update_manifest.h"
#include "core/services/updates/update_signature.h"
#include "core/util/json_fields.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

using namespace rododav;

namespace {
const ManifestContext kContext { QStringLiteral("1.4.0"), QStringLiteral("2.0.0"),
    { QStringLiteral("msix"), QStringLiteral("nsis"), QStringLiteral("deb") } };

QByteArray manifestOf(const UpdateInfo& update)
{
    QJsonObject json { { QStringLiteral("version"), update.version() }, { QStringLiteral("downloadUrl"), update.downloadUrl() },
        { QStringLiteral("installerKind"), update.installerKind() }, { QStringLiteral("mandatory"), update.mandatory() } };
    if (update.sizeBytes()) {
        json.insert(QStringLiteral("sizeBytes"), double(*update.sizeBytes()));
    }
    if (update.sha256()) {
        json.insert(QStringLiteral("sha256"), *update.sha256());
    }
    if (update.signature()) {
        json.insert(QStringLiteral("signature"), *update.signature());
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

UpdateInfo::Fields fieldsOf(const UpdateInfo& update)
{
    return { update.version(), update.downloadUrl(), update.mandatory(), update.sizeBytes(), update.installerKind(), update.sha256(),
        update.signature() };
}

void checkSignedText(const UpdateInfo& update)
{
    static const test::UpdateKeys keys;
    const UpdateInfo signedOne(keys.signedFields(fieldsOf(update)));
    FUZZ_CHECK(UpdateSignature::verify(signedOne, keys.publicKey()) == UpdateSignature::Verdict::valid);

    // The signature of another key, or none, never passes.
    static const test::UpdateKeys otherKeys(9);
    FUZZ_CHECK(UpdateSignature::verify(signedOne, otherKeys.publicKey()) == UpdateSignature::Verdict::invalid);
    UpdateInfo::Fields unsignedFields = fieldsOf(signedOne);
    unsignedFields.signature.reset();
    FUZZ_CHECK(UpdateSignature::verify(UpdateInfo(unsignedFields), keys.publicKey()) == UpdateSignature::Verdict::missing);

    // Each field the signature covers, changed, breaks it.
    const auto changed = [&](auto change) {
        UpdateInfo::Fields fields = fieldsOf(signedOne);
        change(fields);
        return UpdateSignature::verify(UpdateInfo(fields), keys.publicKey());
    };
    FUZZ_CHECK(changed([](UpdateInfo::Fields& f) { f.version += QLatin1Char('1'); }) == UpdateSignature::Verdict::invalid);
    FUZZ_CHECK(changed([](UpdateInfo::Fields& f) { f.downloadUrl += QLatin1Char('x'); }) == UpdateSignature::Verdict::invalid);
    FUZZ_CHECK(changed([](UpdateInfo::Fields& f) { f.installerKind += QLatin1Char('x'); }) == UpdateSignature::Verdict::invalid);
    FUZZ_CHECK(
        changed([](UpdateInfo::Fields& f) { f.sizeBytes = f.sizeBytes.value_or(0) == 1 ? 2 : 1; }) == UpdateSignature::Verdict::invalid);
    FUZZ_CHECK(changed([](UpdateInfo::Fields& f) { f.sha256 = f.sha256.value_or(QString()) + QLatin1Char('0'); })
        == UpdateSignature::Verdict::invalid);
    // Whether the update is mandatory is not part of what is installed.
    FUZZ_CHECK(changed([](UpdateInfo::Fields& f) { f.mandatory = !f.mandatory; }) == UpdateSignature::Verdict::valid);

    // Without line breaks in its fields the text splits back into them.
    const QString text = QString::fromUtf8(UpdateSignature::signedText(update));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const bool plain = !update.version().contains(QLatin1Char('\n')) && !update.downloadUrl().contains(QLatin1Char('\n'))
        && !update.installerKind().contains(QLatin1Char('\n')) && !update.sha256().value_or(QString()).contains(QLatin1Char('\n'));
    if (plain) {
        FUZZ_CHECK(lines.size() == 5);
        FUZZ_CHECK(lines.at(0) == update.version() && lines.at(1) == update.downloadUrl() && lines.at(4) == update.installerKind());
        FUZZ_CHECK(lines.at(2) == (update.sizeBytes() ? QString::number(*update.sizeBytes()) : QString()));
        FUZZ_CHECK(lines.at(3) == update.sha256().value_or(QString()).toLower());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    ManifestDecision decision;
    try {
        decision = readUpdateManifest(body, kContext);
    } catch (const JsonTypeError& refused) {
        FUZZ_CHECK(std::strlen(refused.what()) > 0);
        return 0;
    }
    if (decision.kind != ManifestDecision::Kind::offer) {
        FUZZ_CHECK(!decision.update.has_value());
        FUZZ_CHECK(!decision.reason.isEmpty());
        return 0;
    }
    FUZZ_CHECK(decision.update.has_value());
    const UpdateInfo& update = *decision.update;
    FUZZ_CHECK(isNewerVersion(update.version(), kContext.currentVersion));
    FUZZ_CHECK(!isNewerVersion(kContext.currentVersion, update.version()));
    FUZZ_CHECK(update.version() != kContext.dismissedVersion);
    FUZZ_CHECK(update.downloadUrl().startsWith(QLatin1String("https://")));
    FUZZ_CHECK(kContext.installerKinds.contains(update.installerKind()));
    const QString fileName = installerFileName(update.version(), update.installerKind());
    FUZZ_CHECK(fileName.startsWith(QLatin1String("talvo-tracker-")));
    FUZZ_CHECK(!fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\')));

    const ManifestDecision again = readUpdateManifest(manifestOf(update), kContext);
    FUZZ_CHECK(again.kind == ManifestDecision::Kind::offer);
    FUZZ_CHECK(again.update.has_value() && *again.update == update);

    checkSignedText(update);
    return 0;
}
