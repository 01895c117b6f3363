#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

#include "vpn_app_group.h"

// The engine's side of the app-group container: the active configuration it hands to the
// tunnel, and the log, statistics and final configuration the tunnel leaves there. Reads never
// fail: a missing, oversized or unreadable file reads as none.
namespace VpnTunnelFiles {

// Files the tunnel writes are bounded by what it writes; anything larger is not ours.
inline constexpr qint64 kMaxLogBytes = 1 << 20;
inline constexpr qint64 kMaxStatsBytes = 64 << 10;
inline constexpr qint64 kMaxFinalConfigBytes = 16 << 20;

// The path of a file in the container; empty when there is no container.
QString containerFile(const char *fileName);

// Replaces vpn_active_config.json atomically, mode 0600. False, with the reason, on failure.
bool writeActiveConfig(const QByteArray &config, QString *error);

// The tunnel log's text; empty without a log. A log above kMaxLogBytes is read from its last
// complete line within that size. Bytes that are not UTF-8 are replaced, never thrown on.
QString readTunnelLog();
void clearTunnelLog();
// Appends one line in the tunnel's own format: "[" + UTC time + "] " + message (the tunnel's
// own append, so a line of the engine and one of the tunnel never tear each other).
void appendTunnelLog(const QString &message);

// The statistics record; none without a file, for an oversized one, or for a record the tunnel
// did not write (VpnAppGroup::TrafficStats::decode refuses it).
std::optional<VpnAppGroup::TrafficStats> readTrafficStats();
void clearTrafficStats();
// When tunvale last wrote its statistics (it does every second while its loop runs); invalid
// when there is no record.
QDateTime trafficStatsWrittenAt();

// The port of the local SOCKS inbound of vpn_final_config.json (the one the tunnel's bridge
// feeds): the inbound tagged "in_proxy" when there is one, else the first SOCKS inbound.
std::optional<quint16> finalConfigSocksPort();

} // namespace VpnTunnelFiles
