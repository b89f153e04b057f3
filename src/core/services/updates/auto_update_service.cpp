/*
 * Checks an HTTPS manifest for a newer build, offers it, and on request downloads, verifies and
 * launches the installer, then closes the database and exits. A check runs at start and then on a
 * re-arming one-shot timer, retrying after the configured delays, and apply turns its result into
 * the state the views watch. downloadAndInstall verifies the signature before fetching, downloads
 * into a fresh private folder under an inactivity watch, re-hashes the closed file on one worker
 * thread, then launches the installer. busyInstalling guards the entry points so checks,
 * dismissals and second downloads leave an installation alone.
 */
#include "core/services/updates/auto_update_service.h"

#include "core/config/endpoints.h"
#include "core/container/container.h"
#include "core/database/app_database.h"
#include "core/network/http_cancel_token.h"
#include "core/network/http_client.h"
#include "core/network/http_error.h"
#include "core/platform/installer/installer_launcher.h"
#include "core/services/updates/update_manifest.h"
#include "core/services/updates/update_signature.h"
#include "core/storage/preference_store.h"
#include "core/storage/private_files.h"
#include "core/util/fire_and_forget.h"
#include "core/util/log.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace rododav {

namespace {

    constexpr const char* kComponent = "AutoUpdate";
    // Every manifest and download URL must start with this prefix; the comparison is
    // case-sensitive.
    const QString kHttps = QStringLiteral("https://");

    // The file as it lies on disk: its SHA-256 (lower-case hex), or empty when it cannot be read.
    QByteArray hashFile(QString path)
    {
        // addData reads through the device, so a large installer is never loaded whole; a failure
        // to open or read gives an empty array.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file)) {
            return {};
        }
        return hash.result().toHex();
    }

    QThreadPool& hashPool()
    {
        // A single shared worker thread, created on first use, so hashing runs off the event loop
        // one file at a time.
        static QThreadPool pool;
        pool.setMaxThreadCount(1);
        return pool;
    }

    QString describe(const std::exception& error)
    {
        // An HttpError's message is preferred; what() is the fallback for every other exception.
        if (const auto* http = dynamic_cast<const HttpError*>(&error)) {
            return http->message();
        }
        return QString::fromUtf8(error.what());
    }

} // namespace

AutoUpdateOptions AutoUpdateOptions::fromBuild()
{
    AutoUpdateOptions options;
    options.manifestUrl = endpoints::updateOrigin() + QStringLiteral("/desktop/updates/latest.json");
    options.platform = platformLabel();
    options.currentVersion = appVersion();
    options.publicKey = updatePublicKey();
    options.downloadParentFolder = privateCacheFolder(QStringLiteral("updates"));
    // Authorities from a configured CA file are added to the system's. A file that holds no
    // certificate leaves the defaults in place and is only logged.
    if (const QString caFile = updateCaFile(); !caFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile);
        if (authorities.isEmpty()) {
            log::warning(kComponent, QStringLiteral("No certificate in %1; only the system's authorities are trusted").arg(caFile));
        } else {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(authorities);
            options.tlsConfiguration = tls;
            log::info(kComponent, QStringLiteral("Trusting the certificate authority in %1 for updates").arg(caFile));
        }
    }
    return options;
}

AutoUpdateHooks AutoUpdateHooks::forProcess()
{
    AutoUpdateHooks hooks;
    hooks.closeDatabase = [] { return AppDatabase::closeDatabase(); };
    hooks.exitProcess = [](int code, bool orderly) {
        // A disorderly exit flushes stdio and ends the process at once with _Exit, skipping
        // destructors and atexit handlers. An orderly exit asks the Qt event loop to return the
        // code.
        if (!orderly) {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(code);
        }
        QCoreApplication::exit(code);
    };
    return hooks;
}

AutoUpdateService::AutoUpdateService(PreferenceStore& preferences, InstallerLauncher& launcher, AutoUpdateOptions options,
    AutoUpdateHooks hooks, OneShotTimers* timers, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_launcher(launcher), m_options(std::move(options)), m_hooks(std::move(hooks)),
      m_ownTimers(timers ? nullptr : std::make_unique<QtOneShotTimers>()), m_timers(timers ? *timers : *m_ownTimers)
{
    // m_timers refers to the injected timers, or else to the QtOneShotTimers this service owns.
    HttpClientOptions client;
    client.connectTimeout = m_options.timing.connectTimeout;
    client.receiveTimeout = m_options.timing.receiveTimeout;
    client.tlsConfiguration = m_options.tlsConfiguration;
    // Qt's default: redirects may change host but never go from https to http.
    client.redirectPolicy = QNetworkRequest::NoLessSafeRedirectPolicy;
    m_client = std::make_unique<HttpClient>(client);
    // Read once here; an absent key gives an empty string.
    _dismissedVersion = m_preferences.getString(QString::fromLatin1(kDismissedVersionKey)).value_or(QString());
}

AutoUpdateService::~AutoUpdateService()
{
    // Cancels every pending timer, including outstanding waits, so no callback runs against a
    // destroyed service.
    cancelTimer(m_periodic);
    cancelTimer(m_inactivity);
    cancelTimer(m_exitTimeout);
    for (OneShotTimers::Id id : m_waits) {
        m_timers.cancel(id);
    }
    if (m_downloadCancel) {
        // The request aborts a moment later, never inside this destructor.
        m_downloadCancel->cancel();
    }
}

void AutoUpdateService::start()
{
    // Nobody asked for this check: when it cannot run it says so in the log
    // and leaves no banner to act on; an update it finds is offered.
    fireAndForget(runCheck(true), QString::fromLatin1(kComponent));
    // The periodic timer starts at once, whatever the first check turns out to be.
    startPeriodicCheck();
}

void AutoUpdateService::startPeriodicCheck()
{
    cancelTimer(m_periodic);
    m_periodic = m_timers.start(m_options.timing.periodicInterval, [this] {
        // Cleared first, so that cancelTimer in startPeriodicCheck does not cancel the timer that
        // is firing; re-arming before the check repeats it every periodicInterval.
        m_periodic = 0;
        startPeriodicCheck();
        fireAndForget(runCheck(true), QString::fromLatin1(kComponent));
    });
}

void AutoUpdateService::dispose()
{
    // Stops only the periodic checks; a check, download or exit already under way carries on.
    cancelTimer(m_periodic);
}

bool AutoUpdateService::_isNewer(const QString& version) const
{
    return isNewerVersion(version, m_options.currentVersion);
}

QCoro::Task<> AutoUpdateService::runCheck(bool silent)
{
    auto check = checkForUpdate(silent);
    co_await std::move(check);
}

QCoro::Task<> AutoUpdateService::wait(std::chrono::milliseconds delay)
{
    // A shared promise lets the timer callback finish the future. The id is shared too, because
    // the callback must erase an id that is assigned only after start returns.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QPointer<AutoUpdateService> self(this);
    auto id = std::make_shared<OneShotTimers::Id>(0);
    *id = m_timers.start(delay, [this, promise, id] {
        m_waits.erase(*id);
        promise->finish();
    });
    // Recorded so that the destructor can cancel any wait still pending.
    m_waits.insert(*id);
    // A cancelled timer drops its callback and with it the promise, which
    // finishes the future: the wait ends either way.
    promise.reset();
    co_await future;
}

bool AutoUpdateService::busyInstalling() const
{
    // m_exiting keeps the service busy once the installer has started, whatever the state shows.
    return m_state == UpdateState::downloading || m_state == UpdateState::ready || m_exiting;
}

QCoro::Task<std::optional<UpdateInfo>> AutoUpdateService::checkForUpdate(bool silent)
{
    QPointer<AutoUpdateService> self(this);
    if (busyInstalling()) {
        log::info(kComponent, QStringLiteral("Check skipped: an update is being installed"));
        co_return std::nullopt;
    }
    // A non-HTTPS URL ends the check before any request. A silent check logs it and returns to
    // idle; any other check shows the error state.
    if (!m_options.manifestUrl.startsWith(kHttps)) {
        const QString text = QStringLiteral("Manifest URL is not HTTPS");
        if (silent) {
            log::warning(kComponent, QStringLiteral("Check not run: ") + text);
        }
        setLastError(text);
        setState(silent ? UpdateState::idle : UpdateState::error);
        co_return std::nullopt;
    }
    setState(UpdateState::checking);

    // For example, two retry delays give three attempts, with the first delay after attempt 1 and
    // the second after attempt 2.
    const int attempts = int(m_options.timing.retryDelays.size()) + 1;
    QString failure;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::optional<ManifestDecision> decision;
        try {
            HttpRequest request = HttpRequest::get(m_options.manifestUrl);
            request.withQuery(QStringLiteral("platform"), m_options.platform);
            request.withQuery(QStringLiteral("current"), m_options.currentVersion);
            auto fetch = m_client->fetch(std::move(request));
            const HttpResponse answer = co_await std::move(fetch);
            // The service may be destroyed while the fetch is awaited; self is checked after every
            // resumption.
            if (!self) {
                co_return std::nullopt;
            }
            decision = readUpdateManifest(
                answer.rawBody, ManifestContext { m_options.currentVersion, _dismissedVersion, m_launcher.installerKinds() });
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        if (!self) {
            co_return std::nullopt;
        }
        if (decision) {
            // A decision of any kind ends the retries.
            co_return apply(*decision, silent);
        }
        log::warning(kComponent, QStringLiteral("Check failed (attempt %1/%2): %3").arg(attempt).arg(attempts).arg(failure));
        if (attempt < attempts) {
            auto pause = wait(m_options.timing.retryDelays.at(attempt - 1));
            co_await std::move(pause);
            if (!self) {
                co_return std::nullopt;
            }
        }
    }
    if (busyInstalling()) {
        co_return std::nullopt; // a download began meanwhile; its state stands
    }
    // Only the last attempt's failure text is shown.
    setLastError(failure);
    setState(silent ? UpdateState::idle : UpdateState::error);
    co_return std::nullopt;
}

std::optional<UpdateInfo> AutoUpdateService::apply(const ManifestDecision& decision, bool silent)
{
    // Checked again because the fetch and retries may have waited while a download began.
    if (busyInstalling()) {
        log::info(kComponent, QStringLiteral("Check result dropped: an update is being installed"));
        return std::nullopt;
    }
    switch (decision.kind) {
    case ManifestDecision::Kind::noUpdate:
        log::info(kComponent, QStringLiteral("No update: ") + decision.reason);
        setState(UpdateState::idle);
        return std::nullopt;
    case ManifestDecision::Kind::refused:
        if (silent) {
            log::warning(kComponent, QStringLiteral("Update refused: ") + decision.reason);
        }
        setLastError(decision.reason);
        setState(silent ? UpdateState::idle : UpdateState::error);
        return std::nullopt;
    case ManifestDecision::Kind::offer:
        break;
    }
    // For an offer, the decision carries the update, which is stored and announced before the
    // state moves to available.
    m_availableUpdate = decision.update;
    emit availableUpdateChanged();
    log::info(kComponent, QStringLiteral("Update available: ") + decision.update->version());
    setState(UpdateState::available);
    return decision.update;
}

QCoro::Task<> AutoUpdateService::dismissCurrent()
{
    if (!m_availableUpdate) {
        co_return;
    }
    if (busyInstalling()) {
        log::info(kComponent, QStringLiteral("Dismiss ignored: the update is being installed"));
        co_return;
    }
    if (m_state == UpdateState::signatureFailed) {
        // Not remembered: an update that failed verification is offered again.
        setState(UpdateState::idle);
        co_return;
    }
    const QString version = m_availableUpdate->version();
    // Remembered in memory at once and passed to the next check's manifest reading, even if the
    // stored write fails; a failed write is only logged.
    _dismissedVersion = version;
    setState(UpdateState::idle);
    try {
        auto write = m_preferences.setString(QString::fromLatin1(kDismissedVersionKey), version);
        co_await std::move(write);
    } catch (const std::exception& error) {
        log::warning(kComponent, QStringLiteral("Could not store the dismissed version: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> AutoUpdateService::downloadAndInstall()
{
    QPointer<AutoUpdateService> self(this);
    if (!m_availableUpdate) {
        co_return;
    }
    if (busyInstalling()) {
        log::info(kComponent, QStringLiteral("Download ignored: one is already under way"));
        co_return;
    }
    // A copy, so the whole installation works on one fixed update.
    const UpdateInfo update = *m_availableUpdate;
    // Set before verification, so busyInstalling blocks checks and other downloads from here on.
    setState(UpdateState::downloading);
    setProgress(0);
    setLastError({});

    // Authenticity before anything is fetched: the signed fields name what
    // is downloaded and what it must hash to.
    const UpdateSignature::Verdict verdict = UpdateSignature::verify(update, m_options.publicKey);
    if (verdict != UpdateSignature::Verdict::valid) {
        // No folder exists yet, so there is nothing to remove.
        failVerification({}, UpdateSignature::describe(verdict));
        co_return;
    }
    if (!update.downloadUrl().startsWith(kHttps)) {
        failDownload({}, QStringLiteral("Download URL is not HTTPS"));
        co_return;
    }

    // A fresh owner-only folder (mkdtemp), so the file is always new.
    QString folder;
    if (ensurePrivateFolder(m_options.downloadParentFolder)) {
        QTemporaryDir created(m_options.downloadParentFolder + QStringLiteral("/download-XXXXXX"));
        // Kept after the QTemporaryDir goes out of scope; the failure paths remove it themselves.
        created.setAutoRemove(false);
        if (created.isValid()) {
            folder = created.path();
        }
    }
    if (folder.isEmpty()) {
        failDownload({}, QStringLiteral("Could not create a folder for the download"));
        co_return;
    }
    const QString path = QDir(folder).filePath(installerFileName(update.version(), update.installerKind()));

    std::optional<DownloadedFile> received;
    QString failure;
    try {
        auto fetch = download(update.downloadUrl(), path);
        received.emplace(co_await std::move(fetch));
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!self) {
        co_return;
    }
    if (!received) {
        failDownload(folder, failure);
        co_return;
    }

    // Checked again on the closed file: what will be started is what was verified.
    QFuture<QByteArray> hashing = QtConcurrent::run(&hashPool(), &hashFile, path);
    const QByteArray onDisk = co_await hashing;
    if (!self) {
        co_return;
    }
    const qint64 length = QFileInfo(path).size();
    // The size is compared only when the manifest gives one, but a digest is always required.
    if (update.sizeBytes() && length != *update.sizeBytes()) {
        failVerification(folder, QStringLiteral("Size mismatch: expected %1, got %2").arg(*update.sizeBytes()).arg(length));
        co_return;
    }
    if (!update.sha256()) {
        failVerification(folder, QStringLiteral("SHA-256 mismatch: the manifest gives no digest"));
        co_return;
    }
    // Lower-cased so it compares with toHex's lower-case output.
    const QByteArray expected = update.sha256()->toLower().toLatin1();
    // The hash and size taken while downloading must match the file as it is now; any difference
    // means it changed on disk afterwards.
    if (onDisk != received->sha256 || length != received->size) {
        failVerification(folder, QStringLiteral("The installer file changed after it was downloaded"));
        co_return;
    }
    if (onDisk != expected) {
        failVerification(folder,
            QStringLiteral("SHA-256 mismatch: expected %1, got %2").arg(QString::fromLatin1(expected), QString::fromLatin1(onDisk)));
        co_return;
    }
    // The installer is left read-only for its owner before it is launched.
    QFile::setPermissions(path, QFileDevice::ReadOwner);

    // Ready is set before the launch, so busyInstalling stays true while the installer starts.
    setState(UpdateState::ready);
    try {
        auto launch = _launchInstaller(path, update.installerKind());
        co_await std::move(launch);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!self) {
        co_return;
    }
    // A launch failure removes the folder and shows the error state; success closes the app.
    if (!failure.isEmpty()) {
        failDownload(folder, failure);
        co_return;
    }
    exitForInstaller();
}

QCoro::Task<> AutoUpdateService::_launchInstaller(QString path, QString installerKind)
{
    return m_launcher.launch(std::move(path), std::move(installerKind));
}

QCoro::Task<AutoUpdateService::DownloadedFile> AutoUpdateService::download(QString url, QString filePath)
{
    QPointer<AutoUpdateService> self(this);
    // No time-outs of the client's: the watch below ends a download that
    // receives nothing for too long, however long the whole one takes.
    HttpRequest request = HttpRequest::get(url);
    // Zero turns off each of the client's time-outs for this request.
    request.withConnectTimeout(std::chrono::milliseconds(0));
    request.withSendTimeout(std::chrono::milliseconds(0));
    request.withReceiveTimeout(std::chrono::milliseconds(0));
    const auto cancel = std::make_shared<HttpCancelToken>();
    request.withCancelToken(cancel);
    // Stored so that the destructor can cancel the download.
    m_downloadCancel = cancel;
    bool stalled = false;
    // Captures the local stalled flag by reference; it is read only after the fetch returns, and
    // the inactivity timer is cancelled before that.
    auto onStall = [&stalled, cancel] {
        stalled = true;
        cancel->cancel();
    };
    bool arrived = false;
    // Runs while the reply lives, which may be after this service is gone
    // (its cancel lands a moment later): it checks first.
    request.onReceiveProgress = [self, onStall, &arrived](qint64 written, qint64 total) {
        if (!self) {
            return;
        }
        arrived = true;
        // Each progress callback re-arms the inactivity timer, so only a gap longer than
        // downloadInactivity stalls the download.
        self->restartInactivity(onStall);
        // An unknown total leaves the progress as it is. For example, 25 MB of 100 MB gives 0.25.
        if (total > 0) {
            self->setProgress(std::clamp(double(written) / double(total), 0.0, 1.0));
        }
    };
    // Armed before the request starts, so a server that never sends anything also stalls.
    restartInactivity(onStall);

    std::optional<HttpResponse> answer;
    std::optional<HttpError> failure;
    try {
        auto fetch = m_client->download(std::move(request), std::move(filePath));
        answer.emplace(co_await std::move(fetch));
    } catch (const HttpError& error) {
        failure.emplace(error);
    }
    if (!self) {
        throw std::runtime_error("The updater was shut down");
    }
    // Stops the watch and forgets the cancel token once the fetch has ended either way.
    cancelTimer(m_inactivity);
    m_downloadCancel.reset();
    if (answer) {
        co_return DownloadedFile { answer->downloadedBytes, answer->downloadedSha256 };
    }
    // A stall also cancels the request, so it is checked before the general cancelled case.
    if (stalled) {
        throw std::runtime_error(QStringLiteral("The download stalled: nothing arrived for %1 s")
                                     .arg(m_options.timing.downloadInactivity.count() / 1000.0)
                                     .toStdString());
    }
    if (failure->kind() == HttpErrorKind::cancelled) {
        // Not ours: the application is going and its requests end with it.
        throw std::runtime_error("The network was shut down");
    }
    // Bytes arrived, yet the error came with no response: the transfer broke off midway.
    if (arrived && !failure->response()) {
        throw std::runtime_error((QStringLiteral("The download broke off: ") + failure->message()).toStdString());
    }
    // Any other failure is rethrown as the HttpError itself.
    throw std::move(*failure);
}

void AutoUpdateService::restartInactivity(std::function<void()> onStall)
{
    cancelTimer(m_inactivity);
    m_inactivity = m_timers.start(m_options.timing.downloadInactivity, [this, onStall = std::move(onStall)] {
        m_inactivity = 0;
        onStall();
    });
}

void AutoUpdateService::cancelTimer(OneShotTimers::Id& id)
{
    // Zero means no timer; resetting the id makes a second cancel do nothing.
    if (id) {
        m_timers.cancel(id);
        id = 0;
    }
}

void AutoUpdateService::failVerification(const QString& folder, const QString& text)
{
    if (!folder.isEmpty()) {
        QDir(folder).removeRecursively(); // a failure to delete changes nothing: it is never started
    }
    log::warning(kComponent, QStringLiteral("Verification failed: ") + text);
    setLastError(text);
    // signatureFailed is the state dismissCurrent returns to idle without remembering the version.
    setState(UpdateState::signatureFailed);
}

void AutoUpdateService::failDownload(const QString& folder, const QString& text)
{
    if (!folder.isEmpty()) {
        QDir(folder).removeRecursively(); // the next attempt starts a fresh file
    }
    log::warning(kComponent, QStringLiteral("Download failed: ") + text);
    setLastError(text);
    setState(UpdateState::error);
}

void AutoUpdateService::exitForInstaller()
{
    // Set first, so busyInstalling blocks checks and downloads while the app closes.
    m_exiting = true;
    log::info(kComponent, QStringLiteral("Installer started; closing the app"));
    // A time limit races the database close; whichever ends first calls finishExit, which acts
    // only once.
    m_exitTimeout = m_timers.start(m_options.timing.databaseCloseLimit, [this] {
        m_exitTimeout = 0;
        log::warning(kComponent, QStringLiteral("Database close timed out; quitting anyway"));
        finishExit(false);
    });
    fireAndForget(closeDatabaseThenExit(), QString::fromLatin1(kComponent));
}

QCoro::Task<> AutoUpdateService::closeDatabaseThenExit()
{
    QPointer<AutoUpdateService> self(this);
    bool orderly = true;
    try {
        // Without a close hook, the exit is orderly straight away.
        if (m_hooks.closeDatabase) {
            auto close = m_hooks.closeDatabase();
            co_await std::move(close);
        }
    } catch (const std::exception& error) {
        log::warning(kComponent, QStringLiteral("Database close failed: ") + QString::fromUtf8(error.what()));
        orderly = false;
    } catch (...) {
        // An exception of any other type also makes the exit disorderly.
        orderly = false;
    }
    // If the service was destroyed during the close, nothing more happens here.
    if (self) {
        self->finishExit(orderly);
    }
}

void AutoUpdateService::finishExit(bool orderly)
{
    if (m_exited) {
        return; // the close came back after the time-out, or the other way round
    }
    m_exited = true;
    cancelTimer(m_exitTimeout);
    if (m_hooks.exitProcess) {
        // Always exit code 0; orderly chooses between the Qt exit and the immediate _Exit in the
        // process hooks.
        m_hooks.exitProcess(0, orderly);
    }
}

void AutoUpdateService::setState(UpdateState state)
{
    // Each setter emits its signal only on an actual change, so views are not notified by repeats.
    if (m_state != state) {
        m_state = state;
        emit stateChanged();
    }
}

void AutoUpdateService::setProgress(double progress)
{
    if (m_progress != progress) {
        m_progress = progress;
        emit progressChanged();
    }
}

void AutoUpdateService::setLastError(const QString& text)
{
    if (m_lastError != text) {
        m_lastError = text;
        emit lastErrorChanged();
    }
}

const Provider<AutoUpdateService> autoUpdateProvider { "autoUpdateProvider",
    [](Container& container) {
        // Built from the container's preference store and installer launcher, with the build's
        // options and the real process hooks.
        return std::make_unique<AutoUpdateService>(container.read(preferenceStoreProvider), container.read(installerLauncherProvider),
            AutoUpdateOptions::fromBuild(), AutoUpdateHooks::forProcess());
    } };

} // namespace rododav
