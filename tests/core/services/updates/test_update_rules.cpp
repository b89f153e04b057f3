/*
 * Tests the pure rules beneath the update service, with no network or timers. They cover version
 * comparison and reading a manifest into an offer, a no-update reason, a refusal or a type error.
 * They also cover the installer file name, the text an update signature covers and its
 * verification, and the command each installer kind runs. Manifest cases use a Linux or Windows
 * context whose current version is 2.1.11. Signature cases start from one signed Fields value and
 * alter one item per row.
 */
#include "core/config/endpoints.h"
#include "core/platform/installer/installer_command.h"
#include "core/platform/installer/installer_launcher.h"
#include "core/services/updates/update_manifest.h"
#include "core/services/updates/update_signature.h"
#include "core/util/json_fields.h"
#include "update_keys.h"

#include <QJsonDocument>
#include <QTest>

using namespace rododav;
using namespace rododav::test;

namespace {

// Current version 2.1.11 and the installer kinds each platform can install; Windows accepts two.
const ManifestContext kLinux { QStringLiteral("2.1.11"), QString(), { QStringLiteral("deb") } };
const ManifestContext kWindows { QStringLiteral("2.1.11"), QString(), { QStringLiteral("msix"), QStringLiteral("nsis") } };

UpdateInfo::Fields fields()
{
    // The base offer has its digest in capitals and no signature. The signature tests sign it
    // first, and signedText shows the digest lowercased.
    return UpdateInfo::Fields { QStringLiteral("2.2.0"), QStringLiteral("https://updates.example/talvo-tracker-2.2.0.deb"), true, 1000,
        QStringLiteral("deb"), QStringLiteral("ABCDEF0123"), std::nullopt };
}

// JSON written with single quotes, which are made double.
QByteArray js(const char* text)
{
    // No table string needs a literal apostrophe, so every one can safely become a double quote.
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class TestUpdateRules : public QObject {
    Q_OBJECT

private slots:
    void isNewer_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "2.1.12" << true;
        QTest::newRow("minor") << "2.2" << true;
        QTest::newRow("fourth piece") << "2.1.11.1" << true;
        QTest::newRow("same") << "2.1.11" << false;
        // Anything that is not a plain decimal piece never counts as newer: suffixes, a letter,
        // leading zeros or an empty string.
        QTest::newRow("build suffix") << "2.1.11+7" << false;
        QTest::newRow("pre-release suffix") << "2.1.11-beta" << false;
        QTest::newRow("older, longer") << "2.1.10.9" << false;
        QTest::newRow("piece not a number") << "v3.0" << false;
        QTest::newRow("trailing zero") << "2.1.11.0" << false;
        QTest::newRow("leading zeros") << "2.1.011" << false;
        // Both twenty-digit values lie beyond the signed 64-bit maximum 9223372036854775807 and
        // are still judged newer, so pieces are not cut down to a 64-bit integer.
        QTest::newRow("twenty-digit piece") << "2.1.99999999999999999999" << true;
        QTest::newRow("twenty-digit first piece") << "12345678901234567890" << true;
        QTest::newRow("empty") << "" << false;
    }
    void isNewer()
    {
        QFETCH(QString, offered);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(offered, QStringLiteral("2.1.11")), newer);
    }

    void twentyDigitPiecesCompareByValue()
    {
        // The two values differ only in the last of twenty digits, and both directions must hold,
        // so they cannot collapse to one value.
        QVERIFY(isNewerVersion(QStringLiteral("1.99999999999999999999"), QStringLiteral("1.99999999999999999998")));
        QVERIFY(!isNewerVersion(QStringLiteral("1.99999999999999999998"), QStringLiteral("1.99999999999999999999")));
    }

    void manifest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("kind"); // ManifestDecision::Kind
        QTest::addColumn<QString>("expected"); // installer kind of an offer, else the reason
        using K = ManifestDecision::Kind;
        // An offer checks its installer kind; any other result checks its reason text.
        QTest::newRow("deb offer") << js("{'version':'2.2.0','downloadUrl':'https://h/x.deb','installerKind':'deb'}") << false
                                   << int(K::offer) << "deb";
        // latest and url are read when version and downloadUrl are absent.
        QTest::newRow("fallback keys") << js("{'latest':'2.2.0','url':'https://h/x.deb'}") << false << int(K::offer) << "deb";
        // version takes precedence even when latest names a higher value.
        QTest::newRow("version wins over latest") << js("{'version':'2.1.11','latest':'9.0','downloadUrl':'https://h/x.deb'}") << false
                                                  << int(K::noUpdate) << "Version 2.1.11 is not newer than 2.1.11";
        // On Windows the kind comes from the URL's ending, regardless of case: .EXE gives nsis,
        // and any other ending gives msix.
        QTest::newRow(".EXE is nsis") << js("{'version':'2.2.0','downloadUrl':'https://h/SETUP.EXE'}") << true << int(K::offer) << "nsis";
        QTest::newRow("other ending is msix") << js("{'version':'2.2.0','downloadUrl':'https://h/get?id=1'}") << true << int(K::offer)
                                              << "msix";
        // On Linux the same .exe ending yields nsis, which kLinux does not accept. The result is
        // no update, not a refusal.
        QTest::newRow("windows kind on linux") << js("{'version':'2.2.0','downloadUrl':'https://h/x.exe'}") << false << int(K::noUpdate)
                                               << "Version 2.2.0 has installer kind \"nsis\", which this build cannot install";
        QTest::newRow("unknown kind") << js("{'version':'2.2.0','downloadUrl':'https://h/x.deb','installerKind':'rpm'}") << false
                                      << int(K::noUpdate) << "Version 2.2.0 has installer kind \"rpm\", which this build cannot install";
        // An http download is refused, a result distinct from noUpdate.
        QTest::newRow("http download") << js("{'version':'2.2.0','downloadUrl':'http://h/x.deb'}") << false << int(K::refused)
                                       << "Download URL is not HTTPS";
        QTest::newRow("no version") << js("{'downloadUrl':'https://h/x.deb'}") << false << int(K::noUpdate)
                                    << "The manifest names no version or no download URL";
        QTest::newRow("no url") << js("{'version':'2.2.0'}") << false << int(K::noUpdate)
                                << "The manifest names no version or no download URL";
        // Blank and null bodies count as empty manifests, not as type errors.
        QTest::newRow("empty body") << QByteArray("  ") << false << int(K::noUpdate) << "The manifest is empty";
        QTest::newRow("null body") << QByteArray("null") << false << int(K::noUpdate) << "The manifest is empty";
        QTest::newRow("dismissed") << js("{'version':'2.3.0','downloadUrl':'https://h/x.deb'}") << false << int(K::noUpdate)
                                   << "Version 2.3.0 was dismissed";
    }
    void manifest()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, windows);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        ManifestContext context = windows ? kWindows : kLinux;
        // Every row shares this dismissed version; only the 2.3.0 row hits it.
        context.dismissedVersion = QStringLiteral("2.3.0");
        const ManifestDecision decision = readUpdateManifest(body, context);
        QCOMPARE(int(decision.kind), kind);
        if (decision.kind == ManifestDecision::Kind::offer) {
            QCOMPARE(decision.update->installerKind(), expected);
            QCOMPARE(decision.update->version(), QStringLiteral("2.2.0"));
        } else {
            QCOMPARE(decision.reason, expected);
        }
    }

    void manifestFields()
    {
        const ManifestDecision decision
            = readUpdateManifest(js("{'version':'2.2.0','downloadUrl':'https://h/"
                                    "x.deb','mandatory':true,'sizeBytes':1000.9,'sha256':'AB','signature':'c2ln','releaseNotes':'n'}"),
                kLinux);
        // sizeBytes 1000.9 is cut to 1000, and the digest and signature are kept as given.
        QVERIFY(decision.update);
        QCOMPARE(decision.update->mandatory(), true);
        QCOMPARE(decision.update->sizeBytes(), std::optional<qint64>(1000));
        QCOMPARE(decision.update->sha256(), std::optional<QString>(QStringLiteral("AB")));
        QCOMPARE(decision.update->signature(), std::optional<QString>(QStringLiteral("c2ln")));
        // mandatory only for the literal true
        const ManifestDecision text
            = readUpdateManifest(js("{'version':'2.2.0','downloadUrl':'https://h/x.deb','mandatory':'true'}"), kLinux);
        // A string where a boolean belongs is not a type error here: mandatory simply reads false.
        // An absent sizeBytes stays empty.
        QCOMPARE(text.update->mandatory(), false);
        QCOMPARE(text.update->sizeBytes(), std::nullopt);
    }

    void wrongTypesFailTheAttempt_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Each row puts a wrongly typed value into an otherwise valid manifest, or sends a body
        // that is not an object. All must throw JsonTypeError, which the service treats as a
        // failed attempt. 1e30 is far beyond 2^63 ≈ 9.22e18.
        QTest::newRow("version number") << js("{'version':2.2,'downloadUrl':'https://h/x.deb'}");
        QTest::newRow("latest number") << js("{'version':'2.2.0','latest':3,'downloadUrl':'https://h/x.deb'}");
        QTest::newRow("url object") << js("{'version':'2.2.0','url':{}}");
        QTest::newRow("size text") << js("{'version':'2.2.0','downloadUrl':'https://h/x.deb','sizeBytes':'1000'}");
        QTest::newRow("size beyond 2^63") << js("{'version':'2.2.0','downloadUrl':'https://h/x.deb','sizeBytes':1e30}");
        QTest::newRow("digest number") << js("{'version':'2.2.0','downloadUrl':'https://h/x.deb','sha256':12}");
        QTest::newRow("kind number") << js("{'version':'2.2.0','downloadUrl':'https://h/x.deb','installerKind':1}");
        QTest::newRow("signature number") << js("{'version':'2.2.0','downloadUrl':'https://h/x.deb','signature':1}");
        QTest::newRow("notes number") << js("{'version':'2.2.0','downloadUrl':'https://h/x.deb','releaseNotes':1}");
        QTest::newRow("list") << js("[{'version':'2.2.0'}]");
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("text") << js("'2.2.0'");
    }
    void wrongTypesFailTheAttempt()
    {
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, readUpdateManifest(body, kLinux));
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        // The kind picks the extension, with nsis giving .exe. The version text is kept only where
        // it is safe in a file name.
        QTest::newRow("deb") << "2.2.0"
                             << "deb"
                             << "talvo-tracker-2.2.0.deb";
        QTest::newRow("msix") << "2.2.0"
                              << "msix"
                              << "talvo-tracker-2.2.0.msix";
        QTest::newRow("nsis") << "2.2.0+7-rc"
                              << "nsis"
                              << "talvo-tracker-2.2.0+7-rc.exe";
        // Slashes become underscores, so ../../ cannot leave the download folder; the dots
        // themselves are kept.
        QTest::newRow("climbing out") << "../../etc/cron.d/x"
                                      << "deb"
                                      << "talvo-tracker-.._.._etc_cron.d_x.deb";
        // Eleven characters follow 2.2: space, backslash, space, slash, colon, asterisk, question
        // mark, quote, less-than, greater-than and bar. Each becomes one underscore.
        QTest::newRow("separators and blanks") << "2.2 \\ /:*?\"<>|"
                                               << "deb"
                                               << "talvo-tracker-2.2___________.deb";
        // A non-ASCII letter becomes a single underscore, and so do newline and NUL.
        QTest::newRow("non-ASCII letters") << "2.2é"
                                           << "deb"
                                           << "talvo-tracker-2.2_.deb";
        QTest::newRow("newline and NUL") << QStringLiteral("2\n2") + QChar(0) << "deb"
                                         << "talvo-tracker-2_2_.deb";
    }
    void fileName()
    {
        QFETCH(QString, version);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QCOMPARE(installerFileName(version, kind), name);
        // A second guard: no expected name may contain a slash.
        QVERIFY(!name.contains(QLatin1Char('/')));
    }

    void signedText()
    {
        // The signed text joins version, download URL, size, lowercased digest and kind with
        // newlines.
        QCOMPARE(UpdateSignature::signedText(UpdateInfo(fields())),
            QByteArray("2.2.0\nhttps://updates.example/talvo-tracker-2.2.0.deb\n1000\nabcdef0123\ndeb"));
        UpdateInfo::Fields bare = fields();
        bare.sizeBytes.reset();
        bare.sha256.reset();
        bare.version = QStringLiteral("2.2.0-é");
        // An absent size or digest leaves an empty line, so every item keeps its position. The
        // version is encoded as UTF-8, with é taking two bytes.
        QCOMPARE(UpdateSignature::signedText(UpdateInfo(bare)),
            QByteArray("2.2.0-\xc3\xa9\nhttps://updates.example/talvo-tracker-2.2.0.deb\n\n\ndeb"));
    }

    void signature_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("verdict");
        using V = UpdateSignature::Verdict;
        QTest::newRow("signed") << 0 << int(V::valid);
        QTest::newRow("digest in capitals is the same text") << 1 << int(V::valid);
        QTest::newRow("another size") << 2 << int(V::invalid);
        QTest::newRow("another URL") << 3 << int(V::invalid);
        QTest::newRow("another kind") << 4 << int(V::invalid);
        QTest::newRow("missing") << 5 << int(V::missing);
        QTest::newRow("not base64") << 6 << int(V::invalid);
        QTest::newRow("short") << 7 << int(V::invalid);
        QTest::newRow("another key") << 8 << int(V::invalid);
        QTest::newRow("no public key") << 9 << int(V::badPublicKey);
    }
    void signature()
    {
        QFETCH(int, change);
        QFETCH(int, verdict);
        const UpdateKeys keys;
        const UpdateKeys other(9);
        // Row 8 signs with a second key set but verifies with the first. Every other row signs
        // with keys and changes one item afterwards.
        UpdateInfo::Fields signedOnes = (change == 8 ? other : keys).signedFields(fields());
        QString publicKey = keys.publicKey();
        switch (change) {
        case 1:
            // This stays valid because the signed text lowercases the digest, so its case changes
            // nothing.
            signedOnes.sha256 = signedOnes.sha256->toUpper();
            break;
        case 2:
            // Altering any field the signature covers, after signing, makes it invalid.
            signedOnes.sizeBytes = 999;
            break;
        case 3:
            signedOnes.downloadUrl += QStringLiteral("?evil");
            break;
        case 4:
            signedOnes.installerKind = QStringLiteral("nsis");
            break;
        case 5:
            // A missing signature has its own verdict, distinct from an invalid one.
            signedOnes.signature.reset();
            break;
        case 6:
            signedOnes.signature = QStringLiteral("not base64!");
            break;
        case 7:
            signedOnes.signature = QStringLiteral("c2ln");
            break;
        case 9:
            // A public key that cannot serve as a key gives badPublicKey rather than invalid.
            publicKey = QStringLiteral("c2hvcnQ=");
            break;
        default:
            break;
        }
        QCOMPARE(int(UpdateSignature::verify(UpdateInfo(signedOnes), publicKey)), verdict);
    }

    void buildKeyIsAnEd25519Key()
    {
        // The development default (or a release key) decodes to 32 bytes.
        const auto key = QByteArray::fromBase64Encoding(updatePublicKey().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(key);
        QCOMPARE(key.decoded.size(), 32);
    }

    void installerCommands_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environmentPath");
        // The path holds a space, $( ), a semicolon and a quote. Each command must carry it as one
        // untouched argument or value, never inside command text.
        const QString path = QStringLiteral("/home/u/.cache/x y/$(rm -rf ~);'.deb");
        QTest::newRow("deb") << "deb"
                             << "pkexec" << QStringList { "apt-get", "install", "--yes", path } << QString();
        // For nsis, the installer file itself is the program.
        QTest::newRow("nsis") << "nsis" << path << QStringList { "/SILENT", "/RESTARTAPPLICATIONS" } << QString();
        // msix passes the path only through the RODODAV_INSTALLER_PATH environment variable, which
        // the PowerShell command reads, so the path never enters the script text.
        QTest::newRow("msix") << "msix"
                              << "powershell.exe"
                              << QStringList { "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                                     "Add-AppPackage -Path $env:RODODAV_INSTALLER_PATH -ForceApplicationShutdown" }
                              << path;
    }
    void installerCommands()
    {
        QFETCH(QString, kind);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, environmentPath);
        const QString path = QStringLiteral("/home/u/.cache/x y/$(rm -rf ~);'.deb");
        const std::optional<InstallerCommand> command = installerCommandFor(kind, path);
        QVERIFY(command);
        QCOMPARE(command->program, program);
        QCOMPARE(command->arguments, arguments);
        // An empty expected value means the command sets no environment at all.
        if (environmentPath.isEmpty()) {
            QVERIFY(command->environment.isEmpty());
        } else {
            QCOMPARE(command->environment.value(0).first, QStringLiteral("RODODAV_INSTALLER_PATH"));
            QCOMPARE(command->environment.value(0).second, environmentPath);
        }
    }

    void noCommandForUnknownKindsOrRelativePaths()
    {
        // There is no command for a kind outside the known ones, or for a relative path such as
        // one starting with --.
        QVERIFY(!installerCommandFor(QStringLiteral("rpm"), QStringLiteral("/tmp/x.rpm")));
        QVERIFY(!installerCommandFor(QStringLiteral("deb"), QStringLiteral("--option.deb")));
        // installerKindsFor returns the same lists that kLinux and kWindows use.
        QCOMPARE(installerKindsFor(QStringLiteral("linux")), QStringList { QStringLiteral("deb") });
        QCOMPARE(installerKindsFor(QStringLiteral("windows")), (QStringList { QStringLiteral("msix"), QStringLiteral("nsis") }));
    }
};

QTEST_GUILESS_MAIN(TestUpdateRules)
#include "test_update_rules.moc"
