#pragma once

#include <QtCore/QString>

// The app-group container shared by the App, the VPN engine plug-in and the tunnel process,
// and the names of the files they exchange there.
namespace VpnAppGroup {

inline constexpr const char *groupIdentifier = "group.com.vanter.thepelora";

inline constexpr const char *activeConfigFileName = "vpn_active_config.json";
inline constexpr const char *finalConfigFileName = "vpn_final_config.json";
inline constexpr const char *trafficStatsFileName = "vpn_traffic_stats.json";
inline constexpr const char *tunnelLogFileName = "vpn_tunnel_last_error.txt";
inline constexpr const char *geoFolderName = "xray_geo";

// $XDG_DATA_HOME/ThePelora/group.com.vanter.thepelora, created with mode 0700 (ThePelora too
// when missing). Empty when it cannot be created. Files holding configurations or credentials
// are written there with PrivateFiles::writeFile.
QString containerPath();

} // namespace VpnAppGroup
