/*
 * Drives a TunvaleSession over the fixture's provider and fake host, and checks what comes out of
 * its two callbacks: state lines and one exit code. A session test usually prepares the start,
 * starts, waits for the lines or the exit code it expects, and then compares them with the host's
 * tear-down count and the end of the log. The results arrive while waitUntil() polls, so comparing
 * before the wait would read a half-filled output. The table tests at the end need no session:
 * they hand argument lists to TunvaleArguments::parse() and check the value or the error text.
 */
#include "provider_fixture.h"
#include "tunvale_session.h"

namespace {

// What the engine plug-in would see: the state lines and the exit code.
struct SessionOutput {
    // In the order the session reported them; the tests compare whole lists, so an extra or
    // repeated state shows up as a failure.
    QStringList lines;
    // Empty until the exit callback runs, which is how waitForExit() tells "not yet" from an exit
    // with code 0.
    std::optional<int> exitCode;
};

} // namespace

class TunvaleSessionTest : public ProviderFixture {
protected:
    // Declared before session because the callbacks write into it: members are destroyed in
    // reverse order, so output is still there while the session is being destroyed.
    SessionOutput output;
    TunvaleSession session{*provider, *rig.host, [this](const QString &line) { output.lines.append(line); },
                           [this](int code) {
                               // A second exit fails the test, but the newer code still replaces
                               // the first one.
                               EXPECT_FALSE(output.exitCode) << "exited twice";
                               output.exitCode = code;
                           }};

    // ASSERT_TRUE returns from this helper alone: after a timeout the calling test is marked as
    // failed but goes on with its next line.
    void waitForExit() { ASSERT_TRUE(waitUntil([&] { return output.exitCode.has_value(); })); }
};

TEST_F(TunvaleSessionTest, ConnectsAndDisconnectsOnAStop) {
    // Without this step a start fails for want of a configuration, as the next test shows.
    prepareStart();
    session.start();
    ASSERT_TRUE(waitUntil([&] { return output.lines.size() == 2; }));
    EXPECT_EQ(output.lines, (QStringList{QStringLiteral("state: connecting"), QStringLiteral("state: connected")}));
    // Still zero while connected, so the single tear-down counted below belongs to the stop.
    EXPECT_EQ(rig.host->mTearDowns, 0);

    session.stop();
    session.stop(); // a second signal while stopping changes nothing
    waitForExit();
    EXPECT_EQ(output.lines.last(), QStringLiteral("state: disconnected"));
    // An empty optional is not equal to 0, so this also fails if no exit code arrived.
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(rig.host->mTearDowns, 1);
    // A stop that was asked for is logged with reason 1; the failure tests below expect reason 2.
    EXPECT_EQ(logMessages().last(), QStringLiteral("stopTunnel reason=1"));
}

TEST_F(TunvaleSessionTest, FailedStartSaysWhyAndExitsWithOne) {
    session.start();
    waitForExit();
    // The whole list is compared: a failed start reports neither "connected" before the failure
    // nor "disconnected" after it.
    EXPECT_EQ(output.lines, (QStringList{QStringLiteral("state: connecting"),
                                         QStringLiteral("state: failed: [other] Нет конфига VPN в App Group")}));
    EXPECT_EQ(output.exitCode, 1);
    // The host is torn down although the tunnel never came up.
    EXPECT_EQ(rig.host->mTearDowns, 1);
}

TEST_F(TunvaleSessionTest, StopDuringTheStartOnlyDisconnects) {
    prepareStart();
    auto latch = std::make_shared<TunnelTestLatch>();
    // The lambda copies the shared pointer, so the latch lives as long as this hook does. The hook
    // has to be in place before start(), which creates the core.
    rig.onNewCore = [latch](FakeXrayCore &core) { core.holdRunOn(latch); };
    session.start();
    // Once the latch has a waiter, the core is inside its run, so the stop below falls in the
    // middle of the start and not before or after it.
    ASSERT_TRUE(waitUntil([&] { return latch->waiting(); }));
    session.stop();
    // Opened after stop(), so the core's run completes when the stop has already been asked for.
    latch->open();
    waitForExit();
    // Delivers what is still queued after the exit, so that a late "connected" or a second exit
    // would be caught by the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(output.lines, (QStringList{QStringLiteral("state: connecting"), QStringLiteral("state: disconnected")}));
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(rig.cores.first()->stopCount(), 1);
}

TEST_F(TunvaleSessionTest, CoreExitWhileConnectedFailsTheTunnel) {
    prepareStart();
    session.start();
    ASSERT_TRUE(waitUntil([&] { return output.lines.size() == 2; }));
    // Reported while connected: the exit code and the core's last words both end up in the failure
    // message, and the session exits with 1.
    session.coreExited(3, QStringLiteral("panic: boom"));
    waitForExit();
    EXPECT_EQ(output.lines.last(), QStringLiteral("state: failed: [core-refused] the Xray core exited with code 3: panic: boom"));
    EXPECT_EQ(output.exitCode, 1);
    const QStringList log = logMessages();
    // Guards the two subtractions below, which need at least two messages.
    ASSERT_GE(log.size(), 2);
    // The cause is logged before the tunnel is stopped, so the log gives the reason ahead of its
    // consequence.
    EXPECT_EQ(log.mid(log.size() - 2), (QStringList{QStringLiteral("tunnel failed: [core-refused] the Xray core exited with code 3: panic: boom"),
                                                    QStringLiteral("stopTunnel reason=2")}));
    EXPECT_EQ(rig.cores.first()->stopCount(), 1);
}

TEST_F(TunvaleSessionTest, LosingTheInterfaceFailsTheTunnelOnce) {
    prepareStart();
    session.start();
    ASSERT_TRUE(waitUntil([&] { return output.lines.size() == 2; }));
    const TunnelFailure why{TunnelFailureCause::deviceGone,
                            QStringLiteral("the tunnel's interface tunvale0 was removed; the tunnel is down")};
    session.interfaceLost(why);
    // The repeated report must add nothing: a second exit would trip the check in the exit
    // callback, and a second tear-down would make the count below 2.
    session.interfaceLost(why);
    waitForExit();
    EXPECT_EQ(output.lines.last(), QStringLiteral("state: failed: [device-gone] ") + why.message);
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(rig.host->mTearDowns, 1);
    const QStringList log = logMessages();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.mid(log.size() - 2), (QStringList{QStringLiteral("tunnel failed: [device-gone] ") + why.message,
                                                    QStringLiteral("stopTunnel reason=2")}));
}

TEST_F(TunvaleSessionTest, CoreExitBeforeTheConnectionIsLeftToTheStart) {
    // No start() came before this call, so the session has no connection to fail: it prints no
    // state and gives no exit code.
    session.coreExited(1, QString());
    QCoreApplication::processEvents();
    EXPECT_TRUE(output.lines.isEmpty());
    EXPECT_FALSE(output.exitCode);
}

// Whether the core may reach the LAN: only an explicit true opens it; anything but true, false
// or null refuses the start.
TEST(TunvaleArgumentsTest, TheCoreReachesTheLanOnlyWhenTheOptionSaysTrue) {
    const struct {
        const char *options;
        std::optional<bool> reaches; // none: refused
    } cases[] = {
        {"{}", false},
        {R"({"node_may_reach_lan":null})", false},
        {R"({"node_may_reach_lan":false})", false},
        {R"({"node_may_reach_lan":true})", true},
        {"{broken", false},
        {R"({"node_may_reach_lan":"true"})", std::nullopt},
        {R"({"node_may_reach_lan":1})", std::nullopt},
        {R"({"node_may_reach_lan":[true]})", std::nullopt},
    };
    for (const auto &c : cases) {
        // Adds the row's options to a failure message; the rows share the same assertions and
        // could not be told apart otherwise.
        SCOPED_TRACE(c.options);
        QString error;
        // The row "{broken" is accepted with false: text that is not JSON counts as no options at
        // all, while a readable option of the wrong type is refused.
        const auto parsed = TunvaleArguments::parse({QStringLiteral("--options"), QString::fromUtf8(c.options)}, &error);
        // Ends the test on a mismatch, which makes reading *c.reaches below valid: a parsed value
        // implies an expected one.
        ASSERT_EQ(parsed.has_value(), c.reaches.has_value()) << error.toStdString();
        if (parsed)
            EXPECT_EQ(parsed->nodeMayReachLan, *c.reaches);
        else
            EXPECT_EQ(error, QStringLiteral("the option node_may_reach_lan is not true or false"));
    }
}

TEST(TunvaleArgumentsTest, ReadsTheCoreAndTheOptions) {
    const struct {
        QStringList arguments;
        // In a refused row the fields below are not compared, since there is no parsed value to
        // compare them with.
        bool accepted;
        QString core; // empty: tunvale chooses
        // The options written back as compact JSON. Both "[1]" and "{broken" are expected as "{}":
        // whatever is not a readable JSON object becomes an empty one.
        QString options;
        // The flags default to false, so a row lists them just up to the last one it sets.
        bool watchStdin = false;
        bool clean = false;
        bool help = false;
        bool version = false;
    } cases[] = {
        {{QStringLiteral("--stop-when-stdin-closes"), QStringLiteral("--core"), QStringLiteral("/x")}, true,
         QStringLiteral("/x"), QStringLiteral("{}"), true},
        {{QStringLiteral("--core"), QStringLiteral("/usr/bin/v2ray"), QStringLiteral("--options"), QStringLiteral("{\"a\":1}")},
         true, QStringLiteral("/usr/bin/v2ray"), QStringLiteral("{\"a\":1}")},
        {{QStringLiteral("--options"), QStringLiteral("{}")}, true, QString(), QStringLiteral("{}")},
        {{QStringLiteral("--clean")}, true, QString(), QStringLiteral("{}"), false, true},
        {{QStringLiteral("--core"), QStringLiteral("/x"), QStringLiteral("--options"), QStringLiteral("[1]")}, true,
         QStringLiteral("/x"), QStringLiteral("{}")},
        {{QStringLiteral("--core"), QStringLiteral("/x"), QStringLiteral("--options"), QStringLiteral("{broken")}, true,
         QStringLiteral("/x"), QStringLiteral("{}")},
        {{QStringLiteral("--help")}, true, QString(), QStringLiteral("{}"), false, false, true},
        {{QStringLiteral("-h")}, true, QString(), QStringLiteral("{}"), false, false, true},
        {{QStringLiteral("--version")}, true, QString(), QStringLiteral("{}"), false, false, false, true},
        {{QStringLiteral("--core")}, false, QString(), QString()},
        {{QStringLiteral("--verbose")}, false, QString(), QString()},
    };
    for (const auto &c : cases) {
        QString error;
        const auto parsed = TunvaleArguments::parse(c.arguments, &error);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.arguments.join(QLatin1Char(' ')).toStdString();
        // The error text is filled exactly when the arguments are refused; an accepted list leaves
        // it empty.
        EXPECT_EQ(error.isEmpty(), c.accepted) << c.arguments.join(QLatin1Char(' ')).toStdString();
        if (parsed) {
            EXPECT_EQ(parsed->corePath, c.core);
            EXPECT_EQ(QString::fromUtf8(TunvaleJson::dumpCompact(parsed->options)), c.options);
            EXPECT_EQ(parsed->stopWhenStdinCloses, c.watchStdin);
            EXPECT_EQ(parsed->cleanOnly, c.clean);
            EXPECT_EQ(parsed->showHelp, c.help);
            EXPECT_EQ(parsed->showVersion, c.version);
        }
    }
}
