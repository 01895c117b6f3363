#include "launch/splash_image.h"
#include "launch/widgets/brand_splash_screen.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

QImage readWithQt(const QByteArray &png, QImage::Format format) {
    QBuffer buffer;
    buffer.setData(png);
    QImage image = QImageReader(&buffer, "png").read();
    return image.isNull() ? image : image.convertToFormat(format);
}

QByteArray pngOf(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The splash decoded ahead (libpng, before QApplication in a real start) shows exactly what
// Qt's reader would have shown.
TEST(SplashImageTest, DecodedAheadEqualsQtsReading) {
    SplashImage::decodeAhead();
    // A splash built meanwhile shows its page at once and takes the image once it is decoded; it
    // tells it was painted whole (what the program waits for before it loads the App) only with
    // the image in it.
    BrandSplashScreen splash;
    std::optional<bool> wholeWithImage;
    QObject::connect(&splash, &BrandSplashScreen::wholePainted, &splash,
                     [&] { wholeWithImage = splash.hasImage(); });
    splash.resize(200, 150);
    splash.show();
    bool ready = false;
    SplashImage::whenReady([&ready] { ready = true; });
    ASSERT_TRUE(QTest::qWaitFor([&ready] { return ready; }));
    EXPECT_TRUE(splash.hasImage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wholeWithImage.has_value(); }));
    EXPECT_TRUE(*wholeWithImage);
    EXPECT_TRUE(splash.wasPaintedWhole());
    const QImage ahead = SplashImage::get();
    QImageReader reader(QString::fromLatin1(SplashImage::kAsset));
    const QImage qt = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(qt.isNull());
    EXPECT_EQ(ahead.format(), QImage::Format_RGB32);
    EXPECT_EQ(ahead, qt);
    SplashImage::release();
    EXPECT_EQ(SplashImage::get(), qt); // decoded anew after a release
}

TEST(SplashImageTest, DecodesWhatQtDecodesAndNothingElse) {
    QImage translucent(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, qRgba(40 * x, 50 * y, 200, 30 * x + 20 * y));
    QImage opaque(3, 9, QImage::Format_RGB32);
    opaque.fill(qRgb(12, 200, 99));
    const QByteArray translucentPng = pngOf(translucent), opaquePng = pngOf(opaque);
    struct Case { const char *name; QByteArray png; QImage::Format format; bool decodes; };
    const Case cases[] = {
        {"translucent", translucentPng, QImage::Format_ARGB32_Premultiplied, true},
        {"opaque", opaquePng, QImage::Format_RGB32, true},
        {"cut short", opaquePng.left(opaquePng.size() / 2), QImage::Format_RGB32, false},
        {"not a PNG", QByteArray("GIF89a not a png at all"), QImage::Format_RGB32, false},
        {"empty", QByteArray(), QImage::Format_RGB32, false},
    };
    for (const auto &c : cases) {
        const QImage decoded = SplashImage::decodePng(c.png);
        EXPECT_EQ(!decoded.isNull(), c.decodes) << c.name;
        if (!c.decodes)
            continue;
        EXPECT_EQ(decoded.format(), c.format) << c.name;
        EXPECT_EQ(decoded, readWithQt(c.png, c.format)) << c.name;
    }
}
