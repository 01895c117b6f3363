/*
 * Runs an Xray or V2Ray executable as a child process and answers requests with compact JSON
 * wrapped in Base64. A start decodes the request, identifies the executable to choose its command
 * line, reads the config for TCP ports to watch, spawns the child and blocks until the ports
 * accept, the child exits or the deadline passes. The process object, the tail of its output and
 * the stopping flag are shared by starting, stopping and the signal handlers. The flag has to be
 * set before a deliberate kill, or the exit is reported as the core's own.
 */
#include "process_xray_core.h"

#include "tunvale_json.h"
#include "tunvale_log.h"
#include "vpn/vpn_share_link_converter.h"
#include "xray_core_calls.h"
#include "xray_responses.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using TunvaleJson::Json;

namespace {

// Base64 is plain ASCII, so the Latin-1 conversion loses nothing even when the JSON inside holds
// UTF-8 text.
QString coreReply(const Json &json) { return QString::fromLatin1(TunvaleJson::dumpCompact(json).toBase64()); }

// The reply reaches the tunnel log only as Base64 (the driver's error quotes the reply as it came),
// so the reason is logged here in words as well.
QString coreFailure(const QString &why) {
    qCWarning(lcTunvale).noquote() << "Xray core:" << why;
    return coreReply(Json{{"success", false}, {"error", why.toStdString()}});
}

// Looks at the permitted set, which is what prepareCoreChild needs to pass the capability on. A
// failing capget counts as not holding it.
bool tunvaleHoldsNetAdmin() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface spreads 64 bits over two structures, so the kernel
    // fills both; a single one would be overrun.
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[0].permitted & (1u << CAP_NET_ADMIN));
}

// In the forked child, before exec: only system calls. The core dies with the thread that
// started it, and, when passCapability, keeps CAP_NET_ADMIN (for SO_MARK) across exec.
void prepareCoreChild(bool passCapability) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal is set by now and applies with or without the capability.
    if (!passCapability)
        return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // capset replaces the effective, permitted and inheritable sets together, so the current ones
    // are read first and written back with one bit changed.
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    const unsigned bit = 1u << CAP_NET_ADMIN; // CAP_NET_ADMIN (12) lies in the first word
    if (!(data[0].permitted & bit))
        return;
    // The kernel raises an ambient capability only if it is both permitted and inheritable, hence
    // this step before the prctl. The ambient set is what survives exec of a file that has no
    // capabilities of its own.
    data[0].inheritable |= bit;
    if (::syscall(SYS_capset, &header, data) == 0)
        ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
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

// Condenses output for a one-line message: "a\n\nb\nc\nd\n" has four non-empty lines, of which the
// last three are kept, giving "b | c | d".
QString lastOutputLines(const QByteArray &tail) {
    QStringList lines = QString::fromUtf8(tail).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > 3)
        lines = lines.mid(lines.size() - 3);
    return lines.join(QStringLiteral(" | ")).trimmed();
}

} // namespace

ProcessXrayCore::ProcessXrayCore(QString corePath) : mCorePath(std::move(corePath)) {
    // One absolute path for the checks and the start alike.
    if (!mCorePath.contains(QLatin1Char('/'))) {
        // QProcess would search PATH for a bare name, while QFileInfo takes it relative to the
        // working directory, so the ownership check could judge a different file from the one
        // started. A name that is not found stays as given and fails when the probe starts it.
        const QString found = QStandardPaths::findExecutable(mCorePath);
        if (!found.isEmpty())
            mCorePath = found;
    }
}

// Kills without a polite request first. The flag is set beforehand because waitForFinished emits
// finished, which would otherwise call the exit handler in the middle of destruction.
ProcessXrayCore::~ProcessXrayCore() {
    if (mProcess && mProcess->state() != QProcess::NotRunning) {
        mStopping = true;
        mProcess->kill();
        mProcess->waitForFinished(stopGraceMs);
    }
}

// Expects the name at the very start of the text, after optional blanks; a warning printed before
// it means no match. "Xray 1.8.4 (...)" yields Xray and "1.8.4", and a suffix such as "-rc1" stays
// part of the version.
std::optional<ProcessXrayCore::Identity> ProcessXrayCore::identify(const QString &versionOutput) {
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*(Xray|V2Ray)\s+v?(\d+(?:\.\d+)*\S*))"));
    const auto match = pattern.match(versionOutput);
    if (!match.hasMatch())
        return std::nullopt;
    const QString version = match.captured(2);
    if (match.captured(1) == QLatin1String("Xray"))
        return Identity{Flavour::xray, version};
    // The part before the first dot decides the command line: "4.45.2" gives 4 and v2ray4, "5.1.0"
    // gives 5 and v2ray5.
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt();
    return Identity{major >= 5 ? Flavour::v2ray5 : Flavour::v2ray4, version};
}

// V2Ray 4 takes the config as a plain flag; Xray and V2Ray 5 share the "run" subcommand.
QStringList ProcessXrayCore::runArguments(Flavour flavour, const QString &configPath) {
    if (flavour == Flavour::v2ray4)
        return {QStringLiteral("-config"), configPath};
    return {QStringLiteral("run"), QStringLiteral("-c"), configPath};
}

QList<int> ProcessXrayCore::localInboundPorts(const QByteArray &configJson) {
    QList<int> ports;
    Json config;
    try {
        config = TunvaleJson::parseDocument(configJson);
    } catch (const std::exception &) {
        return ports;
    }
    // A root that is not an object is mapped to end(), the same value as a missing key, so one
    // test below covers both.
    const auto inbounds = config.is_object() ? config.find("inbounds") : config.end();
    if (inbounds == config.end() || !inbounds->is_array())
        return ports;
    for (const Json &inbound : *inbounds) {
        if (!inbound.is_object())
            continue;
        const auto port = inbound.find("port");
        // A port written as a string, such as a range "1000-2000", names no single port to connect
        // to and is skipped.
        if (port == inbound.end() || !port->is_number_integer())
            continue;
        const auto listen = inbound.find("listen");
        const std::string address = listen != inbound.end() && listen->is_string() ? listen->get<std::string>() : "";
        if (address.empty() || address == "127.0.0.1" || address == "0.0.0.0" || address == "localhost")
            ports.append(port->get<int>());
    }
    return ports;
}

bool ProcessXrayCore::mayReceiveCapability(const QString &corePath) {
    // Symbolic links are resolved first, so the walk covers the folders that really hold the file.
    // A file that does not exist gives an empty path.
    const QString canonical = QFileInfo(corePath).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    // The file and every folder above it: owned by root, writable by nobody else.
    for (QString path = canonical;; path = QFileInfo(path).absolutePath()) {
        struct stat st {};
        // For /usr/local/bin/xray this tests the file, then /usr/local/bin, /usr/local, /usr and
        // /. Folders matter as much as the file, since whoever can write to one can replace what
        // lies in it.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)))
            return false;
        // Tested after the stat, so the root folder is checked too. It is also the loop's end,
        // because the parent of "/" is "/" again.
        if (path == QLatin1String("/"))
            return true;
    }
}

// Keeps a successful answer for the object's lifetime; a failure is not kept, so the next call
// probes again. With a kept answer output is left untouched, so it is meaningful only when nothing
// is returned.
std::optional<ProcessXrayCore::Identity> ProcessXrayCore::probeIdentity(QString *output) {
    if (mIdentity)
        return mIdentity;
    for (const QString &argument : {QStringLiteral("-version"), QStringLiteral("version")}) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(mCorePath, {argument});
        // A program that cannot be started would fail with the other argument as well, so the
        // probe ends here.
        if (!probe.waitForStarted(versionTimeoutMs)) {
            *output = probe.errorString();
            return std::nullopt;
        }
        // After a timeout the process is killed, but whatever it has printed is still examined.
        if (!probe.waitForFinished(versionTimeoutMs)) {
            probe.kill();
            probe.waitForFinished(stopGraceMs);
        }
        *output = QString::fromUtf8(probe.readAll()).trimmed();
        // Assigns and tests at once: a match is stored for later calls, a miss leaves mIdentity
        // empty and moves on to the next argument.
        if ((mIdentity = identify(*output)))
            return mIdentity;
    }
    return std::nullopt;
}

QString ProcessXrayCore::getFreePorts(qint64 count) {
    // All sockets stay bound until every port is known, so the ports differ.
    QList<int> sockets;
    Json ports = Json::array();
    QString failure;
    // At most 64 ports are handed out: a count of 100 yields 64, and zero or a negative count
    // yields an empty list with success.
    for (qint64 i = 0; i < std::min<qint64>(count, 64); ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            failure = QString::fromLocal8Bit(strerror(errno));
            break;
        }
        // Recorded before bind, so the loop below closes this socket on the failure paths too.
        sockets.append(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // sin_port is still zero, which lets the kernel choose a port; getsockname then reads back
        // which one.
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            failure = QString::fromLocal8Bit(strerror(errno));
            break;
        }
        ports.push_back(int(ntohs(address.sin_port)));
    }
    // Closed before the reply goes out, since the receiver has to bind these ports itself.
    for (const int fd : sockets)
        ::close(fd);
    if (!failure.isEmpty())
        return coreFailure(QStringLiteral("no free port: ") + failure);
    return coreReply(Json{{"success", true}, {"data", Json{{"ports", ports}}}});
}

QString ProcessXrayCore::runXray(const QString &request) {
    XRayRunRequest run;
    try {
        const auto text = XrayCoreCalls::decodeReplyText(request);
        if (!text)
            return coreFailure(QStringLiteral("the request is not Base64 of UTF-8 text"));
        run = XRayRunRequest::fromJson(TunvaleJson::parseDocument(text->toUtf8()));
    } catch (const std::exception &e) {
        return coreFailure(QString::fromUtf8(e.what()));
    }
    // A process object whose core has already exited does not block a new start; it is replaced
    // further down.
    if (mProcess && mProcess->state() != QProcess::NotRunning)
        return coreFailure(QStringLiteral("the core is running already"));
    QString versionOutput;
    const auto identity = probeIdentity(&versionOutput);
    if (!identity) {
        return coreFailure(QStringLiteral("%1 is neither Xray nor V2Ray: %2")
                               .arg(mCorePath, versionOutput.section(QLatin1Char('\n'), 0, 0)));
    }
    QFile configFile(run.configPath);
    // A config that cannot be opened is not refused here; it leaves no ports to watch, and the
    // core meets the file itself.
    const QList<int> ports =
        configFile.open(QIODevice::ReadOnly) ? localInboundPorts(configFile.readAll()) : QList<int>();

    // Clears what the previous run left: its output would appear in this run's error messages, and
    // a flag still set by stopXray would silence the exit handler.
    mOutputTail.clear();
    mStopping = false;
    mProcess = std::make_unique<QProcess>();
    QProcess *process = mProcess.get();
    process->setProgram(mCorePath);
    process->setArguments(runArguments(identity->flavour, run.configPath));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each flavour reads the variable of its own name, so both are set whichever core this is.
    environment.insert(QStringLiteral("XRAY_LOCATION_ASSET"), run.datDir);
    environment.insert(QStringLiteral("V2RAY_LOCATION_ASSET"), run.datDir);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // tunvale's capability goes on only to a core no user could have swapped: any program named
    // by --core would otherwise get CAP_NET_ADMIN from a tunvale anyone may run. Root needs
    // nothing passed on.
    const bool passCapability = ::geteuid() != 0 && tunvaleHoldsNetAdmin();
    if (passCapability && !mayReceiveCapability(mCorePath)) {
        mProcess.reset();
        return coreFailure(QStringLiteral("%1 must be a file of root in folders of root (such as /usr/local/bin) to run "
                                          "with CAP_NET_ADMIN, which it needs to keep its connections out of the tunnel")
                               .arg(mCorePath));
    }
    process->setChildProcessModifier([passCapability] { prepareCoreChild(passCapability); });
    // Runs during the blocking waits below as well as from the event loop. The tail is cut from
    // the front: with a limit of 10 bytes, say, and 13 held, the oldest 3 go.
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
        return coreFailure(QStringLiteral("cannot start %1: %2").arg(mCorePath, why));
    }

    QDeadlineTimer deadline(mStartTimeoutMs);
    QDeadlineTimer settled(ports.isEmpty() ? 500 : 0); // without a port to watch, alive a moment
    for (;;) {
        // All ports have to accept within the same round; with one of two open the loop goes on.
        if (ports.isEmpty() ? settled.hasExpired()
                            : std::all_of(ports.cbegin(), ports.cend(), loopbackPortAccepts))
            break;
        // The wait is also the polling interval of 50 ms and lets QProcess take in output. It
        // returns false for a process that had finished earlier, hence the second test.
        if (process->waitForFinished(50) || process->state() == QProcess::NotRunning) {
            mOutputTail.append(process->readAll());
            // Composed before the reset, which destroys the object the exit code comes from.
            const QString why = QStringLiteral("the core exited with code %1: %2")
                                    .arg(process->exitCode())
                                    .arg(lastOutputLines(mOutputTail));
            mProcess.reset();
            return coreFailure(why);
        }
        if (deadline.hasExpired()) {
            mStopping = true;
            process->kill();
            process->waitForFinished(stopGraceMs);
            mProcess.reset();
            return coreFailure(QStringLiteral("the core did not open its inbound within %1 ms: %2")
                                   .arg(mStartTimeoutMs)
                                   .arg(lastOutputLines(mOutputTail)));
        }
    }
    // Connected only once the core is up, so a failed start is reported by the reply alone and
    // does not reach mExitHandler as well.
    QObject::connect(process, &QProcess::finished, process, [this, process](int exitCode, QProcess::ExitStatus) {
        if (mStopping)
            return;
        const QString output = lastOutputLines(mOutputTail);
        qCWarning(lcTunvale).noquote() << "the Xray core exited by itself with code" << exitCode << output;
        // The exit code means nothing after a crash, so -1 stands for it.
        if (mExitHandler)
            mExitHandler(process->exitStatus() == QProcess::CrashExit ? -1 : exitCode, output);
    });
    return coreReply(Json{{"success", true}, {"data", true}});
}

// Asks with SIGTERM, then kills, waiting up to stopGraceMs each time. Succeeds as well when
// nothing is running, so it can be called repeatedly.
QString ProcessXrayCore::stopXray() {
    if (mProcess && mProcess->state() != QProcess::NotRunning) {
        mStopping = true;
        mProcess->terminate();
        if (!mProcess->waitForFinished(stopGraceMs)) {
            mProcess->kill();
            mProcess->waitForFinished(stopGraceMs);
        }
    }
    mProcess.reset();
    return coreReply(Json{{"success", true}});
}

QString ProcessXrayCore::xrayVersion() {
    QString output;
    const auto identity = probeIdentity(&output);
    if (!identity)
        return coreFailure(QStringLiteral("no version: ") + output.section(QLatin1Char('\n'), 0, 0));
    return coreReply(Json{{"success", true}, {"data", identity->version.toStdString()}});
}

QString ProcessXrayCore::convertShareLinksToXrayJson(const QString &links) {
    const auto text = XrayCoreCalls::decodeReplyText(links);
    if (!text)
        return coreFailure(QStringLiteral("the links are not Base64 of UTF-8 text"));
    // Treats a run of line breaks as one separator, so CRLF text gives no empty lines. Only the
    // first line is converted: "a\r\nb" yields "a".
    const QStringList lines = text->split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    const QString link = lines.isEmpty() ? QString() : lines.first().trimmed();
    QString why;
    const auto conversion = VpnShareLinkConverter::convert(link, &why);
    if (!conversion)
        return coreFailure(why.isEmpty() ? QStringLiteral("not a share link this core converts") : why);
    // A copy, because the conversion is const and the null entries are removed in place.
    Json config = conversion->config;
    removeJsonNullEntries(config);
    return coreReply(Json{{"success", true}, {"data", config}});
}
