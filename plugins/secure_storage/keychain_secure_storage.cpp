#include "secure_storage/keychain_secure_storage.h"

#include <qt6keychain/keychain.h>

#include <QtCore/QObject>

#include <coroutine>
#include <memory>

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template <typename T>
using JobPtr = std::unique_ptr<T, JobDeleter>;

template <typename T>
JobPtr<T> makeJob(const QString &service, const QString &key) {
    JobPtr<T> job(new T(service));
    job->setAutoDelete(false);
    // A secret must never land in a plain settings file when no keyring is running.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and resumes once it finished. The connection is made before the start, and the
// resumption is queued, so a job that fails at once inside start() is not missed.
struct JobRun {
    QKeychain::Job *job;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const {
        QObject::connect(
            job, &QKeychain::Job::finished, job, [waiter](QKeychain::Job *) { waiter.resume(); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        job->start();
    }
    void await_resume() const noexcept {}
};

[[noreturn]] void fail(const char *what, const QKeychain::Job &job) {
    throw SecureStorageException(QStringLiteral("Secure storage %1 failed (%2): %3")
                                     .arg(QLatin1String(what))
                                     .arg(int(job.error()))
                                     .arg(job.errorString())
                                     .toStdString());
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service) : mService(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(const QString &key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(mService, key);
    co_await JobRun{job.get()};
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("read", *job);
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStorage::write(const QString &key, const QString &value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(mService, key);
    job->setTextData(value);
    co_await JobRun{job.get()};
    if (job->error() != QKeychain::NoError)
        fail("write", *job);
}

QCoro::Task<> KeychainSecureStorage::remove(const QString &key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(mService, key);
    co_await JobRun{job.get()};
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("delete", *job);
}
