#include "launch/splash_image.h"

#include "reset_registry.h"
#include "launch/startup_timeline.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QMetaObject>
#include <QtCore/QResource>
#include <QtCore/QSysInfo>
#include <QtGui/QImageReader>

#include <png.h>
#include <sys/mman.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

namespace {

struct State {
    std::mutex mutex;
    std::future<QImage> ahead;
    bool aheadStarted = false;
    bool aheadDone = false;
    // Who waits for the image decoded ahead; run on the UI thread once it is.
    std::vector<std::function<void()>> waiting;
    std::optional<QImage> image;
};

State &state() {
    static State s;
    PELORA_REGISTER_RESET("SplashImage", [] {
        // The decoding thread takes the lock as it ends: waited for without holding it.
        std::future<QImage> ahead;
        {
            std::lock_guard lock(s.mutex);
            ahead = std::move(s.ahead);
        }
        if (ahead.valid())
            ahead.wait();
        std::lock_guard lock(s.mutex);
        s.aheadStarted = false;
        s.aheadDone = false;
        s.waiting.clear();
        s.image.reset();
    });
    return s;
}

// The C locale: the system one may not be set up yet when this runs before QApplication.
QByteArray assetBytes() {
    return QResource(QString::fromLatin1(SplashImage::kAsset), QLocale::c()).uncompressedData();
}

// A blank image for the decoder, its pixels in 2 MiB pages where the kernel gives them: the splash
// is 7.7 MB, and its first touch in 4 KiB pages cost ~25 ms of page faults on a two-core machine,
// slowing QApplication's start on the other core by about as much. The advice is only a hint:
// without huge pages this is memory as usual.
QImage hugePageImage(int width, int height, QImage::Format format) {
    constexpr size_t kHugePage = size_t(2) << 20;
    const qsizetype bytesPerLine = qsizetype(width) * 4;
    const size_t bytes = size_t(bytesPerLine) * size_t(height);
    if (bytes < kHugePage)
        return QImage(width, height, format);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *pixels = std::aligned_alloc(kHugePage, rounded);
    if (!pixels)
        return QImage(width, height, format);
    ::madvise(pixels, rounded, MADV_HUGEPAGE);
    return QImage(static_cast<uchar *>(pixels), width, height, bytesPerLine, format, [](void *p) { std::free(p); },
                  pixels);
}

// Qt's reader: an asset libpng does not take still shows.
QImage readWithQt() {
    QImageReader reader(QString::fromLatin1(SplashImage::kAsset));
    QImage image;
    if (!reader.read(&image)) {
        qCWarning(lcStartup).noquote() << "splash image missing:" << SplashImage::kAsset << reader.errorString();
        return {};
    }
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

} // namespace

QImage SplashImage::decodePng(const QByteArray &png) {
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    if (png.isEmpty() || !png_image_begin_read_from_memory(&info, png.constData(), size_t(png.size())))
        return {};
    const bool alpha = (info.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // QImage's 32-bit formats are 0xAARRGGBB words: B, G, R, A in memory on a little-endian host.
    info.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image =
        hugePageImage(int(info.width), int(info.height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull() ||
        !png_image_finish_read(&info, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
        png_image_free(&info);
        return {};
    }
    if (alpha)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

void SplashImage::decodeAhead() {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    if (s.aheadStarted || s.image)
        return;
    s.aheadStarted = true;
    s.ahead = std::async(std::launch::async, [] {
        QImage image = decodePng(assetBytes());
        std::vector<std::function<void()>> waiting;
        {
            auto &st = state();
            std::lock_guard lock(st.mutex);
            st.aheadDone = true;
            waiting.swap(st.waiting);
        }
        // Someone waits only once the application exists, and it outlives this thread's work.
        for (auto &ready : waiting)
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(ready), Qt::QueuedConnection);
        return image;
    });
}

bool SplashImage::isReady() {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return s.image || !s.ahead.valid() || s.aheadDone;
}

void SplashImage::whenReady(std::function<void()> ready) {
    auto &s = state();
    {
        std::lock_guard lock(s.mutex);
        if (!s.image && s.ahead.valid() && !s.aheadDone) {
            s.waiting.push_back(std::move(ready));
            return;
        }
    }
    ready();
}

QImage SplashImage::get() {
    auto &s = state();
    std::future<QImage> ahead;
    {
        std::lock_guard lock(s.mutex);
        if (s.image)
            return *s.image;
        ahead = std::move(s.ahead);
    }
    // Waited for without the lock, which the decoding thread takes as it ends.
    const QImage image = ahead.valid() ? ahead.get() : decodePng(assetBytes());
    const QImage shown = image.isNull() ? readWithQt() : image;
    std::lock_guard lock(s.mutex);
    s.image = shown;
    return shown;
}

void SplashImage::release() {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.image.reset();
}
