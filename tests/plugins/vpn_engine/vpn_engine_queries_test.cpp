/*
 * Checks what the App can ask of the engine besides starting and stopping it: a probe through the
 * tunnel, the log, readiness, the core's version and the device's identity, together with the
 * lookups behind them. A probe test sets up a local HTTP target and a SOCKS5 server and hands that
 * server's port to the fake tunvale through the environment, which has to happen before the tunnel
 * starts. The engine then takes the port from the final configuration and sends its request
 * through the proxy. Readiness and version are asked of plugins with changed options, while
 * lookups of programs, ports and capabilities are called directly with tables of cases.
 */
#include "test_support.h"
#include "vpn_engine_test_support.h"

#include "fake_backend.h"
#include "socks5_test_server.h"

#include "vpn_engine/vpn_device_info.h"
#include "vpn_engine/vpn_engine_programs.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <sys/xattr.h>
#include <cerrno>
#include <cstring>

namespace {

using EngineJson = nlohmann::ordered_json;

// An HTTP server on 127.0.0.1 that answers every request with one status line and closes.
class ProbeHttpTarget {
public:
    // listen without a port lets the system pick a free one, which port() reads back, so tests
    // running side by side do not collide.
    explicit ProbeHttpTarget(QByteArray statusLine = "HTTP/1.1 204 No Content") : mStatusLine(std::move(statusLine)) {
        QObject::connect(&mServer, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections. nextPendingConnection returns
            // null once the queue is empty, which ends the loop.
            while (QTcpSocket *socket = mServer.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    mRequest += socket->readAll();
                    // The blank line ends a request's head. TCP may deliver the head in pieces, so
                    // an answer to the first piece could come before the request is complete.
                    if (!mRequest.contains("\r\n\r\n"))
                        return;
                    ++requests;
                    // A length of 0 and Connection: close tell the client that the answer is
                    // complete without a body, so it has nothing further to wait for.
                    socket->write(mStatusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                // The sockets are children of the server and would otherwise stay until it is
                // destroyed. deleteLater is used because the signal comes from the socket itself.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        EXPECT_TRUE(mServer.listen(QHostAddress::LocalHost));
    }
    quint16 port() const { return mServer.serverPort(); }
    // Goes up just before an answer is written. Tests read 0 as the sign that no probe got as far
    // as the destination.
    int requests = 0;

private:
    QTcpServer mServer;
    QByteArray mStatusLine;
    QByteArray mRequest;
};

// The probe's answer, or -2 for a failure.
qint64 probe(VpnEnginePlugin &plugin, const QString &url) {
    const auto ms = runTask(plugin.probeTunnelHttp(url));
    return ms.ok() ? ms.value() : -2;
}

// For probes that must answer: time enough for a busy machine.
VpnEngineOptions patientProbes(VpnEngineOptions o) {
    o.probeTimeout = std::chrono::seconds(10);
    return o;
}

} // namespace

TEST_F(VpnEngineFixture, ProbeGoesThroughTheCoresSocksInboundAndTimesTheAnswer) {
    ProbeHttpTarget target;
    Socks5TestServer socks;
    EngineScopedEnv port("FAKE_TUNVALE_SOCKS_PORT", QByteArray::number(socks.port()));
    auto plugin = makePlugin(patientProbes(options()));
    const QString byAddress = QStringLiteral("http://127.0.0.1:%1/generate_204").arg(target.port());
    // Before a tunnel runs there is nothing to probe through.
    EXPECT_EQ(probe(*plugin, byAddress), -1);
    EXPECT_EQ(target.requests, 0);

    startConnected(*plugin);
    const qint64 ms = probe(*plugin, byAddress);
    // On the loopback an answer can arrive in under a millisecond. It still has to count as at
    // least 1, so a success never reads as 0.
    EXPECT_GE(ms, 1);
    EXPECT_LE(ms, 59999);
    EXPECT_EQ(target.requests, 1);

    // A host name reaches the proxy unresolved: the core resolves it, not this machine.
    const QString byName = QStringLiteral("http://probe.test:%1/generate_204").arg(target.port());
    // Names under .test are reserved and not found by public name servers. The probe can therefore
    // succeed only if the name itself goes to the proxy, which notes it in requestedHosts.
    EXPECT_GE(probe(*plugin, byName), 1);
    EXPECT_EQ(socks.requestedHosts.last(), QStringLiteral("probe.test"));
}

TEST_F(VpnEngineFixture, ProbeAnswersMinusOneWhenNothingAnswersThroughTheTunnel) {
    ProbeHttpTarget target;
    struct Case {
        const char *name;
        std::optional<Socks5TestServer::Mode> socks; // none: nothing listens on the port
        // Replaces the final configuration after the connect with one that has an HTTP inbound
        // only. The relaying proxy is up, but the engine finds no port to reach it by.
        bool finalConfigWithoutSocks = false;
    };
    // The cases stop at different points: no connection, a broken handshake, a handshake without a
    // reply, and no port to connect to. The silent proxy is the one that only the probe's own
    // time-out can end.
    const Case cases[] = {
        {"refused", std::nullopt},
        {"proxy answers garbage", Socks5TestServer::Mode::garbage},
        {"proxy stays silent", Socks5TestServer::Mode::silent},
        {"no SOCKS inbound in the final configuration", Socks5TestServer::Mode::relay, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the branch so that the server lives until the probe is over.
        std::optional<Socks5TestServer> socks;
        quint16 socksPort = 0;
        if (c.socks) {
            socks.emplace(*c.socks);
            socksPort = socks->port();
        } else {
            // Listening for a moment yields a port number that is free. The server closes at the
            // end of this block, before the tunnel starts.
            QTcpServer reserve;
            ASSERT_TRUE(reserve.listen(QHostAddress::LocalHost));
            socksPort = reserve.serverPort(); // closed again: refused
        }
        EngineScopedEnv port("FAKE_TUNVALE_SOCKS_PORT", QByteArray::number(socksPort));
        auto plugin = makePlugin();
        startConnected(*plugin);
        if (c.finalConfigWithoutSocks)
            writeContainerFile(VpnAppGroup::finalConfigFileName, R"({"inbounds":[{"protocol":"http","port":8080}]})");
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(probe(*plugin, QStringLiteral("http://127.0.0.1:%1/").arg(target.port())),
                  -1);
        // The time-out plus 2000 ms of slack for a busy machine, so a probe that overruns its own
        // limit fails.
        EXPECT_LT(took.elapsed(), options().probeTimeout.count() + 2000);
    }
    // Taken after the loop, over all cases: even where a working proxy was running, the probe must
    // not have gone to the target directly.
    EXPECT_EQ(target.requests, 0);
}

// The probe measures whether something answers through the tunnel. A 503 has made the whole way
// there and back, so judging the status would report a working tunnel as dead.
TEST_F(VpnEngineFixture, AnyHttpStatusCountsAsAnAnswer) {
    ProbeHttpTarget target("HTTP/1.1 503 Service Unavailable");
    Socks5TestServer socks;
    EngineScopedEnv port("FAKE_TUNVALE_SOCKS_PORT", QByteArray::number(socks.port()));
    auto plugin = makePlugin(patientProbes(options()));
    startConnected(*plugin);
    EXPECT_GE(probe(*plugin, QStringLiteral("http://127.0.0.1:%1/").arg(target.port())), 1);
}

// The probe wants the answer's head only: an endless body (256 MiB offered as fast as it is
// taken) is not read on, and the destination sees the probe leave after what the loopback's and
// the proxy's buffers hold, not after the whole time-out.
TEST_F(VpnEngineFixture, ProbeLeavesAnEndlessBodyAtItsHead) {
    FakeBackend backend;
    ASSERT_TRUE(backend.listen());
    // 4096 pieces of 64 KiB make the 256 MiB. With chunked encoding the head names no length, so
    // the probe cannot tell from it how much would follow.
    backend.setAnswer("GET", "/endless", FakeResponse::stream(QByteArray(64 * 1024, 'x'), 0, 4096).withChunkedEncoding());
    Socks5TestServer socks;
    EngineScopedEnv port("FAKE_TUNVALE_SOCKS_PORT", QByteArray::number(socks.port()));
    auto plugin = makePlugin(patientProbes(options()));
    startConnected(*plugin);
    EXPECT_GE(probe(*plugin, backend.baseUrl() + QStringLiteral("/endless")), 1);
    // The probe answers at the head, and the destination learns of the closed connection a little
    // later through the proxy, so the end of the stream is waited for before the bytes are
    // counted.
    ASSERT_TRUE(waitUntil([&] { return backend.activeStreams() == 0; }));
    // 12 MiB is less than a twentieth of what is offered. That leaves ample room for buffers and
    // still fails if the body is read on.
    EXPECT_LT(backend.streamedBytes(), 12 * 1024 * 1024); // loopback and proxy buffers included
}

TEST_F(VpnEngineFixture, ProbeRefusesArgumentsThatAreNoWebAddress) {
    auto plugin = makePlugin();
    // An empty text, another scheme, a web address without a host, and plain words. No tunnel runs
    // here, which for a proper address gives -1, so a failure shows that the argument is checked
    // before the tunnel is.
    for (const char *url : {"", "ftp://127.0.0.1/", "http://", "not a url at all"}) {
        SCOPED_TRACE(url);
        const auto ms = runTask(plugin->probeTunnelHttp(QString::fromUtf8(url)));
        ASSERT_FALSE(ms.ok()) << "accepted";
        EXPECT_EQ(ms.failure().code, VpnEngineFailure::Code::invalidArgument);
    }
}

TEST_F(VpnEngineFixture, TunnelLogIsReadAsTextAndClearedOnRequest) {
    auto plugin = makePlugin();
    // A log that does not exist yet reads as an empty text.
    EXPECT_EQ(runTask(plugin->readTunnelLog()).value(), QString());

    writeContainerFile(VpnAppGroup::tunnelLogFileName, "[2025-01-01T00:00:00Z] startTunnel\n[2025-01-01T00:00:01Z] geo: ready (App Group)\n");
    EXPECT_EQ(runTask(plugin->readTunnelLog()).value(),
              QStringLiteral("[2025-01-01T00:00:00Z] startTunnel\n[2025-01-01T00:00:01Z] geo: ready (App Group)\n"));

    // Bytes that are no UTF-8 are replaced, the rest stays readable.
    writeContainerFile(VpnAppGroup::tunnelLogFileName, "[t] tunnel failed: \xff\xfe\n");
    // 0xFF and 0xFE never occur in UTF-8. toStdString encodes the text as UTF-8 again, where a
    // replacement character is EF BF BD, so a 0xFF left over would mean that the raw byte had been
    // passed through.
    const std::string text = runTask(plugin->readTunnelLog()).value().toStdString();
    // rfind from position 0 can match only at the very start, which makes this a test of the
    // text's beginning.
    EXPECT_EQ(text.rfind("[t] tunnel failed: ", 0), 0u);
    EXPECT_EQ(text.find('\xff'), std::string::npos);

    // An oversized log is read from its end, starting at a whole line.
    QByteArray huge;
    // Fills the log until it is more than 100 bytes past the limit, so the first lines have to be
    // dropped. The numbers give the lines different lengths, so the cut is not tied to one fixed
    // line size.
    for (int i = 0; huge.size() <= VpnTunnelFiles::kMaxLogBytes + 100; ++i)
        huge += "[t] line " + QByteArray::number(i) + "\n";
    huge += "[t] tunnel failed: last\n";
    writeContainerFile(VpnAppGroup::tunnelLogFileName, huge);
    const QString tail = runTask(plugin->readTunnelLog()).value();
    // A cut at the bare byte limit would mostly land inside a line; this start shows that the rest
    // of such a line was skipped. The text is ASCII, so its size in characters can be held against
    // the limit in bytes.
    EXPECT_TRUE(tail.startsWith(QStringLiteral("[t] line "))) << tail.left(40).toStdString();
    EXPECT_TRUE(tail.endsWith(QStringLiteral("[t] tunnel failed: last\n")));
    EXPECT_LE(tail.size(), VpnTunnelFiles::kMaxLogBytes);

    EXPECT_TRUE(runTask(plugin->clearTunnelLog()).ok());
    // Clearing removes the file itself, which leaves the same situation as before the first run,
    // where the log reads as empty.
    EXPECT_FALSE(QFile::exists(containerFile(VpnAppGroup::tunnelLogFileName)));
    EXPECT_TRUE(runTask(plugin->clearTunnelLog()).ok()); // nothing to clear is no error
}

// A tunnel that cannot run is still a successful answer: ready is false, and problem and subject
// say what is in the way. The App can thus name the obstacle before anyone tries to connect.
TEST_F(VpnEngineFixture, SystemExtensionIsReadyOnlyWithTunvaleCoreAndNetworkAdministration) {
    struct Case {
        const char *name;
        QString tunvale;
        QString core;
        bool mayAdminister;
        bool ready;
        VpnEngineProblem problem;
        // The path of a missing tunvale or of one without the right, the group a tunvale is kept
        // for, or the core that drops the right. Empty when all is well and when the core is
        // missing.
        QString subject;
    };
    const QString fake = QStringLiteral(PELORA_FAKE_TUNVALE);
    const QString missing = scratch.path() + QStringLiteral("/missing");
    // What a user outside tunvale's group sees of it: a file they may not execute.
    const QString keptForGroup = writeScript(QStringLiteral("tunvale-of-group"), "exit 0\n");
    QFile::setPermissions(keptForGroup, QFile::ReadOwner | QFile::WriteOwner);
    const QString dropping = writeScript(QStringLiteral("v2ray-with-capabilities"), "exit 0\n");
    const Case cases[] = {
        {"all there", fake, core, true, true, VpnEngineProblem::none, {}},
        {"no tunvale", missing, core, true, false, VpnEngineProblem::tunvaleMissing, missing},
        {"tunvale kept for its group", keptForGroup, core, true, false, VpnEngineProblem::tunvaleForGroupOnly, QFileInfo(keptForGroup).group()},
        {"no core", fake, missing, true, false, VpnEngineProblem::coreMissing, {}},
        // The fix names the very program the engine starts.
        {"no CAP_NET_ADMIN", fake, core, false, false, VpnEngineProblem::tunvaleLacksCapability, fake},
        // A core with file capabilities of its own would lose the right tunvale hands on: named
        // before any tap, with the core to copy.
        {"core drops the right", fake, dropping, true, false, VpnEngineProblem::coreDropsCapability, dropping},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VpnEngineOptions o = options();
        o.tunvaleProgram = c.tunvale;
        o.coreProgram = c.core;
        // Declared before the plugin because the callback writes to it by reference, and the
        // plugin that holds the callback has to go first.
        QString askedAbout;
        o.mayAdministerNetwork = [&](const QString &tunvale) {
            askedAbout = tunvale;
            return c.mayAdminister;
        };
        // Only the script in dropping answers false, so no other case can stumble over the core's
        // capabilities. The parameter hides the fixture's member of the same name.
        o.coreKeepsNetAdmin = [&](const QString &core) { return core != dropping; };
        auto plugin = makePlugin(o);
        const VpnTunnelReadiness answer = runTask(plugin->checkTunnelReadiness()).value();
        EXPECT_EQ(answer.ready, c.ready);
        EXPECT_EQ(answer.problem, c.problem);
        EXPECT_EQ(answer.subject, c.subject);
        if (!c.mayAdminister)
            EXPECT_EQ(askedAbout, fake);
    }
}

TEST_F(VpnEngineFixture, CoreVersionIsTheFirstLineTheCorePrints) {
    struct Case {
        const char *name;
        QByteArray script; // empty: no core at all
        // No value where no version can be had: the core prints nothing, does not end in time or
        // does not exist.
        std::optional<QString> expected;
    };
    // The first line that is not blank counts, whatever the exit code: the v2ray 4 script prints
    // its line, waits in cat until its input ends and leaves with code 2, and the line is still
    // taken. In the case that never ends, exec turns the started shell into the sleep itself, so
    // ending that one process leaves no sleep behind.
    const Case cases[] = {
        {"xray", "echo 'Xray 1.8.24 (Xray, Penetrates Everything.) 5e20b8d (go1.22.2 linux/amd64)'\necho 'A unified platform'\n",
         QStringLiteral("Xray 1.8.24 (Xray, Penetrates Everything.) 5e20b8d (go1.22.2 linux/amd64)")},
        // A core that prints its version and then fails on an empty configuration.
        {"v2ray 4", "echo 'V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)'\ncat >/dev/null\necho 'panic: EOF' >&2\nexit 2\n",
         QStringLiteral("V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)")},
        {"blank lines first", "echo\necho '   '\necho 'Xray 25.1.1'\n", QStringLiteral("Xray 25.1.1")},
        // Asked for its version only: without an argument a core would start running instead.
        {"asked with -version", "echo \"Xray 25.1.1 asked:$*\"\n", QStringLiteral("Xray 25.1.1 asked:-version")},
        {"prints nothing", "exit 0\n", std::nullopt},
        {"never ends", "exec sleep 30\n", std::nullopt},
        {"no core", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VpnEngineOptions o = options();
        // Only the core that never ends needs the short bound; the others end on their own, and a
        // loaded machine may take longer than it to start a shell at all.
        if (QByteArrayView(c.name) != "never ends")
            o.versionTimeout = std::chrono::seconds(10);
        o.coreProgram = c.script.isEmpty() ? scratch.path() + QStringLiteral("/no-core")
                                           : writeScript(QStringLiteral("core-%1").arg(QString::fromLatin1(c.name).replace(' ', '-')), c.script);
        auto plugin = makePlugin(o);
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(runTask(plugin->getCoreVersion()).value(), c.expected);
        // The sleep would last 30 seconds, so this holds only if the engine gives up at
        // versionTimeout. The 2000 ms are slack for a busy machine.
        EXPECT_LT(took.elapsed(), o.versionTimeout.count() + 2000);
    }
}

TEST_F(VpnEngineFixture, ProgramsComeFromTheEnvironmentThenFromNextToTheAppAndFromPath) {
    const QString bin = scratch.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    // Puts an executable file into the one folder on PATH. A lookup can find only what has been
    // made so far, so the order of these calls decides what each check below sees.
    const auto makeProgram = [&](const QString &name) {
        const QString path = bin + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // Replaces PATH as a whole, so a core installed on the machine that runs the test cannot be
    // found.
    EngineScopedEnv path("PATH", bin.toUtf8());
    EngineScopedEnv noCore("THEPELORA_XRAY_CORE", "");
    EngineScopedEnv noTunvale("THEPELORA_TUNVALE", "");

    // Root's lookup; any other user gets the core tunvale chooses itself, whatever the
    // environment and PATH name (both asked for, whoever runs the test).
    constexpr uid_t root = 0;
    constexpr uid_t user = 1000;
    // Taken before either program exists and compared again after each change: for a user other
    // than root the answer must not move.
    const QString usersCore = VpnEnginePrograms::corePath(user);
    EXPECT_EQ(VpnEnginePrograms::corePath(root), QString());
    const QString v2ray = makeProgram(QStringLiteral("v2ray"));
    EXPECT_EQ(VpnEnginePrograms::corePath(root), v2ray);
    const QString xray = makeProgram(QStringLiteral("xray"));
    EXPECT_EQ(VpnEnginePrograms::corePath(root), xray); // the real core before the stand-in
    EXPECT_EQ(VpnEnginePrograms::corePath(user), usersCore);
    {
        // A bare name is looked up on PATH: v2ray becomes the file in bin and goes before the xray
        // that the lookup would otherwise prefer.
        EngineScopedEnv byName("THEPELORA_XRAY_CORE", "v2ray");
        EXPECT_EQ(VpnEnginePrograms::corePath(root), v2ray);
        EXPECT_EQ(VpnEnginePrograms::corePath(user), usersCore);
    }
    {
        // A path is handed back as it stands. The test does not create this file, so the answer
        // must not depend on its being there.
        EngineScopedEnv byPath("THEPELORA_XRAY_CORE", "/opt/xray/xray");
        EXPECT_EQ(VpnEnginePrograms::corePath(root), QStringLiteral("/opt/xray/xray"));
        EXPECT_EQ(VpnEnginePrograms::corePath(user), usersCore);
    }

    // A build tree keeps tunvale beside the program; an installed prefix in libexec/thepelora.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QString programs = prefix.filePath(QStringLiteral("bin"));
    const QString installed = prefix.filePath(QStringLiteral("libexec/thepelora/tunvale"));
    ASSERT_TRUE(QDir().mkpath(programs));
    EXPECT_EQ(VpnEnginePrograms::tunvalePath(programs), programs + QStringLiteral("/tunvale")); // neither: named in the message
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    // Opening for writing creates an empty file without the execute right. That is enough here:
    // the lookup goes by the file's presence, and whether it can be run is a matter for the
    // readiness check.
    ASSERT_TRUE(QFile(installed).open(QIODevice::WriteOnly));
    EXPECT_EQ(VpnEnginePrograms::tunvalePath(programs), installed);
    // Now both places hold a file, and the one beside the program has to win over the installed
    // one.
    ASSERT_TRUE(QFile(programs + QStringLiteral("/tunvale")).open(QIODevice::WriteOnly));
    EXPECT_EQ(VpnEnginePrograms::tunvalePath(programs), programs + QStringLiteral("/tunvale"));

    EngineScopedEnv tunvale("THEPELORA_TUNVALE", "/opt/pelora/tunvale");
    EXPECT_EQ(VpnEnginePrograms::tunvalePath(), QStringLiteral("/opt/pelora/tunvale"));
}

TEST(VpnEngineCapabilities, FileCapabilityAttributeGrantsNetAdminOnlyInItsPermittedSet) {
    // Little-endian words: magic (revision | effective flag), then permitted/inheritable pairs.
    const auto words = [](std::initializer_list<quint32> values) {
        QByteArray out;
        for (quint32 v : values) {
            for (int i = 0; i < 4; ++i)
                out += char(v >> (8 * i) & 0xff);
        }
        return out;
    };
    // CAP_NET_ADMIN is capability number 12, which makes its bit 0x1000 in the first permitted
    // word.
    constexpr quint32 netAdmin = 1u << 12;
    struct Case {
        const char *name;
        QByteArray attribute;
        bool grants;
    };
    // In {0x02000001, netAdmin, 0, 0, 0} the second word is the permitted set for capabilities 0
    // to 31 and the third the inheritable one; the last two are the same pair for 32 and up.
    // Revision 1 has a single pair, and revision 3 adds a root id. Only the permitted bit decides
    // here, so the effective flag in the lowest bit may be off. The truncated case has 8 bytes
    // where revision 2 needs 20, and grants nothing.
    const Case cases[] = {
        {"revision 2, +ep", words({0x02000001, netAdmin, 0, 0, 0}), true},
        {"revision 2, +p only", words({0x02000000, netAdmin, 0, 0, 0}), true},
        {"revision 3 with a root id", words({0x03000001, netAdmin | 1u, 0, 0, 0, 1000}), true},
        {"revision 1", words({0x01000001, netAdmin, 0}), true},
        {"other capabilities", words({0x02000001, 1u << 13, 0, 0, 0}), false},
        {"inheritable only", words({0x02000001, 0, netAdmin, 0, 0}), false},
        {"unknown revision", words({0x04000001, netAdmin, 0, 0, 0}), false},
        {"truncated", words({0x02000001, netAdmin}), false},
        {"empty", QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VpnEnginePrograms::fileCapabilityGrantsNetAdmin(c.attribute), c.grants);
    }

    // Exec of a core with file capabilities clears the ambient right tunvale hands on, unless
    // the core's own grant it, effective at once.
    const struct {
        const char *name;
        // No value stands for a file without the attribute, which keeps the right. An attribute
        // that is present but malformed counts as losing it.
        std::optional<QByteArray> attribute;
        // An attribute keeps the right only if it permits netAdmin and also has the effective
        // flag. With netAdmin permitted, 0x02000001 gives true and 0x02000000 gives false, whereas
        // fileCapabilityGrantsNetAdmin answers true to both.
        bool keeps;
    } cores[] = {
        {"no file capabilities", std::nullopt, true},
        {"Debian's v2ray: cap_net_bind_service=ep", words({0x02000001, 1u << 10, 0, 0, 0}), false},
        {"its own cap_net_admin=ep", words({0x02000001, netAdmin | 1u << 10, 0, 0, 0}), true},
        {"cap_net_admin=p, not effective", words({0x02000000, netAdmin, 0, 0, 0}), false},
        {"malformed", QByteArray("xx"), false},
    };
    for (const auto &c : cores) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VpnEnginePrograms::fileCapabilityKeepsNetAdmin(c.attribute), c.keeps);
    }

    // The mask is hexadecimal text. 3fffffffff has bits 0 to 37 set, bit 12 among them, and 1000
    // is bit 12 alone. 2fff has bits 0 to 11 and 13, so just the wanted one is missing. The last
    // text has 20 digits, more than the 16 of a 64-bit mask, and is refused although its value
    // would be 0x1000.
    EXPECT_TRUE(VpnEnginePrograms::capabilityMaskHasNetAdmin("0000003fffffffff"));
    EXPECT_TRUE(VpnEnginePrograms::capabilityMaskHasNetAdmin("1000"));
    EXPECT_FALSE(VpnEnginePrograms::capabilityMaskHasNetAdmin("0000000000000000"));
    EXPECT_FALSE(VpnEnginePrograms::capabilityMaskHasNetAdmin("0000000000002fff"));
    EXPECT_FALSE(VpnEnginePrograms::capabilityMaskHasNetAdmin("zz"));
    EXPECT_FALSE(VpnEnginePrograms::capabilityMaskHasNetAdmin("00000000000000001000"));
}

TEST_F(VpnEngineFixture, DeviceInfoNamesThisMachineWithoutItsRawMachineId) {
    auto plugin = makePlugin();
    const VpnDeviceIdentity info = runTask(plugin->getDeviceInfo()).value();
    EXPECT_EQ(info.os, QStringLiteral("linux"));
    EXPECT_FALSE(info.model.isEmpty());
    const VpnDeviceIdentity again = runTask(plugin->getDeviceInfo()).value(); // stable
    // All four fields are compared: an hwid that changed from call to call would make one machine
    // look like several.
    EXPECT_EQ((QStringList{again.hwid, again.os, again.osVersion, again.model}), (QStringList{info.hwid, info.os, info.osVersion, info.model}));

    const QByteArray machineId = QSysInfo::machineUniqueId();
    const QString hwid = info.hwid;
    // Qt returns an empty id where the system offers none, and then there is nothing to compare
    // with.
    if (!machineId.isEmpty()) {
        EXPECT_EQ(hwid, VpnDeviceIdentity::hwidFromMachineId(machineId));
        EXPECT_FALSE(hwid.contains(QString::fromLatin1(machineId)));
    }
    EXPECT_TRUE(VpnDeviceIdentity::hwidFromMachineId("").isEmpty());
    // The newline at the end, as a text file would have it, must not count: the same id without it
    // gives the same result below. Another id has to give another one.
    const QString derived = VpnDeviceIdentity::hwidFromMachineId("0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(derived.size(), 32);
    EXPECT_EQ(derived, derived.toLower());
    EXPECT_EQ(derived, VpnDeviceIdentity::hwidFromMachineId("0123456789abcdef0123456789abcdef"));
    EXPECT_NE(derived, VpnDeviceIdentity::hwidFromMachineId("fedcba9876543210fedcba9876543210"));
    // Control characters go without a space in their place and the ends are trimmed: the tab and
    // \x01 vanish, which joins "Think" and "Pad", while the blank before X1 stays.
    EXPECT_EQ(VpnDeviceIdentity::printable(QStringLiteral("  Think\tPad\x01 X1\n")), QStringLiteral("ThinkPad X1"));
}

TEST_F(VpnEngineFixture, GeoInstallRunsTheHostsInstaller) {
    auto plugin = makePlugin();
    EXPECT_TRUE(runTask(plugin->installBundledGeo()).ok()); // none registered: nothing to do

    int installs = 0;
    plugin->setGeoInstaller([&] { ++installs; });
    EXPECT_TRUE(runTask(plugin->installBundledGeo()).ok());
    // The installer has to have run by the time the task ends, as the count is read without a
    // wait.
    EXPECT_EQ(installs, 1);
    // An exception from the installer must not travel on to the caller: the install still answers
    // ok, so the App goes on without the geo files.
    plugin->setGeoInstaller([] { throw std::runtime_error("disk full"); });
    EXPECT_TRUE(runTask(plugin->installBundledGeo()).ok());
}

// Initialising sends one event of its own accord, so the App has a state to show before any tunnel
// was started. It is the same row of zeros that closes a run.
TEST_F(VpnEngineFixture, InitializeAnnouncesWhereTheEngineStands) {
    auto plugin = makePlugin();
    EXPECT_TRUE(runTask(plugin->initializeEngine()).ok());
    // Fatal on purpose: last() on an empty list is undefined.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.last(), (QStringList{"00:00:00", "0", "0", "0", "0", "DISCONNECTED"}));
}

TEST_F(VpnEngineFixture, ProbePortIsTheBridgesSocksInboundOfTheFinalConfiguration) {
    struct Case {
        const char *name;
        QByteArray finalConfig; // empty: no file
        // A quint16 ends at 65535. The 70000 below has to be refused, as cutting it to 16 bits
        // would give 4464, a valid port that belongs to something else.
        std::optional<quint16> port;
    };
    // The tag in_proxy goes before the order: 41001 is taken although 1080 comes first. Without a
    // tag the first SOCKS inbound counts, and the HTTP one before it is passed over. A port given
    // as text is not converted, and a file that is broken or absent gives no value in the same
    // way.
    const Case cases[] = {
        {"the bridge's inbound", R"({"inbounds":[{"listen":"127.0.0.1","port":41000,"protocol":"socks","tag":"in_proxy"}]})", 41000},
        {"tagged one wins", R"({"inbounds":[{"port":1080,"protocol":"socks"},{"port":41001,"protocol":"socks","tag":"in_proxy"}]})", 41001},
        {"first SOCKS without a tag", R"({"inbounds":[{"port":8080,"protocol":"http"},{"port":1081,"protocol":"socks"}]})", 1081},
        {"port as text", R"({"inbounds":[{"port":"41000","protocol":"socks","tag":"in_proxy"}]})", std::nullopt},
        {"port out of range", R"({"inbounds":[{"port":70000,"protocol":"socks","tag":"in_proxy"}]})", std::nullopt},
        {"inbounds no list", R"({"inbounds":{"port":41000,"protocol":"socks"}})", std::nullopt},
        {"no JSON", "{\"inbounds\":[", std::nullopt},
        {"no file", QByteArray(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last case writes no file and would otherwise read the one left by the case before
        // it.
        QFile::remove(containerFile(VpnAppGroup::finalConfigFileName));
        if (!c.finalConfig.isEmpty())
            writeContainerFile(VpnAppGroup::finalConfigFileName, c.finalConfig);
        EXPECT_EQ(VpnTunnelFiles::finalConfigSocksPort(), c.port);
    }
}

// The check reads the core's own file: a file with Debian v2ray's capabilities loses the right,
// a plain one keeps it. Setting the attribute takes CAP_SETFCAP: skipped without it.
TEST_F(VpnEngineFixture, ACoreWithItsOwnFileCapabilitiesIsFoundOnDisk) {
    const QString plain = writeScript(QStringLiteral("plain-core"), "exit 0\n");
    const QString withCaps = writeScript(QStringLiteral("capable-core"), "exit 0\n");
    // Goes through a real file, where the tables in VpnEngineCapabilities hand over bytes. A
    // script just written has no capability attribute, so the right is kept.
    EXPECT_TRUE(VpnEnginePrograms::coreFileKeepsNetAdmin(plain));
    // struct vfs_cap_data revision 2, effective: cap_net_bind_service (10) permitted.
    const unsigned char v2ray[20] = {0x01, 0, 0, 0x02, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (::setxattr(QFile::encodeName(withCaps).constData(), "security.capability", v2ray, sizeof v2ray, 0) != 0)
        PELORA_SKIP_PRIVILEGED() << "cannot set file capabilities here: " << std::strerror(errno);
    // Both scripts have the same content and rights, so only the attribute can account for the
    // opposite answer.
    EXPECT_FALSE(VpnEnginePrograms::coreFileKeepsNetAdmin(withCaps));
}
