#include "reviews/review_card_text.h"
#include "scoped_time_zone.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

TEST(ReviewCardTextTest, CommentSplitsIntoTitleAndBody) {
    struct Case {
        QString comment;
        ReviewCommentParts parts;
    };
    const Case cases[] = {
        {QStringLiteral("Быстрый\n\n  Работает стабильно  "), {QStringLiteral("Быстрый"), QStringLiteral("Работает стабильно")}},
        {QStringLiteral("  Одна строка "), {QString(), QStringLiteral("Одна строка")}},
        {QStringLiteral(" \n \n"), {}},
        {QString(), {}},
        {QStringLiteral("А\nБ\n\nВ"), {QStringLiteral("А"), QStringLiteral("Б\nВ")}},
        // One line among blanks: no title, and the body is the trimmed comment as a whole.
        {QStringLiteral("\n\n  Только это \n"), {QString(), QStringLiteral("Только это")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comment.toStdString());
        EXPECT_EQ(splitReviewComment(c.comment), c.parts);
    }
}

TEST(ReviewCardTextTest, AvatarLetter) {
    EXPECT_EQ(reviewAvatarLetter(QStringLiteral("лиса417")), QStringLiteral("Л"));
    EXPECT_EQ(reviewAvatarLetter(QStringLiteral("Сова")), QStringLiteral("С"));
    EXPECT_EQ(reviewAvatarLetter(QString()), QStringLiteral("?"));
    EXPECT_EQ(reviewAvatarLetter(QStringLiteral("😀abc")), QStringLiteral("😀"));
}

// A time sent with a zone designator shows its UTC day whatever the device's zone: east of UTC
// 23:30Z is already the next day locally, west of it the same day.
TEST(ReviewCardTextTest, ZonedTimesShowTheirUtcDayInEveryDeviceZone) {
    for (const char *tz : {"UTC-3", "UTC+5", "UTC"}) { // POSIX signs: "UTC-3" is UTC+3
        SCOPED_TRACE(tz);
        ScopedTimeZone zone(tz);
        const QDateTime sentZ = QDateTime::fromString(QStringLiteral("2024-12-31T23:30:00.123456Z"), Qt::ISODate);
        const QDateTime sentOffset = QDateTime::fromString(QStringLiteral("2025-01-01T02:30:00+03:00"), Qt::ISODate);
        ASSERT_TRUE(sentZ.isValid());
        EXPECT_EQ(formatReviewDate(sentZ), QStringLiteral("31.12.2024"));
        EXPECT_EQ(formatReviewDate(sentOffset), QStringLiteral("31.12.2024"));
        // Converted to the device's zone the time would fall on another day under UTC+3.
        EXPECT_EQ(formatReviewDate(QDateTime(QDate(2025, 3, 1), QTime(0, 10))), QStringLiteral("1.03.2025"));
    }
    EXPECT_EQ(formatReviewDate(QDateTime()), QString());
}
