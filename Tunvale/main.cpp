// tunvale: the packet-tunnel process. The VPN engine plug-in starts it in the system's place and
// stops it with SIGTERM; see TunvaleSession for what it says on stdout.

#include "linux/core_executable.h"
#include "linux/linux_tunnel_host.h"
#include "linux/tunnel_firewall.h"
#include "linux/tunnel_lock.h"
#include "linux/tunvale_environment.h"
#include "lwip_bridge.h"
#include "packet_tunnel_provider.h"
#include "linux/process_xray_core.h"
#include "linux/stop_deadline.h"
#include "tunnel_geo_calls.h"
#include "tunnel_log_event.h"
#include "tunvale_log.h"
#include "tunvale_session.h"
#include "xray_tunnel.h"
#include "vpn_app_group.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A stop that has not ended tunvale by then ends it from the deadline's thread, with the rules
// removed: within the engine plug-in's own 10 s, after which it kills tunvale and the rules
// would stay until the next start.
constexpr std::chrono::milliseconds kStopBound{6000};

int signalPipe[2] = {-1, -1};
StopDeadline *stopDeadline = nullptr;

void onStopSignal(int signal) {
    const int saved = errno;
    const char number = char(signal);
    (void)!::write(signalPipe[1], &number, 1);
    if (stopDeadline)
        stopDeadline->arm();
    errno = saved;
}

// SIGKILL to every child of every thread of this process, and to the process group each child
// leads (the core leads one, with whatever a wrapper of it started).
void killChildren() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task) + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.read(64 * 1024).simplified().split(' ')) {
            bool ok = false;
            const int number = pid.toInt(&ok);
            if (ok && number > 0) {
                ::kill(-pid_t(number), SIGKILL);
                ::kill(pid_t(number), SIGKILL);
            }
        }
    }
}

// The deadline's last step, on its own thread while the main thread may be anywhere: the rules
// go (the device and the lock go with the process), and the plug-in reads the end it asked for.
void stopOverdue(LinuxTunnelHost &host) {
    // A core that ignores SIGTERM would outlive us (its parent-death signal is SIGTERM too) and
    // keep its ports from the next start.
    killChildren();
    const QString removed = host.removeStaleRouting();
    if (!host.killSwitch()) {
        // The main thread, if it still runs, must not put back what goes here.
        host.stopKeepingFirewall();
        TunnelFirewall::remove();
    }
    std::fprintf(stderr, "tunvale: the stop did not end within %lld ms; %s; ending now\n", qint64(kStopBound.count()),
                 removed.isEmpty() ? "no rules were left" : "the tunnel's rules were removed");
    static constexpr char line[] = "state: disconnected\n";
    std::fflush(stdout);
    (void)!::write(STDOUT_FILENO, line, sizeof line - 1);
}

void emitStateLine(const QString &line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Before Qt reads any variable: tunvale runs with CAP_NET_ADMIN and its caller's environment.
// Gives the system's plug-in folders, the only ones it loads from.
QStringList replaceEnvironment() {
    TunvaleEnvironment::replaceProcessEnvironment();
    const QStringList pluginFolders = TunvaleEnvironment::systemPluginFolders();
    QCoreApplication::setLibraryPaths(pluginFolders);
    return pluginFolders;
}

// The exit code of a start that opens no tunnel: arguments that do not parse, or help and
// version, which are answered as command-line tools answer (on stdout, exit 0, touching nothing).
std::optional<int> answerWithoutTunnel(const std::optional<TunvaleArguments> &arguments, const QString &error) {
    if (!arguments) {
        emitStateLine(TunnelFailure{TunnelFailureCause::other, error}.stateLine());
        std::fprintf(stderr, "%s\n", qUtf8Printable(TunvaleArguments::usage()));
        return 1;
    }
    if (arguments->showHelp || arguments->showVersion) {
        const QString text = arguments->showHelp ? TunvaleArguments::help()
                                                 : QStringLiteral("tunvale " PELORA_VERSION);
        std::fprintf(stdout, "%s\n", qUtf8Printable(text));
        return 0;
    }
    return std::nullopt;
}

// Sends SIGTERM and SIGINT down the signal pipe and arms the deadline; false when the pipe
// cannot be made.
bool hookStopSignals(StopDeadline &deadline) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return false;
    stopDeadline = &deadline;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return true;
}

struct StopSignalsUnhook {
    ~StopSignalsUnhook() {
        // The handler must not reach the deadline once it is gone.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        stopDeadline = nullptr;
    }
};

// With the lock held, rules of our priorities belong to no live tunnel: a killed one left them.
// What was removed, for the log; empty when nothing was (or without the right to look).
QString removeStaleRules(LinuxTunnelHost &host) {
    const QString staleNote = LinuxTunnelHost::hasNetAdminCapability() ? host.removeStaleRouting() : QString();
    if (!staleNote.isEmpty())
        qCWarning(lcTunvale).noquote() << staleNote;
    return staleNote;
}

// tunvale decides which core it runs; only a caller whose real user is root may name one. None
// (with the failure reported to the plug-in and the tunnel log) when no core may run.
std::shared_ptr<const CoreExecutable> chooseCore(const TunvaleArguments &arguments) {
    const bool callerIsRoot = ::getuid() == 0;
    QString named = arguments.corePath;
    if (named.isEmpty() && callerIsRoot)
        named = qEnvironmentVariable("THEPELORA_XRAY_CORE");
    QString error;
    std::shared_ptr<const CoreExecutable> coreFile = CoreExecutable::choose(named, callerIsRoot, &error);
    if (!coreFile) {
        const TunnelFailure failure{TunnelFailureCause::noCore, error};
        VpnAppGroup::TunnelLog::clear();
        VpnAppGroup::TunnelLog::append(failure.logLine());
        emitStateLine(failure.stateLine());
    }
    return coreFile;
}

QCoro::Task<void> keepStoredGeoFiles(QString, quint64) {
    VpnAppGroup::TunnelLog::append(TunnelLogEvent::geoLine(
        QStringLiteral("kept as stored (the kill switch lets nothing out but the tunnel; rules naming a file not "
                       "stored are left out)")));
    co_return;
}

// A start behind the firewall a kill switch kept (the application's reconnect after a failure)
// fetches nothing: no download could leave before the tunnel is up, and the wait would fail every
// reconnect. It starts with the stored geo files (the application installs the shipped ones before
// each start); the next start without a standing firewall fetches what is missing.
TunnelGeoCalls geoCalls(bool killSwitchHolds) {
    TunnelGeoCalls calls = TunnelGeoCalls::standard();
    if (killSwitchHolds)
        calls.ensureGeoFiles = keepStoredGeoFiles;
    return calls;
}

// What the provider runs on: this host, the lwIP bridge, the geo calls, and a core of coreFile for
// each start, whose exit of its own (on the actor's thread) reaches the session.
PacketTunnelProvider::Environment tunnelEnvironment(std::shared_ptr<LinuxTunnelHost> host,
                                                   std::shared_ptr<const CoreExecutable> coreFile,
                                                   std::shared_ptr<QPointer<TunvaleSession>> sessionRef) {
    PacketTunnelProvider::Environment environment;
    environment.host = std::move(host);
    environment.makeBridge = [] { return Tun2socks::createLwipBridge(); };
    environment.geo = geoCalls(LinuxTunnelHost::hasNetAdminCapability() && TunnelFirewall::present());
    environment.makeCore = [coreFile, sessionRef] {
        auto core = std::make_shared<ProcessXrayCore>(coreFile);
        core->setUnexpectedExitHandler([sessionRef](int exitCode, const QString &lastOutput) {
            QMetaObject::invokeMethod(
                qApp,
                [sessionRef, exitCode, lastOutput] {
                    if (*sessionRef)
                        (*sessionRef)->coreExited(exitCode, lastOutput);
                },
                Qt::QueuedConnection);
        });
        return core;
    };
    return environment;
}

// Destroyed after the provider, which releases its actors, and before the application object:
// an actor's thread still running then would touch what is already gone.
struct EndActorThreads {
    ~EndActorThreads() { XrayTunnel::endActorThreads(std::chrono::seconds(5)); }
};

// A stop signal, read from the pipe, stops the session.
std::unique_ptr<QSocketNotifier> watchStopSignals(TunvaleSession &session) {
    auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &session, [&session] {
        char number = 0;
        (void)!::read(signalPipe[0], &number, 1);
        session.stop();
    });
    return notifier;
}

// The engine plug-in's pipe on stdin: its end means the application is gone.
std::unique_ptr<QSocketNotifier> watchParentPipe(TunvaleSession &session, LinuxTunnelHost &host) {
    auto notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QSocketNotifier *watch = notifier.get();
    QObject::connect(watch, &QSocketNotifier::activated, &session, [&session, &host, watch] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN)))
            return;
        watch->setEnabled(false);
        std::fprintf(stderr, "tunvale: the application closed its pipe; stopping the tunnel%s\n",
                     host.killSwitch() ? " (the kill switch keeps the firewall until the application's next start or "
                                         "tunvale --clean)"
                                       : "");
        // A crash is when the kill switch is needed most: its table stays. Nobody is left to end
        // a process kept for it, so the process ends.
        host.applicationGone();
        session.stop();
    });
    return notifier;
}

} // namespace

int main(int argc, char **argv) {
    const QStringList pluginFolders = replaceEnvironment();
    QCoreApplication app(argc, argv);
    // The application adds its own folder (a user's, in a build tree) when it is constructed.
    QCoreApplication::setLibraryPaths(pluginFolders);
    std::signal(SIGPIPE, SIG_IGN); // a plug-in gone from the pipe must not kill us before the clean-up

    QString error;
    const auto arguments = TunvaleArguments::parse(app.arguments().mid(1), &error);
    if (const auto exitCode = answerWithoutTunnel(arguments, error))
        return *exitCode;

    // One tunnel per network namespace; the lock (the tunnel's device) is held until the tunnel
    // ends. A second start touches nothing of the first's: no rules, no log.
    TunnelFailure lockFailure;
    const auto lock = TunnelLock::acquire(&lockFailure);
    if (!lock) {
        emitStateLine(lockFailure.stateLine());
        return 1;
    }
    LinuxTunnelHost::Options hostOptions;
    hostOptions.killSwitch = arguments->killSwitch;
    hostOptions.keepFirewallAfterEnd = arguments->stopWhenStdinCloses;
    hostOptions.bypassSubnets = arguments->bypassSubnets;
    hostOptions.coreMayReachLan = arguments->nodeMayReachLan;
    auto host = std::make_shared<LinuxTunnelHost>(hostOptions);
    host->adoptDevice(lock->takeDevice());

    // From here on a stop signal ends tunvale within kStopBound, whatever it is doing; the event
    // loop sees the signal once it runs.
    StopDeadline deadline(kStopBound, [host] { stopOverdue(*host); });
    if (!hookStopSignals(deadline)) {
        emitStateLine(TunnelFailure{TunnelFailureCause::other, QStringLiteral("cannot watch for stop signals")}.stateLine());
        return 1;
    }
    const StopSignalsUnhook unhook;
    const QString staleNote = removeStaleRules(*host);
    if (arguments->cleanOnly) {
        // Without the capability nothing can be seen, let alone removed: never "nothing to clean".
        if (!LinuxTunnelHost::hasNetAdminCapability()) {
            std::fprintf(stderr, "tunvale: %s\n",
                         qUtf8Printable(LinuxTunnelHost::capabilityAdvice(QCoreApplication::applicationFilePath())));
            return 1;
        }
        // A start keeps a firewall the kill switch left (its own replaces it at once); --clean lifts it.
        const bool firewall = TunnelFirewall::present();
        if (firewall && !TunnelFirewall::remove()) {
            std::fprintf(stderr, "tunvale: the tunnel's firewall could not be removed\n");
            return 1;
        }
        QString said = staleNote;
        if (firewall)
            said += QLatin1String(said.isEmpty() ? "" : "; ") + QStringLiteral("removed the tunnel's firewall");
        std::fprintf(stderr, "tunvale: %s\n", said.isEmpty() ? "nothing to clean" : qUtf8Printable(said));
        return 0;
    }

    const std::shared_ptr<const CoreExecutable> coreFile = chooseCore(*arguments);
    if (!coreFile)
        return 1;
    auto sessionRef = std::make_shared<QPointer<TunvaleSession>>();
    const EndActorThreads endActorThreads;
    PacketTunnelProvider provider(tunnelEnvironment(host, coreFile, sessionRef));
    // Queued: a start that fails at once must end the process even before the event loop runs,
    // where an exit would be lost.
    TunvaleSession session(provider, *host, emitStateLine, [](int code) {
        QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    });
    *sessionRef = &session;
    host->setInterfaceLostHandler([&session](const TunnelFailure &why) { session.interfaceLost(why); });
    const auto stopWatch = watchStopSignals(session);
    const auto parentWatch = arguments->stopWhenStdinCloses ? watchParentPipe(session, *host) : nullptr;

    session.start();
    if (!staleNote.isEmpty())
        VpnAppGroup::TunnelLog::append(staleNote); // after the start, which begins a new log
    return app.exec();
}
