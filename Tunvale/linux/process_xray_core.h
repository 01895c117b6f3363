#pragma once

#include "xray_core.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class CoreExecutable;
class QProcess;

// The core on Linux: the Xray core (or Debian's v2ray 4 as its stand-in) as a child process fed
// the final configuration on its stdin. Each instance drives at most one core and is used from
// one thread with an event loop (the tunnel actor's).
//
// The core is a file tunvale opened once (CoreExecutable): every start executes that open file
// from "/" with a fixed environment. It keeps CAP_NET_ADMIN across exec when tunvale has it (an
// ambient capability): it needs it to put the socket mark on its outbound connections, and a start
// whose core does not hold it fails at once. It is sent SIGTERM should the thread that started it
// end first, so a core never outlives its tunnel. Its output goes to tunvale's stderr (stdout
// carries the engine's state lines).
class ProcessXrayCore : public XrayCore {
public:
    enum class Flavour { xray, v2ray4, v2ray5 };
    struct Identity {
        Flavour flavour = Flavour::xray;
        QString version;
        bool operator==(const Identity &) const = default;
    };
    // Called on the core's thread when the core exits by itself after it was running.
    using ExitHandler = std::function<void(int exitCode, const QString &lastOutput)>;

    static constexpr int defaultStartTimeoutMs = 10000;
    static constexpr int versionTimeoutMs = 5000;
    static constexpr int stopGraceMs = 3000;
    static constexpr int outputTailBytes = 4096;
    // Xray and v2ray (4 and 5) read the configuration from stdin when named so.
    static constexpr const char *configFromStdin = "stdin:";
    static constexpr qint64 maxConfigBytes = 16 << 20;

    explicit ProcessXrayCore(std::shared_ptr<const CoreExecutable> core);
    // A core named by path (root's choice): opened once here, without ownership checks.
    explicit ProcessXrayCore(const QString &corePath);
    ~ProcessXrayCore() override;

    void setStartTimeoutMs(int ms) { mStartTimeoutMs = ms; }
    void setUnexpectedExitHandler(ExitHandler handler) { mExitHandler = std::move(handler); }

    XrayCoreResult<QList<qint64>> freePorts(qint64 count) override;
    // Checks the configuration and starts the core on configText (at most maxConfigBytes, given
    // on its stdin); returns once every local inbound port of the configuration accepts
    // connections. A failure's reason quotes the core's last output, without destinations.
    XrayCoreDone run(const QString &assetFolder, const TunvaleJson::Json &config, const QByteArray &configText) override;
    XrayCoreDone stop() override;
    XrayCoreResult<QString> version() override;

    // The first line of "<core> -version" (understood by Xray and by v2ray 4, whose CLI has no
    // version command): "Xray 1.8.4 ..." or "V2Ray 4.34.0 ...". None for anything else.
    static std::optional<Identity> identify(const QString &versionOutput);
    static QStringList runArguments(Flavour flavour, const QString &configPath);
    // The TCP ports of the configuration's inbounds listening on a loopback or any address.
    static QList<int> localInboundPorts(const TunvaleJson::Json &config);
    // Whether the listener on the loopback port is the one of the core that leads coreGroup.
    static bool listenerIsTheCores(int port, pid_t coreGroup);

private:
    std::optional<Identity> probeIdentity(QString *output);
    // The steps of run, in order; each failure leaves no process behind.
    std::optional<XrayCoreFailure> refusalBeforeStart(const TunvaleJson::Json &config, const QByteArray &configText,
                                                      std::optional<Identity> &identity);
    std::optional<XrayCoreFailure> startProcess(const QString &assetFolder, Flavour flavour, bool holdsNetAdmin);
    std::optional<XrayCoreFailure> refusalWithoutCapability(bool holdsNetAdmin);
    std::optional<XrayCoreFailure> waitForInbounds(const QList<int> &ports);
    void watchUnexpectedExit();

    QString corePath() const;

    std::shared_ptr<const CoreExecutable> mCore;
    QString mCorePath;
    QString mOpenError;
    std::unique_ptr<QProcess> mProcess;
    std::optional<Identity> mIdentity;
    QByteArray mOutputTail;
    bool mStopping = false;
    int mStartTimeoutMs = defaultStartTimeoutMs;
    ExitHandler mExitHandler;
};
