/*
 * Checks the number read from a price as displayed: its ASCII digits joined, or nothing when there
 * are none or they overflow qint64.
 */
#include "utils/price_digits.h"

#include <gtest/gtest.h>

#include <QtCore/QString>

TEST(PriceDigits, ReadsTheDigitsOfADisplayText) {
    // The dot in ₽2.5 is skipped like the currency sign, giving 25.
    const struct {
        const char16_t *text;
        std::optional<qint64> value;
    } cases[] = {
        {u"₽1 990", 1990},
        {u"от ₽199/мес", 199},
        {u"₽2.5", 25},
        {u"—", std::nullopt},
        {u"", std::nullopt},
        {u"0", 0},
        {u"9223372036854775807", Q_INT64_C(9223372036854775807)},
        {u"9223372036854775808", std::nullopt},
        {u"٣", std::nullopt}, // only ASCII digits count
    };
    for (const auto &c : cases)
        EXPECT_EQ(priceDigitsValue(QString::fromUtf16(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}
