#include "tunvale_session.h"

#include "packet_tunnel_provider.h"
#include "tunnel_host.h"
#include "vpn_app_group.h"

#include <QtCore/QStandardPaths>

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
        if (i + 1 >= arguments.size()) {
            *error = QStringLiteral("%1 needs a value").arg(argument);
            return std::nullopt;
        }
        const QString value = arguments.at(++i);
        if (argument == QLatin1String("--core")) {
            result.corePath = value;
            continue;
        }
        try {
            const auto options = TunvaleJson::parseDocument(value.toUtf8());
            if (options.is_object())
                result.options = options;
        } catch (const std::exception &) {
            // The provider reads nothing from the options; a malformed text only costs nothing.
        }
    }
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
               "  --options <JSON object>     the start's options\n"
               "  --stop-when-stdin-closes    stop the tunnel when standard input closes (the application's pipe)\n"
               "  --clean                     remove the routes and rules a killed tunnel left behind, and exit\n"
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
    mEmitLine(QStringLiteral("state: connecting"));
    mProvider.start([this, guard = QPointer<TunvaleSession>(this)](std::optional<TunnelError> error) {
        // A start that a stop abandoned answers late; the stop tells the plug-in.
        if (!guard || mStopping || mFinished)
            return;
        if (error) {
            finish(error->failure().stateLine(), 1);
            return;
        }
        mConnected = true;
        mEmitLine(QStringLiteral("state: connected"));
    });
}

void TunvaleSession::stop(PacketTunnelProvider::StopReason reason) {
    if (mStopping || mFinished)
        return;
    mStopping = true;
    mProvider.stop(reason, [this, guard = QPointer<TunvaleSession>(this)] {
        if (!guard)
            return;
        if (!mFailure)
            finish(QStringLiteral("state: disconnected"), 0);
        else
            finish(mFailure->stateLine(), 1);
    });
}

void TunvaleSession::coreExited(int exitCode, const QString &lastOutput) {
    if (!mConnected || mStopping || mFinished)
        return;
    QString why = exitCode < 0 ? QStringLiteral("the Xray core crashed") : QStringLiteral("the Xray core exited with code %1").arg(exitCode);
    if (!lastOutput.isEmpty())
        why += QStringLiteral(": ") + lastOutput;
    fail({TunnelFailureCause::coreRefused, why});
}

void TunvaleSession::interfaceLost(const TunnelFailure &why) {
    if (mStopping || mFinished)
        return;
    fail(why);
}

void TunvaleSession::fail(const TunnelFailure &why) {
    mFailure = why;
    VpnAppGroup::writeTunnelError(why.logLine());
    stop(PacketTunnelProvider::StopReason::providerFailed);
}

void TunvaleSession::finish(const QString &line, int exitCode) {
    mFinished = true;
    mHost.tearDown();
    mEmitLine(line);
    mExit(exitCode);
}

#include "moc_tunvale_session.cpp"
