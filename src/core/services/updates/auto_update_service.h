#pragma once

#include "core/container/provider.h"
#include "core/services/updates/update_info.h"
#include "core/services/updates/update_state.h"
#include "core/util/one_shot_timers.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace rododav {

class HttpCancelToken;
class HttpClient;
struct ManifestDecision;
class InstallerLauncher;
class PreferenceStore;

// The intervals of the updater; tests shrink them.
struct AutoUpdateTiming {
    std::chrono::milliseconds periodicInterval { std::chrono::hours(6) };
    // Waits between the attempts of one check; one attempt more than waits.
    QList<std::chrono::milliseconds> retryDelays { std::chrono::seconds(2), std::chrono::seconds(4) };
    std::chrono::milliseconds connectTimeout { std::chrono::seconds(15) };
    std::chrono::milliseconds receiveTimeout { std::chrono::seconds(30) };
    // A download that receives nothing for this long fails.
    std::chrono::milliseconds downloadInactivity { std::chrono::seconds(60) };
    // The same bound as quitting gives the database.
    std::chrono::milliseconds databaseCloseLimit { std::chrono::seconds(2) };
};

struct AutoUpdateOptions {
    QString manifestUrl; // the update endpoint + "/desktop/updates/latest.json"
    QString platform; // the manifest's `platform` parameter
    QString currentVersion;
    QString publicKey; // Ed25519, base64
    // None: the system's CA store. Errors are never ignored either way.
    std::optional<QSslConfiguration> tlsConfiguration;
    QString downloadParentFolder; // each download gets a fresh owner-only folder below it
    AutoUpdateTiming timing;

    // The build's constants: endpoint, platform label, version, key, the
    // per-user cache folder; in development builds also the authority of
    // RODODAV_UPDATE_CA_FILE, trusted beside the system's.
    static AutoUpdateOptions fromBuild();
};

// What happens around the installer start, injected so tests can watch it.
struct AutoUpdateHooks {
    std::function<QCoro::Task<>()> closeDatabase;
    // orderly: the database closed in time; otherwise leave at once (its
    // worker thread may still run).
    std::function<void(int code, bool orderly)> exitProcess;

    // Closes the process-wide database and ends the process.
    static AutoUpdateHooks forProcess();
};

// Finds, offers, downloads, verifies (signature, size, SHA-256) and starts a
// newer version of the app, then ends the app so the installer can replace
// it. Operations do not overlap a download: while downloading or ready,
// checks are skipped and downloadAndInstall / dismissCurrent are ignored.
class AutoUpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(rododav::updates::UpdateState state READ state NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    static constexpr const char* kDismissedVersionKey = "auto_update_dismissed_version";

    // Without `timers` real timers. The dismissed version is read at once.
    AutoUpdateService(PreferenceStore& preferences, InstallerLauncher& launcher, AutoUpdateOptions options, AutoUpdateHooks hooks,
        OneShotTimers* timers = nullptr, QObject* parent = nullptr);
    ~AutoUpdateService() override;

    // Start-up: a first silent check, not awaited, then the periodic silent
    // check every 6 hours.
    void start();

    // A silent check (start-up, periodic) never ends in `error`: a failure
    // is logged and kept as the last error, and the state goes back to idle.
    // Only a check a person asked for (the banner's Retry) reports one.
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdate(bool silent = false);
    QCoro::Task<> downloadAndInstall();
    QCoro::Task<> dismissCurrent();
    // Cancels a running periodic timer, then starts one whose every tick runs a silent check.
    void startPeriodicCheck();
    // Cancels the periodic timer.
    void dispose();

    bool _isNewer(const QString& version) const;
    QCoro::Task<> _launchInstaller(QString path, QString installerKind);

    UpdateState state() const { return m_state; }
    const std::optional<UpdateInfo>& availableUpdate() const { return m_availableUpdate; }
    double progress() const { return m_progress; }
    const QString& lastError() const { return m_lastError; }
    const QString& dismissedVersion() const { return _dismissedVersion; }

signals:
    void stateChanged();
    void progressChanged();
    void lastErrorChanged();
    void availableUpdateChanged();

private:
    struct DownloadedFile {
        qint64 size = 0;
        QByteArray sha256; // lower-case hex, hashed while written
    };

    QCoro::Task<> runCheck(bool silent);
    QCoro::Task<> wait(std::chrono::milliseconds delay);
    QCoro::Task<DownloadedFile> download(QString url, QString filePath);
    std::optional<UpdateInfo> apply(const ManifestDecision& decision, bool silent);
    bool busyInstalling() const;
    void failVerification(const QString& folder, const QString& text);
    void failDownload(const QString& folder, const QString& text);
    void restartInactivity(std::function<void()> onStall);
    void cancelTimer(OneShotTimers::Id& id);
    void exitForInstaller();
    QCoro::Task<> closeDatabaseThenExit();
    void finishExit(bool orderly);

    void setState(UpdateState state);
    void setProgress(double progress);
    void setLastError(const QString& text);

    PreferenceStore& m_preferences;
    InstallerLauncher& m_launcher;
    AutoUpdateOptions m_options;
    AutoUpdateHooks m_hooks;
    std::unique_ptr<OneShotTimers> m_ownTimers;
    OneShotTimers& m_timers;
    std::unique_ptr<HttpClient> m_client;

    UpdateState m_state = UpdateState::idle;
    std::optional<UpdateInfo> m_availableUpdate;
    double m_progress = 0;
    QString m_lastError;
    QString _dismissedVersion;

    OneShotTimers::Id m_periodic = 0;
    OneShotTimers::Id m_inactivity = 0;
    OneShotTimers::Id m_exitTimeout = 0;
    std::set<OneShotTimers::Id> m_waits;
    std::shared_ptr<HttpCancelToken> m_downloadCancel;
    bool m_exiting = false;
    bool m_exited = false;
};

// The process's updater. Reading it creates the service (idle); start-up
// calls start().
extern const Provider<AutoUpdateService> autoUpdateProvider;

} // namespace rododav
