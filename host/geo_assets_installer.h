#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcGeoAssets)

// Installs the geo files shipped with the program (geoip.dat, geosite.dat,
// geosite.categories.txt) into the app-group container's xray_geo folder at launch, where the
// tunnel and its Xray core read them. A copy is made only when the installed file is missing,
// differs in size, or is older than the shipped one. Stateless; runs to completion on the
// calling thread.
namespace GeoAssetsInstaller {

inline const QStringList geoFileNames = {QStringLiteral("geoip.dat"), QStringLiteral("geosite.dat"),
                                         QStringLiteral("geosite.categories.txt")};

// Where the program ships its files: its Qt resources, with the geo files under GeoAssets/.
inline const QString defaultResourceFolder = QStringLiteral(":");

void installBundledGeoIfNeeded(const QString &resourceFolder = defaultResourceFolder);

// The shipped file: <resourceFolder>/GeoAssets/<name>, else <resourceFolder>/<name>, else the
// system's data folders (thepelora/GeoAssets/<name>, e.g. under /usr/share); none (logged) when
// it is nowhere. An empty resourceFolder skips the first two places.
std::optional<QString> bundledGeoFile(const QString &name, const QString &resourceFolder = defaultResourceFolder);

// Whether the shipped file `from` should replace the installed file `to`: missing target,
// unreadable attributes or different sizes copy; equal sizes copy only when the shipped file's
// modification time is strictly later. fileName does not change the rules.
bool shouldCopy(const QString &from, const QString &to, const QString &fileName);

} // namespace GeoAssetsInstaller
