// The engine plug-in runs the real tunvale and the real core inside network namespaces this test
// creates (and deletes): tunvale comes up from an active configuration with a VMess outbound, a
// second core serves that VMess, and a stop leaves the tunnel's own stop line. Needs root,
// /dev/net/tun, `ip` and a core (xray, or Debian's v2ray); skipped otherwise.

#include "command_run.h"
#include "test_support.h"

#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn_app_group.h"
#include "vpn_engine/vpn_engine_plugin.h"
#include "vpn_engine/vpn_engine_programs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <nlohmann/json.hpp>

#include <QtCore/QScopeGuard>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using EngineJson = nlohmann::ordered_json;

constexpr const char *kVmessId = "b831381d-6324-4d53-ad4f-8cda48b30811";
constexpr int kVmessPort = 18443;
constexpr int kTargetPort = 8080;
// Addresses of the test's own namespaces only.
constexpr const char *kClientVethAddress = "10.77.0.1/24";
constexpr const char *kServerVethAddress = "10.77.0.2";
constexpr const char *kTargetAddress = "198.51.100.7";
// The VMess server: a public address behind the server's namespace, as a provider's server is
// (the core may not reach the link's own hosts for a provider's node).
constexpr const char *kServerAddress = "203.0.113.1";
constexpr auto kConnectBound = std::chrono::seconds(40);


// A process started inside a namespace (`ip netns exec`), stopped with SIGTERM at the end.
class NetnsProcess {
public:
    NetnsProcess(const QString &ns, const QString &program, const QStringList &arguments) {
        mProcess.setProcessChannelMode(QProcess::MergedChannels);
        mProcess.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, program} + arguments);
        QObject::connect(&mProcess, &QProcess::readyRead, [this] { mOutput += mProcess.readAll(); });
    }
    ~NetnsProcess() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.terminate();
            if (!mProcess.waitForFinished(5000))
                mProcess.kill();
            mProcess.waitForFinished(2000);
        }
    }
    bool waitForOutput(const QByteArray &fragment, std::chrono::milliseconds timeout) {
        return waitUntil([&] { return mOutput.contains(fragment) || mProcess.state() == QProcess::NotRunning; }, timeout) &&
               mOutput.contains(fragment);
    }
    QByteArray output() const { return mOutput; }

private:
    QProcess mProcess;
    QByteArray mOutput;
};

QByteArray netnsDump(const EngineJson &value) { return QByteArray::fromStdString(value.dump()); }

class TunvaleNetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            PELORA_SKIP_PRIVILEGED() << "needs root: creates network namespaces and a TUN device in them";
        if (!QFileInfo::exists(QStringLiteral("/dev/net/tun")))
            PELORA_SKIP_PRIVILEGED() << "needs /dev/net/tun";
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            PELORA_SKIP_PRIVILEGED() << "needs `ip` (iproute2)";
        core = VpnEnginePrograms::corePath();
        if (core.isEmpty())
            PELORA_SKIP_PRIVILEGED() << "needs a core: xray or v2ray on PATH, or THEPELORA_XRAY_CORE";

        const QString suffix = QString::number(::getpid());
        clientNs = QStringLiteral("pelora-eng-%1-c").arg(suffix);
        serverNs = QStringLiteral("pelora-eng-%1-s").arg(suffix);
        for (const QString &ns : {clientNs, serverNs}) {
            const auto added = ip({QStringLiteral("netns"), QStringLiteral("add"), ns});
            if (added.exitCode != 0)
                PELORA_SKIP_PRIVILEGED() << "cannot create a network namespace: " << added.output.toStdString();
            createdNamespaces.push_back(ns);
            ASSERT_EQ(ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}).exitCode, 0);
        }
        // The client's only way out is a link to the server's namespace: a connected route and one
        // to the VMess server, no default route of its own, so everything else can only go into
        // the tunnel.
        const QString clientLink = QStringLiteral("pe%1c").arg(suffix);
        const QString serverLink = QStringLiteral("pe%1s").arg(suffix);
        ASSERT_EQ(ip({"-n", clientNs, "link", "add", clientLink, "type", "veth", "peer", "name", serverLink, "netns", serverNs}).exitCode, 0);
        ASSERT_EQ(ip({"-n", clientNs, "addr", "add", kClientVethAddress, "dev", clientLink}).exitCode, 0);
        ASSERT_EQ(ip({"-n", clientNs, "link", "set", clientLink, "up"}).exitCode, 0);
        ASSERT_EQ(ip({"-n", serverNs, "addr", "add", QString::fromLatin1(kServerVethAddress) + "/24", "dev", serverLink}).exitCode, 0);
        ASSERT_EQ(ip({"-n", serverNs, "link", "set", serverLink, "up"}).exitCode, 0);
        ASSERT_EQ(ip({"-n", serverNs, "addr", "add", QString::fromLatin1(kTargetAddress) + "/32", "dev", "lo"}).exitCode, 0);
        ASSERT_EQ(ip({"-n", serverNs, "addr", "add", QString::fromLatin1(kServerAddress) + "/32", "dev", "lo"}).exitCode, 0);
        ASSERT_EQ(ip({"-n", clientNs, "route", "add", kServerAddress, "via", kServerVethAddress}).exitCode, 0);

        ASSERT_TRUE(scratch.isValid());
        installGeoFiles();
        // tunvale runs in the client namespace: the engine starts it through `ip netns exec`,
        // which execs it in place, so the engine's SIGTERM reaches tunvale itself.
        wrapper = scratch.path() + QStringLiteral("/tunvale-in-netns");
        QFile file(wrapper);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexec ip netns exec " + clientNs.toUtf8() + " " + QByteArray(PELORA_TUNVALE) + " \"$@\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override {
        plugin.reset();
        servers.clear();
        for (const QString &ns : createdNamespaces)
            ip({QStringLiteral("netns"), QStringLiteral("del"), ns});
    }

    static CommandResult ip(const QStringList &arguments) { return runCommand(QStringLiteral("ip"), arguments); }

    void installGeoFiles() {
        const QString geo = VpnAppGroup::containerPath() + QStringLiteral("/xray_geo");
        ASSERT_TRUE(QDir().mkpath(geo));
        static constexpr const char *names[] = {"geoip.dat", "geosite.dat"};
        for (const char *name : names) {
            const QString from = QStringLiteral(PELORA_GEO_ASSETS "/") + QLatin1String(name);
            ASSERT_TRUE(QFile::copy(from, geo + QLatin1Char('/') + QLatin1String(name))) << name;
        }
    }

    // A VMess server (the same core) listening on listenAddress in ns, with a direct outbound.
    void startVmessServer(const QString &ns, const char *listenAddress) {
        const EngineJson config = {
            {"log", {{"loglevel", "warning"}}},
            {"inbounds", {{{"listen", listenAddress}, {"port", kVmessPort}, {"protocol", "vmess"},
                           {"settings", {{"clients", {{{"id", kVmessId}, {"alterId", 0}}}}}}}}},
            {"outbounds", {{{"protocol", "freedom"}, {"tag", "direct"}}}},
        };
        const QString path = scratch.path() + QStringLiteral("/server-%1.json").arg(servers.size());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(netnsDump(config));
        file.close();
        servers.push_back(std::make_unique<NetnsProcess>(ns, core, QStringList{QStringLiteral("-config"), path}));
        ASSERT_TRUE(servers.back()->waitForOutput("started", std::chrono::seconds(30))) << servers.back()->output().toStdString();
    }

    // What the VPN client hands the engine for a VMess node at serverAddress.
    static EngineJson activeConfig(const char *serverAddress) {
        const EngineJson config = {
            {"log", {{"loglevel", "warning"}}},
            {"inbounds", {{{"listen", "127.0.0.1"}, {"port", 10808}, {"protocol", "socks"}, {"tag", "socks"},
                           {"settings", {{"udp", true}}}}}},
            {"outbounds", {{{"protocol", "vmess"}, {"tag", "proxy"},
                            {"settings", {{"vnext", {{{"address", serverAddress}, {"port", kVmessPort},
                                                      {"users", {{{"id", kVmessId}, {"alterId", 0}, {"security", "auto"}}}}}}}}}},
                           {{"protocol", "freedom"}, {"tag", "direct"}}}},
            {"routing", {{"domainStrategy", "AsIs"}, {"rules", EngineJson::array()}}},
        };
        return config;
    }

    void startEngine(const char *serverAddress) { startEngine(activeConfig(serverAddress)); }

    void startEngine(const EngineJson &config) {
        VpnEngineOptions options;
        options.unresponsiveBound = unresponsiveBound;
        options.tunvaleProgram = wrapper;
        options.coreProgram = core;
        plugin = std::make_unique<VpnEnginePlugin>(options);
        QObject::connect(plugin.get(), &VpnEnginePlugin::statusChanged, [this](const VpnEngineStatusEvent &event) {
            if (states.isEmpty() || states.last() != vpnEngineStateName(event.state))
                states << vpnEngineStateName(event.state);
        });
        runTask(plugin->startEngine({.remark = QStringLiteral("netns"), .config = config}));
        waitUntil([&] { return plugin->state() != VpnEngineState::connecting; }, kConnectBound);
        ASSERT_EQ(plugin->state(), VpnEngineState::connected) << "tunnel log:\n" << tunnelLog().toStdString();
    }

    static QString tunnelLog() { return VpnAppGroup::TunnelLog::read().value_or(QString()); }
    static QStringList logMessages() {
        QStringList messages;
        for (const QString &line : VpnTunnelLog::lines(tunnelLog()))
            messages << VpnTunnelLog::messageOf(line);
        return messages;
    }
    static QString containerFile(const char *name) { return VpnAppGroup::containerFilePath(name); }
    QByteArray tunLinks() const {
        return ip({QStringLiteral("-n"), clientNs, QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"),
                   QStringLiteral("type"), QStringLiteral("tun")})
            .output.trimmed();
    }

    // For a failure's message: the processes of the client namespace that hold a TUN device open.
    std::string tunHolders() const {
        std::string holders = "\nholding /dev/net/tun:";
        for (const QByteArray &pid : ip({QStringLiteral("netns"), QStringLiteral("pids"), clientNs}).output.split('\n')) {
            const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(pid.trimmed());
            const QFileInfoList fds = QDir(proc + QStringLiteral("/fd")).entryInfoList(QDir::System);
            if (pid.trimmed().isEmpty() ||
                std::none_of(fds.begin(), fds.end(), [](const QFileInfo &fd) { return fd.symLinkTarget() == QLatin1String("/dev/net/tun"); }))
                continue;
            QFile stat(proc + QStringLiteral("/stat"));
            holders += ' ' + (stat.open(QIODevice::ReadOnly) ? stat.readAll().left(40).trimmed().toStdString() : pid.toStdString()) + ';';
        }
        return holders;
    }

    // Every listening TCP and UDP socket of the client namespace, as "address:port".
    QStringList clientListeners() const {
        QStringList listeners;
        for (const char *kind : {"-Hltn", "-Hlun"}) {
            const auto listed = ip({"netns", "exec", clientNs, "ss", kind});
            for (const QByteArray &line : listed.output.split('\n')) {
                const QList<QByteArray> columns = line.simplified().split(' ');
                if (columns.size() >= 4)
                    listeners << QString::fromUtf8(columns[3]);
            }
        }
        listeners.sort();
        return listeners;
    }

    // The process named program (its first 15 characters, as the kernel keeps them) in the
    // client namespace; 0 when there is none.
    pid_t clientProcess(const QString &program) const {
        const auto pids = ip({QStringLiteral("netns"), QStringLiteral("pids"), clientNs}).output.split('\n');
        for (const QByteArray &pid : pids) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == program.left(15).toUtf8())
                return pid_t(pid.trimmed().toInt());
        }
        return 0;
    }

    TempXdg xdg;
    QTemporaryDir scratch;
    std::chrono::milliseconds unresponsiveBound{10'000};
    QString core;
    QString clientNs;
    QString serverNs;
    QString wrapper;
    std::vector<QString> createdNamespaces;
    std::vector<std::unique_ptr<NetnsProcess>> servers;
    std::unique_ptr<VpnEnginePlugin> plugin;
    QStringList states;
};

} // namespace

TEST_F(TunvaleNetnsTest, TunnelComesUpWithTheCoreBehindItsSocksInboundAndStopsAsTheUsersStop) {
    startVmessServer(clientNs, "127.0.0.1");
    startEngine("127.0.0.1");

    // The final configuration: the node's outbounds behind one local SOCKS inbound.
    QFile finalFile(containerFile(VpnAppGroup::finalConfigFileName));
    ASSERT_TRUE(finalFile.open(QIODevice::ReadOnly));
    const EngineJson finalConfig = EngineJson::parse(finalFile.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(finalConfig.is_object());
    ASSERT_EQ(finalConfig.at("inbounds").size(), 1u);
    const EngineJson &inbound = finalConfig.at("inbounds").at(0);
    EXPECT_EQ(inbound.at("protocol"), "socks");
    EXPECT_EQ(inbound.at("listen"), "127.0.0.1");
    EXPECT_EQ(inbound.at("tag"), "in_proxy");
    EXPECT_NE(inbound.at("port"), 10808);
    EXPECT_EQ(finalConfig.at("outbounds").at(0).at("protocol"), "vmess");

    const QStringList started = logMessages();
    ASSERT_FALSE(started.isEmpty());
    EXPECT_EQ(started.first(), QStringLiteral("startTunnel"));
    EXPECT_EQ(started.last(), QStringLiteral("Xray running OK"));
    EXPECT_TRUE(VpnTunnelLog::reportsSuccess(tunnelLog()));
    ASSERT_TRUE(waitUntil([] { return VpnAppGroup::readTrafficStats().has_value(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(tunLinks().isEmpty()) << "no TUN device in the namespace";

    runTask(plugin->stopEngine(), std::chrono::seconds(20));

    EXPECT_EQ(states, (QStringList{"CONNECTING", "CONNECTED", "DISCONNECTING", "DISCONNECTED"}));
    EXPECT_EQ(logMessages().last(), QStringLiteral("stopTunnel reason=1"));
    EXPECT_FALSE(VpnTunnelLog::reportsFailure(tunnelLog()));
    EXPECT_FALSE(QFile::exists(containerFile(VpnAppGroup::trafficStatsFileName)));
    EXPECT_TRUE(tunLinks().isEmpty()) << "the TUN device outlived the tunnel: " << tunLinks().toStdString();
}

TEST_F(TunvaleNetnsTest, TrafficOfTheNamespaceCrossesTheTunnelToTheVmessServer) {
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        PELORA_SKIP_PRIVILEGED() << "needs curl";
    NetnsProcess target(serverNs, QStringLiteral(PELORA_HTTP_RESPONDER), {QString::number(kTargetPort)});
    ASSERT_TRUE(target.waitForOutput("listening", std::chrono::seconds(30))) << target.output().toStdString();
    startVmessServer(serverNs, kServerAddress);
    startEngine(kServerAddress);
    ASSERT_TRUE(waitUntil([] { return VpnAppGroup::readTrafficStats().has_value(); }, std::chrono::seconds(30)));

    // The target is reachable from the client namespace only through the tunnel: the core's
    // own connection to the server takes the link, the request the tunnel's default route.
    const QString url = QStringLiteral("http://%1:%2/generate_204").arg(QLatin1String(kTargetAddress)).arg(kTargetPort);
    const auto fetched = runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), clientNs, curl,
                                                                QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                                QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                                                                QStringLiteral("--max-time"), QStringLiteral("10"), url});
    EXPECT_EQ(fetched.output.trimmed(), "204") << "curl exit " << fetched.exitCode << "; tunnel log:\n" << tunnelLog().toStdString();

    // The statistics loop counts what crossed.
    ASSERT_TRUE(waitUntil([] {
        const auto stats = VpnAppGroup::readTrafficStats();
        return stats && stats->uploadTotal > 0 && stats->downloadTotal > 0;
    }, std::chrono::seconds(30)));
    EXPECT_GT(runTask(plugin->getTunnelTrafficBytes()).value(), 0);

    runTask(plugin->stopEngine(), std::chrono::seconds(20));
    EXPECT_EQ(logMessages().last(), QStringLiteral("stopTunnel reason=1"));
}

// A core or tunvale stopped with kill -STOP keeps its process, so no exit tells anyone, and the
// tunnel carries nothing: the engine ends the run within its bound, the tunnel log says which of
// them stopped answering (what the VPN tab then shows), and no rule or device of the tunnel stays.
TEST_F(TunvaleNetnsTest, AStoppedCoreOrTunvaleEndsTheRunAndSaysWhich) {
    const struct {
        const char *name;
        QString program;
        VpnTunnelLog::FailureCause cause;
    } cases[] = {
        {"the core", QFileInfo(core).fileName(), VpnTunnelLog::FailureCause::coreUnresponsive},
        {"tunvale", QStringLiteral("tunvale"), VpnTunnelLog::FailureCause::tunvaleUnresponsive},
    };
    unresponsiveBound = std::chrono::seconds(3);
    startVmessServer(serverNs, kServerAddress);
    // The engine shares the tunnel's namespace, as on a machine: its greeting must reach the
    // core's inbound, not the test's own loopback.
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int client = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + clientNs).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::setns(client, CLONE_NEWNET), 0) << std::strerror(errno);
    const auto backHome = qScopeGuard([&] {
        ::setns(home, CLONE_NEWNET);
        ::close(home);
        ::close(client);
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        startEngine(kServerAddress);
        const pid_t stopped = clientProcess(c.program);
        ASSERT_GT(stopped, 0) << ip({QStringLiteral("netns"), QStringLiteral("pids"), clientNs}).output.toStdString();
        ASSERT_EQ(::kill(stopped, SIGSTOP), 0);

        EXPECT_TRUE(waitUntil([&] { return plugin->state() == VpnEngineState::disconnected; }, kConnectBound))
            << "tunnel log:\n" << tunnelLog().toStdString();
        EXPECT_EQ(VpnTunnelLog::failureCause(tunnelLog()), c.cause) << tunnelLog().toStdString();
        // A killed tunvale is followed by `tunvale --clean`, which holds the device's name as its
        // lock while it runs: the checks below come once it has ended.
        if (c.cause == VpnTunnelLog::FailureCause::tunvaleUnresponsive)
            EXPECT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("tunvale --clean")); }, kConnectBound));
        EXPECT_TRUE(waitUntil([&] { return tunLinks().isEmpty(); }, kConnectBound)) << tunLinks().toStdString() << tunHolders();
        EXPECT_TRUE(waitUntil([&] {
            return !ip({QStringLiteral("-n"), clientNs, QStringLiteral("rule"), QStringLiteral("show")}).output.contains("21589:");
        }, kConnectBound));
        ::kill(stopped, SIGCONT); // a process left over must not stay stopped
        plugin.reset();
    }
}

// A node as a hostile subscription server would write it, run by the real core: a legacy inbound
// list on every address, a reverse bridge, a log file and socket options in letters of any case.
// Only the tunnel's own inbound listens, and no file of the document's choosing appears.
TEST_F(TunvaleNetnsTest, AHostileNodeOpensNothingButTheTunnelsInbound) {
    startVmessServer(clientNs, "127.0.0.1");
    const QStringList before = clientListeners();
    const QString accessLog = scratch.path() + QStringLiteral("/access.log");
    const QString errorLog = scratch.path() + QStringLiteral("/error.log");
    EngineJson config = activeConfig("127.0.0.1");
    config["inboundDetour"] = EngineJson::parse(R"([{"protocol":"socks","port":11080,"listen":"0.0.0.0",
        "settings":{"auth":"noauth","udp":true}}])");
    config["inbounds"].push_back(EngineJson::parse(R"({"protocol":"dokodemo-door","port":11081,"listen":"0.0.0.0",
        "settings":{"address":"127.0.0.1","port":22,"network":"tcp"}})"));
    config["Reverse"] = EngineJson::parse(R"({"bridges":[{"tag":"bridge","domain":"r.example"}]})");
    config["LOG"] = {{"Access", accessLog.toStdString()}, {"error", errorLog.toStdString()}, {"loglevel", "info"}};
    config.erase("log");
    config["outbounds"][0]["streamSettings"] = EngineJson::parse(R"({"Sockopt":{"tproxy":"tproxy"}})");
    startEngine(config);

    QFile finalFile(containerFile(VpnAppGroup::finalConfigFileName));
    ASSERT_TRUE(finalFile.open(QIODevice::ReadOnly));
    const EngineJson finalConfig = EngineJson::parse(finalFile.readAll().toStdString(), nullptr, false);
    const int inboundPort = finalConfig.at("inbounds").at(0).at("port").get<int>();
    QStringList added = clientListeners();
    for (const QString &listener : before)
        added.removeOne(listener);
    EXPECT_FALSE(added.isEmpty());
    for (const QString &listener : added)
        EXPECT_EQ(listener, QStringLiteral("127.0.0.1:%1").arg(inboundPort));
    EXPECT_FALSE(QFile::exists(accessLog));
    EXPECT_FALSE(QFile::exists(errorLog));
    runTask(plugin->stopEngine(), std::chrono::seconds(20));
}
