/*
 * Starts and stops a PacketTunnelProvider for a test and reads back what it leaves in the
 * container. A test normally calls prepareStart, then startAndWait, and ends with stopAndWait; the
 * WithoutWaiting forms hand back a shared flag or outcome to wait on later. Members are built in
 * declaration order: directories, clock, rig, then the provider, which needs the rig's
 * environment. They go in reverse, so the provider is destroyed before what it runs on.
 */
#pragma once

// A provider on fakes in a fresh app-group container, on the virtual clock.

#include "fakes/virtual_clock.h"
#include "packet_tunnel_provider.h"
#include "test_support.h"
#include "tunnel_fakes.h"
#include "vpn_app_group.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <memory>

class ProviderFixture : public ::testing::Test {
protected:
    // Takes both arguments by value because the coroutine outlives the call: stopWithoutWaiting
    // drops the returned task, and a reference would dangle once the stop suspends.
    static QCoro::Task<> recordStop(std::shared_ptr<bool> stopped, QCoro::Task<> stop) {
        co_await std::move(stop);
        EXPECT_FALSE(*stopped) << "the stop completed twice";
        *stopped = true;
    }

    // Milliseconds; the statistics records hold seconds, so a connection made 2000 ms later reads
    // 1'700'000'002.0.
    static constexpr qint64 kConstructedAtMs = 1'700'000'000'000;

    TempXdg xdg;
    ScopedVirtualClock clock{kConstructedAtMs};
    ProviderRig rig;
    std::unique_ptr<PacketTunnelProvider> provider = std::make_unique<PacketTunnelProvider>(rig.environment());

    QString container() const { return VpnAppGroup::containerPath(); }
    QString geoDir() const { return container() + QStringLiteral("/xray_geo"); }
    QString activeConfigPath() const { return container() + QStringLiteral("/vpn_active_config.json"); }
    QString statsPath() const { return container() + QStringLiteral("/vpn_traffic_stats.json"); }

    // A failed open ends just this helper, not the calling test: ASSERT returns from the function
    // it stands in.
    void writeActiveConfig(const QByteArray &text) const {
        QFile file(activeConfigPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QByteArray activeConfig() const { return readFile(activeConfigPath()); }
    static QByteArray readFile(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A node's configuration and ready geo files: what a start needs to succeed.
    void prepareStart() const {
        writeActiveConfig(R"({"outbounds":[{"protocol":"vless","tag":"proxy"}],"routing":{"rules":[]}})");
        writeGeoFiles(geoDir(), 2000, 2000);
    }

    // The tunnel log's messages (time stamps checked and cut off).
    QStringList logMessages() const {
        static const QRegularExpression line(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] (.*)$)"));
        QStringList messages;
        const QString text = QString::fromUtf8(readFile(container() + QStringLiteral("/vpn_tunnel_last_error.txt")));
        for (const QString &l : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto match = line.match(l);
            // A line without the stamp fails the test but still adds an empty string, so the count
            // matches the log.
            EXPECT_TRUE(match.hasMatch()) << l.toStdString();
            messages.append(match.captured(1));
        }
        return messages;
    }

    // Starts and waits for the completion.
    std::shared_ptr<StartOutcome> startAndWait() {
        auto outcome = std::make_shared<StartOutcome>();
        outcome->watch(provider->start());
        EXPECT_TRUE(waitUntil([&] { return outcome->done; }));
        return outcome;
    }
    std::shared_ptr<StartOutcome> startWithoutWaiting() {
        auto outcome = std::make_shared<StartOutcome>();
        outcome->watch(provider->start());
        return outcome;
    }
    std::shared_ptr<bool> stopWithoutWaiting(PacketTunnelProvider::StopReason reason = PacketTunnelProvider::StopReason::userRequested) {
        auto stopped = std::make_shared<bool>(false);
        recordStop(stopped, provider->stop(reason));
        return stopped;
    }
    void stopAndWait(PacketTunnelProvider::StopReason reason = PacketTunnelProvider::StopReason::userRequested) {
        const auto stopped = stopWithoutWaiting(reason);
        EXPECT_TRUE(waitUntil([&] { return *stopped; }));
    }

    std::optional<VpnAppGroup::TrafficStats> stats() const { return VpnAppGroup::readTrafficStats(); }
    // Lets the statistics loop reach its pause: its counter read has a round trip to the actor.
    void settleStatsLoop() {
        // The snapshot queues behind a counter read already sent to the actor, so once it finishes
        // that read is answered, and the events below let the loop resume. The wait blocks this
        // thread: do not call this while the actor is held by a latch that this thread must open.
        if (const auto tunnel = provider->tunnel())
            tunnel->snapshot().waitForFinished();
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i) {
            if (const auto tunnel = provider->tunnel())
                tunnel->snapshot().waitForFinished();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
};
