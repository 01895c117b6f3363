/*
 * Picks the form from the last two digits of the count without its sign; russianCount prints the
 * sign.
 */
#include "utils/russian_plural.h"

QString russianPlural(qint64 count, const QString &one, const QString &few, const QString &many) {
    const qint64 n = count < 0 ? -count : count;
    const qint64 mod10 = n % 10;
    const qint64 mod100 = n % 100;
    if (mod10 == 1 && mod100 != 11)
        return one;
    // 22 gives few, but 112 ends in 12 and falls through to many.
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14))
        return few;
    return many;
}

QString russianCount(qint64 count, const QString &one, const QString &few, const QString &many) {
    return QString::number(count) + QLatin1Char(' ') + russianPlural(count, one, few, many);
}
