#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

// The app-group container shared by the App, the VPN engine plug-in and the tunnel process,
// and the names of the files they exchange there. No operation here fails towards its caller:
// without a container they do nothing, and write and removal errors are ignored.
namespace VpnAppGroup {

inline constexpr const char *groupIdentifier = "group.com.vanter.thepelora";

inline constexpr const char *activeConfigFileName = "vpn_active_config.json";
inline constexpr const char *finalConfigFileName = "vpn_final_config.json";
inline constexpr const char *trafficStatsFileName = "vpn_traffic_stats.json";
// The tunnel log keeps its first name although every line goes through it, not only the last
// error: the App and tunvale meet at this name, a tunvale started before an update still writes
// there, and installed systems' containers already hold the file.
inline constexpr const char *tunnelLogFileName = "vpn_tunnel_last_error.txt";
inline constexpr const char *geoFolderName = "xray_geo";

// $XDG_DATA_HOME/ThePelora/group.com.vanter.thepelora, created with mode 0700 (ThePelora too
// when missing). Looked up afresh at every call; empty when it cannot be created. Files holding
// configurations or credentials are written there with PrivateFiles::writeFile.
QString containerPath();

// The container followed by name, or empty when there is no container.
QString containerFilePath(const char *name);

// The tunnel log (vpn_tunnel_last_error.txt): every step of a tunnel start and stop is one line,
// its failure included, and the App reads the whole text.
namespace TunnelLog {

// Appends "[YYYY-MM-DDTHH:MM:SSZ] message\n" to the log and copies "[Tunvale] message" to stderr.
// Appends from any thread or process are serialised (one locked O_APPEND write per line), so none
// is lost or torn. An existing log that is not UTF-8 is replaced by the new line alone. Without a
// container nothing is written anywhere.
void append(const QString &message);
// Deletes the log (a missing file is no error).
void clear();
// The log's text; none when there is no container or no log.
std::optional<QString> read();

// A line's time stamp for a moment: ISO 8601 in UTC with whole seconds ("...T...Z").
QString timestamp(qint64 msecsSinceEpoch);

} // namespace TunnelLog

// The traffic record of vpn_traffic_stats.json: the moment the current start succeeded (seconds
// since 1970 UTC), the byte totals since then and the speeds of the last interval (bytes/s).
struct TrafficStats {
    double connectedAt = 0;
    quint64 uploadTotal = 0;
    quint64 downloadTotal = 0;
    quint64 uploadSpeed = 0;
    quint64 downloadSpeed = 0;

    // Compact JSON, the five keys in field order; connectedAt a number, the counters integers.
    QByteArray encode() const;
    // All five keys required with their types (connectedAt any number, the counters unsigned
    // integers); other keys are ignored. None otherwise; error (when given) says why.
    static std::optional<TrafficStats> decode(const QByteArray &json, QString *error = nullptr);

    bool operator==(const TrafficStats &) const = default;
};

// Replaces vpn_traffic_stats.json atomically (mode 0600). False when there is no container or
// the write failed.
bool writeTrafficStats(const TrafficStats &stats);
// The record in vpn_traffic_stats.json; none when absent or unreadable.
std::optional<TrafficStats> readTrafficStats();
// Deletes vpn_traffic_stats.json (a missing file is no error).
void clearTrafficStats();

} // namespace VpnAppGroup
