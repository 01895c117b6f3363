/*
 * Gives the catalogue's enumerations and badge keys their display texts, and sorts tariffs.
 * Tariffs carry devices, period and price as display text, so sorting first reads numbers out of
 * that text into one key record per tariff. It then orders positions by those keys and copies the
 * tariffs out in that order, leaving the input untouched.
 */
#include "catalog/catalog_models.h"

#include "utils/price_digits.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

QString tariffSortModeLabel(TariffSortMode mode) {
    // There is no default label, so compilers that check switches can point out a new enumerator
    // without a text; the return below covers values outside the enumeration.
    switch (mode) {
    case TariffSortMode::recommended: return QStringLiteral("Рекомендуемые");
    case TariffSortMode::priceLow: return QStringLiteral("Дешевле");
    case TariffSortMode::priceHigh: return QStringLiteral("Дороже");
    case TariffSortMode::periodLong: return QStringLiteral("Дольше");
    case TariffSortMode::devicesMore: return QStringLiteral("Устройств");
    }
    return {};
}

QString providerTrustTierLabel(ProviderTrustTier tier) {
    switch (tier) {
    case ProviderTrustTier::none: return {};
    case ProviderTrustTier::verified: return QStringLiteral("Проверено Пелорой");
    case ProviderTrustTier::verifiedPlus: return QStringLiteral("Проверено+");
    case ProviderTrustTier::partnerElite: return QStringLiteral("Партнёр Elite");
    }
    return {};
}

QString providerBadgeLabel(ProviderBadge badge) {
    switch (badge) {
    case ProviderBadge::none: return {};
    case ProviderBadge::top: return QStringLiteral("ТОП");
    case ProviderBadge::pro: return QStringLiteral("PRO");
    }
    return {};
}

QString tariffBadgeLabel(const QString &key) {
    // Keys match exactly, including case.
    if (key == u"popular")
        return QStringLiteral("Популярный");
    if (key == u"hit")
        return QStringLiteral("Хит");
    if (key == u"new")
        return QStringLiteral("Новинка");
    if (key == u"best_value")
        return QStringLiteral("Лучший");
    if (key == u"recommended")
        return QStringLiteral("Рекомендуем");
    return {};
}

QString catalogTariffKey(const QString &providerId, const QString &tariffId) {
    return providerId + u'|' + tariffId;
}

qint64 tariffPriceRub(const CatalogTariff &tariff) { return priceDigitsValue(tariff.price).value_or(0); }

bool tariffIsPopular(const CatalogTariff &tariff) {
    return tariff.isPopular || tariff.badges.contains(QStringLiteral("popular"));
}



namespace {

// Per-tariff sort keys, computed once per tariff rather than once per comparison.
struct CatalogTariffSortKeys {
    // sortTariffs() fills these fields by position, and the last three share a type, so reordering
    // them here would silently swap keys.
    bool popular = false;
    qint64 devices = 0;
    qint64 periodDays = 0;
    qint64 priceRub = 0;
};

// The first run of ASCII digits as an integer; 0 when there is none or it overflows.
qint64 catalogFirstDigitRun(const QString &text) {
    // For "от 2 до 5 устройств" start stops at 3 and end at 4, so the result is 2; later numbers
    // are ignored.
    qsizetype start = 0;
    while (start < text.size() && !(text.at(start) >= u'0' && text.at(start) <= u'9'))
        ++start;
    qsizetype end = start;
    while (end < text.size() && text.at(end) >= u'0' && text.at(end) <= u'9')
        ++end;
    if (end == start)
        return 0;
    return priceDigitsValue(QStringView(text).sliced(start, end - start)).value_or(0);
}

qint64 catalogSaturatedProduct(qint64 n, qint64 factor) {
    qint64 out = 0;
    // Signed overflow would be undefined behaviour; a huge count sticks to the limit instead and
    // still sorts as the largest.
    if (__builtin_mul_overflow(n, factor, &out))
        return n < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return out;
}

qint64 catalogTariffDeviceCount(const CatalogTariff &tariff) {
    const QString text = tariff.devices.toLower();
    // Unlimited needs a number to be sorted by: this one puts it ahead of ordinary counts in
    // devicesMore and behind them in recommended.
    if (text.contains(u"безлим"))
        return 1048576;
    return catalogFirstDigitRun(text);
}

qint64 catalogTariffPeriodDays(const CatalogTariff &tariff) {
    const QString text = tariff.subscription.toLower();
    const qint64 n = catalogFirstDigitRun(text);
    // The units are approximate: "1 год" gives 365 but "12 мес" 360, so the year counts as longer.
    // Text without a known unit, such as "30 дней", is taken as days, and text without digits
    // gives 0.
    if (text.contains(u"год"))
        return catalogSaturatedProduct(n, 365);
    if (text.contains(u"мес"))
        return catalogSaturatedProduct(n, 30);
    if (text.contains(u"нед"))
        return catalogSaturatedProduct(n, 7);
    return n;
}

} // namespace

QList<CatalogTariff> sortTariffs(const QList<CatalogTariff> &tariffs, TariffSortMode mode) {
    std::vector<CatalogTariffSortKeys> keys;
    keys.reserve(size_t(tariffs.size()));
    for (const CatalogTariff &t : tariffs)
        keys.push_back({tariffIsPopular(t), catalogTariffDeviceCount(t), catalogTariffPeriodDays(t), tariffPriceRub(t)});
    // Positions are sorted rather than tariffs, so each one keeps pointing at both its tariff and
    // its keys.
    std::vector<qsizetype> order(size_t(tariffs.size()));
    for (qsizetype i = 0; i < tariffs.size(); ++i)
        order[size_t(i)] = i;

    // Returns <0, 0 or >0 for the mode's own keys; the id decides the rest.
    const auto byMode = [&](const CatalogTariffSortKeys &a, const CatalogTariffSortKeys &b) -> int {
        // Compares instead of subtracting, since a difference of 64-bit keys may not fit the int
        // result.
        const auto cmp = [](qint64 x, qint64 y) { return x < y ? -1 : (x > y ? 1 : 0); };
        switch (mode) {
        case TariffSortMode::recommended:
            // Popular tariffs lead whatever their size; within each group fewer devices come
            // first, then the shorter period. One device for 30 days precedes one for 365, and
            // both precede two devices.
            if (a.popular != b.popular)
                return a.popular ? -1 : 1;
            if (int c = cmp(a.devices, b.devices))
                return c;
            return cmp(a.periodDays, b.periodDays);
        // A price without digits counts as 0, so it comes before the paid ones here and after them
        // in priceHigh.
        case TariffSortMode::priceLow: return cmp(a.priceRub, b.priceRub);
        case TariffSortMode::priceHigh: return cmp(b.priceRub, a.priceRub);
        case TariffSortMode::periodLong: return cmp(b.periodDays, a.periodDays);
        case TariffSortMode::devicesMore: return cmp(b.devices, a.devices);
        }
        return 0;
    };
    // Tariff ids may repeat, and a stable sort keeps such ties in input order. Ids compare as
    // text, so "t10" precedes "t2", and they ascend in the descending modes too.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        if (int c = byMode(keys[size_t(x)], keys[size_t(y)]))
            return c < 0;
        return tariffs.at(x).tariffId < tariffs.at(y).tariffId;
    });
    QList<CatalogTariff> out;
    out.reserve(tariffs.size());
    for (qsizetype i : order)
        out << tariffs.at(i);
    return out;
}

QList<CatalogTariff> sortTariffsRecommended(const QList<CatalogTariff> &tariffs) {
    return sortTariffs(tariffs, TariffSortMode::recommended);
}
