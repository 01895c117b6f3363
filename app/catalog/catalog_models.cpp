#include "catalog/catalog_models.h"

#include "utils/price_digits.h"

QString tariffSortModeLabel(TariffSortMode mode) {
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

quint32 providerAvatarBackground(const QString &providerId) {
    static constexpr quint32 palette[] = {0xFF22C55E, 0xFFEF4444, 0xFF3B82F6, 0xFF8B5CF6, 0xFFF59E0B,
                                          0xFFF97316, 0xFFEC4899, 0xFF06B6D4, 0xFF6366F1, 0xFFA855F7,
                                          0xFF64748B, 0xFF0EA5E9, 0xFF84CC16, 0xFF14B8A6};
    quint32 h = 0;
    for (QChar c : providerId)
        h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
    return palette[h % 14];
}

// The mapping itself is not written yet: until it is, nothing maps and nothing is reordered.
std::optional<CatalogProvider> mapCatalogApiEntry(const Json &) { return std::nullopt; }
CatalogProvider applyApiReviewsToProvider(const CatalogProvider &provider, const QList<Json> &) { return provider; }
TariffDiscount tariffDiscountFromMap(const Json &) { return {}; }
QList<CatalogTariff> sortTariffs(const QList<CatalogTariff> &tariffs, TariffSortMode) { return tariffs; }
QList<CatalogTariff> sortTariffsRecommended(const QList<CatalogTariff> &tariffs) {
    return sortTariffs(tariffs, TariffSortMode::recommended);
}
