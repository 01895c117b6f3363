#include "linux/process_xray_core.h"
#include "core_requirements.h"
#include "linux/core_executable.h"
#include "test_support.h"
#include "tunnel_fakes.h"
#include "tunvale_json.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using OJson = nlohmann::ordered_json;

namespace {

// A run on a configuration given as text, as the tunnel hands over its final one.
XrayCoreDone runOn(ProcessXrayCore &core, const QString &assetFolder, const QByteArray &config) {
    return core.run(assetFolder, OJson::parse(config.toStdString()), config);
}

// The failure's reason, or "(runs)".
QString failureOf(const XrayCoreDone &done) { return done.ok() ? QStringLiteral("(runs)") : done.failure().message; }

int freeLoopbackPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// A loopback port bound and never listened on: while it lives no other program can listen on it
// (a port found free may be taken by a test running beside), and connections to it are refused.
struct UnlistenedLoopbackPort {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;

    UnlistenedLoopbackPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~UnlistenedLoopbackPort() {
        if (fd >= 0)
            ::close(fd);
    }
    UnlistenedLoopbackPort(const UnlistenedLoopbackPort &) = delete;
    UnlistenedLoopbackPort &operator=(const UnlistenedLoopbackPort &) = delete;
};

bool loopbackAccepts(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(500);
}

// A folder with a shell script standing in for the core, and configurations for it.
struct FakeCoreFolder {
    QTemporaryDir dir;

    QString writeCore(const QByteArray &script) const {
        const QString path = dir.path() + QStringLiteral("/core");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + script);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // A wrapper that runs v2ray as its child, writes the child's pid to pidFile and, once the
    // child ended, runs afterWait. The configuration comes on stdin, which sh gives a background
    // job only when told to.
    // v2ray runs from a copy in the folder: Debian's carries a file capability, and a program
    // that gains one hides its descriptors from its own (non-root) user, so the wrapper's group
    // would show no listener of the core's.
    QString writeV2rayWrapper(const QString &v2ray, const QString &pidFile, const char *afterWait) const {
        const QString copy = dir.path() + QStringLiteral("/v2ray");
        if (!QFile::exists(copy) && !QFile::copy(v2ray, copy))
            ADD_FAILURE() << "cannot copy " << v2ray.toStdString();
        return writeCore(QStringLiteral(R"sh(case "$1" in
  -version) echo "V2Ray 4.34.0 (user)";;
  *) exec 3<&0; %1 "$@" <&3 & echo $! > %2; wait $!; %3;;
esac
)sh")
                             .arg(copy, pidFile, QLatin1String(afterWait))
                             .toUtf8());
    }
    static QByteArray config(int port) {
        return QStringLiteral(R"({"inbounds":[{"listen":"127.0.0.1","port":%1,"protocol":"socks","settings":{"udp":true}}],)"
                              R"("outbounds":[{"protocol":"freedom"}]})")
            .arg(port)
            .toUtf8();
    }
};

} // namespace

TEST(ProcessXrayCoreTest, IdentifiesTheCoreByItsVersionLine) {
    using Flavour = ProcessXrayCore::Flavour;
    const struct {
        const char *output;
        std::optional<ProcessXrayCore::Identity> identity;
    } cases[] = {
        {"Xray 1.8.4 (Xray, Penetrates Everything.) 33d1f6c (go1.21.1 linux/amd64)\nA unified platform",
         ProcessXrayCore::Identity{Flavour::xray, QStringLiteral("1.8.4")}},
        {"V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)\nA unified platform for anti-censorship.",
         ProcessXrayCore::Identity{Flavour::v2ray4, QStringLiteral("4.34.0")}},
        {"V2Ray 5.7.0 (V2Fly, a community-driven edition of V2Ray.)", ProcessXrayCore::Identity{Flavour::v2ray5, QStringLiteral("5.7.0")}},
        {"flag provided but not defined: -version", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcessXrayCore::identify(QString::fromUtf8(c.output)), c.identity) << c.output;

    EXPECT_EQ(ProcessXrayCore::runArguments(Flavour::xray, QStringLiteral("/c.json")),
              (QStringList{QStringLiteral("run"), QStringLiteral("-c"), QStringLiteral("/c.json")}));
    EXPECT_EQ(ProcessXrayCore::runArguments(Flavour::v2ray4, QStringLiteral("/c.json")),
              (QStringList{QStringLiteral("-config"), QStringLiteral("/c.json")}));
    EXPECT_EQ(ProcessXrayCore::runArguments(Flavour::v2ray5, QStringLiteral("/c.json")),
              (QStringList{QStringLiteral("run"), QStringLiteral("-c"), QStringLiteral("/c.json")}));
}

TEST(ProcessXrayCoreTest, WatchesTheLocalInboundPorts) {
    EXPECT_EQ(ProcessXrayCore::localInboundPorts(OJson::parse(
                  R"({"inbounds":[{"listen":"127.0.0.1","port":1080},{"port":1081},{"listen":"10.0.0.2","port":1082},)"
                  R"({"listen":"0.0.0.0","port":"1083"},{"protocol":"socks"},"x"]})")),
              (QList<int>{1080, 1081}));
    EXPECT_TRUE(ProcessXrayCore::localInboundPorts(OJson::parse("[1]")).isEmpty());
}

TEST(CoreExecutableTest, OnlyACoreOfRootInFoldersOfRootIsChosen) {
    FakeCoreFolder folder; // below /tmp
    const QString script = folder.writeCore("exit 0\n");
    // Root's own file in root's folder below the sticky /tmp is safe; another user's is not.
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(script).constData(), 65534, 65534), 0);
    FakeCoreFolder usersFolder;
    const QString rootsFileInUsersFolder = usersFolder.writeCore("exit 0\n");
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(usersFolder.dir.path()).constData(), 65534, 65534), 0);
    const struct {
        QString path;
        bool accepted;
    } cases[] = {
        {QStringLiteral("/bin/sh"), true}, // through the /bin link, into /usr/bin
        {script, false},
        {rootsFileInUsersFolder, false},
        {folder.dir.path() + QStringLiteral("/missing"), false},
        {QStringLiteral("sh"), false}, // a bare name is no path
        {QStringLiteral("/usr/bin"), false}, // no file
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(CoreExecutable::open(c.path, true, &error) != nullptr, c.accepted) << c.path.toStdString();
        EXPECT_EQ(error.isEmpty(), c.accepted) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(CoreExecutable::choose(script, false, &error));
    EXPECT_TRUE(error.contains(QLatin1String("only root may name the core"))) << error.toStdString();
    error.clear();
    EXPECT_TRUE(CoreExecutable::choose(script, true, &error)) << error.toStdString();
}

TEST(ProcessXrayCoreTest, FreePortsAreDistinctAndFree) {
    ProcessXrayCore core(QStringLiteral("/nonexistent/xray"));
    const auto found = core.freePorts(3);
    ASSERT_TRUE(found.ok());
    const QList<qint64> ports = found.value();
    ASSERT_EQ(ports.size(), 3);
    EXPECT_EQ(QSet<qint64>(ports.cbegin(), ports.cend()).size(), 3);
    for (const qint64 port : ports) {
        QTcpServer server;
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, quint16(port))) << port;
    }
    EXPECT_TRUE(core.freePorts(0).value().isEmpty());
}

TEST(ProcessXrayCoreTest, CoreThatExitsAtStartFailsTheRunWithItsOutput) {
    FakeCoreFolder folder;
    const QString path = folder.writeCore(R"sh(case "$1" in
  -version) echo "Xray 1.8.4 (Xray, Penetrates Everything.)";;
  run) echo "Failed to start: main: failed to load config files: [$3]" >&2; echo "$XRAY_LOCATION_ASSET" >&2; exit 23;;
esac
)sh");
    ProcessXrayCore core(path);
    EXPECT_EQ(core.version().value(), QStringLiteral("1.8.4"));
    const UnlistenedLoopbackPort inbound;
    ASSERT_GT(inbound.port, 0);
    const XrayCoreDone run = runOn(core, folder.dir.path() + QStringLiteral("/geo"), FakeCoreFolder::config(inbound.port));
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.failure().code, XrayCoreFailure::Code::startFailed);
    const QString error = run.failure().message;
    EXPECT_TRUE(error.contains(QStringLiteral("code 23"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("failed to load config files: [stdin:]"))) << error.toStdString();
    EXPECT_TRUE(error.contains(folder.dir.path() + QStringLiteral("/geo"))) << error.toStdString(); // the asset folder
}

// The failure text reaches the user and the tunnel log: the core's access log and the addresses in
// its errors (where the user went) stay out of it.
TEST(ProcessXrayCoreTest, TheCoresLastWordsLoseTheDestinationsTheyName) {
    FakeCoreFolder folder;
    const QString path = folder.writeCore(R"sh(case "$1" in
  -version) echo "Xray 1.8.4 (Xray, Penetrates Everything.)";;
  run)
    echo "2026/12/15 06:00:00 127.0.0.1:50000 accepted tcp:private-clinic.example:443 [proxy]"
    echo "2026/12/15 06:00:01 from 127.0.0.1:50001 accepted udp:[2001:db8::7]:53 [direct]"
    echo "2026/12/15 06:00:02 [Warning] failed to dial tcp 203.0.113.9:443 for news.example.org: connection refused" >&2
    echo "2026/12/15 06:00:03 [Error] dial [2001:db8::9]:8443 failed; lookup mail.example.net: no such host" >&2
    exit 2;;
esac
)sh");
    ProcessXrayCore core(path);
    const UnlistenedLoopbackPort inbound;
    ASSERT_GT(inbound.port, 0);
    const QString error = failureOf(runOn(core, folder.dir.path(), FakeCoreFolder::config(inbound.port)));
    EXPECT_TRUE(error.contains(QStringLiteral("code 2"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("connection refused"))) << error.toStdString();
    for (const char *destination : {"private-clinic", "2001:db8", "203.0.113.9", "news.example.org", "mail.example.net",
                                    "127.0.0.1:5000"})
        EXPECT_FALSE(error.contains(QLatin1String(destination))) << error.toStdString();
}

TEST(ProcessXrayCoreTest, CoreThatNeverOpensItsInboundIsKilledAfterTheTimeOut) {
    FakeCoreFolder folder;
    const QString path = folder.writeCore(R"sh(case "$1" in
  -version) echo "V2Ray 4.34.0 (user)";;
  *) exec sleep 30;;
esac
)sh");
    ProcessXrayCore core(path);
    core.setStartTimeoutMs(300);
    QElapsedTimer timer;
    timer.start();
    const UnlistenedLoopbackPort inbound;
    ASSERT_GT(inbound.port, 0);
    const QString error = failureOf(runOn(core, folder.dir.path(), FakeCoreFolder::config(inbound.port)));
    EXPECT_TRUE(error.contains(QStringLiteral("did not open its inbound"))) << error.toStdString();
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(ProcessXrayCoreTest, RefusesABinaryThatIsNoCore) {
    FakeCoreFolder folder;
    ProcessXrayCore core(folder.writeCore("echo 'usage: something else'\n"));
    const XrayCoreDone run = runOn(core, folder.dir.path(), FakeCoreFolder::config(1));
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.failure().code, XrayCoreFailure::Code::noCore);
    EXPECT_TRUE(run.failure().message.contains(QStringLiteral("neither Xray nor V2Ray"))) << run.failure().message.toStdString();
}

// Debian's v2ray as the core: it runs behind its SOCKS inbound on 127.0.0.1 until stopped.
TEST(ProcessXrayCoreTest, RunsAndStopsV2ray) {
    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (v2ray.isEmpty())
        PELORA_SKIP_PRIVILEGED() << "v2ray is not installed (scripts/install-deps installs it)";
    FakeCoreFolder folder;
    const int port = freeLoopbackPort();
    ProcessXrayCore core(v2ray);
    int unexpectedExits = 0;
    core.setUnexpectedExitHandler([&](int, const QString &) { ++unexpectedExits; });
    ASSERT_EQ(failureOf(runOn(core, folder.dir.path(), FakeCoreFolder::config(port))), QStringLiteral("(runs)"));
    EXPECT_TRUE(loopbackAccepts(port));
    EXPECT_TRUE(core.stop().ok());
    EXPECT_FALSE(loopbackAccepts(port));
    QCoreApplication::processEvents();
    EXPECT_EQ(unexpectedExits, 0);
    EXPECT_TRUE(core.stop().ok()); // nothing running: still a success
}

TEST(ProcessXrayCoreTest, CoreThatDiesWhileRunningIsReported) {
    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (v2ray.isEmpty())
        PELORA_SKIP_PRIVILEGED() << "v2ray is not installed (scripts/install-deps installs it)";
    FakeCoreFolder folder;
    const QString pidFile = folder.dir.path() + QStringLiteral("/core.pid");
    const QString path = folder.writeV2rayWrapper(v2ray, pidFile, R"(echo "core gone" >&2; exit 3)");
    ProcessXrayCore core(path);
    std::optional<std::pair<int, QString>> exit;
    core.setUnexpectedExitHandler([&](int code, const QString &output) { exit = std::make_pair(code, output); });
    ASSERT_EQ(failureOf(runOn(core, folder.dir.path(), FakeCoreFolder::config(freeLoopbackPort()))), QStringLiteral("(runs)"));
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    ::kill(pid.readAll().trimmed().toInt(), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return exit.has_value(); }));
    EXPECT_EQ(exit->first, 3);
    EXPECT_TRUE(exit->second.contains(QStringLiteral("core gone"))) << exit->second.toStdString();
}

// A program of another user (here: of the test) that listens on the port before the core does
// is no core that is ready: the start fails and says so, and the core is not left running.
TEST(ProcessXrayCoreTest, AForeignListenerOnTheInboundPortIsNoReadyCore) {
    FakeCoreFolder folder;
    const QString path = folder.writeCore(R"sh(case "$1" in
  -version) echo "V2Ray 4.34.0 (user)";;
  *) exec sleep 30;;
esac
)sh");
    QTcpServer foreign;
    ASSERT_TRUE(foreign.listen(QHostAddress::LocalHost));
    ProcessXrayCore core(path);
    const XrayCoreDone run = runOn(core, folder.dir.path(), FakeCoreFolder::config(foreign.serverPort()));
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.failure().code, XrayCoreFailure::Code::portTaken);
    EXPECT_TRUE(run.failure().message.contains(QStringLiteral("taken by another program"))) << run.failure().message.toStdString();
}

// The core's inbound is a listener its live group holds; none other is, though it is this user's,
// and a core that has exited (reaped, or not yet) holds none: a program that took its port after
// it ended is no core that is ready.
TEST(ProcessXrayCoreTest, OnlyAListenerTheLiveCoreGroupHoldsIsTheCores) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const int port = listener.serverPort();
    const UnlistenedLoopbackPort unlistened;
    ASSERT_GT(unlistened.port, 0);
    // A child leading a group of its own, sleeping or exited at once; returned once it no longer
    // holds the descriptors it forked with (the listener's among them).
    const auto groupLeader = [](bool exits) {
        int forked[2];
        if (::pipe2(forked, O_CLOEXEC) != 0)
            return pid_t(-1);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            if (!exits)
                ::execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
            ::_exit(0);
        }
        ::close(forked[1]);
        if (pid > 0) {
            ::setpgid(pid, pid);
            char byte;
            while (::read(forked[0], &byte, 1) < 0 && errno == EINTR) {
            }
        }
        ::close(forked[0]);
        return pid;
    };
    const pid_t sleeping = groupLeader(false);
    const pid_t zombie = groupLeader(true);
    const pid_t reaped = groupLeader(true);
    const auto cleanup = qScopeGuard([&] {
        if (sleeping > 0)
            ::kill(sleeping, SIGKILL);
        for (const pid_t pid : {sleeping, zombie})
            if (pid > 0)
                ::waitpid(pid, nullptr, 0);
    });
    ASSERT_GT(sleeping, 0);
    ASSERT_GT(zombie, 0);
    ASSERT_GT(reaped, 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(zombie), &info, WEXITED | WNOWAIT), 0); // exited, left unreaped
    ASSERT_EQ(::waitpid(reaped, nullptr, 0), reaped);
    const struct {
        const char *name;
        int port;
        pid_t group;
        bool theCores;
    } cases[] = {
        {"a listener its group holds", port, ::getpgrp(), true},
        {"a live group that holds no listener", port, sleeping, false},
        {"a group whose leader exited, not yet reaped", port, zombie, false},
        {"a group whose leader exited and was reaped", port, reaped, false},
        {"no listener at all", unlistened.port, ::getpgrp(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProcessXrayCore::listenerIsTheCores(c.port, c.group), c.theCores) << c.name;
}

// root may name a wrapper script as the core: a stop ends what the wrapper started too.
TEST(ProcessXrayCoreTest, AStopEndsTheCoreAWrapperStarted) {
    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (v2ray.isEmpty())
        PELORA_SKIP_PRIVILEGED() << "v2ray is not installed (scripts/install-deps installs it)";
    FakeCoreFolder folder;
    const QString pidFile = folder.dir.path() + QStringLiteral("/core.pid");
    const QString path = folder.writeV2rayWrapper(v2ray, pidFile, ":");
    const int port = freeLoopbackPort();
    ProcessXrayCore core(path);
    ASSERT_EQ(failureOf(runOn(core, folder.dir.path(), FakeCoreFolder::config(port))), QStringLiteral("(runs)"));
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t started = pid_t(pid.readAll().trimmed().toInt());
    const auto cleanup = qScopeGuard([started] { ::kill(started, SIGKILL); });
    EXPECT_TRUE(core.stop().ok());
    EXPECT_TRUE(waitUntil([port] { return !loopbackAccepts(port); }, std::chrono::seconds(5)))
        << "the wrapper's core outlived the stop";
}

namespace {

// A REALITY node with the Vision flow, as a share link converts it (no inbound to wait for).
const char *const kRealityNode =
    R"({"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"r.example","port":443,)"
    R"("users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","encryption":"none","flow":"xtls-rprx-vision"}]}]},)"
    R"("streamSettings":{"network":"tcp","security":"reality","realitySettings":{"serverName":"r.example",)"
    R"("publicKey":"9Xy6bRqFmbn0_vhpHzQ4Bm0nLqJ2sNvZk8bq6Yq2yHc","shortId":"ab"}}}]})";

std::optional<QString> refusalOf(const char *config, const char *versionLine) {
    return CoreRequirements::refusal(OJson::parse(config), CoreRequirements::identify(QString::fromUtf8(versionLine)));
}

} // namespace

// What each core runs as written; every other core refuses the node with the missing core named.
TEST(CoreRequirementsTest, NodesAreJudgedByTheCoreThatWouldRunThem) {
    const char *const v2ray = "V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)";
    const char *const xray = "Xray 1.8.4 (Xray, Penetrates Everything.) 33d1f6c (go1.21.1 linux/amd64)";
    const char *const oldXray = "Xray 1.7.5 (Xray, Penetrates Everything.)";
    const char *const newXray = "Xray 25.1.30 (Xray, Penetrates Everything.)";
    const char *const plainTls =
        R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"users":[{"id":"x","flow":""}]}]},"streamSettings":{"security":"tls"}},)"
        R"({"protocol":"freedom","settings":{}}]})";
    const char *const legacyXtls =
        R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"users":[{"id":"x","flow":"xtls-rprx-direct"}]}]},"streamSettings":{"security":"xtls"}}]})";
    const char *const others =
        R"({"outbounds":[{"protocol":"hysteria2"},{"protocol":"WireGuard"},{"protocol":"vmess","streamSettings":{"network":"xhttp"}},)"
        R"({"protocol":"trojan","streamSettings":{"network":"splithttp"}}]})";
    const char *const fragmented =
        R"({"outbounds":[{"tag":"proxy","protocol":"trojan","streamSettings":{"sockopt":{"dialerProxy":"fragment"}}},)"
        R"({"tag":"fragment","protocol":"freedom","settings":{"fragment":{"packets":"tlshello"}}}]})";
    const struct {
        const char *name;
        const char *config;
        const char *core;
        const char *refusal; // none: runs
    } cases[] = {
        {"REALITY and Vision on v2ray", kRealityNode, v2ray,
         "Для этого узла нужен Xray-core: REALITY, поток xtls-rprx-vision. Сейчас ядро VPN — V2Ray 4.34.0, оно запустило бы "
         "узел не так, как он задан. Установите Xray-core (/usr/local/bin/xray) и подключитесь снова."},
        {"REALITY and Vision on Xray", kRealityNode, xray, nullptr},
        {"calendar versions compare as numbers", kRealityNode, newXray, nullptr},
        {"REALITY on an Xray before it", kRealityNode, oldXray,
         "Для этого узла нужен Xray-core: REALITY (с версии 1.8.0). Сейчас ядро VPN — Xray 1.7.5. Обновите Xray-core "
         "(/usr/local/bin/xray) и подключитесь снова."},
        {"plain TLS runs on v2ray", plainTls, v2ray, nullptr},
        {"the first XTLS only before Xray 1.8", legacyXtls, xray,
         "Для этого узла нужен Xray-core: XTLS (только версии до 1.8.0), поток xtls-rprx-direct (только версии до 1.8.0). "
         "Сейчас ядро VPN — Xray 1.8.4. Попросите у провайдера узел с потоком xtls-rprx-vision."},
        {"the first XTLS on Xray 1.7", legacyXtls, oldXray, nullptr},
        {"Hysteria2, WireGuard, XHTTP, SplitHTTP", others, v2ray,
         "Для этого узла нужен Xray-core: Hysteria2, WireGuard, транспорт XHTTP, транспорт SplitHTTP. Сейчас ядро VPN — "
         "V2Ray 4.34.0, оно запустило бы узел не так, как он задан. Установите Xray-core (/usr/local/bin/xray) и "
         "подключитесь снова."},
        {"fragmentation on v2ray", fragmented, v2ray,
         "Для этого узла нужен Xray-core: фрагментация TLS («Обход DPI»). Сейчас ядро VPN — V2Ray 4.34.0, оно запустило бы "
         "узел не так, как он задан. Установите Xray-core (/usr/local/bin/xray) и подключитесь снова. Или выключите "
         "«Обход DPI» в настройках VPN."},
        {"fragmentation on Xray", fragmented, xray, nullptr},
        {"an unknown core is not judged here", kRealityNode, "usage: something else", nullptr},
        {"no object: nothing needed", "[1]", v2ray, nullptr},
    };
    for (const auto &c : cases) {
        const auto refused = refusalOf(c.config, c.core);
        EXPECT_EQ(refused.value_or(QStringLiteral("(runs)")), c.refusal ? QString::fromUtf8(c.refusal) : QStringLiteral("(runs)"))
            << c.name;
    }
    EXPECT_FALSE(CoreRequirements::canFragment(*CoreRequirements::identify(QString::fromUtf8(v2ray))));
    EXPECT_TRUE(CoreRequirements::canFragment(*CoreRequirements::identify(QString::fromUtf8(xray))));
}

// The core is fed the text it was judged on, on its stdin, and is named no file: the final
// configuration's file lies in the user's folder and may be another by the time a core read it.
// What it is fed is the tunnel's own text, never parsed again; a text beyond the bound runs nothing.
TEST(ProcessXrayCoreTest, TheCoreIsFedTheGivenBytesOnItsStdin) {
    FakeCoreFolder folder;
    const QString received = folder.dir.path() + QStringLiteral("/received");
    const QString arguments = folder.dir.path() + QStringLiteral("/arguments");
    const QString path = folder.writeCore(QStringLiteral(R"sh(case "$1" in
  -version) echo "V2Ray 4.34.0 (user)";;
  *) echo "$@" > '%1'; cat > '%2'; exec sleep 30;;
esac
)sh")
                                              .arg(arguments, received)
                                              .toUtf8());
    const QByteArray checked = R"({"outbounds":[{"protocol":"freedom","tag":"direct"}]})";
    ProcessXrayCore core(path);
    const quint64 parsedBefore = TunvaleJson::documentsParsed();
    ASSERT_EQ(failureOf(runOn(core, folder.dir.path(), checked)), QStringLiteral("(runs)"));
    EXPECT_EQ(TunvaleJson::documentsParsed(), parsedBefore);
    QFile got(received);
    ASSERT_TRUE(waitUntil([&] { return got.exists() && got.size() == checked.size(); }));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), checked);
    QFile named(arguments);
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    EXPECT_EQ(named.readAll(), QByteArray("-config stdin:\n"));
    EXPECT_TRUE(core.stop().ok());

    QFile::remove(received);
    const QByteArray oversized = checked + QByteArray(ProcessXrayCore::maxConfigBytes, ' ');
    const XrayCoreDone refused = core.run(folder.dir.path(), OJson::parse(checked.toStdString()), oversized);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().code, XrayCoreFailure::Code::refused);
    EXPECT_FALSE(QFile::exists(received));
}

// tunvale's last word: a core that would run the node weaker is never started.
TEST(ProcessXrayCoreTest, ACoreThatCannotRunTheNodeAsWrittenIsNotStarted) {
    for (const char *versionLine : {"V2Ray 4.34.0 (user)", "Xray 1.8.4 (Xray, Penetrates Everything.)"}) {
        FakeCoreFolder folder;
        const QString started = folder.dir.path() + QStringLiteral("/started");
        const QString path = folder.writeCore(QStringLiteral(R"sh(case "$1" in
  -version) echo "%1";;
  *) touch %2; exec sleep 30;;
esac
)sh")
                                                  .arg(QString::fromUtf8(versionLine), started)
                                                  .toUtf8());
        ProcessXrayCore core(path);
        const XrayCoreDone run = runOn(core, folder.dir.path(), kRealityNode);
        if (QByteArray(versionLine).startsWith("V2Ray")) {
            ASSERT_FALSE(run.ok());
            EXPECT_EQ(run.failure().code, XrayCoreFailure::Code::refused);
            const QString error = run.failure().message;
            EXPECT_TRUE(error.startsWith(QStringLiteral("Для этого узла нужен Xray-core: REALITY"))) << error.toStdString();
            EXPECT_FALSE(QFile::exists(started));
        } else {
            EXPECT_EQ(failureOf(run), QStringLiteral("(runs)"));
            // The run is under way once the process is; its first command may come later.
            EXPECT_TRUE(waitUntil([&] { return QFile::exists(started); }, std::chrono::seconds(60)));
            EXPECT_TRUE(core.stop().ok());
        }
    }
}
