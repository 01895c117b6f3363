/*
 * Checks how a picture, given as encoded bytes or as a QImage, is turned into a chat attachment.
 * The fixtures are drawn and encoded in memory, so no image files are needed; the result is then
 * decoded again and compared by size, format and pixels. Two-coloured images reveal turning, and a
 * hand-built EXIF block supplies the orientation and metadata that must not survive. The tests
 * share only stateless helpers, so they can run in any order.
 */
#include "support/chat_image_attachment.h"

#include <QtCore/QBuffer>
#include <QtCore/QtEndian>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <gtest/gtest.h>

namespace {

// A negative quality leaves the encoder at its own default, which is what the PNG fixtures use.
QByteArray chatImgEncode(const QImage &image, const char *format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QImage chatImgDecode(const QByteArray &bytes, QByteArray *format = nullptr) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Pixels are wanted as stored: if the reader turned them itself, an orientation left in the
    // output would go unnoticed.
    reader.setAutoTransform(false);
    if (format)
        *format = reader.format();
    return reader.read();
}

// Left half red, right half blue: tells which way an image was turned.
QImage chatImgHalves(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

// A JPEG with an APP1 EXIF block holding the orientation tag and a camera make, as phones write.
QByteArray chatImgJpegWithExif(const QImage &image, quint16 orientation, const QByteArray &make) {
    // Big-endian TIFF header whose first directory starts at offset 8. The explicit length is
    // needed because the literal contains NUL bytes.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    auto u16 = [&](quint16 v) { char b[2]; qToBigEndian(v, b); tiff.append(b, 2); };
    auto u32 = [&](quint32 v) { char b[4]; qToBigEndian(v, b); tiff.append(b, 4); };
    QByteArray makeZ = make + '\0';
    u16(2);
    // A value longer than four bytes is stored by offset: 8 header + 2 count + 24 for two entries
    // + 4 next-directory link = 38. The make must therefore be long enough not to fit inline.
    u16(0x010F); u16(2); u32(makeZ.size()); u32(8 + 2 + 2 * 12 + 4); // Make, ASCII, at the end
    // A SHORT fills only the first half of the four-byte value field, so a zero pads the rest.
    u16(0x0112); u16(3); u32(1); u16(orientation); u16(0);          // Orientation, SHORT
    u32(0);
    tiff.append(makeZ);
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    char len[2];
    // The segment length counts its own two bytes but not the marker. With a 14-character make the
    // payload is 6 + 38 + 15 = 59, so 61 is written.
    qToBigEndian<quint16>(quint16(payload.size() + 2), len);
    app1.append(len, 2);
    app1.append(payload);
    QByteArray jpeg = chatImgEncode(image, "jpeg", 95);
    // The block goes right after the two-byte start-of-image marker, ahead of the encoder's own
    // segments.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// Thresholds instead of exact colours, because JPEG is lossy.
bool chatImgMostlyRed(QRgb p) { return qRed(p) > 200 && qBlue(p) < 60; }
bool chatImgMostlyBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60; }

} // namespace

TEST(ChatImageAttachment, FitsIntoTheSquareKeepingProportionsAndNeverEnlarges) {
    struct Case { QSize in; QSize out; };
    // The longer side is limited to 1280: 4000 shrinks by 0.32, so 1000 becomes 320. The last two
    // cases sit at and below the limit and keep their size.
    const Case cases[] = {
        {{3000, 1500}, {1280, 640}},
        {{1000, 4000}, {320, 1280}},
        {{1280, 1280}, {1280, 1280}},
        {{800, 600}, {800, 600}},
    };
    for (const Case &c : cases) {
        const auto made = chatImageAttachmentFromBytes(chatImgEncode(chatImgHalves(c.in.width(), c.in.height()), "png"));
        ASSERT_TRUE(made.has_value()) << c.in.width() << "x" << c.in.height();
        EXPECT_EQ(made->size, c.out) << c.in.width() << "x" << c.in.height();
        EXPECT_EQ(chatImgDecode(made->bytes).size(), c.out);
    }
}

TEST(ChatImageAttachment, PngStaysPngWithItsAlphaAndLosesItsTextChunks) {
    // Small enough not to be scaled, so the single opaque pixel can be compared exactly
    // afterwards.
    QImage source(64, 32, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    source.setPixel(1, 1, qRgba(10, 200, 30, 255));
    source.setText(QStringLiteral("Author"), QStringLiteral("secret-author-name"));
    const QByteArray png = chatImgEncode(source, "png");
    ASSERT_TRUE(png.contains("secret-author-name")); // the fixture does carry the text

    const auto made = chatImageAttachmentFromBytes(png);
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(made->png);
    EXPECT_TRUE(made->bytes.startsWith("\x89PNG"));
    EXPECT_FALSE(made->bytes.contains("secret-author-name"));
    QByteArray format;
    const QImage back = chatImgDecode(made->bytes, &format);
    EXPECT_EQ(format, "png");
    EXPECT_EQ(qAlpha(back.pixel(10, 10)), 0);
    EXPECT_EQ(back.pixel(1, 1), qRgba(10, 200, 30, 255));
}

TEST(ChatImageAttachment, OtherFormatsBecomeJpegAtQuality78) {
    const QImage source = chatImgHalves(200, 100);
    for (const char *format : {"jpeg", "bmp"}) {
        const auto made = chatImageAttachmentFromBytes(chatImgEncode(source, format, 100));
        ASSERT_TRUE(made.has_value()) << format;
        EXPECT_FALSE(made->png);
        QByteArray outFormat;
        chatImgDecode(made->bytes, &outFormat);
        EXPECT_EQ(outFormat, "jpeg") << format;
    }
    // Same pixels through the encoder at 78 give the same file; at 90 another one.
    const auto fromImage = chatImageAttachmentFromImage(source);
    ASSERT_TRUE(fromImage.has_value());
    // Byte equality relies on the source being under the size limit and on both sides using the
    // same encoder with the same settings.
    EXPECT_EQ(fromImage->bytes, chatImgEncode(source, "jpeg", 78));
    EXPECT_NE(fromImage->bytes, chatImgEncode(source, "jpeg", 90));
}

TEST(ChatImageAttachment, ExifOrientationIsAppliedAndTheExifBlockDropped) {
    // Orientation 6: the stored picture is to be turned 90 degrees clockwise; 3: 180 degrees.
    const QImage stored = chatImgHalves(80, 40);
    {
        const auto made = chatImageAttachmentFromBytes(chatImgJpegWithExif(stored, 6, "PeloraCam-9000"));
        ASSERT_TRUE(made.has_value());
        EXPECT_FALSE(made->bytes.contains("Exif"));
        EXPECT_FALSE(made->bytes.contains("PeloraCam-9000"));
        const QImage upright = chatImgDecode(made->bytes);
        // Fatal on mismatch, since the pixel reads below use coordinates that exist only in the
        // turned image.
        ASSERT_EQ(upright.size(), QSize(40, 80));
        EXPECT_TRUE(chatImgMostlyRed(upright.pixel(20, 5)));   // the left half is on top now
        EXPECT_TRUE(chatImgMostlyBlue(upright.pixel(20, 75)));
    }
    {
        const auto made = chatImageAttachmentFromBytes(chatImgJpegWithExif(stored, 3, "PeloraCam-9000"));
        ASSERT_TRUE(made.has_value());
        const QImage upright = chatImgDecode(made->bytes);
        // A half turn keeps the size, so only the swapped colours prove it happened.
        ASSERT_EQ(upright.size(), QSize(80, 40));
        EXPECT_TRUE(chatImgMostlyBlue(upright.pixel(5, 20)));
        EXPECT_TRUE(chatImgMostlyRed(upright.pixel(75, 20)));
    }
}

TEST(ChatImageAttachment, BytesNoDecoderReadsGiveNothingWithAReason) {
    // Empty input, plain text, and a valid PNG signature cut off two bytes later, which looks like
    // a PNG but has no header to read.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("not an image at all"), QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)}) {
        QString why;
        EXPECT_FALSE(chatImageAttachmentFromBytes(bytes, &why).has_value());
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_FALSE(chatImageAttachmentFromImage(QImage()).has_value());
}

// A 48-megapixel photo decoded whole passes the reader's allocation limit; it is read straight
// at the size it is sent at.
TEST(ChatImageAttachment, A48MegapixelPhotoIsAttachedFromAScaledRead) {
    QByteArray jpeg;
    {
        // The inner scope frees these 144,000,000 bytes of pixels before the conversion starts;
        // only the JPEG outlives it.
        QImage photo(8000, 6000, QImage::Format_RGB888);
        photo.fill(QColor(40, 120, 200));
        jpeg = chatImgEncode(photo, "jpeg", 40);
    }
    QString why;
    const auto made = chatImageAttachmentFromBytes(jpeg, &why);
    ASSERT_TRUE(made) << why.toStdString();
    // 1280 / 8000 = 0.16, and 6000 * 0.16 = 960.
    EXPECT_EQ(made->size, QSize(1280, 960));
    EXPECT_FALSE(made->png);
}
