/*
 * Orders, filters and describes catalogue providers. There are two orderings: a fixed one by
 * badge, sortOrder and id, and a display one that keeps up to three badged providers in front and
 * shuffles the rest. The tier and country predicates serve the extended filters, and the distinct
 * label lists supply the choices for them, built from the same trimmed fields that the matching
 * reads. The other functions turn counts, device limits, prices and periods into Russian text,
 * some shortened for a card and some worded for speech.
 */
#include "catalog/catalog_helpers.h"
#include "catalog/provider_comparison_utils.h"

#include "utils/price_digits.h"
#include "utils/russian_plural.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

// Lower ranks come first. The return after the switch covers a value outside the enumerators and
// treats it like none.
int catalogBadgeRank(ProviderBadge badge) {
    switch (badge) {
    case ProviderBadge::top: return 0;
    case ProviderBadge::pro: return 1;
    case ProviderBadge::none: return 2;
    }
    return 2;
}

// Strict ordering for the sort: the next key is read only when the previous one ties. The id
// decides last, so providers with distinct ids get the same order whatever order they arrive in.
bool catalogOrderLess(const CatalogProvider &a, const CatalogProvider &b) {
    const int ra = catalogBadgeRank(a.badge);
    const int rb = catalogBadgeRank(b.badge);
    if (ra != rb)
        return ra < rb;
    if (a.sortOrder != b.sortOrder)
        return a.sortOrder < b.sortOrder;
    return a.id < b.id;
}

bool catalogIsFeatured(const CatalogProvider &provider) {
    return provider.badge == ProviderBadge::top || provider.badge == ProviderBadge::pro;
}

// Joins the trimmed, non-empty headline countries.
QString catalogJoinedHeadlineCountries(const CatalogProvider &provider, const QString &separator) {
    QStringList parts;
    for (const QString &country : {provider.locationCountry1.trimmed(), provider.locationCountry2.trimmed()}) {
        if (!country.isEmpty())
            parts << country;
    }
    return parts.join(separator);
}

// Only these spellings can become filter tags. The lookup is case-sensitive, so a feature written
// "vless" is not offered as a tag.
const QSet<QString> &catalogFeatureVocabulary() {
    static const QSet<QString> vocabulary{
        QStringLiteral("Whitelist"),       QStringLiteral("Hysteria"),         QStringLiteral("Hysteria 2"),
        QStringLiteral("Reality"),         QStringLiteral("VLESS"),            QStringLiteral("VMess"),
        QStringLiteral("Trojan"),          QStringLiteral("Shadowsocks"),      QStringLiteral("WireGuard"),
        QStringLiteral("OpenVPN"),         QStringLiteral("IKEv2"),            QStringLiteral("QUIC"),
        QStringLiteral("TCP BBR"),         QStringLiteral("Multi-hop"),        QStringLiteral("Double VPN"),
        QStringLiteral("Kill Switch"),     QStringLiteral("Split Tunneling"),  QStringLiteral("DNS over HTTPS"),
        QStringLiteral("Ad Block"),        QStringLiteral("Obfuscation"),      QStringLiteral("CDN fronting"),
        QStringLiteral("IPv6"),            QStringLiteral("P2P / Torrents"),   QStringLiteral("Streaming unlock"),
        QStringLiteral("Dedicated IP"),    QStringLiteral("TUN mode"),         QStringLiteral("Anti-DPI"),
        QStringLiteral("XTLS"),            QStringLiteral("gRPC transport"),   QStringLiteral("WebSocket transport"),
        QStringLiteral("Port forwarding"), QStringLiteral("Custom routes"),    QStringLiteral("Auto-reconnect"),
    };
    return vocabulary;
}

// A QSet has no defined iteration order, so sorting is what makes the result repeatable. QString's
// < compares code units, not the locale's alphabet: "Ё" comes before "А".
QStringList catalogSortedDistinct(const QSet<QString> &texts) {
    QStringList out(texts.cbegin(), texts.cend());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

CatalogProviderList sortProvidersForCatalog(const CatalogProviderList &providers) {
    CatalogProviderList out = providers;
    std::stable_sort(out.begin(), out.end(), catalogOrderLess);
    return out;
}

// The returned function holds a reference, so generator must outlive it. It yields values from 0
// to bound - 1.
CatalogRandomSource catalogRandomSource(QRandomGenerator &generator) {
    return [&generator](qsizetype bound) { return qsizetype(generator.bounded(qint64(bound))); };
}

// Splits the providers into badged and unbadged, fixes the first three badged ones in catalogue
// order and shuffles everything else. With 5 badged and 10 unbadged providers, 3 stay in front and
// the 2 left over are shuffled together with the 10.
CatalogProviderList sortProvidersForCatalogRandomDisplay(const CatalogProviderList &providers,
                                                         const CatalogRandomSource &random) {
    CatalogProviderList featured;
    CatalogProviderList tail;
    for (const CatalogProvider &p : providers)
        (catalogIsFeatured(p) ? featured : tail) << p;
    featured = sortProvidersForCatalog(featured);
    const qsizetype headSize = std::min<qsizetype>(3, featured.size());
    CatalogProviderList out = featured.first(headSize);
    tail = featured.sliced(headSize) + tail;

    // Declared outside the if because draw keeps a reference to it until the shuffle ends.
    std::optional<QRandomGenerator> fresh;
    CatalogRandomSource draw = random;
    if (!draw) {
        fresh = QRandomGenerator::securelySeeded();
        draw = catalogRandomSource(*fresh);
    }
    // A Fisher-Yates shuffle: each round picks from the first length items and swaps the pick into
    // the last of those places, which later rounds leave alone. A list of 0 or 1 items draws
    // nothing.
    for (qsizetype length = tail.size(); length > 1;) {
        qsizetype pos = draw(length);
        // The % operator keeps the sign of the dividend, hence the second step: with length 5, -2
        // becomes 3 and 7 becomes 2.
        if (pos < 0 || pos >= length) // a misbehaving source must not index out of range
            pos = ((pos % length) + length) % length;
        length -= 1;
        tail.swapItemsAt(length, pos);
    }
    return out + tail;
}

bool providerHasActiveTariffs(const CatalogProvider &provider) {
    return !provider.tariffs.isEmpty() && provider.tariffCount >= 1;
}

CatalogProviderList filterProvidersWithActiveTariffs(const CatalogProviderList &providers) {
    CatalogProviderList out;
    for (const CatalogProvider &p : providers) {
        if (providerHasActiveTariffs(p))
            out << p;
    }
    return out;
}

// One LTE tariff is enough, whatever the tier, so a provider with both kinds of tariff passes this
// and providerMatchesWifiFilter(). The tier alone is enough too, even without tariffs.
bool providerMatchesLteFilter(const CatalogProvider &provider) {
    return provider.catalogTier == ProviderCatalogTier::alwaysOnline ||
           std::any_of(provider.tariffs.cbegin(), provider.tariffs.cend(), [](const CatalogTariff &t) { return t.isLte; });
}

bool providerMatchesWifiFilter(const CatalogProvider &provider) {
    return provider.catalogTier == ProviderCatalogTier::standard ||
           std::any_of(provider.tariffs.cbegin(), provider.tariffs.cend(), [](const CatalogTariff &t) { return !t.isLte; });
}

// The headline countries joined with separator and "и ещё 21 локация" after them; without
// countries, the count alone after bareLead.
static QString locationsWithCountedMore(const CatalogProvider &provider, const QString &separator,
                                        const QString &bareLead) {
    const QString joined = catalogJoinedHeadlineCountries(provider, separator);
    const qint64 n = provider.extraLocationsCount;
    if (n < 1)
        return joined;
    const QString more =
        russianCount(n, QStringLiteral("локация"), QStringLiteral("локации"), QStringLiteral("локаций"));
    return joined.isEmpty() ? bareLead + more : joined + QStringLiteral(" и ещё ") + more;
}

QString providerDetailLocationsLine(const CatalogProvider &provider) {
    return locationsWithCountedMore(provider, QStringLiteral(" · "), QString());
}

// The visible card line leaves the number without a noun, as in "Германия — Франция и ещё 21";
// providerCardLocationsSpoken() adds it: "Германия, Франция и ещё 21 локация".
QString providerCardLocationsLine(const CatalogProvider &provider) {
    const QString joined = catalogJoinedHeadlineCountries(provider, QStringLiteral(" — "));
    const qint64 n = provider.extraLocationsCount;
    if (n < 1)
        return joined;
    if (joined.isEmpty())
        return QStringLiteral("ещё ") + QString::number(n);
    return joined + QStringLiteral(" и ещё ") + QString::number(n);
}

QString providerCardLocationsSpoken(const CatalogProvider &provider) {
    return locationsWithCountedMore(provider, QStringLiteral(", "), QStringLiteral("ещё "));
}

QString providerCardRatingSpoken(double rating, qint64 reviewCount) {
    // A negative count reads as 0. The rating gets one decimal and a comma: 4.5 with 21 reviews
    // gives "Рейтинг 4,5, 21 отзыв".
    const qint64 reviews = std::max<qint64>(0, reviewCount);
    return QStringLiteral("Рейтинг %1, %2 %3")
        .arg(QString::number(rating, 'f', 1).replace(u'.', u','))
        .arg(reviews)
        .arg(russianPlural(reviews, QStringLiteral("отзыв"), QStringLiteral("отзыва"), QStringLiteral("отзывов")));
}

QString providerDevicesCatalogLabel(const CatalogProvider &provider) {
    // Only ASCII digits count; white space and the case of "от"/"до" follow Unicode.
    static const QRegularExpression range(QStringLiteral("^[0-9]+-[0-9]+$"));
    static const QRegularExpression fromTo(QStringLiteral("от\\s*([0-9]+)\\s*до\\s*([0-9]+)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression leading(QStringLiteral("^([0-9]+)\\s"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QString label = provider.devicesLabel.trimmed();
    if (range.match(label).hasMatch())
        return label;
    // Has to run before the single-number patterns, which would cut "от 3 до 5 устройств" down to
    // "3"; here it becomes "3-5".
    if (const auto m = fromTo.match(label); m.hasMatch())
        return m.captured(1) + u'-' + m.captured(2);
    if (const auto m = leading.match(label); m.hasMatch())
        return m.captured(1);
    if (const auto m = digits.match(label); m.hasMatch())
        return m.captured(0);
    return label;
}

QStringList providerCountryLabelsForDisplay(const CatalogProvider &provider) {
    QStringList out;
    for (const QString &label : provider.catalogCountryLabels) {
        const QString trimmed = label.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    // The headline countries are a fallback for a provider whose catalogue labels are missing or
    // blank.
    if (!out.isEmpty())
        return out;
    const QString first = provider.locationCountry1.trimmed();
    const QString second = provider.locationCountry2.trimmed();
    if (!first.isEmpty())
        out << first;
    if (!second.isEmpty() && second != first)
        out << second;
    return out;
}

QString providerCatalogCountriesSummary(const CatalogProvider &provider) {
    const QStringList names = providerCountryLabelsForDisplay(provider);
    const qint64 n = provider.extraLocationsCount;
    const auto more = [](qint64 count) { return QStringLiteral(" и ещё %1 других").arg(count); };
    switch (names.size()) {
    case 0: return n < 1 ? QString() : QStringLiteral("ещё %1 других").arg(n);
    case 1: return n < 1 ? names.at(0) : names.at(0) + more(n);
    case 2: return names.at(0) + QStringLiteral(", ") + names.at(1) + (n < 1 ? QString() : more(n));
    // From three names on, the remainder is counted from the names and extraLocationsCount is not
    // used: 5 names give "и ещё 3 других" after the first two.
    default: return names.at(0) + QStringLiteral(", ") + names.at(1) + more(names.size() - 2);
    }
}

QStringList catalogDistinctFeatureLabels(const CatalogProviderList &providers) {
    QSet<QString> found;
    for (const CatalogProvider &p : providers) {
        for (const QString &feature : p.features) {
            const QString tag = feature.trimmed();
            if (catalogFeatureVocabulary().contains(tag))
                found.insert(tag);
        }
    }
    return catalogSortedDistinct(found);
}

QStringList catalogDistinctCountryLabels(const CatalogProviderList &providers) {
    QSet<QString> found;
    for (const CatalogProvider &p : providers) {
        for (const QString &label : p.catalogCountryLabels) {
            const QString trimmed = label.trimmed();
            if (!trimmed.isEmpty())
                found.insert(trimmed);
        }
    }
    return catalogSortedDistinct(found);
}

bool providerMatchesCountryFilter(const CatalogProvider &provider, const QSet<QString> &selectedCountries) {
    if (selectedCountries.isEmpty())
        return true;
    // One shared country is enough. Only catalogCountryLabels is read, the field
    // catalogDistinctCountryLabels() builds the choices from, so a provider with headline
    // countries alone fails once a country is selected.
    return std::any_of(provider.catalogCountryLabels.cbegin(), provider.catalogCountryLabels.cend(),
                       [&](const QString &label) { return selectedCountries.contains(label.trimmed()); });
}

QHash<QString, QStringList> catalogHighlightBadgesForList(const CatalogProviderList &providers) {
    QHash<QString, QStringList> chips;
    if (providers.isEmpty())
        return chips;

    // An index of -1 means no candidate so far; testing it first keeps the starting 0 in
    // cheapestPrice from beating real prices. The comparisons are strict, so on a tie the provider
    // earlier in the list keeps the chip.
    qsizetype cheapest = -1;
    qint64 cheapestPrice = 0;
    qsizetype bestRated = -1;
    qsizetype mostCountries = -1;
    qint64 mostCountriesCount = 0;
    for (qsizetype i = 0; i < providers.size(); ++i) {
        const CatalogProvider &p = providers.at(i);
        if (const auto price = priceDigitsValue(p.priceFromLabel); price && (cheapest < 0 || *price < cheapestPrice)) {
            cheapest = i;
            cheapestPrice = *price;
        }
        // With fewer than 5 reviews a provider does not compete: a 5.0 from 4 reviews loses to a
        // 4.2 from 5.
        if (p.reviewCount >= 5 && (bestRated < 0 || p.rating > providers.at(bestRated).rating))
            bestRated = i;
        const qint64 countries = providerCountryCount(p);
        if (mostCountries < 0 || countries > mostCountriesCount) {
            mostCountries = i;
            mostCountriesCount = countries;
        }
    }
    if (cheapest >= 0)
        chips[providers.at(cheapest).id] << QStringLiteral("От %1 ₽").arg(cheapestPrice);
    if (bestRated >= 0)
        chips[providers.at(bestRated).id] << QStringLiteral("Высокий рейтинг");
    // A count above 1 also implies that mostCountries was set, since the count starts at 0.
    if (mostCountriesCount > 1)
        chips[providers.at(mostCountries).id]
            << russianCount(mostCountriesCount, QStringLiteral("страна"), QStringLiteral("страны"), QStringLiteral("стран"));
    return chips;
}

// Turns a period label into a caption: "/мес" gives "в месяц", "/ 3 мес." gives "за 3 месяца" and
// "2 года" gives "за 2 года". An empty label counts as one month.
QString tariffPeriodCaption(const CatalogTariff &tariff) {
    QString label = tariff.pricePeriodLabel.trimmed();
    if (label.startsWith(QLatin1Char('/')))
        label = label.mid(1).trimmed();
    label = label.toLower();
    static const QRegularExpression counted(QStringLiteral("^(\\d+)?\\s*(мес|месяц|месяца|месяцев|год|года|лет)\\.?$"));
    const QRegularExpressionMatch m = counted.match(label);
    if (label.isEmpty() || m.hasMatch()) {
        const qint64 n = m.hasMatch() && !m.captured(1).isEmpty() ? m.captured(1).toLongLong() : 1;
        const bool years = m.hasMatch() && (m.captured(2) == u"год" || m.captured(2) == u"года"
                                            || m.captured(2) == u"лет");
        if (n == 1)
            return years ? QStringLiteral("в год") : QStringLiteral("в месяц");
        return QStringLiteral("за ")
               + (years ? russianCount(n, QStringLiteral("год"), QStringLiteral("года"), QStringLiteral("лет"))
                        : russianCount(n, QStringLiteral("месяц"), QStringLiteral("месяца"), QStringLiteral("месяцев")));
    }
    // The label is no month or year period: the subscription text takes over, and without one the
    // original label returns with its slash and letter case, so "/Неделя" stays "/Неделя".
    const QString subscription = tariff.subscription.trimmed();
    return subscription.isEmpty() ? tariff.pricePeriodLabel.trimmed() : QStringLiteral("за ") + subscription;
}

// Keeps the prefix from appearing twice: with "от ", "500 ₽" becomes "от 500 ₽", while "От 500 ₽"
// is returned as it is. The prefix is joined untrimmed, so its trailing space is the separator.
QString withPricePrefix(const QString &prefix, const QString &label) {
    const QString head = prefix.trimmed();
    if (!head.isEmpty() && label.trimmed().startsWith(head, Qt::CaseInsensitive))
        return label.trimmed();
    return prefix + label;
}

// The reverse of withPricePrefix(): with "от ", "От 500 ₽" gives "500 ₽", and a label that is only
// the prefix gives an empty string.
QString withoutPricePrefix(const QString &prefix, const QString &label) {
    const QString head = prefix.trimmed();
    const QString text = label.trimmed();
    if (head.isEmpty() || !text.startsWith(head, Qt::CaseInsensitive))
        return text;
    const QString rest = text.mid(head.size());
    // Only a whole word: "отличная цена" keeps its "от".
    if (!rest.isEmpty() && !rest.front().isSpace())
        return text;
    return rest.trimmed();
}
