/*
 * Brings the geo files in the app-group container up to date with the shipped ones, one name at a
 * time. The installer finds each source through bundledGeoFile, asks shouldCopy about the target
 * and writes through PrivateFiles. A file that is missing or fails to copy is logged and passed
 * over, so the others still install and the caller learns of it only from the log.
 */
#include "geo_assets_installer.h"

#include "private_files.h"
#include "vpn_app_group.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

Q_LOGGING_CATEGORY(lcGeoAssets, "GeoAssets")

namespace GeoAssetsInstaller {

std::optional<QString> bundledGeoFile(const QString &name, const QString &resourceFolder) {
    if (!resourceFolder.isEmpty()) {
        // With the default folder ":" this tries ":/GeoAssets/geoip.dat", then ":/geoip.dat".
        for (const QString &path : {resourceFolder + QStringLiteral("/GeoAssets/") + name, resourceFolder + QLatin1Char('/') + name}) {
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    const QString installed =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("thepelora/GeoAssets/") + name);
    if (!installed.isEmpty())
        return installed;
    qCWarning(lcGeoAssets).noquote() << QStringLiteral("[GeoAssets] %1 missing in bundle — run scripts/build-geo-assets").arg(name);
    return std::nullopt;
}

bool shouldCopy(const QString &from, const QString &to, const QString &fileName) {
    Q_UNUSED(fileName)
    const QFileInfo target(to);
    if (!target.exists())
        return true;
    const QFileInfo shipped(from);
    // A vanished source still answers true, so the installer's open fails and is logged instead of
    // passing silently.
    if (!shipped.exists())
        return true;
    // Size decides before time: a newer installed file of another size is still replaced.
    if (shipped.size() != target.size())
        return true;
    const QDateTime shippedTime = shipped.lastModified();
    const QDateTime targetTime = target.lastModified();
    // With equal sizes, equal times or a time that cannot be read keep the installed file.
    return shippedTime.isValid() && targetTime.isValid() && shippedTime > targetTime;
}

void installBundledGeoIfNeeded(const QString &resourceFolder) {
    const QString container = VpnAppGroup::containerPath();
    if (container.isEmpty()) {
        qCWarning(lcGeoAssets).noquote() << QStringLiteral("[GeoAssets] App Group container unavailable");
        return;
    }
    const QDir geoFolder(container + QLatin1Char('/') + QLatin1String(VpnAppGroup::geoFolderName));
    PrivateFiles::ensureFolder(geoFolder.path()); // a failure shows up as failed copies below

    int installed = 0;
    for (const QString &name : geoFileNames) {
        const std::optional<QString> shipped = bundledGeoFile(name, resourceFolder);
        if (!shipped)
            continue;
        const QString target = geoFolder.filePath(name);
        if (!shouldCopy(*shipped, target, name))
            continue;
        // Replaced whole or not at all: a full disk leaves the installed copy as it was.
        QFile source(*shipped);
        // Stays empty when the source does not open, since writeFile is then not called; the log
        // falls back to the source's own error.
        QString error;
        if (!source.open(QIODevice::ReadOnly) || !PrivateFiles::writeFile(target, source.readAll(), &error)) {
            qCWarning(lcGeoAssets).noquote()
                << QStringLiteral("[GeoAssets] copy %1 failed: %2").arg(name, error.isEmpty() ? source.errorString() : error);
            continue;
        }
        ++installed;
    }
    if (installed > 0)
        qCInfo(lcGeoAssets).noquote() << QStringLiteral("[GeoAssets] Installed %1 geo file(s) into App Group").arg(installed);
}

} // namespace GeoAssetsInstaller
