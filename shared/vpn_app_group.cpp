#include "vpn_app_group.h"

#include "private_files.h"

#include <QtCore/QDir>

namespace VpnAppGroup {

namespace {

QString dataHome() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty())
        return xdg;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

} // namespace

QString containerPath() {
    const QString path = dataHome() + QStringLiteral("/ThePelora/") + QLatin1String(groupIdentifier);
    return PrivateFiles::ensureFolder(path) ? path : QString();
}

} // namespace VpnAppGroup
