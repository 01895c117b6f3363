#pragma once

#include "tunvale_json.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

#include "packet_tunnel_provider.h"

class TunnelHost;

// tunvale's command line: --core <path of the core binary> (root only), --options <JSON object> and
// --stop-when-stdin-closes (the engine plug-in keeps a pipe open on stdin: when the application
// dies, even one the kernel would not signal our death to, the pipe closes and the tunnel stops).
struct TunvaleArguments {
    QString corePath;
    TunvaleJson::Json options = TunvaleJson::Json::object();
    bool stopWhenStdinCloses = false;
    // --clean: remove what a killed tunnel left behind, when no tunnel runs, and exit.
    bool cleanOnly = false;
    // --help / -h and --version: print and exit 0, before anything else (no lock, no device).
    bool showHelp = false;
    bool showVersion = false;
    // From the options: "kill_switch_blocking" (the firewall stays after the tunnel ends, until the
    // application lifts it), "bypass_subnets" (none: everything goes through the tunnel; else
    // only these IPv4 blocks, at most kMaxBypassSubnets, each a prefix with no host bits) and
    // "node_may_reach_lan" (true only for a node the user wrote: the core may reach the private
    // ranges; absent, it may not).
    bool killSwitch = false;
    std::optional<QStringList> bypassSubnets;
    bool nodeMayReachLan = false;
    static constexpr int kMaxBypassSubnets = 64;

    // From the arguments after the program's name. Without --core tunvale chooses the core itself
    // (CoreExecutable). Options that are no JSON object are ignored; keys of an object that hold
    // something else than they should refuse the start, as does anything wrong with the rest
    // (the error text says what).
    static std::optional<TunvaleArguments> parse(const QStringList &arguments, QString *error);
    // The one-line synopsis (stderr after a wrong argument) and the whole help (--help).
    static QString usage();
    static QString help();
};

// One tunnel process's life, as the engine plug-in sees it on stdout: "state: connecting", then
// "state: connected", or "state: failed: [<cause's code>] <message>" (TunnelFailure) and exit code 1; a stop (SIGTERM, SIGINT)
// ends with "state: disconnected" and exit code 0. A core that exits by itself while connected
// fails the tunnel: its line in the tunnel log, a stop with reason 2 (the provider failed), then
// "state: failed: ..." and exit code 1; so does the loss of the tunnel's interface. The host's
// network settings are undone before every exit.
class TunvaleSession : public QObject {
    Q_OBJECT
public:
    TunvaleSession(PacketTunnelProvider &provider, TunnelHost &host, std::function<void(const QString &)> emitLine,
                   std::function<void(int)> exit, QObject *parent = nullptr);

    void start();
    // A stop request; further ones while stopping are ignored. Once the tunnel has ended and the
    // host keeps the kill switch's firewall, it ends that keeping and the process.
    void stop(PacketTunnelProvider::StopReason reason = PacketTunnelProvider::StopReason::userRequested);
    // The core exited by itself.
    void coreExited(int exitCode, const QString &lastOutput);
    // The tunnel's interface went away: the tunnel fails (its rules go with the tear-down).
    void interfaceLost(const TunnelFailure &why);

private:
    // Nobody awaits these: each ends what it awaited in this session, if the session is still there.
    QCoro::Task<> awaitStart(QCoro::Task<std::optional<TunnelError>> start);
    QCoro::Task<> awaitStop(QCoro::Task<> stop);
    void finish(const QString &line, int exitCode);
    void fail(const TunnelFailure &why);

    PacketTunnelProvider &mProvider;
    TunnelHost &mHost;
    std::function<void(const QString &)> mEmitLine;
    std::function<void(int)> mExit;
    bool mConnected = false;
    bool mStopping = false;
    bool mFinished = false;
    int mExitCode = 0;
    std::optional<TunnelFailure> mFailure; // set when the stop under way ends a failed tunnel
};
