#include "secure_storage/keychain_secure_storage.h"

#include <qt6keychain/keychain.h>

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVariant>

#include <coroutine>
#include <memory>

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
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

// Resumes once the D-Bus call answered (or timed out); queued for the same reason as JobRun.
struct PendingRun {
    QDBusPendingCallWatcher *watcher;
    bool await_ready() const noexcept { return watcher->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter) const {
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, watcher, [waiter](QDBusPendingCallWatcher *) { waiter.resume(); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}
};

// A lookup in a locked keyring that has no prompter to unlock it ends as "not found", the same
// answer as a missing entry. The collection qtkeychain files entries in tells them apart: true
// only when the Secret Service says it is locked.
QCoro::Task<bool> defaultCollectionLocked() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    call.setAutoStartService(false);
    std::unique_ptr<QDBusPendingCallWatcher, LaterDeleter> watcher(
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000)));
    co_await PendingRun{watcher.get()};
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    co_return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service) : mService(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(const QString &key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(mService, key);
    co_await JobRun{job.get()};
    if (job->error() == QKeychain::EntryNotFound) {
        if (co_await defaultCollectionLocked())
            throw SecureStorageException("Secure storage read failed: the keyring is locked");
        co_return std::nullopt;
    }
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
