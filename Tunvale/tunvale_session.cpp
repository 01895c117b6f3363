/*
 * Reads the tunnel process's command line and drives one tunnel from start to exit. Arguments are
 * collected first; the options object is checked once they are all read. The session then starts
 * the provider and moves through the connected, stopping and finished flags, which decide whether
 * a late answer or event still counts. A core exit or lost interface is recorded as a failure and
 * takes the same stop path as a request. Everything that ends the tunnel meets in finish, which
 * undoes the host's settings, reports the last line and exits or stays to guard.
 */
#include "tunvale_session.h"

#include "packet_tunnel_provider.h"
#include "tunnel_host.h"
#include "tunvale_log.h"
#include "vpn_app_group.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

namespace {

// "a.b.c.d/n" with no leading zeros and no host bits: the one spelling of each block.
bool isIPv4Block(const QString &text) {
    // The form refuses leading zeros but still lets through numbers such as 999 or /99, so the
    // ranges are checked below.
    static const QRegularExpression form(QStringLiteral("^(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\.(0|[1-9][0-9]{0,2})\\."
                                                        "(0|[1-9][0-9]{0,2})/(0|[1-9][0-9]?)$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return false;
    quint32 address = 0;
    for (int i = 1; i <= 4; ++i) {
        const int octet = match.captured(i).toInt();
        if (octet > 255)
            return false;
        address = (address << 8) | quint32(octet);
    }
    const int length = match.captured(5).toInt();
    if (length > 32)
        return false;
    const quint32 hostBits = length == 32 ? 0 : (0xffffffffu >> length);
    return (address & hostBits) == 0;
}

// A true-or-false option; absent or null leaves target as it is.
bool readFlag(const TunvaleJson::Json &options, const char *key, bool &target, QString *error) {
    const auto it = options.find(key);
    if (it == options.end() || it->is_null())
        return true;
    if (!it->is_boolean()) {
        *error = QStringLiteral("the option %1 is not true or false").arg(QLatin1String(key));
        return false;
    }
    target = it->get<bool>();
    return true;
}

// The options' own keys; false (and why) when one holds what it must not.
bool readTunnelOptions(const TunvaleJson::Json &options, TunvaleArguments &result, QString *error) {
    // The first bad flag ends the check, so error names one fault, not a list.
    if (!readFlag(options, "kill_switch_blocking", result.killSwitch, error)
        || !readFlag(options, "node_may_reach_lan", result.nodeMayReachLan, error))
        return false;
    const auto subnets = options.find("bypass_subnets");
    // The list stays unset here, which is how "everything goes through the tunnel" is told from a
    // list of blocks.
    if (subnets == options.end() || subnets->is_null())
        return true;
    if (!subnets->is_array() || subnets->size() > size_t(TunvaleArguments::kMaxBypassSubnets)) {
        *error = QStringLiteral("the option bypass_subnets is not a list of at most %1 IPv4 blocks")
                     .arg(TunvaleArguments::kMaxBypassSubnets);
        return false;
    }
    QStringList blocks;
    for (const auto &entry : *subnets) {
        // An entry that isn't text becomes an empty string, which is no block, so it is refused by
        // the same check as a misspelt one.
        const QString block = entry.is_string() ? QString::fromStdString(entry.get<std::string>()) : QString();
        // The entry is quoted as JSON and cut to 60 characters, so a huge value can't flood the
        // message.
        if (!isIPv4Block(block)) {
            *error = QStringLiteral("the option bypass_subnets holds %1, which is no IPv4 block")
                         .arg(QString::fromStdString(entry.dump()).left(60));
            return false;
        }
        blocks << block;
    }
    // Set only after every entry has passed; a refused list never leaves a partial result.
    result.bypassSubnets = blocks;
    return true;
}

} // namespace

std::optional<TunvaleArguments> TunvaleArguments::parse(const QStringList &arguments, QString *error) {
    TunvaleArguments result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--stop-when-stdin-closes")) {
            result.stopWhenStdinCloses = true;
            continue;
        }
        if (argument == QLatin1String("--clean")) {
            result.cleanOnly = true;
            continue;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            result.showHelp = true;
            continue;
        }
        if (argument == QLatin1String("--version")) {
            result.showVersion = true;
            continue;
        }
        if (argument != QLatin1String("--core") && argument != QLatin1String("--options")) {
            *error = QStringLiteral("unknown argument %1").arg(argument);
            return std::nullopt;
        }
        // Both options that reach this point take a value, so one standing last is refused.
        if (i + 1 >= arguments.size()) {
            *error = QStringLiteral("%1 needs a value").arg(argument);
            return std::nullopt;
        }
        // The next argument is taken whatever it looks like: "--core --clean" sets the core path
        // to "--clean" and doesn't ask for a clean-up. Moving i on keeps the value from being read
        // as an argument itself.
        const QString value = arguments.at(++i);
        if (argument == QLatin1String("--core")) {
            result.corePath = value;
            continue;
        }
        try {
            // A repeated --options replaces the whole earlier object, with no merging of keys; a
            // later value that is no object leaves the earlier one in force.
            const auto options = TunvaleJson::parseDocument(value.toUtf8());
            if (options.is_object())
                result.options = options;
        } catch (const std::exception &) {
            // A malformed text names nothing: the defaults hold.
        }
    }
    // Done after the loop, so only the options that finally hold are judged.
    if (!readTunnelOptions(result.options, result, error))
        return std::nullopt;
    return result;
}

QString TunvaleArguments::usage() {
    return QStringLiteral("usage: tunvale [--core <path of the xray or v2ray binary, root only>] [--options <JSON object>] "
                          "[--stop-when-stdin-closes] | tunvale --clean | tunvale --help | tunvale --version");
}

QString TunvaleArguments::help() {
    return usage() + QStringLiteral(
               "\n\n"
               "The packet tunnel of The Pelora: makes the TUN device tunvale0, runs the Xray core behind it and\n"
               "routes the machine's traffic through it until SIGTERM or SIGINT. The application starts it;\n"
               "only members of the group thepelora-vpn may run it.\n"
               "\n"
               "  --core <path>               the core to run (root only; others get the core of\n"
               "                              /etc/thepelora/tunvale.conf or of a fixed place)\n"
               "  --options <JSON object>     the start's options: \"kill_switch_blocking\" (true: the firewall\n"
               "                              stays after the tunnel ends, until tunvale --clean),\n"
               "                              \"bypass_subnets\" (IPv4 blocks: only these go through the tunnel,\n"
               "                              the local network goes direct) and \"node_may_reach_lan\" (true:\n"
               "                              the core may reach the private ranges; false or absent: not)\n"
               "  --stop-when-stdin-closes    stop the tunnel when standard input closes (the application's pipe);\n"
               "                              with the kill switch a failed tunnel's process stays to keep\n"
               "                              the firewall until SIGTERM, SIGINT or that end\n"
               "  --clean                     remove the routes, rules and firewall a tunnel left behind, and exit\n"
               "  -h, --help                  print this help and exit\n"
               "  --version                   print the version and exit\n"
               "\n"
               "It says \"state: connecting\", \"state: connected\", \"state: disconnected\" or\n"
               "\"state: failed: [<cause>] <why>\" on standard output; see tunvale(8).");
}

TunvaleSession::TunvaleSession(PacketTunnelProvider &provider, TunnelHost &host,
                               std::function<void(const QString &)> emitLine, std::function<void(int)> exit,
                               QObject *parent)
    : QObject(parent), mProvider(provider), mHost(host), mEmitLine(std::move(emitLine)), mExit(std::move(exit)) {}

void TunvaleSession::start() {
    // Said before the provider is called, since a start that answers at once would otherwise print
    // its outcome first.
    mEmitLine(QStringLiteral("state: connecting"));
    awaitStart(mProvider.start());
}

QCoro::Task<> TunvaleSession::awaitStart(QCoro::Task<std::optional<TunnelError>> start) {
    // The session may be destroyed while the start is awaited. The pointer is tested first after
    // resuming, before any member is read.
    QPointer<TunvaleSession> guard(this);
    const std::optional<TunnelError> error = co_await std::move(start);
    // A start that a stop abandoned answers late; the stop tells the plug-in.
    if (!guard || mStopping || mFinished)
        co_return;
    if (error) {
        // A failed start goes straight to finish, without a provider stop. The host's tear-down
        // still runs there.
        finish(error->failure().stateLine(), 1);
        co_return;
    }
    mConnected = true;
    mEmitLine(QStringLiteral("state: connected"));
}

void TunvaleSession::stop(PacketTunnelProvider::StopReason reason) {
    // Must come before the check below, which would swallow this request because mFinished is set.
    // The process ends with the code finish stored, so a failed tunnel still exits with 1.
    if (mFinished && mHost.guardsAfterEnd()) {
        // The firewall kept after the tunnel's end is left to the next start or the lift.
        mHost.endGuardingAfterEnd();
        mExit(mExitCode);
        return;
    }
    if (mStopping || mFinished)
        return;
    // Set before the provider is asked to stop, so a core exit or interface loss that the stop
    // itself brings about isn't taken for a failure.
    mStopping = true;
    awaitStop(mProvider.stop(reason));
}

QCoro::Task<> TunvaleSession::awaitStop(QCoro::Task<> stop) {
    QPointer<TunvaleSession> guard(this);
    try {
        co_await std::move(stop);
    } catch (const std::exception &e) {
        // As before the stop's end: the session waits for the next signal or its stdin.
        qCCritical(lcTunvale).noquote() << "tunnel stop failed:" << QString::fromUtf8(e.what());
        co_return;
    }
    if (!guard)
        co_return;
    // mFailure decides the outcome: a requested stop gives "disconnected" and 0, a stop begun by
    // fail gives the failure's line and 1.
    if (!mFailure)
        finish(QStringLiteral("state: disconnected"), 0);
    else
        finish(mFailure->stateLine(), 1);
}

void TunvaleSession::coreExited(int exitCode, const QString &lastOutput) {
    // Counts only once connected; during the start this event is dropped, and the start's own
    // answer decides.
    if (!mConnected || mStopping || mFinished)
        return;
    // A negative code stands for a crash. Code 23 with last output "bad" gives "the Xray core
    // exited with code 23: bad".
    QString why = exitCode < 0 ? QStringLiteral("the Xray core crashed") : QStringLiteral("the Xray core exited with code %1").arg(exitCode);
    if (!lastOutput.isEmpty())
        why += QStringLiteral(": ") + lastOutput;
    fail({TunnelFailureCause::coreRefused, why});
}

void TunvaleSession::interfaceLost(const TunnelFailure &why) {
    // Unlike coreExited, this also acts during the start: the stop it begins makes awaitStart drop
    // the late answer.
    if (mStopping || mFinished)
        return;
    fail(why);
}

void TunvaleSession::fail(const TunnelFailure &why) {
    // Must be stored before the stop, because awaitStop reads it to choose the last line, and a
    // stop that completes at once gets there within this call.
    mFailure = why;
    VpnAppGroup::TunnelLog::append(why.logLine());
    stop(PacketTunnelProvider::StopReason::providerFailed);
}

void TunvaleSession::finish(const QString &line, int exitCode) {
    // Set first, so events raised by the tear-down are ignored.
    mFinished = true;
    mHost.tearDown();
    mEmitLine(line);
    // After the line: nothing leaves past the tunnel between a break and the failure's report.
    mHost.endTrafficGuard();
    // Kept for a later stop call, which uses it when the process stays to guard.
    mExitCode = exitCode;
    // Asked only after endTrafficGuard, since the host's answer holds from then on. Returning
    // without mExit keeps the process alive until stop is called again.
    if (mHost.guardsAfterEnd()) {
        qCInfo(lcTunvale) << "keeping the kill switch's firewall until the application's next start or lift";
        return;
    }
    mExit(exitCode);
}

#include "moc_tunvale_session.cpp"
