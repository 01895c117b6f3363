#include "linux/process_xray_core.h"

#include "core_requirements.h"
#include "linux/core_executable.h"
#include "tunvale_log.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using TunvaleJson::Json;

namespace {

// Failures are logged where they arise as well, whoever handles them after.
XrayCoreFailure coreFailure(XrayCoreFailure::Code code, const QString &why,
                            TunnelFailureCause cause = TunnelFailureCause::other) {
    qCWarning(lcTunvale).noquote() << "Xray core:" << why;
    return XrayCoreFailure{code, why, cause};
}

bool tunvaleHoldsNetAdmin() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[0].permitted & (1u << CAP_NET_ADMIN));
}

// In the forked child, before exec: only system calls. The core dies with the thread that
// started it, and, when passCapability, keeps CAP_NET_ADMIN (for SO_MARK) across exec.
void prepareCoreChild(bool passCapability) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A group of its own: a core started through a wrapper is stopped with all it started.
    ::setpgid(0, 0);
    if (!passCapability)
        return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    const unsigned bit = 1u << CAP_NET_ADMIN; // CAP_NET_ADMIN (12) lies in the first word
    if (!(data[0].permitted & bit))
        return;
    data[0].inheritable |= bit;
    if (::syscall(SYS_capset, &header, data) == 0)
        ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
}

// argv and envp for the child, built before the fork: the child may not allocate.
struct CoreLaunch {
    QList<QByteArray> strings;
    std::vector<char *> argv;
    std::vector<char *> envp;

    CoreLaunch(const QString &program, const QStringList &arguments, const QString &assetFolder) {
        strings << QFile::encodeName(program);
        for (const QString &argument : arguments)
            strings << QFile::encodeName(argument);
        const qsizetype argumentCount = strings.size();
        strings << CoreExecutable::fixedEnvironment(assetFolder);
        for (qsizetype i = 0; i < strings.size(); ++i)
            (i < argumentCount ? argv : envp).push_back(strings[i].data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }
};

// Every start of the core, the version probe included, executes the file opened once, from "/",
// with the fixed environment.
void prepareCoreProcess(QProcess &process, const std::shared_ptr<const CoreExecutable> &core, const QStringList &arguments,
                        const QString &assetFolder, bool passCapability) {
    auto launch = std::make_shared<CoreLaunch>(core->path(), arguments, assetFolder);
    process.setProgram(core->path());
    process.setArguments(arguments);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setChildProcessModifier([core, launch, passCapability] {
        prepareCoreChild(passCapability);
        core->executeInChild(launch->argv.data(), launch->envp.data());
    });
}

// Whether the process holds CAP_NET_ADMIN in its effective set (/proc/<pid>/status); none when
// the process is gone.
std::optional<bool> processHoldsNetAdmin(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("CapEff:"))
            continue;
        bool ok = false;
        const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask >> CAP_NET_ADMIN & 1u);
    }
    return false;
}

bool loopbackPortAccepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

// Sends sig to the core's whole process group (the core leads it: see prepareCoreChild).
void signalCoreGroup(const QProcess &process, int sig) {
    if (const qint64 pid = process.processId(); pid > 0)
        ::kill(-pid_t(pid), sig);
}

// Ends the core and whatever it started: SIGKILL to the group, then the leader is reaped.
void killCoreGroup(QProcess &process) {
    const qint64 pid = process.processId();
    signalCoreGroup(process, SIGKILL);
    process.kill();
    process.waitForFinished(ProcessXrayCore::stopGraceMs);
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL); // members the leader's end left behind
}

// Who listens on a loopback port (/proc/net/tcp and tcp6 of this network namespace): the
// sockets' inodes and owners.
struct PortListener {
    quint64 inode;
    uint uid;
};

QList<PortListener> loopbackListeners(int port) {
    QList<PortListener> listeners;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QString::fromLatin1(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> columns = lines[i].simplified().split(' ');
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
            if (columns.size() < 10 || columns[3] != "0A")
                continue;
            const QByteArray local = columns[1];
            const qsizetype colon = local.lastIndexOf(':');
            bool ok = false;
            if (colon < 0 || local.mid(colon + 1).toInt(&ok, 16) != port || !ok)
                continue;
            listeners.append({columns[9].toULongLong(), columns[7].toUInt()});
        }
    }
    return listeners;
}

// The processes of the group pgid that have not exited: a zombie holds no descriptor.
QList<pid_t> liveGroupMembers(pid_t pgid) {
    QList<pid_t> members;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid pgrp ...": comm may hold blanks and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 3 && fields[2].toInt() == pgid && fields[0] != "Z" && fields[0] != "X")
            members.append(pid);
    }
    return members;
}

bool groupIsLive(pid_t pgid) { return !liveGroupMembers(pgid).isEmpty(); }

// Whether a live process of the group pgid holds a socket of inodes: a group without a live
// member holds nothing. None when live members exist but none's descriptors could be read (a
// core made undumpable by file capabilities of its own hides them).
std::optional<bool> groupHoldsSocket(pid_t pgid, const QList<PortListener> &listeners) {
    bool readable = false;
    bool hidden = false;
    for (const pid_t pid : liveGroupMembers(pgid)) {
        // An empty folder is a member that holds nothing (or is exiting), a missing one a member
        // gone since: only one that is refused is hidden.
        const QByteArray fdPath = QFile::encodeName(QStringLiteral("/proc/%1/fd").arg(pid));
        DIR *fds = ::opendir(fdPath.constData());
        if (!fds) {
            hidden = hidden || errno == EACCES || errno == EPERM;
            continue;
        }
        readable = true;
        bool held = false;
        while (const dirent *fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            char target[64];
            const ssize_t length = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target - 1);
            if (length <= 0)
                continue;
            const QByteArray link(target, qsizetype(length));
            held = std::any_of(listeners.cbegin(), listeners.cend(), [&link](const PortListener &listener) {
                return link == "socket:[" + QByteArray::number(listener.inode) + ']';
            });
            if (held)
                break;
        }
        ::closedir(fds);
        if (held)
            return true;
    }
    if (hidden && !readable)
        return std::nullopt;
    return false;
}

} // namespace

// Whether the listener on the port is the core's: its socket among the descriptors of the core's
// live group, or, where those cannot be read, a socket of this user's (another user's program
// that took the port between the probe and the core's start would otherwise pass for the core).
// A core that has exited owns nothing: a listener of this user's found then is another's.
bool ProcessXrayCore::listenerIsTheCores(int port, pid_t coreGroup) {
    const QList<PortListener> listeners = loopbackListeners(port);
    if (listeners.isEmpty())
        return false;
    if (const auto held = groupHoldsSocket(coreGroup, listeners))
        return *held;
    return std::all_of(listeners.cbegin(), listeners.cend(),
                       [](const PortListener &listener) { return listener.uid == ::getuid(); });
}

namespace {

// The core's output says where the user went (its access log, dial errors): a failure text,
// which the user sees and the tunnel log keeps, carries none of it.
QString withoutDestinations(const QString &line) {
    // Network-prefixed destinations, IPv4 and IPv6 literals (with a port or not), and names with
    // a top-level domain (not file names such as config.json).
    static const QRegularExpression address(QStringLiteral(
        R"((?:tcp|udp):\S+)"
        R"(|\b\d{1,3}(?:\.\d{1,3}){3}(?::\d{1,5})?\b)"
        R"(|\[[0-9A-Fa-f:.]+\](?::\d{1,5})?)"
        R"(|[0-9A-Fa-f:]*::[0-9A-Fa-f:.]*|\b(?:[0-9A-Fa-f]{1,4}:){7}[0-9A-Fa-f]{1,4}\b)"
        R"(|\b(?:[A-Za-z0-9-]+\.)+(?!(?:json|dat|go|conf|txt|log|so)\b)[A-Za-z]{2,}\b(?::\d{1,5})?)"));
    QString result = line;
    return result.replace(address, QStringLiteral("<address>"));
}

QString lastOutputLines(const QByteArray &tail) {
    QStringList lines;
    for (const QString &line : QString::fromUtf8(tail).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Access log entries ("... accepted tcp:host:443 [proxy]") are nothing but destinations.
        if (line.contains(QLatin1String(" accepted ")) || line.contains(QLatin1String(" rejected ")))
            continue;
        lines << withoutDestinations(line);
    }
    if (lines.size() > 3)
        lines = lines.mid(lines.size() - 3);
    return lines.join(QStringLiteral(" | ")).trimmed();
}

// Why the core cannot run this configuration as written; none when it can.
std::optional<QString> refusalFor(const Json &config, const ProcessXrayCore::Identity &identity) {
    CoreRequirements::CoreIdentity core;
    core.family = identity.flavour == ProcessXrayCore::Flavour::xray ? CoreRequirements::CoreIdentity::Family::xray
                                                                     : CoreRequirements::CoreIdentity::Family::v2ray;
    core.versionText = identity.version;
    core.version = QVersionNumber::fromString(identity.version);
    return CoreRequirements::refusal(config, core);
}

} // namespace

ProcessXrayCore::ProcessXrayCore(std::shared_ptr<const CoreExecutable> core) : mCore(std::move(core)) {}

ProcessXrayCore::ProcessXrayCore(const QString &corePath) : mCorePath(corePath) {
    QString error;
    mCore = CoreExecutable::open(corePath.contains(QLatin1Char('/')) ? corePath : QStandardPaths::findExecutable(corePath),
                                 false, &error);
    mOpenError = error;
}

QString ProcessXrayCore::corePath() const { return mCore ? mCore->path() : mCorePath; }

ProcessXrayCore::~ProcessXrayCore() {
    if (mProcess && mProcess->state() != QProcess::NotRunning) {
        mStopping = true;
        killCoreGroup(*mProcess);
    }
}

std::optional<ProcessXrayCore::Identity> ProcessXrayCore::identify(const QString &versionOutput) {
    const auto core = CoreRequirements::identify(versionOutput);
    if (!core)
        return std::nullopt;
    if (core->family == CoreRequirements::CoreIdentity::Family::xray)
        return Identity{Flavour::xray, core->versionText};
    return Identity{core->version.majorVersion() >= 5 ? Flavour::v2ray5 : Flavour::v2ray4, core->versionText};
}

QStringList ProcessXrayCore::runArguments(Flavour flavour, const QString &configPath) {
    if (flavour == Flavour::v2ray4)
        return {QStringLiteral("-config"), configPath};
    return {QStringLiteral("run"), QStringLiteral("-c"), configPath};
}

QList<int> ProcessXrayCore::localInboundPorts(const Json &config) {
    QList<int> ports;
    const auto inbounds = config.is_object() ? config.find("inbounds") : config.end();
    if (inbounds == config.end() || !inbounds->is_array())
        return ports;
    for (const Json &inbound : *inbounds) {
        if (!inbound.is_object())
            continue;
        const auto port = inbound.find("port");
        if (port == inbound.end() || !port->is_number_integer())
            continue;
        const auto listen = inbound.find("listen");
        const std::string address = listen != inbound.end() && listen->is_string() ? listen->get<std::string>() : "";
        if (address.empty() || address == "127.0.0.1" || address == "0.0.0.0" || address == "localhost")
            ports.append(port->get<int>());
    }
    return ports;
}

std::optional<ProcessXrayCore::Identity> ProcessXrayCore::probeIdentity(QString *output) {
    if (mIdentity)
        return mIdentity;
    if (!mCore) {
        *output = mOpenError;
        return std::nullopt;
    }
    for (const QString &argument : {QStringLiteral("-version"), QStringLiteral("version")}) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        // The probe runs with no capability of tunvale's.
        prepareCoreProcess(probe, mCore, {argument}, QStringLiteral("/"), false);
        probe.start();
        if (!probe.waitForStarted(versionTimeoutMs)) {
            *output = probe.errorString();
            return std::nullopt;
        }
        if (!probe.waitForFinished(versionTimeoutMs)) {
            probe.kill();
            probe.waitForFinished(stopGraceMs);
        }
        *output = QString::fromUtf8(probe.readAll()).trimmed();
        if ((mIdentity = identify(*output)))
            return mIdentity;
    }
    return std::nullopt;
}

XrayCoreResult<QList<qint64>> ProcessXrayCore::freePorts(qint64 count) {
    // All sockets stay bound until every port is known, so the ports differ.
    QList<int> sockets;
    QList<qint64> ports;
    QString failure;
    for (qint64 i = 0; i < std::min<qint64>(count, 64); ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            failure = QString::fromLocal8Bit(strerror(errno));
            break;
        }
        sockets.append(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            failure = QString::fromLocal8Bit(strerror(errno));
            break;
        }
        ports.append(qint64(ntohs(address.sin_port)));
    }
    for (const int fd : sockets)
        ::close(fd);
    if (!failure.isEmpty())
        return coreFailure(XrayCoreFailure::Code::noFreePort,
                           QStringLiteral("no free port on 127.0.0.1 for the core's inbound: other programs hold "
                                          "them all (%1)").arg(failure),
                           TunnelFailureCause::corePortTaken);
    return ports;
}

XrayCoreDone ProcessXrayCore::run(const QString &assetFolder, const Json &config, const QByteArray &configText) {
    if (mProcess && mProcess->state() != QProcess::NotRunning)
        return coreFailure(XrayCoreFailure::Code::busy, QStringLiteral("the core is running already"));
    std::optional<Identity> identity;
    if (auto refused = refusalBeforeStart(config, configText, identity))
        return *refused;
    const QList<int> ports = localInboundPorts(config);
    const bool holdsNetAdmin = tunvaleHoldsNetAdmin();
    if (auto failure = startProcess(assetFolder, identity->flavour, holdsNetAdmin))
        return *failure;
    if (auto failure = refusalWithoutCapability(holdsNetAdmin))
        return *failure;
    // The waits below write it on; the end of the input ends the configuration.
    mProcess->write(configText);
    mProcess->closeWriteChannel();
    if (auto failure = waitForInbounds(ports))
        return *failure;
    // A wrapper that executes another core is checked again, now that its core runs.
    if (auto failure = refusalWithoutCapability(holdsNetAdmin))
        return *failure;
    watchUnexpectedExit();
    return {};
}

std::optional<XrayCoreFailure> ProcessXrayCore::refusalBeforeStart(const Json &config, const QByteArray &configText,
                                                                   std::optional<Identity> &identity) {
    using Code = XrayCoreFailure::Code;
    QString versionOutput;
    identity = probeIdentity(&versionOutput);
    if (!identity) {
        if (!mCore)
            return coreFailure(Code::noCore, mOpenError, TunnelFailureCause::noCore);
        return coreFailure(Code::noCore, QStringLiteral("%1 is neither Xray nor V2Ray: %2")
                                             .arg(corePath(), versionOutput.section(QLatin1Char('\n'), 0, 0)),
                           TunnelFailureCause::noCore);
    }
    if (configText.size() > maxConfigBytes)
        return coreFailure(Code::refused, QStringLiteral("the configuration is larger than %1 bytes").arg(maxConfigBytes),
                           TunnelFailureCause::configRefused);
    // A core that would run the node without what it asks for (v2ray ignores REALITY) is not
    // started: the node is refused, never run weaker.
    if (const auto refused = refusalFor(config, *identity))
        return coreFailure(Code::refused, *refused, TunnelFailureCause::coreRefused);
    return std::nullopt;
}

std::optional<XrayCoreFailure> ProcessXrayCore::startProcess(const QString &assetFolder, Flavour flavour,
                                                             bool holdsNetAdmin) {
    mOutputTail.clear();
    mStopping = false;
    mProcess = std::make_unique<QProcess>();
    QProcess *process = mProcess.get();
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The core needs CAP_NET_ADMIN for the socket mark that keeps its connections out of the
    // tunnel. It is a core tunvale chose itself (or root named), so it may have it; root needs
    // nothing passed on.
    const bool passCapability = ::geteuid() != 0 && holdsNetAdmin;
    prepareCoreProcess(*process, mCore, runArguments(flavour, QLatin1String(configFromStdin)), assetFolder,
                       passCapability);
    QObject::connect(process, &QProcess::readyRead, process, [this, process] {
        const QByteArray chunk = process->readAll();
        (void)!::write(STDERR_FILENO, chunk.constData(), size_t(chunk.size()));
        mOutputTail.append(chunk);
        if (mOutputTail.size() > outputTailBytes)
            mOutputTail.remove(0, mOutputTail.size() - outputTailBytes);
    });
    process->start();
    if (!process->waitForStarted(versionTimeoutMs)) {
        const QString why = process->errorString();
        mProcess.reset();
        return coreFailure(XrayCoreFailure::Code::startFailed, QStringLiteral("cannot start %1: %2").arg(corePath(), why),
                           TunnelFailureCause::coreRefused);
    }
    return std::nullopt;
}

// A core with file capabilities of its own (Debian's v2ray: cap_net_bind_service) loses the
// ambient one at exec: its mark would then fail silently and its traffic loop into the tunnel.
// Its exec is done once started, so a core that never opens its inbound in time on a loaded
// machine is still refused for this. A core gone already is told by its exit.
std::optional<XrayCoreFailure> ProcessXrayCore::refusalWithoutCapability(bool holdsNetAdmin) {
    QProcess *process = mProcess.get();
    if (!holdsNetAdmin || processHoldsNetAdmin(process->processId()) != false)
        return std::nullopt;
    mStopping = true;
    killCoreGroup(*process);
    mProcess.reset();
    return coreFailure(XrayCoreFailure::Code::refused,
                       QStringLiteral("the core %1 runs without CAP_NET_ADMIN, so its own connections would loop "
                                      "back into the tunnel: it carries file capabilities of its own (as Debian's "
                                      "v2ray does), which drop the one tunvale passes on. Install xray, or a copy "
                                      "without them (sudo install -m 0755 %1 /usr/local/lib/thepelora-core) named "
                                      "as \"core = /usr/local/lib/thepelora-core\" in %2, and connect again")
                           .arg(corePath(), QLatin1String(CoreExecutable::settingFile)),
                       TunnelFailureCause::coreDropsCapability);
}

// Until every local inbound accepts (without one, until the core has stayed alive a moment); a
// core that exits or never opens them in time fails the start. A core that exited before its
// ports were judged is told by its exit and its last words, whoever listens on them by then.
std::optional<XrayCoreFailure> ProcessXrayCore::waitForInbounds(const QList<int> &ports) {
    using Code = XrayCoreFailure::Code;
    QProcess *process = mProcess.get();
    QDeadlineTimer deadline(mStartTimeoutMs);
    QDeadlineTimer settled(ports.isEmpty() ? 500 : 0);
    const pid_t group = pid_t(process->processId());
    const auto exited = [&] {
        signalCoreGroup(*process, SIGKILL); // whatever a wrapper left behind
        mOutputTail.append(process->readAll());
        const QString why = QStringLiteral("the core exited with code %1: %2")
                                .arg(process->exitCode())
                                .arg(lastOutputLines(mOutputTail));
        mProcess.reset();
        return coreFailure(Code::startFailed, why, TunnelFailureCause::coreRefused);
    };
    for (;;) {
        if (ports.isEmpty() ? settled.hasExpired()
                            : std::all_of(ports.cbegin(), ports.cend(), loopbackPortAccepts)) {
            const auto foreign = std::find_if(ports.cbegin(), ports.cend(),
                                              [group](int port) { return !listenerIsTheCores(port, group); });
            if (foreign == ports.cend())
                return std::nullopt;
            // The leader of a group with no live member is gone or going: its exit comes first.
            if (process->waitForFinished(0) || process->state() == QProcess::NotRunning
                || (!groupIsLive(group) && process->waitForFinished(stopGraceMs)))
                return exited();
            mStopping = true;
            killCoreGroup(*process);
            mProcess.reset();
            return coreFailure(Code::portTaken,
                               QStringLiteral("127.0.0.1:%1 was taken by another program before the core could "
                                              "listen on it")
                                   .arg(*foreign),
                               TunnelFailureCause::corePortTaken);
        }
        if (process->waitForFinished(50) || process->state() == QProcess::NotRunning)
            return exited();
        if (deadline.hasExpired()) {
            mStopping = true;
            killCoreGroup(*process);
            mProcess.reset();
            return coreFailure(Code::startFailed, QStringLiteral("the core did not open its inbound within %1 ms: %2")
                                   .arg(mStartTimeoutMs)
                                   .arg(lastOutputLines(mOutputTail)),
                               TunnelFailureCause::coreNoInbound);
        }
    }
}

void ProcessXrayCore::watchUnexpectedExit() {
    QProcess *process = mProcess.get();
    QObject::connect(process, &QProcess::finished, process, [this, process](int exitCode, QProcess::ExitStatus) {
        if (mStopping)
            return;
        const QString output = lastOutputLines(mOutputTail);
        qCWarning(lcTunvale).noquote() << "the Xray core exited by itself with code" << exitCode << output;
        if (mExitHandler)
            mExitHandler(process->exitStatus() == QProcess::CrashExit ? -1 : exitCode, output);
    });
}

XrayCoreDone ProcessXrayCore::stop() {
    if (mProcess && mProcess->state() != QProcess::NotRunning) {
        mStopping = true;
        const qint64 pid = mProcess->processId();
        signalCoreGroup(*mProcess, SIGTERM);
        if (!mProcess->waitForFinished(stopGraceMs))
            killCoreGroup(*mProcess);
        else if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL); // what the core started and left behind
    }
    mProcess.reset();
    return {};
}

XrayCoreResult<QString> ProcessXrayCore::version() {
    QString output;
    const auto identity = probeIdentity(&output);
    if (!identity)
        return coreFailure(XrayCoreFailure::Code::noCore, QStringLiteral("no version: ") + output.section(QLatin1Char('\n'), 0, 0),
                           TunnelFailureCause::noCore);
    return identity->version;
}
