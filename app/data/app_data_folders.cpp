#include "data/app_data_folders.h"

#include "private_files.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStandardPaths>

namespace AppDataFolders {

QStringList paths() {
    const QString name = QCoreApplication::applicationName();
    QStringList out;
    if (name.isEmpty())
        return out;
    // Without the application's name Qt answers the shared base folder, which is not ours to narrow.
    for (const auto location :
         {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation, QStandardPaths::CacheLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        if (path.endsWith(QLatin1Char('/') + name) && !out.contains(path))
            out << path;
    }
    return out;
}

void tightenExisting() {
    for (const QString &folder : paths())
        PrivateFiles::tightenTree(folder);
}

} // namespace AppDataFolders
