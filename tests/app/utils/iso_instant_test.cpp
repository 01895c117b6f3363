/*
 * Checks how date texts become instants, how these are printed and ordered, and how image bytes
 * map to a content type. A text with a zone is turned into UTC and one without stays local; both
 * keep microseconds. Tests that depend on the local zone set it with ScopedTimeZone. The table
 * tests compare readable text, so a failing row shows what was parsed.
 */
#include "scoped_time_zone.h"
#include "test_support.h"
#include "utils/image_content_type.h"
#include "utils/iso_instant.h"

namespace {

// "<UTC or local>|<own-zone ISO text>", or "none".
QString describeParsed(const QString &text) {
    const auto instant = IsoInstant::parse(text);
    if (!instant)
        return QStringLiteral("none");
    return (instant->isUtc() ? QStringLiteral("utc|") : QStringLiteral("local|")) + instant->toIsoString();
}

} // namespace

TEST(IsoInstantTest, ParsesZonedTextsToUtcAndTheOthersToLocalTime) {
    // Offsets are subtracted to reach UTC: 02:30 at +03:00 is 23:30 of the day before, and 18:30
    // at -0500 is 23:30. The output has three fraction digits, or six when there are microseconds
    // below the millisecond. A space instead of T, a comma in the fraction, a lowercase z and the
    // compact form are accepted; a lowercase t, a leading space and a 24-hour offset are not.
    // Impossible dates such as 30 February are refused, not rolled over to the next month.
    const struct {
        const char *text;
        const char *parsed;
    } rows[] = {
        {"2024-12-31T23:30:00Z", "utc|2024-12-31T23:30:00.000Z"},
        {"2024-12-31T23:30:00.123456Z", "utc|2024-12-31T23:30:00.123456Z"},
        {"2024-12-31T23:30:00.1234567Z", "utc|2024-12-31T23:30:00.123456Z"}, // past the sixth digit: dropped
        {"2024-12-31T23:30:00.5Z", "utc|2024-12-31T23:30:00.500Z"},
        {"2024-12-31T23:30:00.000250Z", "utc|2024-12-31T23:30:00.000250Z"},
        {"2025-01-01T02:30:00+03:00", "utc|2024-12-31T23:30:00.000Z"},
        {"2024-12-31T18:30:00-0500", "utc|2024-12-31T23:30:00.000Z"},
        {"2024-12-31T20:30+03", "utc|2024-12-31T17:30:00.000Z"},
        {"20241231T233000Z", "utc|2024-12-31T23:30:00.000Z"},
        {"2024-12-31 23:30:00,25z", "utc|2024-12-31T23:30:00.250Z"},
        {"2024-12-31T23:30:00 +01:00", "utc|2024-12-31T22:30:00.000Z"},
        {"2024-12-31", "local|2024-12-31T00:00:00.000"},
        {"2024-12-31T23:30", "local|2024-12-31T23:30:00.000"},
        {"2024-12-31T23:30:00.000001", "local|2024-12-31T23:30:00.000001"},
        {"", "none"},
        {"вчера", "none"},
        {"2024-13-01T00:00:00Z", "none"},
        {"2024-02-30T00:00:00Z", "none"},
        {"2024-12-31T25:00:00Z", "none"},
        {"2024-12-31T23:60:00Z", "none"},
        {"2024-12-31T23:30:00+24:00", "none"},
        {"2024-12-31T23:30:00ZZ", "none"},
        {" 2024-12-31T23:30:00Z", "none"},
        {"2024-12-31t23:30:00Z", "none"},
        {"٢٠٢٤-١٢-٣١", "none"}, // digits of another script
    };
    // Some rows hold text outside ASCII, so they are decoded as UTF-8.
    for (const auto &row : rows)
        EXPECT_EQ(describeParsed(QString::fromUtf8(row.text)), QString::fromUtf8(row.parsed)) << row.text;
}

TEST(IsoInstantTest, TheUtcFormKeepsMicrosecondsAndConvertsLocalTimes) {
    EXPECT_EQ(IsoInstant::parse(u"2025-01-01T02:30:00.000250+03:00")->toUtcIsoString(),
              QStringLiteral("2024-12-31T23:30:00.000250Z"));
    EXPECT_EQ(IsoInstant::parse(u"2024-05-01T10:00:00Z")->toUtcIsoString(), QStringLiteral("2024-05-01T10:00:00.000Z"));
    // A default-constructed instant has no date to print and gives an empty text.
    EXPECT_EQ(IsoInstant().toUtcIsoString(), QString());

    // POSIX zone strings count the offset westwards, so "MSK-3" is three hours ahead of UTC.
    ScopedTimeZone moscow("MSK-3");
    const auto local = IsoInstant::parse(u"2025-01-01T02:30:00.000007");
    // Stops the test here on failure, since the lines below dereference the optional.
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->isUtc());
    EXPECT_EQ(local->toIsoString(), QStringLiteral("2025-01-01T02:30:00.000007"));
    // 02:30 local less three hours is 23:30 of the previous day, and the 7 microseconds survive.
    EXPECT_EQ(local->toUtcIsoString(), QStringLiteral("2024-12-31T23:30:00.000007Z"));
}

TEST(IsoInstantTest, OrdersByMicrosecondsWhateverTheZone) {
    const IsoInstant a = *IsoInstant::parse(u"2024-12-31T23:30:00.123455Z");
    // In UTC this is 23:30:00.123456, one microsecond after the first. Both fall in the same
    // millisecond, so a comparison by milliseconds would call them equal.
    const IsoInstant b = *IsoInstant::parse(u"2025-01-01T02:30:00.123456+03:00");
    EXPECT_TRUE(IsoInstant::earlier(a, b));
    EXPECT_FALSE(IsoInstant::earlier(b, a));
    EXPECT_EQ(b.microsSinceEpoch() - a.microsSinceEpoch(), 1);
    // Equal means the same instant in the same kind of zone.
    EXPECT_EQ(*IsoInstant::parse(u"2025-01-01T02:30:00+03:00"), *IsoInstant::parse(u"2024-12-31T23:30:00Z"));
    // With local time equal to UTC both texts name the same moment, so only the kind of zone can
    // make them unequal.
    ScopedTimeZone utc("UTC0");
    EXPECT_FALSE(*IsoInstant::parse(u"2024-12-31T23:30:00") == *IsoInstant::parse(u"2024-12-31T23:30:00Z"));
}

TEST(ImageContentTypeTest, PngOnlyForEightBytesOrMoreWithTheSignatureStart) {
    // Lengths are given explicitly because one sample contains a zero byte, where a plain C string
    // would end. The 11-byte row shows that only the first four signature bytes are compared.
    // Whatever is not taken for PNG, GIF and empty data included, is reported as JPEG.
    const struct {
        QByteArray bytes;
        const char *type;
    } rows[] = {
        {QByteArray("\x89PNG\r\n\x1a\n", 8), "image/png"},
        {QByteArray("\x89PNG\r\n\x1a", 7), "image/jpeg"}, // the PNG start, but too short
        {QByteArray("\x89PNGxxxxxxx", 11), "image/png"},
        {QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "image/jpeg"},
        {QByteArray("GIF89a...", 9), "image/jpeg"},
        {QByteArray(), "image/jpeg"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(guessImageContentType(row.bytes), QLatin1String(row.type)) << row.bytes.toHex().constData();
    EXPECT_EQ(imageFileExtensionFor(QStringLiteral("image/png")), QStringLiteral("png"));
    EXPECT_EQ(imageFileExtensionFor(QStringLiteral("image/jpeg")), QStringLiteral("jpg"));
}
