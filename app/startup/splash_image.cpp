/*
 * Decodes the brand image at most once and hands out copies that share its pixels. The cached slot
 * tells "not tried yet" from "tried and null", and both release() and the registered reset return
 * it to the first state.
 */
#include "startup/splash_image.h"

#include "reset_registry.h"
#include "utils/app_log.h"

#include <QtGui/QImageReader>

#include <optional>

namespace {

std::optional<QImage> &decoded() {
    static std::optional<QImage> image;
    PELORA_REGISTER_RESET("SplashImage", [] { image.reset(); });
    return image;
}

} // namespace

QImage SplashImage::get() {
    auto &image = decoded();
    if (image)
        return *image;
    QImageReader reader(QString::fromLatin1(kAsset));
    // Filled before the read, so a failed decode is remembered too: later calls return the null
    // image without reading or logging again.
    image.emplace();
    if (!reader.read(&*image)) {
        qCWarning(lcStartup).noquote() << "splash image missing:" << kAsset << reader.errorString();
        return *image;
    }
    // The raster backing store's format: painting it needs no conversion.
    image->convertTo(image->hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return *image;
}

void SplashImage::release() { decoded().reset(); }
