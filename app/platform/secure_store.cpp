/*
 * Keeps text items in the system keychain by turning each read, write or delete into one
 * QtKeychain job. Each operation configures a job through makeJob, suspends in run until it
 * finishes, then maps the job's error to a result or a SecureStoreError.
 */
#include "platform/secure_store.h"

#include "platform/async_event.h"

#include <qt6keychain/keychain.h>

#include <memory>

namespace velorin {

namespace {

// Jobs are deleted from the event loop: their finished signal may still be on the stack.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename J>
std::unique_ptr<J, JobDeleter> makeJob(const QString& service, const QString& key)
{
    std::unique_ptr<J, JobDeleter> job(new J(service));
    // The error and text are read after the finished signal, so the job must not delete itself;
    // JobDeleter does it.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// A job may finish inside start() (no backend at all), so the signal is caught before it starts.
QCoro::Task<> run(QKeychain::Job* job)
{
    auto done = std::make_shared<AsyncEvent>();
    // The captured pointer keeps the event alive as long as the connection exists.
    QObject::connect(job, &QKeychain::Job::finished, done.get(), [done] { done->set(); });
    job->start();
    auto waitTask = AsyncEvent::wait(done);
    co_await waitTask;
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    auto runTask = run(job.get());
    co_await runTask;
    // Tested before the general error, so an absent item gives none while a locked store throws.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecureStoreError("Secure store read failed");
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    auto runTask = run(job.get());
    co_await runTask;
    if (job->error() != QKeychain::NoError)
        throw SecureStoreError("Secure store write failed");
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    auto runTask = run(job.get());
    co_await runTask;
    // Deleting the same key twice therefore succeeds both times.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecureStoreError("Secure store delete failed");
}

} // namespace velorin
