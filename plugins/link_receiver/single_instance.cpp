#include "link_receiver/single_instance.h"

#include "link_receiver/instance_lock.h"
#include "link_receiver/link_receiver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLockFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalSocket>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One line each way: the link (or nothing) from the later start; "ok", or "refused <why>", back.
const QByteArray kInstanceAnswerOk = QByteArrayLiteral("ok");
const QByteArray kInstanceAnswerRefused = QByteArrayLiteral("refused ");
// A line is the link and its newline.
constexpr qsizetype kInstanceMaxLineBytes = kMaxLinkBytes + 1;
constexpr int kInstanceListenBacklog = 64;
constexpr std::chrono::milliseconds kInstanceConnectPause{50};

int instanceMsLeft(const QDeadlineTimer &deadline) { return int(std::max<qint64>(0, deadline.remainingTime())); }

// The inode of the socket file at path, or 0 when there is no socket there.
quint64 instanceSocketInode(const QByteArray &path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return 0;
    return quint64(st.st_ino);
}

QString instanceErrno() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> instancePeerUid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent) : QObject(parent), mName(std::move(serverName)) {}

SingleInstance::~SingleInstance() {
    for (QLocalSocket *socket : std::exchange(mConnections, {})) {
        socket->disconnect(this);
        socket->abort();
    }
    closeListener();
    mLock.reset(); // the socket is gone before the next start may take the lock
}

QString SingleInstance::defaultServerName(QString *why) { return InstanceLock::defaultServerName(why); }

QString SingleInstance::socketPath() const {
    // A bare name lives in the temporary folder, where QLocalSocket would look for it.
    return QDir::isAbsolutePath(mName) ? mName : QDir::temp().filePath(mName);
}

bool SingleInstance::tryLock() {
    if (holdsLock())
        return true;
    mLock = InstanceLock::take(lockPath());
    return mLock->isLocked();
}

void SingleInstance::adoptLock(std::unique_ptr<QLockFile> lock) {
    // A lock of another path would make this the instance of a socket nobody looks for.
    if (lock && lock->isLocked() && lock->fileName() == lockPath())
        mLock = std::move(lock);
}

bool SingleInstance::holdsLock() const { return mLock && mLock->isLocked(); }

bool SingleInstance::listen() {
    if (isListening())
        return true;
    if (!holdsLock())
        return false;
    if (!mRetry) {
        // Checks the listener now and then: a socket file removed by someone else, or a listener
        // that could not be built, is built again.
        mRetry = new QTimer(this);
        connect(mRetry, &QTimer::timeout, this, &SingleInstance::checkListener);
    }
    mRetry->start(mLimits.listenerRetry);

    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path)) {
        qWarning("single instance: the socket path %s is too long", path.constData());
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qWarning("single instance: cannot create a socket: %s", qPrintable(instanceErrno()));
        return false;
    }
    // The lock is ours, so whatever is left at the path belongs to no live instance.
    ::unlink(path.constData());
    // Owner only; the mode is set before listen(), so nobody connects earlier.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, kInstanceListenBacklog) != 0) {
        qWarning("single instance: cannot listen on %s: %s", path.constData(), qPrintable(instanceErrno()));
        ::close(fd);
        return false;
    }
    mListenFd = fd;
    mSocketInode = instanceSocketInode(path);
    mNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::closeListener() {
    if (mNotifier) {
        mNotifier->setEnabled(false);
        mNotifier->deleteLater(); // may be the sender of the running slot
        mNotifier = nullptr;
    }
    if (mListenFd < 0)
        return;
    ::close(mListenFd);
    mListenFd = -1;
    const QByteArray path = QFile::encodeName(socketPath());
    if (mSocketInode != 0 && instanceSocketInode(path) == mSocketInode)
        ::unlink(path.constData());
    mSocketInode = 0;
}

void SingleInstance::checkListener() {
    if (!holdsLock())
        return;
    if (isListening() && instanceSocketInode(QFile::encodeName(socketPath())) != mSocketInode) {
        qWarning("single instance: the socket file %s was removed or replaced; listening again",
                 qPrintable(socketPath()));
        closeListener();
    }
    if (!isListening() && !listen())
        return;
    // After running out of descriptors: the connections still queued are taken now.
    if (mNotifier)
        mNotifier->setEnabled(int(mConnections.size()) < mLimits.maxConnections);
}

void SingleInstance::pauseAccepting() {
    if (mNotifier)
        mNotifier->setEnabled(false);
}

void SingleInstance::acceptConnections() {
    while (isListening()) {
        if (int(mConnections.size()) >= mLimits.maxConnections) {
            // The rest wait in the kernel's queue until a connection ends.
            pauseAccepting();
            return;
        }
        const int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (std::exchange(mStarved, false))
                qWarning("single instance: accepting connections again");
            // Only this user's own starts may hand over a link, whatever the socket file allows.
            const std::optional<uid_t> peer = instancePeerUid(fd);
            if (!peer || *peer != ::getuid()) {
                qWarning("single instance: refused a connection from %s",
                         peer ? qPrintable(QStringLiteral("user %1").arg(*peer)) : "an unknown user");
                ::close(fd);
                continue;
            }
            auto *socket = new QLocalSocket(this);
            if (!socket->setSocketDescriptor(qintptr(fd), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
                ::close(fd);
                delete socket;
                continue;
            }
            serve(socket);
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            // Out of descriptors or memory: keep listening, and take the queued connections once
            // the check finds room again (a level-triggered notifier would spin meanwhile).
            if (!mStarved) {
                qWarning("single instance: cannot accept a connection (%s); trying again every %lld ms",
                         qPrintable(instanceErrno()), qlonglong(mLimits.listenerRetry.count()));
            }
            mStarved = true;
            pauseAccepting();
            return;
        default:
            qWarning("single instance: the listener failed (%s); building a new one", qPrintable(instanceErrno()));
            closeListener();
            if (!listen())
                qWarning("single instance: trying again in %lld ms", qlonglong(mLimits.listenerRetry.count()));
            return;
        }
    }
}

void SingleInstance::serve(QLocalSocket *socket) {
    mConnections.insert(socket);
    // Qt reads no more than a line may hold; a longer one is refused below.
    socket->setReadBufferSize(kInstanceMaxLineBytes);
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket] {
        socket->abort();
        finish(socket);
    });
    const auto readLine = [this, socket] {
        if (!mConnections.contains(socket)) // answered already
            return;
        if (socket->canReadLine()) {
            const QString message = QString::fromUtf8(socket->readLine()).trimmed();
            answer(socket, message, message.isEmpty() ? std::nullopt : linkTextRefusal(message));
        } else if (socket->bytesAvailable() >= kInstanceMaxLineBytes) {
            answer(socket, QString(), QStringLiteral("ссылка длиннее %1 байт").arg(kMaxLinkBytes));
        }
    };
    connect(socket, &QLocalSocket::readyRead, this, readLine);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finish(socket); });
    deadline->start(mLimits.connectionTimeout);
    if (socket->bytesAvailable() > 0)
        readLine();
}

void SingleInstance::answer(QLocalSocket *socket, const QString &message, const std::optional<QString> &refusal) {
    socket->write((refusal ? kInstanceAnswerRefused + refusal->toUtf8() : kInstanceAnswerOk) + '\n');
    socket->flush();
    // The answer went out only when the later start still waits for it; one that gave up has
    // told its user so, and its link is dropped rather than opened behind their back.
    const bool heard = socket->state() == QLocalSocket::ConnectedState && socket->bytesToWrite() == 0;
    socket->disconnectFromServer();
    finish(socket);
    if (refusal) {
        qWarning("single instance: refused a link from a later start: %s", qPrintable(*refusal));
        return;
    }
    if (!heard) {
        qWarning("single instance: a later start gave up before its link was taken; the link is dropped");
        return;
    }
    QPointer<SingleInstance> self(this);
    Q_EMIT laterStartReceived();
    if (self && !message.isEmpty())
        Q_EMIT messageReceived(message);
}

void SingleInstance::finish(QLocalSocket *socket) {
    if (!mConnections.remove(socket))
        return;
    socket->disconnect(this);
    socket->deleteLater();
    if (mNotifier && int(mConnections.size()) < mLimits.maxConnections)
        mNotifier->setEnabled(true);
}

std::optional<QString> SingleInstance::forwardToRunning(const QString &message, std::chrono::milliseconds timeout) const {
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(instanceMsLeft(deadline)))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return QStringLiteral("она не приняла соединение за %1 мс").arg(timeout.count());
        // It may hold the lock and not listen yet.
        QThread::msleep(ulong(std::min<qint64>(kInstanceConnectPause.count(), instanceMsLeft(deadline))));
    }
    // Whoever listens there gets the link (a subscription's secret, say): it must be this user.
    const std::optional<uid_t> peer = instancePeerUid(int(socket.socketDescriptor()));
    if (!peer || *peer != ::getuid()) {
        socket.abort();
        return peer ? QStringLiteral("её сокет %1 открыт пользователем %2, а не вами").arg(socketPath()).arg(*peer)
                    : QStringLiteral("неизвестно, кто открыл её сокет %1").arg(socketPath());
    }
    socket.write(message.toUtf8() + '\n');
    socket.flush();
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(instanceMsLeft(deadline));
    if (!socket.canReadLine()) {
        return socket.state() == QLocalSocket::ConnectedState
                   ? QStringLiteral("она не ответила за %1 мс").arg(timeout.count())
                   : QStringLiteral("она закрыла соединение, не ответив");
    }
    const QByteArray reply = socket.readLine(kInstanceMaxLineBytes).trimmed();
    socket.disconnectFromServer();
    if (reply == kInstanceAnswerOk)
        return std::nullopt;
    if (reply.startsWith(kInstanceAnswerRefused))
        return QStringLiteral("она отказалась открыть ссылку: ") + QString::fromUtf8(reply.mid(kInstanceAnswerRefused.size()));
    return QStringLiteral("она ответила непонятно");
}

SingleInstance::StartResult SingleInstance::start(const std::optional<QUrl> &link, std::chrono::milliseconds handOverTimeout) {
    if (link) {
        if (const auto refusal = linkRefusal(*link))
            return {Role::Failed, QStringLiteral("ссылка не открыта: ") + *refusal};
    }
    if (tryLock()) {
        if (!listen())
            qWarning("single instance: links from later starts are not received until the listener is built");
        return {Role::First, {}};
    }
    if (mLock->error() != QLockFile::LockFailedError) {
        return {Role::Failed,
                QStringLiteral("не удалось запустить: файл блокировки %1 недоступен (%2)")
                    .arg(lockPath(), mLock->error() == QLockFile::PermissionError ? QStringLiteral("нет прав")
                                                                                  : QStringLiteral("неизвестная ошибка"))};
    }
    const QString message = link ? link->toString(QUrl::FullyEncoded) : QString();
    const auto failure = forwardToRunning(message, handOverTimeout);
    if (!failure)
        return {Role::HandedOver, {}};
    // The running instance may have ended meanwhile, and then this process is the one.
    if (tryLock()) {
        if (!listen())
            qWarning("single instance: links from later starts are not received until the listener is built");
        return {Role::First, {}};
    }
    qint64 pid = 0;
    QString holder = QStringLiteral("программа уже запущена");
    if (mLock->getLockInfo(&pid, nullptr, nullptr) && pid > 0)
        holder = QStringLiteral("программа уже запущена (процесс %1)").arg(pid);
    return {Role::Failed, QStringLiteral("%1, но %2: %3")
                              .arg(holder, link ? QStringLiteral("не приняла ссылку") : QStringLiteral("не отвечает"),
                                   *failure)};
}

#include "moc_single_instance.cpp"
