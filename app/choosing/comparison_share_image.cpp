/*
 * Stores the comparison's PNG in a folder of the application's cache and returns its path. The
 * order in store() matters: folder first, then the removal of a link, then the write. Each failure
 * is logged and gives an empty string, so callers must test the result before using it as a path.
 */
#include "choosing/comparison_share_image.h"

#include "choosing/comparison_log.h"
#include "private_files.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

Q_LOGGING_CATEGORY(lcComparison, "comparison")

namespace ComparisonShareImage {

QString folder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/comparison_share");
}

QString store(const QByteArray &png) {
    const QString dir = folder();
    if (!PrivateFiles::ensureFolder(dir)) {
        qCWarning(lcComparison).noquote() << "comparison image: cannot make the private folder" << dir;
        return {};
    }
    // The name is fixed, so a later image takes the place of the earlier one.
    const QString path = dir + u'/' + QLatin1String(kFileName);
    // The atomic replace would write through a link left at the name; the link goes instead.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        qCWarning(lcComparison).noquote() << "comparison image: cannot remove the link at" << path;
        return {};
    }
    if (QString error; !PrivateFiles::writeFile(path, png, &error)) {
        qCWarning(lcComparison).noquote() << "comparison image: cannot write" << path << "-" << error;
        return {};
    }
    return path;
}

} // namespace ComparisonShareImage
