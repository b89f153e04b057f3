/*
 * Stores named secrets in the platform credential store through qtkeychain, one job per call. Each
 * call builds a job for the service name and key, starts it, awaits its finished signal, and then
 * turns the job's error code into a result or a SecretStoreError. Jobs do not delete themselves
 * and are handed to deleteLater when the owning pointer goes away.
 */
#include "core/storage/keychain_secret_store.h"

#include "core/util/next_signal.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace rododav {

namespace {
    // Deferred deletion keeps a job alive until control returns to the event loop, after its
    // finished signal has been handled.
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };

    template <class Job> std::unique_ptr<Job, DeleteLater> makeJob(const QString& service, const QString& name)
    {
        std::unique_ptr<Job, DeleteLater> job(new Job(service));
        // Auto-delete is off so the job can still be read for its error and data after it
        // finishes; the unique_ptr owns it instead.
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(name);
        return job;
    }

    // Listens before starting, in case a job reports at once.
    QCoro::Task<> run(QKeychain::Job* job)
    {
        auto finished = nextSignal(job, &QKeychain::Job::finished);
        job->start();
        co_await std::move(finished);
    }

    SecretStoreError failure(const QKeychain::Job& job)
    {
        // The message carries both the numeric qtkeychain error code and its text.
        return SecretStoreError(QStringLiteral("credential store error %1: %2").arg(int(job.error())).arg(job.errorString()));
    }
} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString name)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, name);
    auto finished = run(job.get());
    co_await std::move(finished);
    // A missing entry is a normal empty answer, not a failure.
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw failure(*job);
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecretStore::write(QString name, QString secret)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, name);
    job->setTextData(secret);
    auto finished = run(job.get());
    co_await std::move(finished);
    if (job->error() != QKeychain::NoError) {
        throw failure(*job);
    }
}

QCoro::Task<> KeychainSecretStore::remove(QString name)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, name);
    auto finished = run(job.get());
    co_await std::move(finished);
    // Removing an entry that does not exist counts as success, so removal can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw failure(*job);
    }
}

} // namespace rododav
