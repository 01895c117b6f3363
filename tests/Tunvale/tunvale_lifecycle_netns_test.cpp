// The real tunvale in network namespaces this test creates (and deletes), started directly: a
// start that fails exits, a TUN device removed or set down and a route or rule removed fail the
// tunnel and take its rules along, a second tunvale is refused without touching the first, rules
// left by a kill -9 are removed by the next start, and no setting of the namespace changes. Then,
// as the unprivileged `nobody` with a copy of tunvale set up as the README's capability step does:
// a core named by the caller is refused, a swapped link never runs the user's program, a core that
// cannot hold CAP_NET_ADMIN fails the start, the caller's Qt variables and plugin folders reach
// nothing, and a user without the capability cannot keep a tunnel from starting.
// Needs root, /dev/net/tun, `ip`, `unshare`, `setpriv`, `setcap` and Debian's v2ray; skipped
// otherwise.

#include "command_run.h"
#include "test_support.h"

#include "vpn_app_group.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>


#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <grp.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Only reached when something is wrong: a start on a loaded machine probes the core and waits up
// to its own 10 s for the inbound.
constexpr auto kBound = std::chrono::seconds(90);
constexpr uid_t kNobody = 65534;
constexpr const char *kRulePriorities[] = {"21588:", "21589:"};

// A configuration whose core needs no server: the tunnel comes up with a direct outbound first
// (the rewrite refuses a node without a proxy outbound; this one is never dialled).
constexpr const char *kActiveConfig =
    R"({"inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks","tag":"socks","settings":{"udp":true}}],)"
    R"("outbounds":[{"protocol":"freedom","tag":"direct"},{"protocol":"vmess","tag":"proxy","settings":{"vnext":[)"
    R"({"address":"192.0.2.1","port":443,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811"}]}]}}]})";

// A REALITY node with the Vision flow: what Debian's v2ray would run without either.
constexpr const char *kRealityConfig =
    R"({"inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks","tag":"socks","settings":{"udp":true}}],)"
    R"("outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"192.0.2.1","port":443,)"
    R"("users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","encryption":"none","flow":"xtls-rprx-vision"}]}]},)"
    R"("streamSettings":{"network":"tcp","security":"reality","realitySettings":{"serverName":"r.example",)"
    R"("publicKey":"SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc","shortId":"ab"}}}]})";

// The processes whose command line names program.
QList<pid_t> processesRunning(const QString &program) {
    QList<pid_t> found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile command(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (pid.toInt() > 0 && command.open(QIODevice::ReadOnly) && command.readAll().contains(QFile::encodeName(program)))
            found.append(pid_t(pid.toInt()));
    }
    return found;
}

// One tunvale (or a command ending in one), its output collected as it comes.
class TunvaleProcess {
public:
    TunvaleProcess(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                   const QString &inputFile = QString()) {
        mProcess.setProcessChannelMode(QProcess::MergedChannels);
        mProcess.setProcessEnvironment(environment);
        if (!inputFile.isEmpty())
            mProcess.setStandardInputFile(inputFile);
        QObject::connect(&mProcess, &QProcess::readyRead, [this] { mOutput += mProcess.readAll(); });
        mProcess.start(program, arguments);
    }
    ~TunvaleProcess() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.terminate();
            if (!mProcess.waitForFinished(5000))
                mProcess.kill();
            mProcess.waitForFinished(2000);
        }
        mOutput += mProcess.readAll();
        // In the sanitised build tunvale's own reports end up here, not in the test's output.
        for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
            if (mOutput.contains(report))
                ADD_FAILURE() << "tunvale reported: " << mOutput.toStdString();
        }
    }
    // The fragment appeared (at or after offset from), or the process ended first (false then).
    bool waitForOutput(const QByteArray &fragment, qsizetype from = 0) {
        waitUntil([&] { return mOutput.indexOf(fragment, from) >= 0 || mProcess.state() == QProcess::NotRunning; }, kBound);
        mOutput += mProcess.readAll();
        return mOutput.indexOf(fragment, from) >= 0;
    }
    // The exit code once it ended by itself; none when it was still running at the bound.
    std::optional<int> waitForExit() {
        if (!waitUntil([&] { return mProcess.state() == QProcess::NotRunning; }, kBound))
            return std::nullopt;
        mOutput += mProcess.readAll();
        if (mProcess.exitStatus() == QProcess::NormalExit)
            return mProcess.exitCode();
        mOutput += "\n(ended by signal " + QByteArray::number(mProcess.exitCode()) + ")\n";
        return -1;
    }
    // The exit code when it ended within `wait`.
    std::optional<int> waitForExitWithin(std::chrono::milliseconds wait) {
        if (!mProcess.waitForFinished(int(wait.count())) && mProcess.state() != QProcess::NotRunning)
            return std::nullopt;
        return waitForExit();
    }
    void stop() { mProcess.terminate(); }
    qint64 pid() const { return mProcess.processId(); }
    QByteArray output() const { return mOutput; }

private:
    QProcess mProcess;
    QByteArray mOutput;
};

// The application's end of tunvale's stdin, held by a process of its own as the App holds it (a
// pipe the test process held would stay open in every child it forks meanwhile): killing that
// process closes the pipe as the App's crash does.
class ApplicationPipe {
public:
    ApplicationPipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        mHolder = ::fork();
        if (mHolder == 0) {
            for (;;)
                ::pause();
        }
        ::close(ends[1]);
        mRead = ends[0];
    }
    ~ApplicationPipe() {
        crash();
        if (mRead >= 0)
            ::close(mRead);
    }
    // tunvale's stdin: the read end, opened again by the starting process.
    QString readEnd() const { return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(mRead); }
    void crash() {
        if (mHolder > 0) {
            ::kill(mHolder, SIGKILL);
            ::waitpid(std::exchange(mHolder, -1), nullptr, 0);
        }
    }

private:
    pid_t mHolder = -1;
    int mRead = -1;
};

class TunvaleLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            PELORA_SKIP_PRIVILEGED() << "needs root: creates network namespaces, a TUN device and a capability-carrying copy of tunvale";
        if (!QFileInfo::exists(QStringLiteral("/dev/net/tun")))
            PELORA_SKIP_PRIVILEGED() << "needs /dev/net/tun";
        for (const char *tool : {"ip", "unshare", "setpriv", "setcap"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()
                && !QFileInfo::exists(QStringLiteral("/usr/sbin/") + QLatin1String(tool)))
                PELORA_SKIP_PRIVILEGED() << "needs " << tool;
        }
        if (!QFileInfo(QStringLiteral("/usr/bin/v2ray")).isExecutable())
            PELORA_SKIP_PRIVILEGED() << "needs Debian's v2ray (scripts/install-deps installs it)";
        ns = QStringLiteral("pelora-life-%1").arg(::getpid());
        const auto added = runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), ns});
        if (added.exitCode != 0)
            PELORA_SKIP_PRIVILEGED() << "cannot create a network namespace: " << added.output.toStdString();
        created = true;
        ASSERT_EQ(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}).exitCode, 0);
        ASSERT_TRUE(scratch.isValid());
        // Everything below the scratch folder must be reachable for nobody.
        ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 0755), 0);
        container = VpnAppGroup::containerPath();
        const QString geo = container + QStringLiteral("/xray_geo");
        ASSERT_TRUE(QDir().mkpath(geo));
        for (const char *name : {"geoip.dat", "geosite.dat"}) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(PELORA_GEO_ASSETS "/") + QLatin1String(name),
                                    geo + QLatin1Char('/') + QLatin1String(name)));
        }
    }

    void TearDown() override {
        tunvales.clear();
        if (created)
            runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), ns});
    }

    CommandResult ip(const QStringList &arguments) const {
        return runCommand(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), ns} + arguments);
    }
    QByteArray rules() const { return ip({QStringLiteral("rule"), QStringLiteral("show")}).output; }
    QByteArray ourRules() const {
        QByteArray ours;
        for (const QByteArray &line : rules().split('\n')) {
            for (const char *priority : kRulePriorities) {
                if (line.startsWith(priority))
                    ours += line + '\n';
            }
        }
        return ours;
    }
    QByteArray tunnelRoutes() const {
        return ip({QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"), QStringLiteral("21590")}).output.trimmed();
    }
    QByteArray tunLinks() const {
        return ip({QStringLiteral("-o"), QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("type"), QStringLiteral("tun")})
            .output.trimmed();
    }

    void writeActiveConfig(const char *config = kActiveConfig) const {
        QFile file(container + QStringLiteral("/vpn_active_config.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(config);
    }
    static QString tunnelLog() { return VpnAppGroup::TunnelLog::read().value_or(QString()); }

    // tunvale as root in the namespace, with root's choice of core.
    TunvaleProcess &startTunvale(const QString &core = QStringLiteral("/usr/bin/v2ray"), const QString &options = QStringLiteral("{}"),
                                 const QStringList &more = {}) {
        tunvales.push_back(std::make_unique<TunvaleProcess>(
            QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral(PELORA_TUNVALE),
                                              QStringLiteral("--core"), core,
                                              QStringLiteral("--options"), options} + more));
        return *tunvales.back();
    }
    // Whether the tunnel's firewall stands in the namespace.
    bool firewallStands() const {
        return runCommand(QStringLiteral("ip"), {"netns", "exec", ns, "nft", "list", "table", "inet", "thepelora_tunvale"}).exitCode == 0;
    }
    CommandResult cleanUp() const {
        return runCommand(QStringLiteral("ip"), {"netns", "exec", ns, PELORA_TUNVALE, "--clean"});
    }

    TempXdg xdg;
    QTemporaryDir scratch;
    QString ns;
    QString container;
    bool created = false;
    std::vector<std::unique_ptr<TunvaleProcess>> tunvales;
};

} // namespace

namespace {

void skipForWantOfRoot() { PELORA_SKIP_PRIVILEGED() << "needs root"; }

} // namespace

// These tests skip without root or namespaces; where CI runs them as root on a machine that allows
// namespaces (.ci/run), the same skip fails, so a regression cannot hide behind it.
TEST(PrivilegedTests, ASkipFailsWhereThePrivilegedTestsAreRequired) {
    const QByteArray old = qgetenv("PELORA_REQUIRE_PRIVILEGED_TESTS");
    const auto restore = qScopeGuard([&old] { qputenv("PELORA_REQUIRE_PRIVILEGED_TESTS", old); });
    for (const auto &[value, expected] : {std::pair{"", ::testing::TestPartResult::kSkip},
                                          std::pair{"0", ::testing::TestPartResult::kSkip},
                                          std::pair{"1", ::testing::TestPartResult::kFatalFailure}}) {
        SCOPED_TRACE(value);
        qputenv("PELORA_REQUIRE_PRIVILEGED_TESTS", value);
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            skipForWantOfRoot();
        }
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.GetTestPartResult(0).type(), expected);
        EXPECT_THAT(results.GetTestPartResult(0).message(), ::testing::HasSubstr("needs root"));
    }
}

TEST_F(TunvaleLifecycleTest, AStartThatFailsBeforeTheEventLoopSaysWhyAndExitsWithOne) {
    // No active configuration: the start fails at once.
    TunvaleProcess &tunvale = startTunvale();
    EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
    EXPECT_TRUE(tunvale.output().contains("state: failed: ")) << tunvale.output().toStdString();
    EXPECT_TRUE(ourRules().isEmpty());

    TunvaleProcess badArgument(QStringLiteral(PELORA_TUNVALE), {QStringLiteral("--verbose")});
    EXPECT_EQ(badArgument.waitForExit(), 1) << badArgument.output().toStdString();
    EXPECT_TRUE(badArgument.output().contains("state: failed: [other] unknown argument --verbose"));
}

// Whatever sits at the active configuration's path, a start ends by itself: a FIFO nobody writes,
// a link to /dev/zero and a sparse file of 2 GB fail it at once and leave nothing behind, so the
// next start finds the device free.
TEST_F(TunvaleLifecycleTest, AConfigurationThatIsNoSmallRegularFileFailsTheStartAtOnce) {
    const QByteArray path = QFile::encodeName(container + QStringLiteral("/vpn_active_config.json"));
    const struct {
        const char *what;
        std::function<int()> make;
        const char *why;
        QByteArray cause = "other"; // a file the node did not make; an oversized one is the node's
    } cases[] = {
        {"a FIFO", [&] { return ::mkfifo(path.constData(), 0600); }, "it is not a regular file"},
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", path.constData()); }, "it is a symbolic link"},
        {"a sparse file of 2 GB",
         [&] {
             const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
             const int made = fd >= 0 ? ::ftruncate(fd, 2LL << 30) : -1;
             if (fd >= 0)
                 ::close(fd);
             return made;
         },
         "it is larger than 16777216 bytes", "config-refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.constData());
        ASSERT_EQ(c.make(), 0) << std::strerror(errno);
        TunvaleProcess &tunvale = startTunvale();
        EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
        EXPECT_TRUE(tunvale.output().contains("state: failed: [" + c.cause + "] The file “vpn_active_config.json” couldn’t be"))
            << tunvale.output().toStdString();
        EXPECT_TRUE(tunvale.output().contains(c.why)) << tunvale.output().toStdString();
        EXPECT_TRUE(ourRules().isEmpty()) << rules().toStdString();
        EXPECT_TRUE(tunLinks().isEmpty());
    }
    ::unlink(path.constData());
    writeActiveConfig();
    TunvaleProcess &next = startTunvale();
    EXPECT_TRUE(next.waitForOutput("state: connected")) << next.output().toStdString();
    next.stop();
    EXPECT_EQ(next.waitForExit(), 0) << next.output().toStdString();
}

// A stop ends tunvale by itself, whatever it is doing, before the engine plug-in would kill it
// (SIGTERM, then SIGKILL 10 s later): here the core ignores SIGTERM and never opens its inbound,
// so the start waits for it. No rules or device stay, and the next start is not refused.
TEST_F(TunvaleLifecycleTest, AStopEndsTunvaleBeforeTheEnginesKillWhateverItIsDoing) {
    const QString stuck = scratch.path() + QStringLiteral("/stuck-core");
    const QString ran = scratch.path() + QStringLiteral("/stuck-core-ran");
    QFile script(stuck);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(R"sh(#!/bin/sh
case "$1" in
  -version) exec /usr/bin/v2ray -version;;
  *) trap '' TERM; : > ')sh" + QFile::encodeName(ran) + R"sh('; while :; do sleep 1; done;;
esac
)sh");
    script.close();
    ASSERT_EQ(::chmod(QFile::encodeName(stuck).constData(), 0755), 0);
    // Whatever happens, no copy of the script outlives the test.
    const auto endStuckCores = qScopeGuard([&stuck] {
        for (const pid_t pid : processesRunning(stuck))
            ::kill(pid, SIGKILL);
    });
    writeActiveConfig();
    TunvaleProcess &tunvale = startTunvale(stuck);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(ran); }, kBound)) << tunvale.output().toStdString();
    tunvale.stop();
    // The engine's wait: a tunvale still running after it would be killed, its rules left.
    const auto ended = tunvale.waitForExitWithin(std::chrono::seconds(10));
    EXPECT_EQ(ended, 0) << "not ended by itself 10 s after SIGTERM: " << tunvale.output().toStdString();
    if (!ended) {
        ::kill(pid_t(tunvale.pid()), SIGKILL);
        tunvale.waitForExit();
    }
    EXPECT_TRUE(tunvale.output().contains("state: disconnected")) << tunvale.output().toStdString();
    EXPECT_TRUE(ourRules().isEmpty()) << rules().toStdString();
    EXPECT_TRUE(tunLinks().isEmpty());
    // Nor does the core that would not stop.
    EXPECT_TRUE(waitUntil([&] { return processesRunning(stuck).isEmpty(); })) << "the core outlived tunvale";

    TunvaleProcess &next = startTunvale();
    EXPECT_TRUE(next.waitForOutput("state: connected")) << next.output().toStdString();
    EXPECT_FALSE(next.output().contains("another tunnel"));
    next.stop();
    EXPECT_EQ(next.waitForExit(), 0) << next.output().toStdString();
}

// The core tunvale found decides: v2ray would run a REALITY node without REALITY, so it is
// refused with the sentence the App shows; a core that answers as Xray is given the node (here
// v2ray again behind a script that answers as Xray, to bring the tunnel up without a server).
TEST_F(TunvaleLifecycleTest, ANodeTheCoreCannotRunAsWrittenIsRefusedBeforeTheTunnel) {
    writeActiveConfig(kRealityConfig);
    TunvaleProcess &refused = startTunvale();
    EXPECT_EQ(refused.waitForExit(), 1) << refused.output().toStdString();
    EXPECT_TRUE(refused.output().contains("state: failed: ")) << refused.output().toStdString();
    EXPECT_TRUE(refused.output().contains("Для этого узла нужен Xray-core: REALITY, поток xtls-rprx-vision. Сейчас ядро VPN — "
                                          "V2Ray 4.34.0"))
        << refused.output().toStdString();
    EXPECT_FALSE(refused.output().contains("V2Ray 4.34.0 started")) << "the core never ran";
    EXPECT_TRUE(tunnelLog().contains(QStringLiteral("Для этого узла нужен Xray-core"))) << tunnelLog().toStdString();
    EXPECT_TRUE(ourRules().isEmpty()) << rules().toStdString();

    const QString xray = scratch.path() + QStringLiteral("/xray");
    QFile script(xray);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(R"sh(#!/bin/sh
case "$1" in
  -version) echo 'Xray 1.8.4 (Xray, Penetrates Everything.)';;
  run) exec /usr/bin/v2ray -config "$3";;
esac
)sh");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    TunvaleProcess &accepted = startTunvale(xray);
    EXPECT_TRUE(accepted.waitForOutput("state: connected")) << accepted.output().toStdString();
    accepted.stop();
    EXPECT_EQ(accepted.waitForExit(), 0) << accepted.output().toStdString();
}

TEST_F(TunvaleLifecycleTest, RemovingTheTunDeviceFailsTheTunnelAndRemovesItsRules) {
    writeActiveConfig();
    TunvaleProcess &tunvale = startTunvale();
    ASSERT_TRUE(tunvale.waitForOutput("state: connected")) << tunvale.output().toStdString();
    ASSERT_FALSE(ourRules().isEmpty());

    ASSERT_EQ(ip({QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("tunvale0")}).exitCode, 0);

    EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
    // The kernel sets a device down before it removes it; when the removal comes in a later read
    // the tunnel has already failed on the first (the cause is the same, and so is the user's text).
    static const QRegularExpression gone(
        QStringLiteral("failed: \\[device-gone\\] the tunnel's interface tunvale0 was (removed|set down)"));
    EXPECT_TRUE(gone.match(QString::fromUtf8(tunvale.output())).hasMatch()) << tunvale.output().toStdString();
    EXPECT_TRUE(ourRules().isEmpty()) << rules().toStdString();
    EXPECT_TRUE(gone.match(tunnelLog()).hasMatch()) << tunnelLog().toStdString();
}

// Whatever takes the tunnel's way away (the device set down, the default route of its table or
// one of its rules removed) fails it at once: it never stays "connected" while the rules fall
// through to the main table and traffic leaves by the machine's own route.
TEST_F(TunvaleLifecycleTest, ADeviceSetDownOrARouteOrRuleRemovedFailsTheTunnel) {
    const struct {
        QStringList command;
        const char *why;
    } cases[] = {
        {{"link", "set", "tunvale0", "down"}, "[device-gone] the tunnel's interface tunvale0 was set down"},
        {{"route", "del", "default", "table", "21590"}, "[route-changed] the tunnel's default route (table 21590) was removed"},
        {{"rule", "del", "pref", "21589"}, "[route-changed] the tunnel's routing rule (priority 21589) was removed"},
    };
    writeActiveConfig();
    for (const auto &c : cases) {
        const std::string what = c.command.join(QLatin1Char(' ')).toStdString();
        TunvaleProcess &tunvale = startTunvale();
        ASSERT_TRUE(tunvale.waitForOutput("state: connected")) << what << ": " << tunvale.output().toStdString();
        ASSERT_EQ(ip(c.command).exitCode, 0) << what;

        EXPECT_EQ(tunvale.waitForExit(), 1) << what << ": " << tunvale.output().toStdString();
        EXPECT_TRUE(tunvale.output().contains(QByteArray("state: failed: ") + c.why)) << what << ": " << tunvale.output().toStdString();
        EXPECT_TRUE(tunnelLog().contains(QStringLiteral("tunnel failed: ") + QString::fromUtf8(c.why))) << tunnelLog().toStdString();
        EXPECT_TRUE(ourRules().isEmpty()) << what << ": " << rules().toStdString();
        EXPECT_TRUE(tunLinks().isEmpty()) << what;
    }
}

// The namespace gets a way out as a machine has one (a link to a "world" namespace and a default
// route through it), and the world holds the node's VMess server (at a public address behind the
// world, as a provider's is) and a web server that answers with the address a request came from:
// through the tunnel the VMess server fetches it (its own address), past the tunnel the
// namespace's link address shows.
class TunvaleTrafficWayTest : public TunvaleLifecycleTest {
protected:
    static constexpr const char *kLinkAddress = "10.77.0.1";
    static constexpr const char *kWorldAddress = "10.77.0.2";
    static constexpr const char *kTarget = "198.51.100.7";
    static constexpr const char *kServer = "203.0.113.1";

    void SetUp() override {
        TunvaleLifecycleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            GTEST_SKIP() << "needs curl";
        world = ns + QStringLiteral("-w");
        ASSERT_EQ(runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), world}).exitCode, 0);
        worldCreated = true;
        link = QStringLiteral("pl%1").arg(::getpid());
        const QString worldLink = link + QLatin1Char('w');
        const auto inWorld = [this](const QStringList &arguments) {
            return runCommand(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), world} + arguments).exitCode;
        };
        ASSERT_EQ(ip({"link", "add", link, "type", "veth", "peer", "name", worldLink, "netns", world}).exitCode, 0);
        ASSERT_EQ(ip({"addr", "add", QLatin1String(kLinkAddress) + QStringLiteral("/24"), "dev", link}).exitCode, 0);
        ASSERT_EQ(ip({"link", "set", link, "up"}).exitCode, 0);
        ASSERT_EQ(ip({"route", "add", "default", "via", kWorldAddress}).exitCode, 0);
        ASSERT_EQ(inWorld({"link", "set", "lo", "up"}), 0);
        ASSERT_EQ(inWorld({"addr", "add", QLatin1String(kWorldAddress) + QStringLiteral("/24"), "dev", worldLink}), 0);
        ASSERT_EQ(inWorld({"link", "set", worldLink, "up"}), 0);
        ASSERT_EQ(inWorld({"addr", "add", QLatin1String(kTarget) + QStringLiteral("/32"), "dev", "lo"}), 0);
        ASSERT_EQ(inWorld({"addr", "add", QLatin1String(kServer) + QStringLiteral("/32"), "dev", "lo"}), 0);

        worldProcesses.push_back(std::make_unique<TunvaleProcess>(
            QStringLiteral("ip"), QStringList{"netns", "exec", world, PELORA_HTTP_RESPONDER, "8080", "--peer"}));
        ASSERT_TRUE(worldProcesses.back()->waitForOutput("listening")) << worldProcesses.back()->output().toStdString();
        const QString serverConfig = scratch.path() + QStringLiteral("/vmess-server.json");
        QFile file(serverConfig);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(R"({"log":{"loglevel":"warning"},"inbounds":[{"listen":")") + kServer +
                   R"(","port":18443,"protocol":"vmess","settings":{"clients":[{"id":")" + kVmessId +
                   R"(","alterId":0}]}}],"outbounds":[{"protocol":"freedom"}]})");
        file.close();
        worldProcesses.push_back(std::make_unique<TunvaleProcess>(
            QStringLiteral("ip"), QStringList{"netns", "exec", world, "/usr/bin/v2ray", "-config", serverConfig}));
        ASSERT_TRUE(worldProcesses.back()->waitForOutput("started")) << worldProcesses.back()->output().toStdString();

        const QByteArray node = QByteArray(R"({"inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks","tag":"socks",)")
                                + R"("settings":{"udp":true}}],"outbounds":[{"protocol":"vmess","tag":"proxy","settings":{"vnext":[)"
                                + R"({"address":")" + kServer + R"(","port":18443,"users":[{"id":")" + kVmessId
                                + R"(","alterId":0,"security":"auto"}]}]}}]})";
        writeActiveConfig(node.constData());
    }

    void TearDown() override {
        TunvaleLifecycleTest::TearDown();
        worldProcesses.clear();
        if (worldCreated)
            runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), world});
    }

    // The address the web server saw a request from the tunnel's namespace come from.
    QByteArray peerSeen() const {
        return runCommand(QStringLiteral("ip"), {"netns", "exec", ns, "curl", "-s", "--max-time", "5",
                                                 QStringLiteral("http://%1:8080/").arg(QLatin1String(kTarget))})
            .output.trimmed();
    }

    static constexpr const char *kVmessId = "b831381d-6324-4d53-ad4f-8cda48b30811";
    QString world;
    QString link;
    bool worldCreated = false;
    std::vector<std::unique_ptr<TunvaleProcess>> worldProcesses;
};

// The tunnel is judged by where traffic goes, whichever change sends it elsewhere: each change
// that lets a public address leave by another device fails the tunnel at once with its reason and
// its rules removed; a route of the main table (a LAN's, a /1 pair) leaves it carrying the traffic.
TEST_F(TunvaleTrafficWayTest, AChangeThatSendsTrafficPastTheTunnelFailsItAndALanRouteDoesNot) {
    const QString viaWorld = QLatin1String(kWorldAddress);
    const struct {
        const char *name;
        QList<QStringList> change;
        QList<QStringList> undo;
        QByteArray why; // empty: the tunnel stays
        QByteArray cause = "route-changed";
    } cases[] = {
        {"address removed", {{"addr", "del", "198.18.0.1/16", "dev", "tunvale0"}}, {},
         "leaves by " + link.toUtf8() + " past the tunnel"},
        {"the tunnel's route replaced", {{"route", "replace", "default", "via", viaWorld, "dev", link, "table", "21590"}},
         {{"route", "flush", "table", "21590"}}, "leaves by " + link.toUtf8() + " past the tunnel"},
        {"a rule before the tunnel's", {{"rule", "add", "pref", "100", "lookup", "main"}}, {{"rule", "del", "pref", "100"}},
         "leaves by " + link.toUtf8() + " past the tunnel"},
        {"another VPN's rule before the tunnel's",
         {{"tuntap", "add", "dev", "othervpn0", "mode", "tun"}, {"link", "set", "othervpn0", "up"},
          {"route", "add", "default", "dev", "othervpn0", "table", "77"}, {"rule", "add", "pref", "100", "lookup", "77"}},
         {{"rule", "del", "pref", "100"}, {"link", "del", "othervpn0"}}, "leaves by othervpn0, another VPN's device", "other-vpn"},
        {"device set down", {{"link", "set", "tunvale0", "down"}}, {}, "the tunnel's interface tunvale0 was set down", "device-gone"},
        // The tunnel's table comes before the main one: routes there take nothing from it.
        {"a LAN route", {{"route", "add", "192.168.77.0/24", "via", viaWorld, "dev", link}}, {{"route", "del", "192.168.77.0/24"}}, {}},
        {"a /1 pair",
         {{"route", "add", "0.0.0.0/1", "via", viaWorld, "dev", link}, {"route", "add", "128.0.0.0/1", "via", viaWorld, "dev", link}},
         {{"route", "del", "0.0.0.0/1"}, {"route", "del", "128.0.0.0/1"}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TunvaleProcess &tunvale = startTunvale();
        ASSERT_TRUE(tunvale.waitForOutput("state: connected")) << tunvale.output().toStdString();
        ASSERT_EQ(peerSeen(), kTarget) << "the tunnel does not carry the request";
        const qsizetype before = tunvale.output().size();
        for (const QStringList &command : c.change)
            ASSERT_EQ(ip(command).exitCode, 0) << command.join(QLatin1Char(' ')).toStdString();

        if (c.why.isEmpty()) {
            // The change is judged, and the tunnel still carries what it carried.
            EXPECT_TRUE(tunvale.waitForOutput("traffic still goes through tunvale0", before)) << tunvale.output().toStdString();
            EXPECT_EQ(peerSeen(), kTarget);
            EXPECT_FALSE(tunvale.output().contains("state: failed"));
            tunvale.stop();
            EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
        } else {
            // Only on failure: where the request went while tunvale still said "connected".
            EXPECT_EQ(tunvale.waitForExit(), 1) << "the request came from " << peerSeen().toStdString() << "\n"
                                                << tunvale.output().toStdString();
            EXPECT_TRUE(tunvale.output().contains("state: failed: [" + c.cause + "] ")) << tunvale.output().toStdString();
            EXPECT_TRUE(tunvale.output().contains(c.why)) << tunvale.output().toStdString();
            EXPECT_TRUE(tunnelLog().contains(QStringLiteral("tunnel failed: [%1] ").arg(QString::fromUtf8(c.cause))))
                << tunnelLog().toStdString();
        }
        EXPECT_TRUE(ourRules().isEmpty()) << rules().toStdString();
        for (const QStringList &command : c.undo)
            ip(command);
        tunvales.clear();
    }
}

// Another VPN's rule there already: the tunnel never comes up to say "connected" past it.
TEST_F(TunvaleTrafficWayTest, AStartWithAnotherVpnsRoutesInPlaceIsRefused) {
    for (const QStringList &command : QList<QStringList>{{"tuntap", "add", "dev", "othervpn0", "mode", "tun"},
                                                         {"link", "set", "othervpn0", "up"},
                                                         {"route", "add", "128.0.0.0/1", "dev", "othervpn0", "table", "77"},
                                                         {"rule", "add", "pref", "100", "lookup", "77"}})
        ASSERT_EQ(ip(command).exitCode, 0) << command.join(QLatin1Char(' ')).toStdString();
    TunvaleProcess &tunvale = startTunvale();
    EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
    EXPECT_TRUE(tunvale.output().contains("state: failed: [other-vpn] traffic to 149.112.112.112 leaves by othervpn0, another VPN's device"))
        << tunvale.output().toStdString();
    EXPECT_FALSE(tunvale.output().contains("state: connected"));
    EXPECT_TRUE(ourRules().isEmpty()) << rules().toStdString();
}

namespace {

// One request as a program in a namespace would make it: a child enters the namespace, opens a
// socket (owned by uid, with a mark or bound to a device if asked) and asks a web server of the
// world; the answer is the address the server saw the request come from. Empty: nothing came
// back within 3 s.
struct WorldRequest {
    const char *address;
    int port = 8080;
    uid_t uid = 0;
    quint32 mark = 0;
    const char *device = nullptr;
};

// A request under way: its child and the pipe its answer comes by.
struct PendingRequest {
    pid_t child = -1;
    int answer = -1;
};

PendingRequest startRequestIn(const QString &ns, const WorldRequest &r) {
    const std::string path = "/run/netns/" + ns.toStdString();
    const std::string device = r.device ? r.device : "";
    // "fe80::…%<device>": the device is looked up in the namespace.
    const std::string written = r.address;
    const std::string address = written.substr(0, written.find('%'));
    const std::string scope = written.find('%') == std::string::npos ? "" : written.substr(written.find('%') + 1);
    sockaddr_storage to{};
    socklen_t toLength = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&to);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&to);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(uint16_t(r.port));
        toLength = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(r.port));
        toLength = sizeof *v6;
    } else {
        ADD_FAILURE() << "no address: " << r.address;
        return {};
    }
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        const int nsFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0)
            ::_exit(2);
        if (r.uid != 0 && (::setgid(r.uid) != 0 || ::setuid(r.uid) != 0))
            ::_exit(3);
        if (!scope.empty() && (v6->sin6_scope_id = ::if_nametoindex(scope.c_str())) == 0)
            ::_exit(6);
        const int s = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (r.mark != 0)
            ::setsockopt(s, SOL_SOCKET, SO_MARK, &r.mark, sizeof r.mark);
        if (!device.empty() && ::setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), socklen_t(device.size())) != 0)
            ::_exit(5);
        const timeval wait{3, 0};
        ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::connect(s, reinterpret_cast<const sockaddr *>(&to), toLength) != 0)
            ::_exit(4);
        static constexpr char get[] = "GET / HTTP/1.0\r\n\r\n";
        (void)!::write(s, get, sizeof get - 1);
        char buffer[1024];
        size_t n = 0;
        ssize_t got = 0;
        while (n < sizeof buffer && (got = ::read(s, buffer + n, sizeof buffer - n)) > 0)
            n += size_t(got);
        (void)!::write(answer[1], buffer, n);
        ::_exit(0);
    }
    ::close(answer[1]);
    return {child, answer[0]};
}

QByteArray finishRequest(const PendingRequest &pending) {
    if (pending.child < 0)
        return {};
    QByteArray text;
    char chunk[1024];
    ssize_t got = 0;
    while ((got = ::read(pending.answer, chunk, sizeof chunk)) > 0)
        text.append(chunk, got);
    ::close(pending.answer);
    ::waitpid(pending.child, nullptr, 0);
    const qsizetype body = text.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : text.mid(body + 4).trimmed();
}

QByteArray requestIn(const QString &ns, const WorldRequest &r) { return finishRequest(startRequestIn(ns, r)); }

// In a forked child: enters the namespace at nsPath and opens a UDP socket there, bound to
// device when one is named; a child that cannot ends with a code of its own.
int childUdpSocketIn(const std::string &nsPath, const std::string &device = {}) {
    const int nsFd = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0)
        ::_exit(2);
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (!device.empty() && ::setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), socklen_t(device.size())) != 0)
        ::_exit(3);
    return s;
}

// A child in a namespace: sends one UDP datagram a millisecond to address:port for durationMs,
// from a socket bound to device if one is named.
pid_t sendDatagrams(const QString &ns, const char *address, int port, int durationMs, const char *device = nullptr) {
    const std::string path = "/run/netns/" + ns.toStdString();
    const std::string deviceName = device ? device : "";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address, &to.sin_addr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int s = childUdpSocketIn(path, deviceName);
        const timespec pause{0, 1'000'000};
        for (int i = 0; i < durationMs; ++i) {
            (void)::sendto(s, &i, sizeof i, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            ::nanosleep(&pause, nullptr);
        }
        ::_exit(0);
    }
    return child;
}

// A child in a namespace that counts the UDP datagrams reaching port from `from` until it is
// told to stop (a byte on its pipe); then it answers with the count. The first datagram from any
// other source (what came through the tunnel) it tells at once.
class DatagramCounter {
public:
    DatagramCounter(const QString &ns, int port, const char *from) {
        const std::string path = "/run/netns/" + ns.toStdString();
        in_addr source{};
        ::inet_pton(AF_INET, from, &source);
        int ready[2];
        if (::pipe2(mControl, O_CLOEXEC) != 0 || ::pipe2(mAnswer, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0
            || ::pipe2(mOther, O_CLOEXEC) != 0)
            return;
        mChild = ::fork();
        if (mChild == 0) {
            const int s = childUdpSocketIn(path);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(uint16_t(port));
            if (::bind(s, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
                ::_exit(3);
            (void)!::write(ready[1], "r", 1);
            int count = 0;
            bool otherTold = false;
            for (;;) {
                pollfd waits[2] = {{s, POLLIN, 0}, {mControl[0], POLLIN, 0}};
                ::poll(waits, 2, 1000);
                if (waits[0].revents & POLLIN) {
                    char datagram[64];
                    sockaddr_in peer{};
                    socklen_t peerLength = sizeof peer;
                    if (::recvfrom(s, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr *>(&peer), &peerLength) < 0)
                        continue;
                    if (peer.sin_addr.s_addr == source.s_addr)
                        ++count;
                    else if (!std::exchange(otherTold, true))
                        (void)!::write(mOther[1], "o", 1);
                    continue;
                }
                if (waits[1].revents)
                    break;
            }
            (void)!::write(mAnswer[1], &count, sizeof count);
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        (void)!::read(ready[0], &byte, 1);
        ::close(ready[0]);
    }
    ~DatagramCounter() {
        if (mChild > 0) {
            ::kill(mChild, SIGKILL);
            ::waitpid(mChild, nullptr, 0);
        }
    }
    // The first datagram from another source than `from` arrived within waitMs.
    bool waitForOtherSource(int waitMs) {
        pollfd wait{mOther[0], POLLIN, 0};
        return ::poll(&wait, 1, waitMs) == 1;
    }
    int stop() {
        (void)!::write(mControl[1], "s", 1);
        int count = -1;
        (void)!::read(mAnswer[0], &count, sizeof count);
        ::waitpid(std::exchange(mChild, -1), nullptr, 0);
        return count;
    }

private:
    pid_t mChild = -1;
    int mControl[2] = {-1, -1};
    int mAnswer[2] = {-1, -1};
    int mOther[2] = {-1, -1};
};

// A few UDP datagrams as a program in a namespace sends them: from a source port (a DHCP
// client's), on a device (as DHCP clients bind theirs), broadcast allowed.
struct UdpSend {
    const char *address;
    int port;
    int sourcePort = 0;
    const char *device = nullptr;
};

void sendUdpIn(const QString &ns, const UdpSend &u) {
    const std::string path = "/run/netns/" + ns.toStdString();
    const std::string device = u.device ? u.device : "";
    const pid_t child = ::fork();
    if (child == 0) {
        const int s = childUdpSocketIn(path, device);
        const int yes = 1;
        ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (u.sourcePort != 0) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(uint16_t(u.sourcePort));
            if (::bind(s, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
                ::_exit(4);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(u.port));
        ::inet_pton(AF_INET, u.address, &to.sin_addr);
        for (int i = 0; i < 5; ++i)
            (void)::sendto(s, &i, sizeof i, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
}

// The blocks that go through the tunnel when the LAN goes direct.
const char *const kLanBypassBlocks =
    R"(["0.0.0.0/5","8.0.0.0/7","11.0.0.0/8","12.0.0.0/6","16.0.0.0/4","32.0.0.0/3","64.0.0.0/2","128.0.0.0/3",)"
    R"("160.0.0.0/5","168.0.0.0/6","172.0.0.0/12","172.32.0.0/11","172.64.0.0/10","172.128.0.0/9","173.0.0.0/8",)"
    R"("174.0.0.0/7","176.0.0.0/4","192.0.0.0/9","192.128.0.0/11","192.160.0.0/13","192.169.0.0/16","192.170.0.0/15",)"
    R"("192.172.0.0/14","192.176.0.0/12","192.192.0.0/10","193.0.0.0/8","194.0.0.0/7","196.0.0.0/6","200.0.0.0/5",)"
    R"("208.0.0.0/4","240.0.0.0/4"])";

// The world also answers as the LAN's resolver (port 53 of its link address) and as the tunnel's
// name server 1.1.1.1, and holds an IPv6 target reachable by the namespace's IPv6 link.
class TunvaleFirewallTest : public TunvaleTrafficWayTest {
protected:
    static constexpr const char *kLinkAddress6 = "fd77::1";
    static constexpr const char *kWorldAddress6 = "fd77::2";
    static constexpr const char *kTarget6 = "2001:db8:77::7";

    void SetUp() override {
        TunvaleTrafficWayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty()
            && !QFileInfo::exists(QStringLiteral("/usr/sbin/nft")))
            PELORA_SKIP_PRIVILEGED() << "needs nft (scripts/install-deps installs nftables)";
        const auto inWorld = [this](const QStringList &arguments) {
            return runCommand(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), world} + arguments).exitCode;
        };
        const QString worldLink = link + QLatin1Char('w');
        ASSERT_EQ(inWorld({"addr", "add", "1.1.1.1/32", "dev", "lo"}), 0);
        ASSERT_EQ(inWorld({"addr", "add", QLatin1String(kWorldAddress6) + QStringLiteral("/64"), "dev", worldLink, "nodad"}), 0);
        ASSERT_EQ(inWorld({"addr", "add", QLatin1String(kTarget6) + QStringLiteral("/128"), "dev", "lo"}), 0);
        ASSERT_EQ(ip({"addr", "add", QLatin1String(kLinkAddress6) + QStringLiteral("/64"), "dev", link, "nodad"}).exitCode, 0);
        ASSERT_EQ(ip({"-6", "route", "add", "default", "via", kWorldAddress6}).exitCode, 0);
        worldProcesses.push_back(std::make_unique<TunvaleProcess>(
            QStringLiteral("ip"), QStringList{"netns", "exec", world, PELORA_HTTP_RESPONDER, "53", "--peer"}));
        ASSERT_TRUE(worldProcesses.back()->waitForOutput("listening")) << worldProcesses.back()->output().toStdString();
        // Both ways answer before any tunnel: what a test sees later is the tunnel's doing.
        ASSERT_EQ(requestIn(ns, {kTarget}), kLinkAddress);
        ASSERT_EQ(requestIn(ns, {kTarget6}), kLinkAddress6);
    }

    void setIPv6OnNewDevices(bool on) const {
        runCommand(QStringLiteral("ip"), {"netns", "exec", ns, "sysctl", "-qw",
                                          QStringLiteral("net.ipv6.conf.default.disable_ipv6=%1").arg(on ? 0 : 1)});
    }

    TunvaleProcess &connect(const QString &options = QStringLiteral("{}"), const QStringList &more = {}) {
        TunvaleProcess &tunvale = startTunvale(QStringLiteral("/usr/bin/v2ray"), options, more);
        EXPECT_TRUE(tunvale.waitForOutput("state: connected")) << tunvale.output().toStdString();
        return tunvale;
    }

    CommandResult nftIn(const QString &where, const QString &command) const {
        return runCommand(QStringLiteral("ip"), QStringList{"netns", "exec", where, "nft"} + command.split(QLatin1Char(' ')));
    }
    // The packets matching `match` (an nft expression) that reach the world while `send` runs,
    // counted by the world's own table as they arrive.
    int arrivalsInWorld(const QString &match, const std::function<void()> &send) const {
        nftIn(world, QStringLiteral("delete table inet pelora_arrivals"));
        EXPECT_EQ(nftIn(world, QStringLiteral("add table inet pelora_arrivals")).exitCode, 0);
        EXPECT_EQ(nftIn(world, QStringLiteral("add chain inet pelora_arrivals in { type filter hook prerouting priority -300 ; }")).exitCode, 0);
        EXPECT_EQ(nftIn(world, QStringLiteral("add rule inet pelora_arrivals in ") + match + QStringLiteral(" counter")).exitCode, 0);
        send();
        const QByteArray listed = nftIn(world, QStringLiteral("list chain inet pelora_arrivals in")).output;
        const auto found = QRegularExpression(QStringLiteral("counter packets (\\d+)")).match(QString::fromUtf8(listed));
        EXPECT_TRUE(found.hasMatch()) << listed.toStdString();
        return found.hasMatch() ? found.captured(1).toInt() : -1;
    }
};

} // namespace

// Whatever a route, a rule, a socket option or an IPv6 way says, a request leaves by the tunnel or
// not at all: never by the namespace's link while the tunnel runs, whether the route checks notice
// the change or not.
TEST_F(TunvaleFirewallTest, NothingLeavesPastTheTunnelWhateverRoutesRulesOrSocketsSay) {
    const QString viaWorld = QLatin1String(kWorldAddress);
    const struct {
        const char *name;
        QList<QStringList> change;
        QList<QStringList> undo;
        WorldRequest request;
        QList<QByteArray> allowed; // the answers that show the tunnel carried it; empty: dropped too
        bool ipv6OnTheTunnel = true;
    } cases[] = {
        {"a public route through the link", {{"route", "add", "198.51.100.0/24", "via", viaWorld, "dev", link}},
         {{"route", "del", "198.51.100.0/24"}}, {kTarget}, {kTarget}},
        {"a rule for the destination", {{"rule", "add", "pref", "100", "to", kTarget, "lookup", "main"}},
         {{"rule", "del", "pref", "100"}}, {kTarget}, {}},
        {"a second table and a rule for a prefix",
         {{"route", "add", "198.51.100.0/24", "via", viaWorld, "dev", link, "table", "100"},
          {"rule", "add", "pref", "100", "to", "198.51.100.0/24", "lookup", "100"}},
         {{"rule", "del", "pref", "100"}, {"route", "flush", "table", "100"}}, {kTarget}, {}},
        {"a rule by uid range", {{"rule", "add", "pref", "100", "uidrange", "65534-65534", "lookup", "main"}},
         {{"rule", "del", "pref", "100"}}, {kTarget, 8080, kNobody}, {}},
        {"a rule by fwmark", {{"rule", "add", "pref", "100", "fwmark", "0x77", "lookup", "main"}},
         {{"rule", "del", "pref", "100"}}, {kTarget, 8080, 0, 0x77}, {}},
        {"a socket bound to the link", {}, {}, {kTarget, 8080, 0, 0, "BOUND"}, {}},
        {"the LAN's resolver", {}, {}, {kWorldAddress, 53}, {"1.1.1.1"}},
        {"IPv6 not carried", {}, {}, {kTarget6}, {}, false},
        {"an IPv6 route through the link", {{"-6", "route", "add", "2001:db8:77::/64", "via", kWorldAddress6, "dev", link}},
         {{"-6", "route", "del", "2001:db8:77::/64"}}, {kTarget6}, {kTarget6}},
    };
    const QByteArray linkName = link.toUtf8();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setIPv6OnNewDevices(c.ipv6OnTheTunnel);
        TunvaleProcess &tunvale = connect();
        for (const QStringList &command : c.change)
            ASSERT_EQ(ip(command).exitCode, 0) << command.join(QLatin1Char(' ')).toStdString();
        WorldRequest request = c.request;
        if (request.device)
            request.device = linkName.constData();
        const QByteArray seen = requestIn(ns, request);
        EXPECT_TRUE(seen.isEmpty() || c.allowed.contains(seen)) << "the request came from " << seen.toStdString();
        EXPECT_NE(seen, kLinkAddress);
        EXPECT_NE(seen, kLinkAddress6);
        tunvale.stop();
        tunvale.waitForExit();
        for (const QStringList &command : c.undo)
            ip(command);
        EXPECT_FALSE(firewallStands()) << tunvale.output().toStdString();
        tunvales.clear();
    }
    setIPv6OnNewDevices(true);
}

// The kill switch: after a break nothing leaves, neither the stream that was running nor a later
// request, until the application lifts it (tunvale --clean); without it, traffic goes direct once
// the tunnel has said it failed, and not before.
TEST_F(TunvaleFirewallTest, AfterABreakTheKillSwitchKeepsEverythingBlockedUntilItIsLifted) {
    for (const bool killSwitch : {true, false}) {
        SCOPED_TRACE(killSwitch ? "kill switch on" : "kill switch off");
        TunvaleProcess &tunvale = connect(QStringLiteral(R"({"kill_switch_blocking":%1})").arg(killSwitch ? "true" : "false"));
        ASSERT_TRUE(firewallStands());
        DatagramCounter direct(world, 9999, kLinkAddress);
        const pid_t sender = sendDatagrams(ns, kTarget, 9999, 3000);
        // The stream runs through the tunnel before the break.
        ASSERT_TRUE(direct.waitForOtherSource(int(std::chrono::milliseconds(kBound).count())));
        // A rule before the tunnel's: the checks fail the tunnel, the routes lead past it.
        ASSERT_EQ(ip({"rule", "add", "pref", "100", "lookup", "main"}).exitCode, 0);
        EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
        ::waitpid(sender, nullptr, 0);
        if (killSwitch) {
            EXPECT_EQ(direct.stop(), 0) << "datagrams left by the link after the break";
            EXPECT_TRUE(firewallStands());
            EXPECT_EQ(requestIn(ns, {kTarget}), "") << "a request left while the kill switch held";
            // The application's lift.
            const CommandResult clean = cleanUp();
            EXPECT_EQ(clean.exitCode, 0) << clean.output.toStdString();
            EXPECT_TRUE(clean.output.contains("removed the tunnel's firewall")) << clean.output.toStdString();
        } else {
            direct.stop();
        }
        EXPECT_FALSE(firewallStands());
        EXPECT_EQ(requestIn(ns, {kTarget}), kLinkAddress) << "traffic does not go direct once nothing holds it";
        ip({"rule", "del", "pref", "100"});
        tunvales.clear();
    }
}

// The application's reconnect behind the firewall a kill switch kept needs no download: with the
// geo files gone, the start fetches nothing (nothing could leave) and comes up with what is stored,
// and the firewall still lets nothing but the tunnel out.
TEST_F(TunvaleFirewallTest, AReconnectBehindTheKillSwitchComesUpWithoutFetchingGeoFiles) {
    const QString options = QStringLiteral(R"({"kill_switch_blocking":true})");
    {
        TunvaleProcess &tunvale = connect(options);
        ASSERT_EQ(ip({"rule", "add", "pref", "100", "lookup", "main"}).exitCode, 0);
        EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
        ASSERT_EQ(ip({"rule", "del", "pref", "100"}).exitCode, 0);
        ASSERT_TRUE(firewallStands());
        tunvales.clear();
    }
    ASSERT_TRUE(QDir(container + QStringLiteral("/xray_geo")).removeRecursively());
    TunvaleProcess &tunvale = connect(options);
    EXPECT_TRUE(tunnelLog().contains(QStringLiteral("geo: kept as stored"))) << tunnelLog().toStdString();
    EXPECT_FALSE(tunnelLog().contains(QStringLiteral("geo: downloading"))) << tunnelLog().toStdString();
    EXPECT_EQ(requestIn(ns, {kTarget}), kTarget) << "the tunnel does not carry the request";
    const QByteArray linkName = link.toUtf8();
    EXPECT_EQ(requestIn(ns, {kTarget, 8080, 0, 0, linkName.constData()}), "") << "a bound socket left past the tunnel";
    tunvale.stop();
    EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
}

// The LAN goes direct only when asked: by default the directly connected network goes through the
// tunnel too; with the blocks of the LAN bypass, only they do and the LAN is reached directly.
TEST_F(TunvaleFirewallTest, TheLanGoesDirectOnlyWithTheBypassBlocks) {
    const struct {
        const char *name;
        QString options;
        QByteArray lanSees;
        QByteArray ipv6LanSees; // the link's unique local network
        // A lookup sent to the LAN's resolver by IPv6 (as a router's advertised one is): through
        // the tunnel, or refused so the resolver asks by IPv4, which goes to the tunnel's server;
        // never direct.
        QByteArray ipv6ResolverSees;
    } cases[] = {
        {"bypass off", QStringLiteral("{}"), kWorldAddress, kWorldAddress6, kWorldAddress6},
        {"bypass on", QStringLiteral(R"({"bypass_subnets":%1})").arg(QLatin1String(kLanBypassBlocks)), kLinkAddress,
         kLinkAddress6, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TunvaleProcess &tunvale = connect(c.options);
        EXPECT_EQ(requestIn(ns, {kWorldAddress}), c.lanSees);
        EXPECT_EQ(requestIn(ns, {kWorldAddress6}), c.ipv6LanSees);
        EXPECT_EQ(requestIn(ns, {kWorldAddress, 53}), "1.1.1.1") << "a lookup went past the tunnel's name server";
        EXPECT_EQ(requestIn(ns, {kWorldAddress6, 53}), c.ipv6ResolverSees) << "a lookup went past the tunnel";
        EXPECT_EQ(requestIn(ns, {kTarget}), kTarget) << "the public address is not carried by the tunnel";
        EXPECT_EQ(requestIn(ns, {kTarget6}), kTarget6) << "the public IPv6 address is not carried by the tunnel";
        tunvale.stop();
        EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
        tunvales.clear();
    }
}

// Another program's change to the firewall while the tunnel runs (a reload of the system's
// nftables.conf begins with "flush ruleset") is undone at once: the same table stands again, the
// tunnel still carries traffic, a socket bound to the link still meets a drop, and after a break
// the kill switch still holds.
TEST_F(TunvaleFirewallTest, AFirewallAnotherProgramRemovesOrChangesIsPutBack) {
    const auto nft = [this](const QString &command) {
        return runCommand(QStringLiteral("ip"), QStringList{"netns", "exec", ns, "nft"} + command.split(QLatin1Char(' ')));
    };
    const auto table = [&nft] { return nft(QStringLiteral("list table inet thepelora_tunvale")).output; };
    const char *const changes[] = {
        "flush ruleset",
        "delete table inet thepelora_tunvale",
        "flush chain inet thepelora_tunvale output",
        "add rule inet thepelora_tunvale output accept",
        "chain inet thepelora_tunvale output { policy accept ; }",
        "flush chain inet thepelora_tunvale dns",
    };
    const QByteArray linkName = link.toUtf8();
    TunvaleProcess &tunvale = connect(QStringLiteral(R"({"kill_switch_blocking":true})"));
    const QByteArray installed = table();
    ASSERT_TRUE(installed.contains("chain dns")) << installed.toStdString();
    for (const char *change : changes) {
        SCOPED_TRACE(change);
        const qsizetype before = tunvale.output().size();
        // A stream bound to the link runs across the change: not one datagram may leave by it.
        DatagramCounter direct(world, 9999, kLinkAddress);
        const pid_t sender = sendDatagrams(ns, kTarget, 9999, 600, linkName.constData());
        ::usleep(200'000);
        ASSERT_EQ(nft(QLatin1String(change)).exitCode, 0);
        EXPECT_TRUE(tunvale.waitForOutput("the tunnel's firewall is put back", before)) << tunvale.output().toStdString();
        ::waitpid(sender, nullptr, 0);
        EXPECT_EQ(direct.stop(), 0) << "datagrams left by the link before the firewall was put back";
        EXPECT_EQ(table(), installed);
        EXPECT_EQ(requestIn(ns, {kTarget}), kTarget) << "the tunnel does not carry the request";
        EXPECT_EQ(requestIn(ns, {kTarget, 8080, 0, 0, linkName.constData()}), "") << "a bound socket left past the tunnel";
        EXPECT_EQ(requestIn(ns, {kWorldAddress, 53}), "1.1.1.1") << "a lookup went past the tunnel's name server";
    }
    ASSERT_EQ(ip({"rule", "add", "pref", "100", "lookup", "main"}).exitCode, 0);
    EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
    EXPECT_EQ(table(), installed);
    EXPECT_EQ(requestIn(ns, {kTarget}), "") << "a request left while the kill switch held";
    EXPECT_EQ(cleanUp().exitCode, 0);
    ip({"rule", "del", "pref", "100"});
}

// The core's own connections carry the mark and keep the machine's routes; a node could aim them
// at this machine's services, the link's metadata address or, by a name that resolves there, a
// host of the user's networks. Those meet a drop; only a node the user wrote opens the private and
// unique-local ranges, never this machine or a link-local address. Its public servers and the
// machine's own name server still answer, and other programs' connections to loopback are
// untouched.
TEST_F(TunvaleFirewallTest, TheCoresConnectionsReachNeitherThisMachineNorLinkLocalNorAProvidersLan) {
    constexpr quint32 kCoreMark = 0x5456;
    worldProcesses.push_back(std::make_unique<TunvaleProcess>(
        QStringLiteral("ip"), QStringList{"netns", "exec", ns, PELORA_HTTP_RESPONDER, "8081", "--peer"}));
    ASSERT_TRUE(worldProcesses.back()->waitForOutput("listening")) << worldProcesses.back()->output().toStdString();
    const QString worldLink = link + QLatin1Char('w');
    const auto inWorld = [this](const QStringList &arguments) {
        return runCommand(QStringLiteral("ip"), QStringList{"-n", world} + arguments).exitCode;
    };
    ASSERT_EQ(inWorld({"addr", "add", "169.254.169.254/16", "dev", worldLink}), 0);
    ASSERT_EQ(inWorld({"addr", "add", "fe80::77:2/64", "dev", worldLink, "nodad"}), 0);
    // More of the user's networks behind the router: a home LAN's range and carrier-grade NAT's.
    ASSERT_EQ(inWorld({"addr", "add", "192.168.77.2/32", "dev", "lo"}), 0);
    ASSERT_EQ(inWorld({"addr", "add", "100.64.77.2/32", "dev", "lo"}), 0);
    // The same written into NAT64's prefix (192.168.77.2, 169.254.169.254), as DNS64 could answer.
    ASSERT_EQ(inWorld({"addr", "add", "64:ff9b::c0a8:4d02/128", "dev", "lo", "nodad"}), 0);
    ASSERT_EQ(inWorld({"addr", "add", "64:ff9b::a9fe:a9fe/128", "dev", "lo", "nodad"}), 0);
    ASSERT_EQ(ip({"addr", "add", "fe80::77:1/64", "dev", link, "nodad"}).exitCode, 0);
    ASSERT_EQ(ip({"route", "add", "169.254.0.0/16", "dev", link}).exitCode, 0);
    const std::string linkLocal = "fe80::77:2%" + link.toStdString();
    // Both link-local receivers answer before any tunnel: the drops below are the firewall's.
    ASSERT_EQ(requestIn(ns, {"169.254.169.254", 8080, 0, kCoreMark}), kLinkAddress);
    ASSERT_FALSE(requestIn(ns, {linkLocal.c_str(), 8080, 0, kCoreMark}).isEmpty());
    const struct {
        WorldRequest request;
        QByteArray closed;                // a provider's node; empty: dropped
        std::optional<QByteArray> open;   // the user's own node; none: not asked again
    } cases[] = {
        {{"127.0.0.1", 8081, 0, kCoreMark}, "", ""},
        {{"127.3.4.5", 8081, 0, kCoreMark}, ""},
        {{"::1", 8081, 0, kCoreMark}, ""},
        {{"::ffff:127.0.0.1", 8081, 0, kCoreMark}, ""},
        {{kLinkAddress, 8081, 0, kCoreMark}, ""}, // the machine's own address on the link
        {{kLinkAddress6, 8081, 0, kCoreMark}, ""},
        {{"169.254.169.254", 8080, 0, kCoreMark}, "", ""},
        {{linkLocal.c_str(), 8080, 0, kCoreMark}, "", ""},
        {{"64:ff9b::a9fe:a9fe", 8080, 0, kCoreMark}, "", ""},
        {{kWorldAddress, 8080, 0, kCoreMark}, "", kLinkAddress}, // a host on the link
        {{"192.168.77.2", 8080, 0, kCoreMark}, "", kLinkAddress},
        {{"100.64.77.2", 8080, 0, kCoreMark}, "", kLinkAddress},
        {{kWorldAddress6, 8080, 0, kCoreMark}, "", kLinkAddress6}, // unique-local
        {{"64:ff9b::c0a8:4d02", 8080, 0, kCoreMark}, "", kLinkAddress6},
        {{kTarget, 8080, 0, kCoreMark}, kLinkAddress, kLinkAddress}, // a public server, past the tunnel
        {{"127.0.0.1", 8081}, "127.0.0.1"},                       // not the core's
    };
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "the user's node" : "a provider's node");
        TunvaleProcess &tunvale = connect(QStringLiteral(R"({"node_may_reach_lan":%1})").arg(open ? "true" : "false"));
        // All at once: the drops' waits overlap.
        std::vector<std::pair<decltype(&cases[0]), PendingRequest>> pending;
        for (const auto &c : cases) {
            if (!open || c.open)
                pending.emplace_back(&c, startRequestIn(ns, c.request));
        }
        for (const auto &[c, under] : pending) {
            SCOPED_TRACE(c->request.address + std::string(c->request.mark ? " marked" : " unmarked"));
            EXPECT_EQ(finishRequest(under), open ? *c->open : c->closed);
        }
        tunvale.stop();
        EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
        tunvales.clear();
    }
}

// The same through the real core: a node whose proxy outbound names a service on this machine.
// Its connections there meet the drop (counted where loopback delivers them), or the node is
// refused before it runs; either way the service hears nothing.
TEST_F(TunvaleFirewallTest, ANodeThatAimsTheCoreAtThisMachineReachesNothing) {
    ASSERT_EQ(nftIn(ns, QStringLiteral("add table inet pelora_arrivals")).exitCode, 0);
    ASSERT_EQ(nftIn(ns, QStringLiteral("add chain inet pelora_arrivals in { type filter hook input priority -300 ; }")).exitCode, 0);
    ASSERT_EQ(nftIn(ns, QStringLiteral("add rule inet pelora_arrivals in tcp dport 8081 counter")).exitCode, 0);
    writeActiveConfig(R"({"inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks","tag":"socks"}],)"
                      R"("outbounds":[{"protocol":"socks","tag":"proxy","settings":{"servers":[{"address":"127.0.0.1","port":8081}]}}]})");
    TunvaleProcess &tunvale = startTunvale();
    ASSERT_TRUE(tunvale.waitForOutput("state: connected") || tunvale.output().contains("[config-refused]"))
        << tunvale.output().toStdString();
    if (tunvale.output().contains("state: connected")) {
        EXPECT_EQ(requestIn(ns, {kTarget}), "");
        tunvale.stop();
        EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
    }
    const QByteArray listed = nftIn(ns, QStringLiteral("list chain inet pelora_arrivals in")).output;
    EXPECT_TRUE(listed.contains("counter packets 0 ")) << "the core reached a service on this machine: " << listed.toStdString();
}

// A namespace behind this machine (a container, a virtual machine) whose traffic a rule by input
// device sends to the main table: while the tunnel runs, its request does not leave by the link.
TEST_F(TunvaleFirewallTest, ForwardedTrafficDoesNotLeavePastTheTunnel) {
    const QString behind = ns + QStringLiteral("-b");
    ASSERT_EQ(runCommand(QStringLiteral("ip"), {"netns", "add", behind}).exitCode, 0);
    const auto removeBehind = qScopeGuard([&behind] { runCommand(QStringLiteral("ip"), {"netns", "del", behind}); });
    const QString veth = link + QLatin1Char('b');
    const auto inBehind = [&behind](const QStringList &arguments) {
        return runCommand(QStringLiteral("ip"), QStringList{"-n", behind} + arguments).exitCode;
    };
    ASSERT_EQ(ip({"link", "add", veth, "type", "veth", "peer", "name", veth + QLatin1Char('p'), "netns", behind}).exitCode, 0);
    ASSERT_EQ(ip({"addr", "add", "192.168.240.1/24", "dev", veth}).exitCode, 0);
    ASSERT_EQ(ip({"link", "set", veth, "up"}).exitCode, 0);
    ASSERT_EQ(inBehind({"link", "set", "lo", "up"}), 0);
    ASSERT_EQ(inBehind({"addr", "add", "192.168.240.2/24", "dev", veth + QLatin1Char('p')}), 0);
    ASSERT_EQ(inBehind({"link", "set", veth + QLatin1Char('p'), "up"}), 0);
    ASSERT_EQ(inBehind({"route", "add", "default", "via", "192.168.240.1"}), 0);
    ASSERT_EQ(runCommand(QStringLiteral("ip"), {"netns", "exec", ns, "sysctl", "-qw", "net.ipv4.ip_forward=1"}).exitCode, 0);
    ASSERT_EQ(runCommand(QStringLiteral("ip"), {"-n", world, "route", "add", "192.168.240.0/24", "via", kLinkAddress}).exitCode, 0);
    ASSERT_EQ(requestIn(behind, {kTarget}), "192.168.240.2") << "the namespace behind is not forwarded before any tunnel";

    TunvaleProcess &tunvale = connect();
    ASSERT_EQ(ip({"rule", "add", "pref", "100", "iif", veth, "lookup", "main"}).exitCode, 0);
    // Counted where it arrives: an answer could not come back (the tunnel's table takes it).
    EXPECT_EQ(arrivalsInWorld(QStringLiteral("ip saddr 192.168.240.2"),
                              [&] {
                                  sendUdpIn(behind, {kTarget, 9999});
                                  requestIn(behind, {kTarget});
                              }),
              0)
        << "forwarded traffic left by the link";
    EXPECT_EQ(requestIn(ns, {kTarget}), kTarget) << "the tunnel does not carry the request";
    ip({"rule", "del", "pref", "100"});
    tunvale.stop();
    EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
}

// DHCP leaves by the link only for the link: to its broadcast, never to a public address; with the
// LAN going direct, multicast leaves only in the link's own scope.
TEST_F(TunvaleFirewallTest, DhcpAndLanMulticastLeaveOnlyForTheLink) {
    const QByteArray linkName = link.toUtf8();
    const QString lanDirect = QStringLiteral(R"({"bypass_subnets":%1})").arg(QLatin1String(kLanBypassBlocks));
    const struct {
        const char *name;
        QString options;
        UdpSend send;
        QString match;
        bool arrives;
    } cases[] = {
        {"DHCP to a public address", QStringLiteral("{}"), {kTarget, 67, 68}, QStringLiteral("udp dport 67 ip daddr 198.51.100.7"), false},
        {"DHCP to the broadcast", QStringLiteral("{}"), {"255.255.255.255", 67, 68}, QStringLiteral("udp dport 67 ip daddr 255.255.255.255"), true},
        {"DHCP to the link's broadcast", QStringLiteral("{}"), {"10.77.0.255", 67, 68}, QStringLiteral("udp dport 67 ip daddr 10.77.0.255"), true},
        {"multicast beyond the link", lanDirect, {"239.1.2.3", 5000}, QStringLiteral("ip daddr 239.1.2.3"), false},
        {"multicast of the link", lanDirect, {"224.0.0.251", 5353}, QStringLiteral("ip daddr 224.0.0.251"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TunvaleProcess &tunvale = connect(c.options);
        UdpSend send = c.send;
        send.device = linkName.constData();
        const int arrived = arrivalsInWorld(c.match, [&] { sendUdpIn(ns, send); });
        if (c.arrives)
            EXPECT_GT(arrived, 0);
        else
            EXPECT_EQ(arrived, 0);
        tunvale.stop();
        EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
        tunvales.clear();
    }
}

// The application's end (its pipe closes, as in a crash) with the kill switch on: the tunnel
// stops, and nothing leaves, not the stream that ran through it nor a later request, until the
// application's next start lifts it.
TEST_F(TunvaleFirewallTest, TheKillSwitchHoldsWhenTheApplicationEnds) {
    ApplicationPipe application;
    TunvaleProcess tunvale(QStringLiteral("ip"),
                           {"netns", "exec", ns, PELORA_TUNVALE, "--core", "/usr/bin/v2ray", "--options",
                            R"({"kill_switch_blocking":true})", "--stop-when-stdin-closes"},
                           QProcessEnvironment::systemEnvironment(), application.readEnd());
    ASSERT_TRUE(tunvale.waitForOutput("state: connected")) << tunvale.output().toStdString();
    DatagramCounter direct(world, 9999, kLinkAddress);
    const pid_t sender = sendDatagrams(ns, kTarget, 9999, 3000);
    ASSERT_TRUE(direct.waitForOtherSource(int(std::chrono::milliseconds(kBound).count())));
    application.crash();
    EXPECT_TRUE(tunvale.waitForExit().has_value()) << tunvale.output().toStdString();
    ::waitpid(sender, nullptr, 0);
    EXPECT_EQ(direct.stop(), 0) << "datagrams left by the link once the application was gone";
    EXPECT_TRUE(firewallStands()) << tunvale.output().toStdString();
    EXPECT_EQ(requestIn(ns, {kTarget}), "") << "a request left while the kill switch held";
    EXPECT_EQ(cleanUp().exitCode, 0);
    EXPECT_EQ(requestIn(ns, {kTarget}), kLinkAddress);
}

// Between the application's reconnect attempts the firewall the kill switch keeps is watched as
// the running one is: a reload of the system's firewall lets not one datagram of a stream out, and
// the table stands again. tunvale keeps it until the application ends it (its next start, its
// lift, or its pipe closing), and the table stays after that.
TEST_F(TunvaleFirewallTest, BetweenReconnectAttemptsTheKeptFirewallIsPutBack) {
    TunvaleProcess &tunvale = connect(QStringLiteral(R"({"kill_switch_blocking":true})"), {"--stop-when-stdin-closes"});
    ASSERT_EQ(ip({"rule", "add", "pref", "100", "lookup", "main"}).exitCode, 0);
    const auto removeRule = qScopeGuard([this] { ip({"rule", "del", "pref", "100"}); });
    ASSERT_TRUE(tunvale.waitForOutput("state: failed")) << tunvale.output().toStdString();
    for (const char *change : {"flush ruleset", "delete table inet thepelora_tunvale"}) {
        SCOPED_TRACE(change);
        const qsizetype before = tunvale.output().size();
        DatagramCounter direct(world, 9999, kLinkAddress);
        const pid_t sender = sendDatagrams(ns, kTarget, 9999, 1000);
        ::usleep(200'000);
        ASSERT_EQ(nftIn(ns, QLatin1String(change)).exitCode, 0);
        EXPECT_TRUE(tunvale.waitForOutput("the tunnel's firewall is put back", before)) << tunvale.output().toStdString();
        ::waitpid(sender, nullptr, 0);
        EXPECT_EQ(direct.stop(), 0) << "datagrams left by the link while the kill switch held";
        EXPECT_TRUE(firewallStands());
        EXPECT_EQ(requestIn(ns, {kTarget}), "") << "a request left while the kill switch held";
    }
    tunvale.stop();
    EXPECT_TRUE(tunvale.waitForExit().has_value());
    EXPECT_TRUE(firewallStands());
    EXPECT_EQ(requestIn(ns, {kTarget}), "");
    EXPECT_EQ(cleanUp().exitCode, 0);
    EXPECT_EQ(requestIn(ns, {kTarget}), kLinkAddress);
}

// Options a caller names are checked before anything is touched.
TEST_F(TunvaleLifecycleTest, StartOptionsThatNameNoValidBlockAreRefused) {
    for (const char *options : {R"({"bypass_subnets":["0.0.0.0/0 ; flush ruleset"]})", R"({"bypass_subnets":["10.0.0.1/8"]})",
                                R"({"bypass_subnets":"10.0.0.0/8"})", R"({"kill_switch_blocking":"yes"})",
                                R"({"node_may_reach_lan":"yes"})"}) {
        SCOPED_TRACE(options);
        TunvaleProcess &tunvale = startTunvale(QStringLiteral("/usr/bin/v2ray"), QString::fromUtf8(options));
        EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
        EXPECT_TRUE(tunvale.output().contains("state: failed: [other] the option")) << tunvale.output().toStdString();
        EXPECT_TRUE(tunLinks().isEmpty());
        tunvales.clear();
    }
}

// The firewall stands exactly while the tunnel runs: gone after a stop; after a kill -9 it stays
// (nothing leaves meanwhile) until tunvale --clean, which the application runs at its start.
TEST_F(TunvaleFirewallTest, TheFirewallIsGoneAfterAStopAndAfterAKillAndClean) {
    {
        TunvaleProcess &tunvale = connect();
        EXPECT_TRUE(firewallStands());
        tunvale.stop();
        EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
        EXPECT_FALSE(firewallStands());
        tunvales.clear();
    }
    {
        TunvaleProcess killed(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral(PELORA_TUNVALE),
                                                     QStringLiteral("--core"), QStringLiteral("/usr/bin/v2ray")});
        ASSERT_TRUE(killed.waitForOutput("state: connected")) << killed.output().toStdString();
        ASSERT_EQ(::kill(pid_t(killed.pid()), SIGKILL), 0);
        EXPECT_EQ(killed.waitForExit(), -1);
    }
    EXPECT_TRUE(firewallStands());
    EXPECT_EQ(requestIn(ns, {kTarget}), "");
    const CommandResult clean = cleanUp();
    EXPECT_EQ(clean.exitCode, 0) << clean.output.toStdString();
    EXPECT_FALSE(firewallStands());
    EXPECT_EQ(requestIn(ns, {kTarget}), kLinkAddress);
}

// The tunnel changes no setting of the namespace (src_valid_mark would only matter with a mark
// put back on the core's answers, which nothing does).
TEST_F(TunvaleLifecycleTest, TheTunnelLeavesTheNamespacesSettingsAsTheyWere) {
    const auto validMark = [this] {
        return runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("cat"),
                                                 QStringLiteral("/proc/sys/net/ipv4/conf/all/src_valid_mark")})
            .output.trimmed();
    };
    ASSERT_EQ(validMark(), "0");
    writeActiveConfig();
    TunvaleProcess &tunvale = startTunvale();
    ASSERT_TRUE(tunvale.waitForOutput("state: connected")) << tunvale.output().toStdString();
    EXPECT_EQ(validMark(), "0");
    tunvale.stop();
    EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
    EXPECT_EQ(validMark(), "0");
}

// Connections into the tunnel end at the bridge on this machine: their routes name a congestion
// control that does not pace, whatever the system's default is.
TEST_F(TunvaleLifecycleTest, TheTunnelsRoutesNameACongestionControlThatDoesNotPace) {
    writeActiveConfig();
    TunvaleProcess &tunvale = startTunvale();
    ASSERT_TRUE(tunvale.waitForOutput("state: connected")) << tunvale.output().toStdString();
    const auto withoutPacing = [](const QByteArray &routes) {
        return routes.contains("congctl cubic") || routes.contains("congctl reno");
    };
    const QByteArray v4 = tunnelRoutes();
    EXPECT_TRUE(withoutPacing(v4)) << v4.toStdString();
    const QByteArray v6 =
        ip({QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("table"), QStringLiteral("21590")})
            .output.trimmed();
    if (!v6.isEmpty())
        EXPECT_TRUE(withoutPacing(v6)) << v6.toStdString();
    tunvale.stop();
    EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
}

TEST_F(TunvaleLifecycleTest, ASecondTunvaleIsRefusedAndLeavesTheFirstAsItWas) {
    writeActiveConfig();
    TunvaleProcess &first = startTunvale();
    ASSERT_TRUE(first.waitForOutput("state: connected")) << first.output().toStdString();
    const QByteArray rulesBefore = ourRules();
    const QByteArray routesBefore = tunnelRoutes();
    const QString logBefore = tunnelLog();
    ASSERT_FALSE(routesBefore.isEmpty());

    TunvaleProcess &second = startTunvale();
    EXPECT_EQ(second.waitForExit(), 1) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains("state: failed: [other-tunnel] another tunnel is running on this machine already"))
        << second.output().toStdString();

    EXPECT_EQ(ourRules(), rulesBefore);
    EXPECT_EQ(tunnelRoutes(), routesBefore);
    EXPECT_EQ(tunnelLog(), logBefore);
    first.stop();
    EXPECT_EQ(first.waitForExit(), 0) << first.output().toStdString();
    EXPECT_TRUE(ourRules().isEmpty()) << rules().toStdString();
}

TEST_F(TunvaleLifecycleTest, RulesLeftByAKilledTunvaleAreRemovedByTheNextStart) {
    writeActiveConfig();
    {
        // `ip netns exec` executes tunvale in its place, so the kill reaches tunvale itself.
        TunvaleProcess killed(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral(PELORA_TUNVALE),
                                                     QStringLiteral("--core"), QStringLiteral("/usr/bin/v2ray")});
        ASSERT_TRUE(killed.waitForOutput("state: connected")) << killed.output().toStdString();
        ASSERT_EQ(::kill(pid_t(killed.pid()), SIGKILL), 0);
        EXPECT_EQ(killed.waitForExit(), -1);
    }
    ASSERT_FALSE(ourRules().isEmpty()) << "a killed tunvale left no rules: nothing to clean";

    TunvaleProcess &next = startTunvale();
    ASSERT_TRUE(next.waitForOutput("state: connected")) << next.output().toStdString();
    EXPECT_TRUE(tunnelLog().contains(QLatin1String("removed what a tunnel that ended without its clean-up left behind")))
        << tunnelLog().toStdString();
    next.stop();
    EXPECT_EQ(next.waitForExit(), 0);
    EXPECT_TRUE(ourRules().isEmpty()) << rules().toStdString();
    EXPECT_TRUE(tunLinks().isEmpty());
}

// As nobody, with a copy of tunvale set up as scripts/run's capability step does (root:<group>,
// 0750, cap_net_admin+ep; nogroup stands in for the group), in a mount namespace where the fixed
// place /usr/local/bin/xray is whatever the test puts there.
class TunvaleAsUserTest : public TunvaleLifecycleTest {
protected:
    void SetUp() override {
        TunvaleLifecycleTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        tunvaleCopy = scratch.path() + QStringLiteral("/bin/tunvale");
        ASSERT_TRUE(QDir().mkpath(scratch.path() + QStringLiteral("/bin")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELORA_TUNVALE), tunvaleCopy));
        ASSERT_EQ(::chown(QFile::encodeName(tunvaleCopy).constData(), 0, kNobody), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(tunvaleCopy).constData(), 0750), 0);
        const auto capped = runCommand(QStringLiteral("setcap"), {QStringLiteral("cap_net_admin+ep"), tunvaleCopy});
        ASSERT_EQ(capped.exitCode, 0) << capped.output.toStdString();
        // The user's own folder, with a program that leaves a mark when it runs.
        userFolder = scratch.path() + QStringLiteral("/user");
        ASSERT_TRUE(QDir().mkpath(userFolder));
        marker = userFolder + QStringLiteral("/ran");
        userScript = userFolder + QStringLiteral("/script");
        QFile script(userScript);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ngrep Cap /proc/self/status > " + QFile::encodeName(marker) + "\nexit 0\n");
        script.close();
        ASSERT_EQ(::chmod(QFile::encodeName(userScript).constData(), 0755), 0);
        chownTree(xdg.path());
        chownTree(userFolder);
    }

    static void chownTree(const QString &path) {
        ASSERT_EQ(runCommand(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), path}).exitCode, 0);
    }

    // `xrayLink`: where /usr/local/bin/xray points in the tunnel's mount namespace (none: no file).
    QString tunNodeMode = QStringLiteral("0666");

    TunvaleProcess &startAsNobody(const QString &xrayLink, const QStringList &arguments = {},
                                  const QList<QPair<QString, QString>> &callerVariables = {}) {
        // Debian makes /dev/net/tun 0666; where the machine keeps it for root, the namespace gets
        // a node of its own with Debian's mode (or tunNodeMode's; none when that is empty).
        QString prepare = QStringLiteral("mount -t tmpfs -o mode=0755 tmpfs /usr/local/bin && mount -t tmpfs -o mode=0755 "
                                         "tmpfs /dev/net");
        if (!tunNodeMode.isEmpty())
            prepare += QStringLiteral(" && mknod -m %1 /dev/net/tun c 10 200").arg(tunNodeMode);
        if (!xrayLink.isEmpty())
            prepare += QStringLiteral(" && ln -s '%1' /usr/local/bin/xray").arg(xrayLink);
        QStringList command{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                            QStringLiteral("sh"), QStringLiteral("-c"),
                            prepare + QStringLiteral(" && exec ip netns exec \"$0\" setpriv --reuid=65534 --regid=65534 "
                                                     "--clear-groups \"$@\""),
                            ns, tunvaleCopy, QStringLiteral("--options"), QStringLiteral("{}")};
        command += arguments;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), xdg.dataHome());
        environment.insert(QStringLiteral("HOME"), userFolder);
        // The caller's environment must not choose the core either.
        environment.insert(QStringLiteral("THEPELORA_XRAY_CORE"), userScript);
        for (const auto &[name, value] : callerVariables)
            environment.insert(name, value);
        tunvales.push_back(std::make_unique<TunvaleProcess>(QStringLiteral("unshare"), command, environment));
        return *tunvales.back();
    }

    // A root-owned copy of v2ray without file capabilities, in a folder of root: a core that runs.
    QString rootsCore() const {
        const QString rootFolder = scratch.path() + QStringLiteral("/root-core");
        const QString core = rootFolder + QStringLiteral("/v2ray");
        if (!QFileInfo::exists(core)) {
            EXPECT_TRUE(QDir().mkpath(rootFolder));
            EXPECT_TRUE(QFile::copy(QStringLiteral("/usr/bin/v2ray"), core));
            EXPECT_EQ(::chmod(QFile::encodeName(core).constData(), 0755), 0);
        }
        return core;
    }

    QString tunvaleCopy;
    QString userFolder;
    QString userScript;
    QString marker;
};

TEST_F(TunvaleAsUserTest, ACoreNamedByTheCallerIsRefused) {
    writeActiveConfig();
    chownTree(xdg.path());
    for (const QString &named : {userScript, QStringLiteral("/bin/sh")}) {
        TunvaleProcess &tunvale = startAsNobody(QStringLiteral("/usr/bin/v2ray"), {QStringLiteral("--core"), named});
        EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
        EXPECT_TRUE(tunvale.output().contains("state: failed: [no-core] only root may name the core")) << tunvale.output().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the user's program ran";
    EXPECT_TRUE(ourRules().isEmpty());
    EXPECT_TRUE(tunLinks().isEmpty());
}

// A tunvale without the capability can neither see nor lift the firewall: its --clean says so
// and fails, never "nothing to clean" while the firewall stands.
TEST_F(TunvaleAsUserTest, ACleanWithoutTheCapabilitySaysSoAndFails) {
    ASSERT_EQ(runCommand(QStringLiteral("setcap"), {QStringLiteral("-r"), tunvaleCopy}).exitCode, 0);
    ASSERT_EQ(runCommand(QStringLiteral("ip"), {"netns", "exec", ns, "nft", "add", "table", "inet", "thepelora_tunvale"}).exitCode, 0);
    TunvaleProcess &clean = startAsNobody(rootsCore(), {QStringLiteral("--clean")});
    EXPECT_EQ(clean.waitForExit(), 1) << clean.output().toStdString();
    EXPECT_TRUE(clean.output().contains("tunvale needs CAP_NET_ADMIN")) << clean.output().toStdString();
    EXPECT_TRUE(firewallStands());
    EXPECT_EQ(cleanUp().exitCode, 0);
    EXPECT_FALSE(firewallStands());
}

// A /dev/net/tun whose mode refuses tunvale is told as such, apart from a missing device: the
// user has a different thing to fix.
TEST_F(TunvaleAsUserTest, ATunDeviceRefusedByItsModeIsToldApartFromAMissingOne) {
    writeActiveConfig();
    chownTree(xdg.path());
    const struct {
        const char *mode; // empty: no node at all
        const char *line;
    } cases[] = {
        {"0600", "state: failed: [tun-device-permission] cannot take the tunnel lock: cannot open /dev/net/tun: Permission denied"},
        {"", "state: failed: [tun-device-missing] cannot take the tunnel lock: cannot open /dev/net/tun: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        tunNodeMode = QString::fromUtf8(c.mode);
        TunvaleProcess &tunvale = startAsNobody(rootsCore());
        EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
        EXPECT_TRUE(tunvale.output().contains(c.line)) << tunvale.output().toStdString();
    }
    EXPECT_TRUE(ourRules().isEmpty());
    EXPECT_TRUE(tunLinks().isEmpty());
}

TEST_F(TunvaleAsUserTest, ALinkSwappedBetweenTheCheckAndTheStartNeverRunsTheUsersProgram) {
    writeActiveConfig();
    chownTree(xdg.path());
    const QString rootsCore = TunvaleAsUserTest::rootsCore();
    // The fixed place leads through the user's folder, where the user flips a link between
    // root's core (which passes every check) and their own program.
    const QString swapped = userFolder + QStringLiteral("/core");
    std::atomic<bool> swapping{true};
    std::thread swapper([&] {
        const QByteArray link = QFile::encodeName(swapped);
        const QByteArray staging = link + ".next";
        for (bool toScript = false; swapping; toScript = !toScript) {
            ::unlink(staging.constData());
            if (::symlink(QFile::encodeName(toScript ? userScript : rootsCore).constData(), staging.constData()) == 0)
                ::rename(staging.constData(), link.constData());
        }
    });
    int connected = 0;
    int refused = 0;
    int connectedStarts = 0;
    for (int start = 0; start < 8; ++start) {
        TunvaleProcess &tunvale = startAsNobody(swapped);
        if (tunvale.waitForOutput("state: connected")) {
            ++connected;
            ++connectedStarts;
            tunvale.stop();
        } else {
            ++refused;
        }
        EXPECT_TRUE(tunvale.waitForExit().has_value()) << tunvale.output().toStdString();
    }
    swapping = false;
    swapper.join();
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the user's program ran: " << connected << " connected, " << refused
                                            << " refused";
    // Root's core did run as nobody's tunnel: the setting up is sound, not merely refusing.
    EXPECT_GT(connectedStarts, 0);
    EXPECT_TRUE(ourRules().isEmpty());
}

TEST_F(TunvaleAsUserTest, ACoreThatCannotHoldTheCapabilityFailsTheStartWithItsReason) {
    writeActiveConfig();
    chownTree(xdg.path());
    // Debian's v2ray carries cap_net_bind_service itself: executing it drops the ambient
    // CAP_NET_ADMIN tunvale passes on, and without it the core's traffic would loop.
    TunvaleProcess &tunvale = startAsNobody(QStringLiteral("/usr/bin/v2ray"));
    EXPECT_EQ(tunvale.waitForExit(), 1) << tunvale.output().toStdString();
    EXPECT_TRUE(tunvale.output().contains("state: failed: [core-drops-capability] "));
    EXPECT_TRUE(tunvale.output().contains("runs without CAP_NET_ADMIN, so its own connections would loop back into the tunnel"))
        << tunvale.output().toStdString();
    EXPECT_FALSE(tunvale.output().contains("state: connected"));
    EXPECT_TRUE(ourRules().isEmpty()) << rules().toStdString();
    EXPECT_TRUE(tunLinks().isEmpty());
}

// A member of the group with a Qt plugin of their own, where the caller's variables point
// (QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH), where a qt.conf beside the program points, and in
// the program's own folder (a user's, in a build tree): none is loaded, and Qt's debugging and
// logging variables change nothing. The geo files are missing, so tunvale fetches them over
// https, which loads the TLS backends.
TEST_F(TunvaleAsUserTest, TheCallersQtVariablesAndPluginFoldersReachNothing) {
    writeActiveConfig();
    ASSERT_TRUE(QDir(container + QStringLiteral("/xray_geo")).removeRecursively());
    const QString plugins = userFolder + QStringLiteral("/plugins");
    const QString prefix = userFolder + QStringLiteral("/prefix");
    const QString programFolder = QFileInfo(tunvaleCopy).path();
    QStringList planted;
    for (const QString &folder : {plugins + QStringLiteral("/tls"), plugins + QStringLiteral("/platforms"),
                                  prefix + QStringLiteral("/plugins/tls"), programFolder + QStringLiteral("/tls")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        planted << folder + QStringLiteral("/libprobe.so");
        ASSERT_TRUE(QFile::copy(QStringLiteral(PELORA_PROBE_PLUGIN), planted.last()));
    }
    QFile qtConf(programFolder + QStringLiteral("/qt.conf"));
    ASSERT_TRUE(qtConf.open(QIODevice::WriteOnly));
    qtConf.write("[Paths]\nPrefix=" + QFile::encodeName(prefix) + "\n");
    qtConf.close();
    chownTree(userFolder);
    chownTree(xdg.path());

    TunvaleProcess &tunvale = startAsNobody(rootsCore(), {},
                                            {{QStringLiteral("QT_PLUGIN_PATH"), plugins},
                                             {QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), plugins + QStringLiteral("/platforms")},
                                             {QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1")},
                                             {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true")},
                                             {QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("CALLER'S PATTERN %{message}")}});
    if (tunvale.waitForOutput("state: connected"))
        tunvale.stop();
    EXPECT_TRUE(tunvale.waitForExit().has_value()) << tunvale.output().toStdString();
    // The fetch was tried: the TLS backends were looked for.
    EXPECT_TRUE(tunnelLog().contains(QStringLiteral("geo: нет в App Group"))) << tunnelLog().toStdString();
    for (const QString &plugin : planted) {
        QFile mark(plugin + QStringLiteral(".loaded"));
        EXPECT_FALSE(mark.exists()) << plugin.toStdString() << " was loaded: "
                                    << (mark.open(QIODevice::ReadOnly) ? mark.readAll().toStdString() : std::string());
    }
    for (const char *trace : {"QFactoryLoader", "CALLER'S PATTERN", "qt.core"})
        EXPECT_FALSE(tunvale.output().contains(trace)) << trace << " in " << tunvale.output().toStdString();
    // Nor does a run path into the build tree (a user's folder) lead the loader there.
    const auto dynamic = runCommand(QStringLiteral("readelf"), {QStringLiteral("-d"), tunvaleCopy});
    if (dynamic.exitCode == 0) {
        EXPECT_FALSE(dynamic.output.contains("RUNPATH") || dynamic.output.contains("RPATH")) << dynamic.output.toStdString();
    }
}

// Without CAP_NET_ADMIN nobody can hold the one-tunnel lock: a user who squats on the name the
// lock once had (an abstract socket anyone may bind) and tries to make the tunnel's device
// keeps neither a start nor `tunvale --clean` from working.
TEST_F(TunvaleAsUserTest, AUserWithoutTheCapabilityCannotKeepATunnelFromStarting) {
    writeActiveConfig();
    chownTree(xdg.path());
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const QByteArray nsPath = "/var/run/netns/" + ns.toUtf8();
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        // Only system calls here: the test's other threads did not come along.
        const int nsFd = ::open(nsPath.constData(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0 || ::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        char outcome[2] = {'-', '-'};
        const int lock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        static constexpr char name[] = "thepelora-tunvale";
        std::memcpy(address.sun_path + 1, name, sizeof name - 1);
        if (::bind(lock, reinterpret_cast<const sockaddr *>(&address), socklen_t(offsetof(sockaddr_un, sun_path) + sizeof name)) == 0)
            outcome[0] = 'b';
        const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, "tunvale0", IFNAMSIZ - 1);
        if (tun >= 0 && ::ioctl(tun, TUNSETIFF, &request) == 0)
            outcome[1] = 't';
        (void)!::write(report[1], outcome, sizeof outcome);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    char outcome[2] = {};
    const ssize_t got = ::read(report[0], outcome, sizeof outcome);
    ::close(report[0]);
    const auto endSquatter = qScopeGuard([squatter] {
        ::kill(squatter, SIGKILL);
        ::waitpid(squatter, nullptr, 0);
    });
    ASSERT_EQ(got, 2) << "the squatter did not get going";
    EXPECT_EQ(outcome[1], '-') << "a user without the capability made the tunnel's device";

    TunvaleProcess &clean = startAsNobody(rootsCore(), {QStringLiteral("--clean")});
    EXPECT_EQ(clean.waitForExit(), 0) << clean.output().toStdString();
    EXPECT_FALSE(clean.output().contains("another tunnel is running")) << clean.output().toStdString();

    TunvaleProcess &tunvale = startAsNobody(rootsCore());
    EXPECT_TRUE(tunvale.waitForOutput("state: connected")) << tunvale.output().toStdString();
    // The lock still keeps a second tunnel out, for the user too.
    TunvaleProcess &second = startAsNobody(rootsCore());
    EXPECT_EQ(second.waitForExit(), 1) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains("state: failed: [other-tunnel] another tunnel is running on this machine already"))
        << second.output().toStdString();
    tunvale.stop();
    EXPECT_EQ(tunvale.waitForExit(), 0) << tunvale.output().toStdString();
    EXPECT_TRUE(ourRules().isEmpty()) << rules().toStdString();
}
