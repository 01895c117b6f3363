#include "packet_tunnel_provider.h"

#include "private_files.h"
#include "tunnel_log_event.h"
#include "tunvale_log.h"
#include "vpn_app_group.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <algorithm>
#include <coroutine>
#include <cstring>
#include <exception>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// For the task nobody awaits (the statistics loop): what
// one of them throws is logged here instead of vanishing with its frame.
QCoro::Task<> tunvaleLoggedRun(const char *label, QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qCCritical(lcTunvale).noquote() << label << "failed:" << QString::fromUtf8(e.what());
    } catch (...) {
        qCCritical(lcTunvale).noquote() << label << "failed with an unknown error";
    }
}

} // namespace

// A start under way; a stop marks it abandoned and stops its actor, if it made one.
struct PacketTunnelProvider::PendingStart {
    bool abandoned = false;
    std::shared_ptr<XrayTunnel> actor;
};

// The statistics loop's handle: cancelled by a stop or a newer loop, woken from its pause at
// once, and awaitable until it has ended.
struct PacketTunnelProvider::StatsLoop {
    struct Pause {
        std::coroutine_handle<> handle;
        bool resumed = false;
    };

    bool cancelled = false;
    std::shared_ptr<Pause> pause;
    std::shared_ptr<QPromise<void>> endPromise = std::make_shared<QPromise<void>>();
    QFuture<void> ended = endPromise->future();

    StatsLoop() { endPromise->start(); }

    void cancel() {
        cancelled = true;
        if (pause && !pause->resumed) {
            QTimer::singleShot(0, [p = pause] {
                if (!p->resumed) {
                    p->resumed = true;
                    p->handle.resume();
                }
            });
        }
    }

    void finish() {
        if (!endPromise->future().isFinished())
            endPromise->finish();
    }

    // co_await: the pause between ticks on the tunnel's clock; a cancel ends it early.
    auto sleep(TunnelClock &clock, qint64 ms) {
        struct Awaiter {
            StatsLoop *loop;
            TunnelClock *clock;
            qint64 ms;
            bool await_ready() const noexcept { return loop->cancelled; }
            void await_suspend(std::coroutine_handle<> handle) {
                auto p = std::make_shared<Pause>();
                p->handle = handle;
                loop->pause = p;
                clock->schedule(ms, [p] {
                    if (!p->resumed) {
                        p->resumed = true;
                        p->handle.resume();
                    }
                });
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this, &clock, ms};
    }
};

namespace {

TunnelError tunnelErrorOf(const std::exception &e) {
    if (const auto *tunnel = dynamic_cast<const TunnelError *>(&e))
        return *tunnel;
    return TunnelError(TunnelErrorCode::unexpected, QString::fromUtf8(e.what()));
}

// The whole file as UTF-8 text; anything but a regular file of at most maxActiveConfigBytes, a
// read failure or text that is not UTF-8 is a file error. Opened without following a link and
// without blocking: a pipe or a device at that path (a FIFO no one writes, /dev/zero) would hold
// the start for ever or fill the memory.
QByteArray readActiveConfigText(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const auto failure = [&name](const char *verb, const QString &why,
                                 TunnelFailureCause cause = TunnelFailureCause::other) {
        return TunnelError(TunnelErrorCode::fileNotRead,
                           QStringLiteral("The file “%1” couldn’t be %2: %3").arg(name, QLatin1String(verb), why), cause);
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        throw failure("opened",
                      error == ELOOP ? QStringLiteral("it is a symbolic link") : QString::fromLocal8Bit(std::strerror(error)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw failure("read", QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        throw failure("read", QStringLiteral("it is not a regular file"));
    const qint64 limit = PacketTunnelProvider::maxActiveConfigBytes;
    const auto tooLarge = [&](qint64 size) {
        return failure("read", QStringLiteral("it is larger than %1 bytes (%2 bytes)").arg(limit).arg(size),
                       TunnelFailureCause::configRefused);
    };
    if (qint64(st.st_size) > limit)
        throw tooLarge(qint64(st.st_size));
    // Room for the size it has and one byte more, which tells a file that grew meanwhile; the
    // buffer grows only while the file does, and never past one byte more than allowed.
    QByteArray bytes(qsizetype(qint64(st.st_size) + 1), Qt::Uninitialized);
    qint64 got = 0;
    while (got < limit + 1) {
        if (got == bytes.size())
            bytes.resize(qsizetype(std::min(limit + 1, got + 64 * 1024)));
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw failure("read", QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            break;
        got += n;
    }
    if (got > limit)
        throw tooLarge(got);
    bytes.truncate(qsizetype(got));
    if (!bytes.isValidUtf8()) {
        throw TunnelError(TunnelErrorCode::fileNotRead,
                          QStringLiteral("The file “%1” couldn’t be read: its text is not UTF-8").arg(name),
                          TunnelFailureCause::configRefused);
    }
    return bytes;
}

// A geosite.dat above the limit is a merged list the core would load whole; it goes, and the geo
// check then fetches a fresh one.
void removeStaleGeosite(const QString &geoDir) {
    const QString path = geoDir + QStringLiteral("/geosite.dat");
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return;
    if (qint64(st.st_size) <= PacketTunnelProvider::staleGeositeBytes)
        return;
    QFile::remove(path);
    VpnAppGroup::TunnelLog::append(
        TunnelLogEvent::geoLine(QStringLiteral("removed stale merged geosite.dat (%1 bytes)").arg(qint64(st.st_size))));
}

} // namespace

TunnelError PacketTunnelProvider::startError(TunnelErrorCode code) {
    switch (code) {
    case TunnelErrorCode::noActiveConfig:
        return TunnelError(code, QStringLiteral("Нет конфига VPN в App Group"));
    case TunnelErrorCode::activeConfigNotObject:
        return TunnelError(code, QStringLiteral("Некорректный JSON конфига"));
    default:
        return TunnelError(TunnelErrorCode::startAbandoned, QStringLiteral("Запуск туннеля прерван: туннель остановлен"));
    }
}

PacketTunnelProvider::PacketTunnelProvider(Environment environment, QObject *parent)
    : QObject(parent), mEnvironment(std::move(environment)), mConnectedAtMs(mEnvironment.clock->nowMs()) {}

PacketTunnelProvider::~PacketTunnelProvider() {
    // Destruction stops nothing; a loop still pausing ends at its next tick (the provider is gone).
    if (mStatsTask)
        mStatsTask->cancel();
}

TunnelDevice PacketTunnelProvider::defaultDevice() {
    return {1500, {{QStringLiteral("198.18.0.1"), 16}, {QStringLiteral("fd00::1"), 64}}};
}

TunnelRouting PacketTunnelProvider::defaultRouting() {
    return {{QStringLiteral("0.0.0.0/0"), QStringLiteral("::/0")}, {QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")}};
}

QCoro::Task<std::optional<TunnelError>> PacketTunnelProvider::start() {
    VpnAppGroup::TunnelLog::clear();
    VpnAppGroup::TunnelLog::append(TunnelLogEvent::startedLine());
    const auto failWithoutConfig = [] {
        const TunnelError error = startError(TunnelErrorCode::noActiveConfig);
        VpnAppGroup::TunnelLog::append(error.failure().logLine());
        return error;
    };
    const QString configPath = VpnAppGroup::containerFilePath(VpnAppGroup::activeConfigFileName);
    if (configPath.isEmpty() || !QFileInfo::exists(configPath))
        co_return failWithoutConfig();
    const QString geoDir = VpnAppGroup::containerFilePath(VpnAppGroup::geoFolderName);
    if (geoDir.isEmpty())
        co_return failWithoutConfig();
    const QString finalConfigPath = VpnAppGroup::containerFilePath(VpnAppGroup::finalConfigFileName);
    if (finalConfigPath.isEmpty())
        co_return failWithoutConfig();
    if (!PrivateFiles::ensureFolder(geoDir))
        qCWarning(lcTunvale).noquote() << "cannot create the geo folder" << geoDir;

    if (const auto refused = mEnvironment.host->createDevice(defaultDevice())) {
        VpnAppGroup::TunnelLog::append(
            TunnelFailure{refused->cause(), QStringLiteral("network settings: ") + refused->description()}.logLine());
        co_return refused;
    }
    auto pending = std::make_shared<PendingStart>();
    mPendingStarts.append(pending);
    co_return co_await runStart(pending, StartPaths{configPath, geoDir, finalConfigPath});
}

QCoro::Task<std::optional<TunnelError>> PacketTunnelProvider::runStart(std::shared_ptr<PendingStart> pending,
                                                                        StartPaths paths) {
    QPointer<PacketTunnelProvider> guard(this);
    const auto abandoned = [&guard, &pending] { return !guard || pending->abandoned; };
    std::optional<TunnelError> failure;
    std::shared_ptr<XrayTunnel> actor;
    try {
        removeStaleGeosite(paths.geoDir);
        if (mEnvironment.geo.geoReady(paths.geoDir)) {
            VpnAppGroup::TunnelLog::append(TunnelLogEvent::geoLine(QStringLiteral("ready (App Group)")));
        } else {
            VpnAppGroup::TunnelLog::append(
                TunnelLogEvent::geoLine(QStringLiteral("нет в App Group — пробую докачать перед стартом")));
            const auto ensureGeoFiles = mEnvironment.geo.ensureGeoFiles;
            co_await ensureGeoFiles(paths.geoDir, geoTimeoutSeconds);
        }
        if (abandoned()) {
            if (guard)
                forgetPendingStart(pending);
            co_return startError(TunnelErrorCode::startAbandoned);
        }
        const QByteArray text = readActiveConfigText(paths.config);
        // The text is UTF-8 already, so its bytes never come out empty-handed: an empty file
        // reaches the JSON reader and fails there.
        const TunvaleJson::Json config = TunvaleJson::parseConfiguration(text);
        if (!config.is_object())
            throw startError(TunnelErrorCode::activeConfigNotObject);
        const TunvaleJson::Json sanitized = mEnvironment.geo.sanitizeConfigForGeo(config, paths.geoDir);
        const QByteArray bytes = TunvaleJson::dumpCompact(sanitized);
        QString writeError;
        if (!PrivateFiles::writeFile(paths.config, bytes, &writeError)) {
            throw TunnelError(TunnelErrorCode::fileNotSaved,
                              QStringLiteral("The file “%1” couldn’t be saved: %2")
                                  .arg(QLatin1String(VpnAppGroup::activeConfigFileName), writeError));
        }

        actor = XrayTunnel::create(mEnvironment.host->packetFlow(),
                                   {mEnvironment.makeCore(), mEnvironment.makeBridge()},
                                   {mEnvironment.host->outboundSocketMark()});
        pending->actor = actor;
        co_await actor->run(paths.geoDir, sanitized, paths.finalConfig, std::nullopt);
        if (abandoned()) {
            // The stop that abandoned this start stops the actor and waits for it.
            if (guard)
                forgetPendingStart(pending);
            co_return startError(TunnelErrorCode::startAbandoned);
        }
        if (auto routing = mEnvironment.host->routeTrafficIntoTunnel(defaultRouting()))
            throw *routing;
    } catch (const std::exception &e) {
        failure = tunnelErrorOf(e);
    } catch (...) {
        failure = TunnelError(TunnelErrorCode::unexpected, QStringLiteral("unknown error"));
    }

    if (abandoned()) {
        if (guard)
            forgetPendingStart(pending);
        co_return startError(TunnelErrorCode::startAbandoned);
    }
    forgetPendingStart(pending);
    if (failure) {
        const QString line = failure->failure().logLine();
        VpnAppGroup::TunnelLog::append(line);
        qCCritical(lcTunvale, "%s", qUtf8Printable(line));
        // A failed actor may hold a bridge, and a core that started before the failure.
        if (actor)
            co_await actor->stop();
        co_return failure;
    }

    // A replaced actor would otherwise keep its core and bridge running.
    const auto previous = std::exchange(mTunnel, actor);
    if (previous && previous != actor)
        previous->stop();
    mConnectedAtMs = mEnvironment.clock->nowMs();
    VpnAppGroup::clearTrafficStats();
    startTrafficStatsLoop();
    VpnAppGroup::TunnelLog::append(TunnelLogEvent::runningLine());
    qCInfo(lcTunvale) << "Xray tunnel running";
    co_return std::nullopt;
}

void PacketTunnelProvider::forgetPendingStart(const std::shared_ptr<PendingStart> &pending) {
    mPendingStarts.removeOne(pending);
}

QCoro::Task<> PacketTunnelProvider::stop(StopReason reason) {
    VpnAppGroup::TunnelLog::append(TunnelLogEvent::stoppedLine(int(reason)));
    const auto loop = std::exchange(mStatsTask, nullptr);
    if (loop)
        loop->cancel();
    QList<std::shared_ptr<XrayTunnel>> abandonedActors;
    for (const auto &pending : std::exchange(mPendingStarts, {})) {
        pending->abandoned = true;
        if (pending->actor)
            abandonedActors.append(pending->actor);
    }
    QPointer<PacketTunnelProvider> guard(this);
    // The loop may be reading the counters; the file goes only once it cannot write again.
    if (loop)
        co_await loop->ended;
    for (const auto &actor : abandonedActors)
        co_await actor->stop();
    const auto tunnel = guard ? guard->mTunnel : nullptr;
    if (tunnel)
        co_await tunnel->stop();
    // A start that succeeded meanwhile has its own actor, which stays.
    if (guard && guard->mTunnel == tunnel)
        guard->mTunnel.reset();
    VpnAppGroup::clearTrafficStats();
}

void PacketTunnelProvider::startTrafficStatsLoop() {
    if (mStatsTask)
        mStatsTask->cancel();
    mStatsTask = std::make_shared<StatsLoop>();
    tunvaleLoggedRun("traffic statistics",
                     runTrafficStatsLoop(QPointer<PacketTunnelProvider>(this), mEnvironment.clock, mStatsTask));
}

double PacketTunnelProvider::statsIntervalSeconds(qint64 fromMs, qint64 toMs) {
    const double seconds = double(toMs - fromMs) / 1000.0;
    return seconds <= minStatsIntervalSeconds ? minStatsIntervalSeconds : seconds;
}

quint64 PacketTunnelProvider::bytesPerSecond(quint64 current, quint64 previous, double intervalSeconds) {
    if (current < previous)
        return 0;
    return quint64(double(current - previous) / intervalSeconds);
}

QCoro::Task<> PacketTunnelProvider::runTrafficStatsLoop(QPointer<PacketTunnelProvider> provider,
                                                        std::shared_ptr<TunnelClock> clock,
                                                        std::shared_ptr<StatsLoop> loop) {
    struct EndsLoop {
        StatsLoop *loop;
        ~EndsLoop() { loop->finish(); }
    } endsLoop{loop.get()};

    qint64 previousTick = clock->nowMs();
    if (loop->cancelled)
        co_return;
    quint64 previousUpload = 0;
    quint64 previousDownload = 0;
    bool writeFailureLogged = false;
    for (;;) {
        if (!provider)
            co_return;
        const auto tunnel = provider->mTunnel;
        if (!tunnel)
            co_return;
        const BytesTransferred bytes = co_await tunnel->bytesTransferred();
        // Cancelled while reading: the stop deletes the file once this loop has ended, and no
        // record may come after that.
        if (loop->cancelled || !provider)
            co_return;
        const qint64 now = clock->nowMs();
        const double interval = statsIntervalSeconds(previousTick, now);
        const VpnAppGroup::TrafficStats record{double(provider->mConnectedAtMs) / 1000.0, bytes.sent, bytes.received,
                                               bytesPerSecond(bytes.sent, previousUpload, interval),
                                               bytesPerSecond(bytes.received, previousDownload, interval)};
        if (!VpnAppGroup::writeTrafficStats(record) && !writeFailureLogged) {
            qCWarning(lcTunvale) << "traffic statistics: cannot write" << VpnAppGroup::trafficStatsFileName
                                 << "(further failures of this connection are not logged)";
            writeFailureLogged = true;
        }
        previousTick = now;
        co_await loop->sleep(*clock, statsPauseMs);
        if (loop->cancelled)
            co_return;
        previousUpload = bytes.sent;
        previousDownload = bytes.received;
    }
}

#include "moc_packet_tunnel_provider.cpp"
