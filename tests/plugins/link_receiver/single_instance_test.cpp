#include "test_support.h"

#include "fakes/fake_link_receiver.h"
#include "link_receiver/instance_lock.h"
#include "link_receiver/linux_link_receiver.h"
#include "link_receiver/single_instance.h"
#include "linux_platform.h"
#include "quick_actions/desktop_quick_actions.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs call() on its own thread while this thread's event loop serves the instance under test:
// a later start blocks until the running instance answers, as a second process would.
template <typename Call>
auto callWhileServing(Call call) -> decltype(call()) {
    std::optional<decltype(call())> result;
    std::unique_ptr<QThread> thread(QThread::create([&] { result.emplace(call()); }));
    thread->start();
    EXPECT_TRUE(waitUntil([&] { return thread->isFinished(); }, 10s));
    thread->wait();
    return *result;
}

SingleInstance::StartResult startWhileServing(const QString &name, const std::optional<QUrl> &link,
                                              std::chrono::milliseconds timeout = 5s) {
    return callWhileServing([&] { return SingleInstance(name).start(link, timeout); });
}

quint64 inodeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// A client speaking to the socket by hand, never blocking this thread (which serves it).
class RawInstanceClient {
public:
    explicit RawInstanceClient(const QString &path) {
        mFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        connected = ::connect(mFd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~RawInstanceClient() { ::close(mFd); }
    RawInstanceClient(const RawInstanceClient &) = delete;
    RawInstanceClient &operator=(const RawInstanceClient &) = delete;

    void send(const QByteArray &bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(mFd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
    }
    // Reads what has arrived; true once the peer closed.
    bool closedByPeer() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(mFd, buffer, sizeof buffer, 0);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }

    bool connected = false;
    QByteArray received;

private:
    int mFd = -1;
};

// Lowers the descriptor limit to just above what is open, and fills the rest.
class DescriptorExhaustion {
public:
    DescriptorExhaustion() {
        ::getrlimit(RLIMIT_NOFILE, &mOld);
        int highest = 0;
        const QStringList open = QDir(QStringLiteral("/proc/self/fd"))
                                     .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &fd : open)
            highest = std::max(highest, fd.toInt());
        rlimit lowered = mOld;
        lowered.rlim_cur = rlim_t(highest + 8);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            mFillers.push_back(fd);
        }
        exhausted = errno == EMFILE;
    }
    ~DescriptorExhaustion() { release(); }
    void release() {
        for (const int fd : std::exchange(mFillers, {}))
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &mOld);
    }

    bool exhausted = false;

private:
    rlimit mOld{};
    std::vector<int> mFillers;
};

} // namespace

TEST(LinkFromArguments, FirstArgumentWithAScheme) {
    EXPECT_EQ(linkFromArguments({QStringLiteral("thepelora"), QStringLiteral("--verbose"), QStringLiteral("/home/u/file"),
                                 QStringLiteral("thepelora://catalog/provider/p1"), QStringLiteral("https://x.example")}),
              QUrl(QStringLiteral("thepelora://catalog/provider/p1")));
    EXPECT_EQ(linkFromArguments({QStringLiteral("happ://add/x")}), std::nullopt); // the program itself
    EXPECT_EQ(linkFromArguments({QStringLiteral("thepelora"), QStringLiteral("plain")}), std::nullopt);
}

TEST(LinkRefusal, LengthAndControlCharacters) {
    const QString prefix = QStringLiteral("thepelora://catalog/provider/");
    const QString atCap = prefix + QString(kMaxLinkBytes - prefix.size(), QLatin1Char('p'));
    const struct {
        QString link;
        bool refused;
    } cases[] = {
        {QStringLiteral("thepelora://catalog/provider/p%201?campaign=%D0%BB%D0%B5"), false},
        {QStringLiteral("https://a.example/s?x=100%"), false},
        {atCap, false},
        {atCap + QLatin1Char('p'), true},
        {prefix + QString(kMaxLinkBytes / 3, QChar(0x439)), true}, // short in characters, long once encoded
        {prefix + QStringLiteral("p%00"), true},
        {prefix + QStringLiteral("p") + QChar(0), true},
        {prefix + QStringLiteral("p%0A"), true},
        {prefix + QStringLiteral("p?x=%09"), true},
        {prefix + QStringLiteral("p%7F"), true},
        {prefix + QStringLiteral("p%C2%9B"), true}, // C1
        {prefix + QStringLiteral("p#%1B"), true},
        // Only the schemes the application opens: a share link has no page to go to.
        {QStringLiteral("happ://add/https://a.example/s"), false},
        {QStringLiteral("V2RAYTUN://import/https://a.example/s"), false},
        {QStringLiteral("hiddify://import/https://a.example/s"), false},
        {QStringLiteral("vless://id@h.example:443?security=tls#n"), true},
        {QStringLiteral("trojan://pw@h.example:443"), true},
        {QStringLiteral("file:///etc/passwd"), true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(linkRefusal(QUrl(c.link)).has_value(), c.refused) << qPrintable(c.link.left(80));
        EXPECT_EQ(linkTextRefusal(c.link).has_value(), c.refused) << qPrintable(c.link.left(80));
    }
    EXPECT_TRUE(linkTextRefusal(QStringLiteral("thepelora://catalog\rx")).has_value());
}

TEST(LinkRefusal, ReceiverDropsRefusedLinks) {
    LogCapture log;
    FakeLinkReceiver receiver;
    QSignalSpy links(&receiver, &LinkReceiver::linkReceived);
    receiver.deliver(QUrl(QStringLiteral("thepelora://catalog/provider/p%00")));
    receiver.deliver(QUrl(QStringLiteral("thepelora://catalog/provider/") + QString(kMaxLinkBytes, QLatin1Char('p'))));
    receiver.deliver(QUrl(QStringLiteral("thepelora://catalog/provider/p1")));
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("thepelora://catalog/provider/p1")));
    EXPECT_TRUE(log.contains(QStringLiteral("refused an incoming link: в ссылке есть управляющий символ")));
    EXPECT_TRUE(log.contains(QStringLiteral("refused an incoming link: ссылка длиннее 65536 байт")));

    // A refused command-line link never becomes the initial link.
    LinuxLinkReceiver initial(QUrl(QStringLiteral("thepelora://catalog/provider/p%0A")), nullptr);
    EXPECT_EQ(runTask(initial.initialLink()), std::nullopt);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QString name() const { return dir.path() + QStringLiteral("/links.sock"); }
    // A listener checked again soon; a connection has the usual time to send its line (a later
    // start on a busy machine may be scheduled out between its connect and its write).
    static SingleInstance::Limits quickLimits() {
        return {.maxConnections = SingleInstance::kMaxConnections,
                .connectionTimeout = SingleInstance::kConnectionTimeout,
                .listenerRetry = 50ms};
    }
    QTemporaryDir dir;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsLinkToTheRunningInstance) {
    auto first = std::make_unique<SingleInstance>(name());
    auto *server = first.get();
    ASSERT_EQ(first->start(std::nullopt).role, SingleInstance::Role::First);
    ASSERT_TRUE(server->isListening());
    ASSERT_TRUE(server->holdsLock());
    EXPECT_TRUE(QFileInfo::exists(server->lockPath()));
    LinuxLinkReceiver receiver(std::nullopt, std::move(first));
    QSignalSpy links(&receiver, &LinkReceiver::linkReceived);
    // Every later start asks for the window, its link after that.
    QStringList heard;
    QObject::connect(&receiver, &LinkReceiver::activationRequested, [&heard] { heard << QStringLiteral("front"); });
    QObject::connect(&receiver, &LinkReceiver::linkReceived, [&heard](const QUrl &link) { heard << link.toString(QUrl::FullyEncoded); });

    EXPECT_EQ(startWhileServing(name(), QUrl(QStringLiteral("thepelora://catalog/provider/p%201"))).role,
              SingleInstance::Role::HandedOver);
    ASSERT_TRUE(waitUntil([&] { return links.count() == 1; }));
    EXPECT_EQ(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("thepelora://catalog/provider/p%201")));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("front"), QStringLiteral("thepelora://catalog/provider/p%201")}));

    // A start without a link still ends, delivers no link, and asks for the window.
    EXPECT_EQ(startWhileServing(name(), std::nullopt).role, SingleInstance::Role::HandedOver);
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard.last(), QStringLiteral("front"));
    EXPECT_EQ(startWhileServing(name(), QUrl(QStringLiteral("happ://add/x"))).role, SingleInstance::Role::HandedOver);
    ASSERT_TRUE(waitUntil([&] { return links.count() == 2; }));
    EXPECT_EQ(links.at(1).at(0).toUrl(), QUrl(QStringLiteral("happ://add/x")));
    EXPECT_EQ(server->connectionCount(), 0);
}

// The program takes the lock before its first frame and hands it over once the platform layers
// are loaded: the holder of that lock is the instance. A lock not held, or of another place, is
// no one's.
TEST_F(SingleInstanceTest, ALockTakenBeforeTheInstanceIsItsOwn) {
    const QString lockPath = name() + QStringLiteral(".lock");
    auto early = InstanceLock::take(lockPath);
    ASSERT_TRUE(early->isLocked());
    // Taken, it keeps any other start out, this process's own included.
    EXPECT_FALSE(InstanceLock::take(lockPath)->isLocked());

    {
        SingleInstance instance(name());
        // Held from the moment it is given: no other start can slip in before start().
        instance.adoptLock(std::move(early));
        EXPECT_TRUE(instance.holdsLock());
        EXPECT_FALSE(InstanceLock::take(lockPath)->isLocked());
        EXPECT_EQ(instance.start(std::nullopt).role, SingleInstance::Role::First);
    }

    // Through the host's entry: the instance listens, and a later start hands its link to it.
    const QStringList plain{QStringLiteral("thepelora")};
    EXPECT_EQ(claimInstanceOrForward(plain, name(), 200ms, InstanceLock::take(lockPath)), std::nullopt);
    QSignalSpy links(&LinkReceiver::instance(), &LinkReceiver::linkReceived);
    EXPECT_EQ(startWhileServing(name(), QUrl(QStringLiteral("thepelora://catalog/provider/p1"))).role,
              SingleInstance::Role::HandedOver);
    ASSERT_TRUE(waitUntil([&] { return links.count() == 1; }));

    const QString other = dir.path() + QStringLiteral("/other.sock");
    SingleInstance instance(other);
    instance.adoptLock(std::make_unique<QLockFile>(other + QStringLiteral(".lock")));
    EXPECT_FALSE(instance.holdsLock());
    auto elsewhere = InstanceLock::take(dir.path() + QStringLiteral("/elsewhere.lock"));
    ASSERT_TRUE(elsewhere->isLocked());
    instance.adoptLock(std::move(elsewhere));
    EXPECT_FALSE(instance.holdsLock());
    EXPECT_EQ(instance.start(std::nullopt).role, SingleInstance::Role::First);
    EXPECT_TRUE(instance.holdsLock());
}

// The instance is alive but does not accept (stopped, busy, its queue full): the later start must
// neither take its socket nor run beside it.
TEST_F(SingleInstanceTest, SlowInstanceKeepsItsSocketAndTheLaterStartFails) {
    SingleInstance running(name());
    ASSERT_EQ(running.start(std::nullopt).role, SingleInstance::Role::First);
    QSignalSpy messages(&running, &SingleInstance::messageReceived);
    const quint64 socketInode = inodeOf(running.socketPath());
    ASSERT_NE(socketInode, 0u);

    // This thread runs no event loop meanwhile: the running instance cannot answer.
    SingleInstance later(name());
    const auto result = later.start(QUrl(QStringLiteral("thepelora://catalog/provider/p1")), 200ms);
    EXPECT_EQ(result.role, SingleInstance::Role::Failed);
    EXPECT_THAT(result.error.toStdString(),
                ::testing::HasSubstr(QStringLiteral("программа уже запущена (процесс %1), но не приняла ссылку")
                                         .arg(QCoreApplication::applicationPid())
                                         .toStdString()));
    EXPECT_FALSE(later.holdsLock());
    EXPECT_FALSE(later.isListening());
    EXPECT_EQ(inodeOf(running.socketPath()), socketInode);
    EXPECT_TRUE(running.isListening());

    // Once it runs again, the link of the start that gave up is not opened behind its back, and
    // later starts are served.
    LogCapture log;
    EXPECT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("gave up before its link was taken")); }));
    EXPECT_EQ(startWhileServing(name(), QUrl(QStringLiteral("thepelora://catalog/provider/p2"))).role,
              SingleInstance::Role::HandedOver);
    ASSERT_TRUE(waitUntil([&] { return messages.count() == 1; }));
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("thepelora://catalog/provider/p2"));
}

TEST_F(SingleInstanceTest, HostExitCodes) {
    const QStringList withLink{QStringLiteral("thepelora"), QStringLiteral("thepelora://catalog/provider/p1")};
    SingleInstance running(name());
    ASSERT_EQ(running.start(std::nullopt).role, SingleInstance::Role::First);

    // Not taken: non-zero, and the user is told why.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(claimInstanceOrForward(withLink, name(), 200ms), 1);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(told, ::testing::HasSubstr("thepelora: программа уже запущена"));
    EXPECT_THAT(told, ::testing::HasSubstr("не приняла ссылку"));

    // Taken: 0.
    EXPECT_EQ(callWhileServing([&] { return claimInstanceOrForward(withLink, name(), 5s); }), 0);
}

// "thepelora vless://...": the later start is told why and ends with 1; nothing reaches the
// running instance, nor from a start that sends such a line by hand.
TEST_F(SingleInstanceTest, AShareLinkIsRefusedOnBothSides) {
    SingleInstance running(name());
    ASSERT_EQ(running.start(std::nullopt).role, SingleInstance::Role::First);
    QSignalSpy messages(&running, &SingleInstance::messageReceived);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(claimInstanceOrForward({QStringLiteral("thepelora"), QStringLiteral("vless://id@h.example:443#n")},
                                              name(), 200ms),
              1);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("ссылки вида «vless» не открываются извне: импортируйте их во вкладке VPN"));

    RawInstanceClient raw(running.socketPath());
    ASSERT_TRUE(raw.connected);
    raw.send("trojan://pw@h.example:443\n");
    ASSERT_TRUE(waitUntil([&] { return raw.closedByPeer(); }));
    EXPECT_TRUE(raw.received.startsWith("refused ссылки вида «trojan»")) << raw.received.constData();
    EXPECT_EQ(messages.count(), 0);
}

// Another local user who made the socket first gets no link, and a start does not take its
// "ok" for an answer.
TEST_F(SingleInstanceTest, AListenerOfAnotherUserGetsNothing) {
    if (::geteuid() != 0)
        PELORA_SKIP_PRIVILEGED() << "needs root to listen as another user";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QByteArray path = QFile::encodeName(name());
    int ready[2];
    int got[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(got), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here: nobody listens, answers "ok" and reports what it read.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::chmod(path.constData(), 0777) != 0 ||
            ::listen(fd, 4) != 0)
            ::_exit(3);
        (void)!::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        (void)!::send(peer, "ok\n", 3, MSG_NOSIGNAL);
        char buffer[512];
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        (void)!::write(got[1], buffer, n > 0 ? size_t(n) : 0);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(got[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    SingleInstance later(name());
    const auto failure = later.forwardToRunning(QStringLiteral("thepelora://vpn?subscriptionUrl=https://a.example/SECRET-TOKEN"), 2s);
    ASSERT_TRUE(failure);
    EXPECT_THAT(failure->toStdString(), ::testing::HasSubstr("открыт пользователем 65534, а не вами"));
    QByteArray received;
    char buffer[512];
    for (ssize_t n; (n = ::read(got[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    EXPECT_EQ(received, QByteArray()); // it read the end of the connection, never the link
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    ::close(got[0]);
}

// The other way round: a socket file opened to everyone still takes links from this user only.
TEST_F(SingleInstanceTest, TheInstanceTakesNoLinkFromAnotherUser) {
    if (::geteuid() != 0)
        PELORA_SKIP_PRIVILEGED() << "needs root to connect as another user";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    SingleInstance running(name());
    ASSERT_EQ(running.start(std::nullopt).role, SingleInstance::Role::First);
    QSignalSpy messages(&running, &SingleInstance::messageReceived);
    LogCapture log;
    const QByteArray path = QFile::encodeName(running.socketPath());
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);
    int got[2];
    ASSERT_EQ(::pipe(got), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            ::_exit(3);
        (void)!::send(fd, "thepelora://catalog/provider/p1\n", 32, MSG_NOSIGNAL);
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        (void)!::write(got[1], buffer, n > 0 ? size_t(n) : 0);
        ::_exit(0);
    }
    ::close(got[1]);
    // The child reports once the instance ended its connection; the event loop serves meanwhile.
    QByteArray answer;
    bool ended = false;
    ASSERT_TRUE(waitUntil([&] {
        pollfd p{got[0], POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        char buffer[64];
        const ssize_t n = ::read(got[0], buffer, sizeof buffer);
        if (n > 0)
            answer.append(buffer, n);
        ended = n == 0;
        return ended;
    }));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(answer, QByteArray());
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("refused a connection from user 65534")));
    ::close(got[0]);
}

// Without a runtime folder the socket and the lock live in a folder of this user alone, in the
// user's cache folder: a folder another user made under the name the temporary folder would have
// given keeps nothing from starting. A private folder that is not private any more (opened to
// others, swapped for a link, someone else's) is refused, and the start says so.
TEST(SingleInstanceFolder, ThePrivateFallbackFolder) {
    QTemporaryDir tmp;
    QTemporaryDir cache;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] {
        for (const auto &[name, value] : {std::pair{"XDG_RUNTIME_DIR", oldRuntime}, std::pair{"TMPDIR", oldTmp},
                                          std::pair{"XDG_CACHE_HOME", oldCache}}) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    });
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("ThePelora")
                                                                      : QCoreApplication::applicationName();
    // Where the shared temporary folder would have had it, made by somebody else first.
    const QByteArray squatted = QFile::encodeName(tmp.path() + QStringLiteral("/%1-%2").arg(app.toLower()).arg(::getuid()));
    ASSERT_EQ(::mkdir(squatted.constData(), 0777), 0);
    ASSERT_EQ(::chmod(squatted.constData(), 0777), 0);
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(squatted.constData(), 65534, 65534), 0);

    const QString folder = cache.path() + QLatin1Char('/') + app + QStringLiteral("/instance");
    const QByteArray encoded = QFile::encodeName(folder);
    QString why;
    const QString name = SingleInstance::defaultServerName(&why);
    EXPECT_TRUE(name.startsWith(folder + QLatin1Char('/'))) << qPrintable(name) << " " << qPrintable(why);
    struct stat st {};
    ASSERT_EQ(::lstat(encoded.constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(SingleInstance::defaultServerName(), name); // found again by the next start
    // The instance listens there.
    {
        SingleInstance first(name);
        EXPECT_EQ(first.start(std::nullopt).role, SingleInstance::Role::First);
    }

    ASSERT_EQ(::chmod(encoded.constData(), 0755), 0);
    EXPECT_EQ(SingleInstance::defaultServerName(&why), QString());
    EXPECT_THAT(why.toStdString(), ::testing::HasSubstr("other users may use it (mode 0755)"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(claimInstanceOrForward({QStringLiteral("thepelora")}, SingleInstance::defaultServerName()), 1);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("thepelora: не удалось запустить: нет личной папки"));

    ASSERT_EQ(::rmdir(encoded.constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.path()).constData(), encoded.constData()), 0);
    EXPECT_EQ(SingleInstance::defaultServerName(&why), QString());
    EXPECT_THAT(why.toStdString(), ::testing::HasSubstr("it is not a folder"));
    ASSERT_EQ(::unlink(encoded.constData()), 0);

    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(encoded.constData(), 0700), 0);
        ASSERT_EQ(::chown(encoded.constData(), 65534, 65534), 0);
        EXPECT_EQ(SingleInstance::defaultServerName(&why), QString());
        EXPECT_THAT(why.toStdString(), ::testing::HasSubstr("it belongs to user 65534"));
        ASSERT_EQ(::rmdir(encoded.constData()), 0);
    }

    // A cache folder so deep that no socket address holds the path: said at once, not at listening.
    const QString deep = cache.path() + QLatin1Char('/') + QString(120, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(deep));
    EXPECT_EQ(SingleInstance::defaultServerName(&why), QString());
    EXPECT_THAT(why.toStdString(), ::testing::HasSubstr("is too long"));
}

TEST_F(SingleInstanceTest, LockOfADeadProcessIsTakenOverWithItsSocket) {
    SingleInstance probe(name());
    const auto writeLock = [&](const QByteArray &content, qint64 ageMs) {
        QFile lock(probe.lockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(content);
        lock.setFileTime(QDateTime::currentDateTimeUtc().addMSecs(-ageMs), QFileDevice::FileModificationTime);
        lock.close();
    };
    const auto leaveStaleSocket = [&] {
        QFile stale(probe.socketPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    };

    // A process id that cannot be running, as a crashed instance leaves it.
    writeLock("2147483647\nthepelora\n\n", 0);
    leaveStaleSocket();
    {
        SingleInstance instance(name());
        ASSERT_EQ(instance.start(std::nullopt).role, SingleInstance::Role::First);
        EXPECT_TRUE(instance.isListening());
        QSignalSpy messages(&instance, &SingleInstance::messageReceived);
        EXPECT_EQ(startWhileServing(name(), QUrl(QStringLiteral("thepelora://catalog"))).role,
                  SingleInstance::Role::HandedOver);
        ASSERT_TRUE(waitUntil([&] { return messages.count() == 1; }));
    }
    // An instance that ended cleanly leaves neither file.
    EXPECT_FALSE(QFileInfo::exists(probe.lockPath()));
    EXPECT_FALSE(QFileInfo::exists(probe.socketPath()));

    // A lock file naming no process (a crash while it was written) is stale once it is old...
    writeLock("", 10'000);
    {
        SingleInstance instance(name());
        EXPECT_EQ(instance.start(std::nullopt).role, SingleInstance::Role::First);
    }
    // ...but not while it may still be being written.
    writeLock("", 0);
    SingleInstance instance(name());
    EXPECT_EQ(instance.start(std::nullopt, 100ms).role, SingleInstance::Role::Failed);
}

// Out of descriptors, the instance keeps its socket and takes the queued link once it can.
TEST_F(SingleInstanceTest, KeepsListeningWhenOutOfDescriptors) {
    SingleInstance running(name());
    running.setLimits(quickLimits());
    ASSERT_EQ(running.start(std::nullopt).role, SingleInstance::Role::First);
    QSignalSpy messages(&running, &SingleInstance::messageReceived);
    const quint64 socketInode = inodeOf(running.socketPath());

    RawInstanceClient client(running.socketPath());
    ASSERT_TRUE(client.connected);
    client.send("thepelora://catalog/provider/p1\n");
    LogCapture log;
    {
        DescriptorExhaustion exhaustion;
        ASSERT_TRUE(exhaustion.exhausted);
        EXPECT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("cannot accept a connection")); }));
        // Several checks of the listener while still out of descriptors.
        QSignalSpy checks(running.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly), &QTimer::timeout);
        EXPECT_TRUE(waitUntil([&] { return checks.count() >= 3; }));
        exhaustion.release();
    }
    EXPECT_TRUE(running.isListening());
    EXPECT_EQ(inodeOf(running.socketPath()), socketInode);
    ASSERT_TRUE(waitUntil([&] { return messages.count() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return client.closedByPeer(); }));
    EXPECT_EQ(client.received, QByteArray("ok\n"));
}

TEST_F(SingleInstanceTest, RemovedSocketFileIsBuiltAgain) {
    SingleInstance running(name());
    running.setLimits(quickLimits());
    ASSERT_EQ(running.start(std::nullopt).role, SingleInstance::Role::First);
    ASSERT_TRUE(QFile::remove(running.socketPath()));
    ASSERT_TRUE(waitUntil([&] { return inodeOf(running.socketPath()) != 0; }));
    EXPECT_EQ(startWhileServing(name(), QUrl(QStringLiteral("thepelora://catalog"))).role,
              SingleInstance::Role::HandedOver);
}

// Idle connections and partial lines are dropped after the connection time-out; no more than the
// cap are served at once; memory stays bounded by cap times line size.
TEST_F(SingleInstanceTest, IdleConnectionsAreDroppedAndTheCapHolds) {
    SingleInstance running(name());
    SingleInstance::Limits idleSoon = quickLimits();
    idleSoon.connectionTimeout = 150ms;
    running.setLimits(idleSoon);
    ASSERT_EQ(running.start(std::nullopt).role, SingleInstance::Role::First);
    QSignalSpy messages(&running, &SingleInstance::messageReceived);

    std::vector<std::unique_ptr<RawInstanceClient>> clients;
    for (int i = 0; i < SingleInstance::kMaxConnections + 12; ++i) {
        clients.push_back(std::make_unique<RawInstanceClient>(running.socketPath()));
        ASSERT_TRUE(clients.back()->connected) << i;
        if (i % 4 == 0)
            clients.back()->send(QByteArray(60 * 1024, 'x')); // a partial line that never ends
    }
    int peak = 0;
    const auto allDropped = [&] {
        peak = std::max(peak, running.connectionCount());
        return std::all_of(clients.begin(), clients.end(), [](auto &c) { return c->closedByPeer(); });
    };
    EXPECT_TRUE(waitUntil(allDropped, 5s));
    EXPECT_EQ(peak, SingleInstance::kMaxConnections);
    EXPECT_EQ(running.connectionCount(), 0);
    for (const auto &client : clients)
        EXPECT_TRUE(client->received.isEmpty());
    EXPECT_EQ(messages.count(), 0);

    running.setLimits(quickLimits());
    EXPECT_EQ(startWhileServing(name(), QUrl(QStringLiteral("thepelora://catalog"))).role,
              SingleInstance::Role::HandedOver);
    EXPECT_TRUE(waitUntil([&] { return messages.count() == 1; }));
}

// One limit, on every path: the later start refuses before sending, the running instance refuses
// an overlong line from any client, and the first start refuses its own command line.
TEST_F(SingleInstanceTest, OversizedLinkIsRefusedOnBothPaths) {
    const QString prefix = QStringLiteral("thepelora://catalog/provider/");
    const QUrl atCap(prefix + QString(kMaxLinkBytes - prefix.size(), QLatin1Char('p')));
    const QUrl overCap(prefix + QString(kMaxLinkBytes + 1 - prefix.size(), QLatin1Char('p')));
    ASSERT_EQ(atCap.toEncoded().size(), kMaxLinkBytes);

    // The first start's own link.
    ::testing::internal::CaptureStderr();
    const QStringList hugeStart{QStringLiteral("thepelora"), overCap.toString()};
    EXPECT_EQ(claimInstanceOrForward(hugeStart, name()), 1);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("thepelora: ссылка не открыта: ссылка длиннее 65536 байт"));
    EXPECT_FALSE(QFileInfo::exists(SingleInstance(name()).lockPath())); // nothing was started

    SingleInstance running(name());
    running.setLimits(quickLimits());
    ASSERT_EQ(running.start(std::nullopt).role, SingleInstance::Role::First);
    QSignalSpy messages(&running, &SingleInstance::messageReceived);

    // A later start's link.
    const auto refused = startWhileServing(name(), overCap);
    EXPECT_EQ(refused.role, SingleInstance::Role::Failed);
    EXPECT_EQ(refused.error, QStringLiteral("ссылка не открыта: ссылка длиннее 65536 байт"));
    EXPECT_EQ(startWhileServing(name(), atCap).role, SingleInstance::Role::HandedOver);
    ASSERT_TRUE(waitUntil([&] { return messages.count() == 1; }));
    EXPECT_EQ(messages.at(0).at(0).toString(), atCap.toString());

    // Any client: an overlong line (with or without its newline) and one with a control character.
    const QByteArray lines[] = {overCap.toEncoded() + '\n', overCap.toEncoded() + overCap.toEncoded(),
                                "thepelora://catalog/provider/p\x01\n", "thepelora://catalog/provider/p%00\n"};
    for (const QByteArray &line : lines) {
        RawInstanceClient client(running.socketPath());
        client.send(line);
        EXPECT_TRUE(waitUntil([&] { return client.closedByPeer(); }, 1s));
        EXPECT_TRUE(client.received.startsWith("refused ") && client.received.size() > 12) << client.received.constData();
    }
    EXPECT_EQ(messages.count(), 1);
}

TEST_F(SingleInstanceTest, InitialLinkIsKept) {
    LinuxLinkReceiver receiver(QUrl(QStringLiteral("thepelora://catalog")), nullptr);
    EXPECT_EQ(runTask(receiver.initialLink()), QUrl(QStringLiteral("thepelora://catalog")));
}

TEST(QuickActionLinks, ArgumentsAndLinks) {
    const auto fromArguments = [](std::initializer_list<const char *> arguments) {
        QStringList list;
        for (const char *argument : arguments)
            list.append(QString::fromUtf8(argument));
        return QuickActionLinks::typeFromArguments(list).value_or(QStringLiteral("none"));
    };
    EXPECT_EQ(fromArguments({"thepelora", "--quick-action=vpn_connect"}), QStringLiteral("vpn_connect"));
    EXPECT_EQ(fromArguments({"thepelora", "--verbose", "--quick-action=vpn_import"}), QStringLiteral("vpn_import"));
    EXPECT_EQ(fromArguments({"--quick-action=vpn_connect"}), QStringLiteral("none")); // the program itself
    EXPECT_EQ(fromArguments({"thepelora", "--quick-action="}), QStringLiteral("none"));
    EXPECT_EQ(fromArguments({"thepelora", "--quick-action=vpn/../x"}), QStringLiteral("none"));
    EXPECT_EQ(fromArguments({"thepelora", "--quick-action=a b"}), QStringLiteral("none"));

    EXPECT_EQ(QuickActionLinks::linkOf(QStringLiteral("vpn_connect")).toString(),
              QStringLiteral("thepelora-quick-action:vpn_connect"));
    EXPECT_EQ(QuickActionLinks::typeOf(QuickActionLinks::linkOf(QStringLiteral("vpn_import"))), QStringLiteral("vpn_import"));
    for (const char *link : {"thepelora-quick-action:vpn_connect?x=1", "thepelora-quick-action://vpn_connect",
                             "thepelora-quick-action:vpn_connect#f", "thepelora-quick-action:", "thepelora://vpn_connect",
                             "thepelora-quick-action:%00"})
        EXPECT_EQ(QuickActionLinks::typeOf(QUrl(QString::fromUtf8(link))), std::nullopt) << link;
}

// A .desktop action starts a second process; the running instance's quick actions take it,
// and no link listener ever sees it.
TEST_F(SingleInstanceTest, QuickActionOfALaterStartReachesTheRunningInstance) {
    auto first = std::make_unique<SingleInstance>(name());
    ASSERT_EQ(first->start(std::nullopt).role, SingleInstance::Role::First);
    auto actions = std::make_shared<DesktopQuickActions>();
    LinuxLinkReceiver receiver(std::nullopt, std::move(first), actions);
    QSignalSpy links(&receiver, &LinkReceiver::linkReceived);
    QStringList chosen;
    runTask(actions->initialize([&chosen](const QString &type) { chosen.append(type); }));

    const QStringList connectStart{QStringLiteral("thepelora"), QStringLiteral("--quick-action=vpn_connect")};
    EXPECT_EQ(callWhileServing([&] { return claimInstanceOrForward(connectStart, name(), 5s); }), 0);
    ASSERT_TRUE(waitUntil([&] { return chosen.size() == 1; }));
    EXPECT_EQ(chosen, QStringList{QStringLiteral("vpn_connect")});

    // A malformed quick-action link is taken and dropped; an ordinary link still goes through.
    LogCapture log;
    EXPECT_EQ(startWhileServing(name(), QUrl(QStringLiteral("thepelora-quick-action:vpn_connect?x=1"))).role,
              SingleInstance::Role::HandedOver);
    EXPECT_EQ(startWhileServing(name(), QUrl(QStringLiteral("thepelora://vpn"))).role, SingleInstance::Role::HandedOver);
    ASSERT_TRUE(waitUntil([&] { return links.count() == 1; }));
    EXPECT_EQ(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("thepelora://vpn")));
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("dropped a malformed quick action")));
}

TEST_F(SingleInstanceTest, QuickActionThatStartedTheApplicationWaitsForItsHandler) {
    const QStringList importStart{QStringLiteral("thepelora"), QStringLiteral("--quick-action=vpn_import")};
    ASSERT_EQ(claimInstanceOrForward(importStart, name()), std::nullopt);
    EXPECT_EQ(runTask(LinkReceiver::instance().initialLink()), std::nullopt);
    QStringList chosen;
    runTask(QuickActions::instance().initialize([&chosen](const QString &type) { chosen.append(type); }));
    EXPECT_EQ(chosen, QStringList{QStringLiteral("vpn_import")});
    // Later actions reach the handler at once.
    QuickActions::instance().deliverAction(QStringLiteral("vpn_connect"));
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("vpn_import"), QStringLiteral("vpn_connect")}));
    // The instance lets go of its socket before the test folder goes.
    LinkReceiver::setInstance(nullptr);
    QuickActions::setInstance(nullptr);
}
