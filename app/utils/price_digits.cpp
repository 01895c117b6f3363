/*
 * Builds the number digit by digit and skips every other character, so "1 990" gives 1990 and
 * "1.50" gives 150.
 */
#include "utils/price_digits.h"

#include <limits>

std::optional<qint64> priceDigitsValue(QStringView text) {
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    bool any = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9')
            continue;
        const int digit = u - u'0';
        // Tested before multiplying, as signed overflow is undefined: after 922337203685477580 a 7
        // still fits, an 8 gives nullopt.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return value;
}
