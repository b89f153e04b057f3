#pragma once

#include "core/services/updates/auto_update_service.h"
#include "core/storage/preference_store.h"
#include "support/fakes/fake_installer_launcher.h"
#include "support/fakes/fake_one_shot_timers.h"
#include "support/gate.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "support/test_certificates.h"
#include "update_keys.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QUrl>

#include <functional>
#include <memory>

namespace rododav::test {

inline const QString kManifestPath = QStringLiteral("/desktop/updates/latest.json");

// Spins the event loop until `done` holds (true) or the time is up.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
}

// Lets queued work run for a moment (to show that nothing more happens).
inline void settle(int ms = 100)
{
    spinUntil([] { return false; }, ms);
}

inline QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An HTTPS update host on 127.0.0.1 with a test CA, a signing key pair, fake
// timers, a fake launcher and a recording database close and exit.
// `size` bytes standing for an installer (no run of them repeats soon).
inline QByteArray installerBytes(int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    for (int i = 0; i < size; ++i) {
        bytes.append(char((i * 131 + 7) % 251));
    }
    return bytes;
}

struct UpdateFixture {
    explicit UpdateFixture(const TestCertificates& certificates)
        : certificates(certificates), server(std::make_unique<ScriptedHttpServer>(certificates.serverConfiguration())),
          preferences(std::make_unique<PreferenceStore>(home.file(QStringLiteral("preferences.json"))))
    {
    }

    QString downloadFolder() const { return home.file(QStringLiteral("cache/updates")); }
    QString fileUrl(const QString& name) const { return server->url(QStringLiteral("/files/") + name); }

    AutoUpdateOptions options() const
    {
        AutoUpdateOptions options;
        options.manifestUrl = server->url(kManifestPath);
        options.platform = QStringLiteral("linux");
        options.currentVersion = QStringLiteral("2.1.11");
        options.publicKey = keys.publicKey();
        options.tlsConfiguration = certificates.clientConfiguration();
        options.downloadParentFolder = downloadFolder();
        return options;
    }

    std::unique_ptr<AutoUpdateService> service(std::optional<AutoUpdateOptions> custom = std::nullopt)
    {
        AutoUpdateHooks hooks;
        hooks.closeDatabase = [this]() -> QCoro::Task<> {
            events << QStringLiteral("close");
            if (hangClose) {
                auto closed = closeGate.wait();
                co_await std::move(closed);
            }
        };
        hooks.exitProcess = [this](int code, bool orderly) {
            events << QStringLiteral("exit %1 %2").arg(code).arg(orderly ? QStringLiteral("orderly") : QStringLiteral("abandoned"));
        };
        return std::make_unique<AutoUpdateService>(*preferences, launcher, custom ? *custom : options(), hooks, &timers);
    }

    // The signed fields of a deb offer of `bytes` (size and digest from them).
    UpdateInfo::Fields offerFields(const QString& version, const QByteArray& bytes) const
    {
        const QString name = QStringLiteral("talvo-tracker-%1.deb").arg(version);
        return UpdateInfo::Fields { version, fileUrl(name), false, bytes.size(), QStringLiteral("deb"), sha256Hex(bytes), std::nullopt };
    }

    // Serves a manifest for `fields` (signed by `signer`, the fixture's keys
    // by default) and `served` as the file it names.
    void publish(const UpdateInfo::Fields& fields, const QByteArray& served, const UpdateKeys* signer = nullptr)
    {
        server->on("GET", kManifestPath, ScriptedResponse::json((signer ? *signer : keys).manifest(fields)));
        ScriptedResponse file = ScriptedResponse::text(200, served, "application/octet-stream");
        server->on("GET", QUrl(fields.downloadUrl).path(), file);
    }

    // Publishes an offer of 1,000 bytes whose file stops after its first 100.
    void publishStalledOffer()
    {
        const QByteArray bytes = installerBytes(1000);
        const UpdateInfo::Fields fields = offerFields(QStringLiteral("2.2.0"), bytes);
        publish(fields, bytes);
        server->on("GET", QUrl(fields.downloadUrl).path(),
            ScriptedResponse::text(200, bytes, "application/octet-stream").withBodyStalledAfter(100));
    }

    // Every file left below the download folder.
    QStringList leftovers() const
    {
        QStringList files;
        QDirIterator it(downloadFolder(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        return files;
    }

    TempHome home;
    const TestCertificates& certificates;
    std::unique_ptr<ScriptedHttpServer> server;
    std::unique_ptr<PreferenceStore> preferences;
    UpdateKeys keys;
    FakeOneShotTimers timers;
    FakeInstallerLauncher launcher;
    QStringList events;
    bool hangClose = false;
    Gate closeGate; // a hanging close ends when it opens (at the latest with the fixture)
};

} // namespace rododav::test
