#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

// The engine's side of the app-group container: the active configuration it hands to the
// tunnel, and the log, statistics and final configuration the tunnel leaves there. Reads never
// fail: a missing, oversized or unreadable file reads as none.
namespace VpnTunnelFiles {

// Files the tunnel writes are bounded by what it writes; anything larger is not ours.
inline constexpr qint64 kMaxLogBytes = 1 << 20;
inline constexpr qint64 kMaxStatsBytes = 64 << 10;
inline constexpr qint64 kMaxFinalConfigBytes = 16 << 20;

struct TrafficSnapshot {
    quint64 uploadTotal = 0;
    quint64 downloadTotal = 0;
    quint64 uploadSpeed = 0;
    quint64 downloadSpeed = 0;

    bool operator==(const TrafficSnapshot &) const = default;
};

// The path of a file in the container; empty when there is no container.
QString containerFile(const char *fileName);

// Replaces vpn_active_config.json atomically, mode 0600. False, with the reason, on failure.
bool writeActiveConfig(const QByteArray &config, QString *error);

// The tunnel log's text; empty without a log. A log above kMaxLogBytes is read from its last
// complete line within that size. Bytes that are not UTF-8 are replaced, never thrown on.
QString readTunnelLog();
void clearTunnelLog();
// Appends one line in the tunnel's own format: "[" + UTC time + "] " + message.
void appendTunnelLog(const QString &message);

// The statistics record; none without a file or for a file that is no JSON object. A counter
// that is missing or no unsigned integer reads as 0.
std::optional<TrafficSnapshot> readTrafficStats();
void clearTrafficStats();

// The port of the local SOCKS inbound of vpn_final_config.json (the one the tunnel's bridge
// feeds): the inbound tagged "in_proxy" when there is one, else the first SOCKS inbound.
std::optional<quint16> finalConfigSocksPort();

} // namespace VpnTunnelFiles
