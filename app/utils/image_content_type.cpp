/*
 * Labels picture bytes as PNG or JPEG from how they begin, and turns such a label into a file
 * extension, with JPEG as the fallback.
 */
#include "utils/image_content_type.h"

QString guessImageContentType(const QByteArray &bytes) {
    static const QByteArray pngStart("\x89PNG", 4);
    if (bytes.size() >= 8 && bytes.startsWith(pngStart))
        return QStringLiteral("image/png");
    return QStringLiteral("image/jpeg");
}

QString imageFileExtensionFor(const QString &contentType) {
    return contentType == QLatin1String("image/png") ? QStringLiteral("png") : QStringLiteral("jpg");
}
