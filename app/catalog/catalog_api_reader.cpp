/*
 * Turns catalogue JSON into provider models. The body is parsed, its provider entries are mapped
 * one by one with their tariffs, and ratings are recomputed from the entry's reviews when it has
 * any; the result is then filtered for active tariffs. Small helpers underneath decide how a value
 * is read: strict ones throw on a wrong type, lenient ones fall through to the next source or a
 * default. An exception from any entry leaves the whole mapping, so callers get a complete list or
 * none.
 */
#include "catalog/catalog_api_reader.h"

#include "catalog/catalog_helpers.h"

#include "utils/price_digits.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// ---- Reading the catalogue's JSON ----------------------------------------------------------
//
// Catalogue documents are read strictly: a key that is read and holds another JSON type than
// expected fails the whole document (JsonFormatException), a missing key or null takes its
// default. The lenient keys below are read through value tests and never throw.

namespace {

constexpr qint64 catalogInt64Max = std::numeric_limits<qint64>::max();
constexpr qint64 catalogInt64Min = std::numeric_limits<qint64>::min();

[[noreturn]] void catalogTypeError(std::string_view key, const char *expected, const Json &value) {
    throw JsonFormatException(QStringLiteral("\"%1\": expected %2, got %3")
                                  .arg(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                       QString::fromLatin1(expected), QString::fromLatin1(value.type_name())));
}

// Folds a missing key and an explicit null into one null pointer, so callers test once. The
// pointer refers into `obj` and is valid only as long as that is.
const Json *catalogPresent(const Json &obj, std::string_view key) {
    const Json *v = json::find(obj, key);
    return (v && !v->is_null()) ? v : nullptr;
}

// Converting a double to an integer outside the target's range is undefined: saturate first.
// The cast itself truncates toward zero; NaN gives 0.
qint64 catalogSaturatedInt64(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    constexpr double twoPow63 = 9223372036854775808.0;
    // The bound is 2^63 and not catalogInt64Max, because that maximum has no exact double and
    // would round up to 2^63. With >=, 2^63 itself saturates too.
    if (value >= twoPow63)
        return catalogInt64Max;
    if (value <= -twoPow63)
        return catalogInt64Min;
    return static_cast<qint64>(value);
}

// Any JSON number truncated toward zero; unsigned values above the signed range saturate.
qint64 catalogTruncatedInt64(const Json &number) {
    // Must come before the is_number_integer test, which is also true for unsigned numbers;
    // reading a value above the signed range as int64 would wrap to a negative one.
    if (number.is_number_unsigned()) {
        const auto u = number.get<std::uint64_t>();
        return u > std::uint64_t(catalogInt64Max) ? catalogInt64Max : qint64(u);
    }
    if (number.is_number_integer())
        return number.get<std::int64_t>();
    return catalogSaturatedInt64(number.get<double>());
}

// Nearest integer, halves away from zero (std::round), saturated.
qint64 catalogRoundedInt64(const Json &number) {
    // Integers skip the double path, which would lose exactness above 2^53.
    if (number.is_number_integer())
        return catalogTruncatedInt64(number);
    return catalogSaturatedInt64(std::round(number.get<double>()));
}

std::optional<qint64> catalogOptInteger(const Json &obj, std::string_view key) {
    const Json *v = catalogPresent(obj, key);
    if (!v)
        return std::nullopt;
    // Strings are not converted: "5" in quotes throws here, while 5.9 passes and becomes 5.
    if (!v->is_number())
        catalogTypeError(key, "number", *v);
    return catalogTruncatedInt64(*v);
}

qint64 catalogInteger(const Json &obj, std::string_view key, qint64 fallback) {
    return catalogOptInteger(obj, key).value_or(fallback);
}

// A number as text: integers and integral doubles without decimals (1990.0 → "1990"), other
// doubles in their shortest exact form.
QString catalogNumberText(const Json &number) {
    if (number.is_number_unsigned())
        return QString::number(number.get<quint64>());
    if (number.is_number_integer())
        return QString::number(number.get<qint64>());
    const double d = number.get<double>();
    // Below 2^53 an integral double converts to qint64 exactly. Larger, fractional and non-finite
    // values take the general form, so 4.5 gives "4.5".
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Any JSON value as text, for lists whose elements are taken whatever their type.
QString catalogValueText(const Json &value) {
    if (value.is_string())
        return json::toQString(value);
    if (value.is_null())
        return QStringLiteral("null");
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number())
        return catalogNumberText(value);
    return json::dumpQ(value);
}

QStringList catalogLenientTextList(const Json &obj, std::string_view key) {
    QStringList out;
    const Json *v = json::find(obj, key);
    // A missing key or a value that is no array gives an empty list instead of an exception.
    if (v && v->is_array()) {
        out.reserve(qsizetype(v->size()));
        for (const Json &e : *v)
            out << catalogValueText(e);
    }
    return out;
}

// Numeric equality across nlohmann's three number kinds (non-negative parsed integers are
// unsigned, negative ones signed): 3 equals 3.0.
bool catalogNumbersEqual(const Json &a, const Json &b) {
    // One floating operand is enough to compare both as doubles; the branches below can then rely
    // on integers.
    if (a.is_number_float() || b.is_number_float())
        return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned())
        return a.get<quint64>() == b.get<quint64>();
    if (!a.is_number_unsigned() && !b.is_number_unsigned())
        return a.get<qint64>() == b.get<qint64>();
    // One side is signed and the other unsigned. The sign is checked before the cast because a
    // negative value cast to quint64 becomes a huge positive one and could match.
    const Json &s = a.is_number_unsigned() ? b : a;
    const Json &u = a.is_number_unsigned() ? a : b;
    const qint64 sv = s.get<qint64>();
    return sv >= 0 && quint64(sv) == u.get<quint64>();
}

// A non-blank string value, trimmed; nullopt for anything else (lenient keys).
std::optional<QString> catalogNonBlankText(const Json *value) {
    // Accepts null, so the result of json::find can be passed straight in.
    if (!value || !value->is_string())
        return std::nullopt;
    const QString text = json::toQString(*value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The first `count` characters (code points: a surrogate pair is never split).
QString catalogLeadingCharacters(const QString &text, int count) {
    qsizetype end = 0;
    for (int taken = 0; taken < count && end < text.size(); ++taken) {
        // The `end + 1` bound is tested before the next unit is read; a lone high surrogate at the
        // end counts as one character.
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

// Counts the way catalogLeadingCharacters steps: a surrogate pair is one character, an unpaired
// surrogate also one.
qsizetype catalogCharacterCount(const QString &text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

// Distinct, ordered by UTF-16 code units (QString::operator<), never by locale.
QStringList catalogDistinctSorted(const QStringList &texts) {
    QStringList out;
    QSet<QString> seen;
    for (const QString &t : texts) {
        if (!seen.contains(t)) {
            seen.insert(t);
            out << t;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Trimmed, lower-cased and "-" → "_": how the tier keys are compared.
QString catalogTierKey(const std::optional<QString> &text) {
    // " Verified-Plus " becomes "verified_plus". A missing value becomes an empty key, which
    // matches no tier and so ends in the callers' defaults.
    return text.value_or(QString()).trimmed().toLower().replace(u'-', u'_');
}

QString catalogInitials(const Json &p, const QString &name) {
    // Initials that were sent are used as they come; trimming and upper-casing apply to derived
    // ones, where "pelora net" gives "PE".
    if (auto sent = json::optString(p, "initials"))
        return *sent;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    return catalogLeadingCharacters(trimmed, 2).toUpper();
}

// Tries sources in order: the ready label, `priceFrom` as text, `priceFrom` as a positive number,
// then a dash. Text is shown as sent, without an added currency sign; the number 1990.4 gives
// "₽1990".
QString catalogPriceFromLabel(const Json &p) {
    if (auto label = catalogNonBlankText(json::find(p, "priceFromLabel")))
        return *label;
    const Json *priceFrom = json::find(p, "priceFrom");
    if (auto text = catalogNonBlankText(priceFrom))
        return *text;
    if (priceFrom && priceFrom->is_number() && priceFrom->get<double>() > 0)
        return QStringLiteral("₽") + QString::number(catalogRoundedInt64(*priceFrom));
    return QStringLiteral("—");
}

// A non-blank compact label wins and returns before the range is looked at, so the types of
// `devicesFrom` and `devicesTo` are checked only without it. A range of 1 and 5 gives "1-5".
QString catalogDevicesLabel(const Json &p) {
    if (auto compact = catalogNonBlankText(json::find(p, "devicesCompact")))
        return *compact;
    const Json *from = catalogPresent(p, "devicesFrom");
    const Json *to = catalogPresent(p, "devicesTo");
    // Both ends are checked before either is used, so a wrong type throws even when the other end
    // is missing.
    if (from && !from->is_number())
        catalogTypeError("devicesFrom", "number", *from);
    if (to && !to->is_number())
        catalogTypeError("devicesTo", "number", *to);
    if (from && to) {
        // Equal ends collapse to one number: 3 and 3.0 give "3", not "3-3".
        if (catalogNumbersEqual(*from, *to))
            return catalogNumberText(*from);
        return catalogNumberText(*from) + u'-' + catalogNumberText(*to);
    }
    if (auto devices = json::optString(p, "devices"))
        return *devices;
    return QStringLiteral("—");
}

ProviderBadge catalogBadge(const std::optional<QString> &text) {
    // Case is ignored here but spaces are not trimmed, unlike in the tier keys: "TOP" matches, "
    // top" does not.
    const QString key = text.value_or(QString()).toLower();
    if (key == u"top")
        return ProviderBadge::top;
    if (key == u"pro")
        return ProviderBadge::pro;
    return ProviderBadge::none;
}

ProviderTrustTier catalogTrustTier(const std::optional<QString> &text) {
    const QString key = catalogTierKey(text);
    if (key == u"verified")
        return ProviderTrustTier::verified;
    // Spellings with a hyphen, an underscore or no separator are all accepted; catalogTierKey has
    // already turned the hyphen into an underscore.
    if (key == u"verified_plus" || key == u"verifiedplus")
        return ProviderTrustTier::verifiedPlus;
    if (key == u"partner_elite" || key == u"partnerelite" || key == u"elite")
        return ProviderTrustTier::partnerElite;
    return ProviderTrustTier::none;
}

ProviderPageTier catalogPageTier(const std::optional<QString> &text) {
    const QString key = catalogTierKey(text);
    if (key == u"premium" || key == u"branded" || key == u"branded_v2" || key == u"brandedv2")
        return ProviderPageTier::premium;
    return ProviderPageTier::standard;
}

QStringList catalogCountryLabelsOf(const Json &p, const QString &country1, const QString &country2) {
    QStringList labels;
    const Json *list = json::find(p, "catalogCountryLabels");
    // An array takes precedence even when empty: the two countries are a fallback for a missing or
    // non-array list, not an addition to it.
    if (list && list->is_array()) {
        for (const Json &e : *list) {
            const QString label = catalogValueText(e).trimmed();
            if (!label.isEmpty())
                labels << label;
        }
    } else {
        for (const QString &country : {country1.trimmed(), country2.trimmed()}) {
            // The length is counted in characters, so a single flag-like symbol made of a
            // surrogate pair does not pass as two.
            if (catalogCharacterCount(country) >= 2)
                labels << country;
        }
    }
    return catalogDistinctSorted(labels);
}

const QStringList &catalogTariffBadgeKeys() {
    static const QStringList keys{QStringLiteral("popular"), QStringLiteral("hit"), QStringLiteral("new"),
                                  QStringLiteral("best_value"), QStringLiteral("recommended")};
    return keys;
}

QStringList catalogTariffBadges(const Json &t) {
    QStringList badges;
    for (const QString &raw : catalogLenientTextList(t, "badges")) {
        // Normalised before both tests, so " Hit " and "hit" yield one badge. Unknown keys are
        // dropped, and the order of first appearance is kept.
        const QString key = raw.trimmed().toLower();
        if (catalogTariffBadgeKeys().contains(key) && !badges.contains(key))
            badges << key;
    }
    return badges;
}

// Maps one tariff object; nullopt, when name or price is missing, makes the caller leave out this
// tariff while the provider stays.
std::optional<CatalogTariff> catalogMapTariff(const Json &t) {
    CatalogTariff tariff;
    tariff.tariffId = json::string(t, "id");
    const auto name = json::optString(t, "name");
    const auto price = json::optString(t, "price");
    if (!name || !price)
        return std::nullopt;
    tariff.name = *name;
    tariff.price = *price;
    tariff.badges = catalogTariffBadges(t);
    // Reads `tariff.badges`, so the badges must be filled first. Either the flag or the badge
    // makes the tariff popular.
    tariff.isPopular = json::boolean(t, "isPopular") || tariff.badges.contains(QStringLiteral("popular"));
    tariff.isLte = json::boolean(t, "isLte");
    tariff.devices = json::string(t, "devices", QStringLiteral("1 устройство"));
    tariff.traffic = json::string(t, "traffic", QStringLiteral("—"));
    tariff.subscription = json::string(t, "subscription", QStringLiteral("1 месяц"));
    tariff.bandwidth = json::string(t, "bandwidth", QStringLiteral("—"));
    tariff.pricePeriodLabel = json::string(t, "pricePeriodLabel", QStringLiteral("/мес"));
    tariff.rating = json::number(t, "rating", 0);
    tariff.reviewCount = catalogInteger(t, "reviewCount", 0);
    tariff.speedMbps = catalogInteger(t, "speedMbps", 100);
    tariff.included = catalogLenientTextList(t, "included");
    tariff.locations = catalogLenientTextList(t, "locations");
    const TariffDiscount discount = tariffDiscountFromMap(t);
    tariff.hasDiscount = discount.hasDiscount;
    tariff.discountPercent = discount.discountPercent;
    tariff.originalPriceLabel = discount.originalPriceLabel;
    return tariff;
}

// round(x × 100) / 100 with halves away from zero.
double catalogRoundedRating(double sum, qint64 count) { return std::round(sum / double(count) * 100.0) / 100.0; }

} // namespace

// Uses the announced discount when its flag, a positive percent and an original price are all
// present. Otherwise it derives one from the two rouble prices, and failing that returns the
// default, which shows no discount.
TariffDiscount tariffDiscountFromMap(const Json &t) {
    const bool hasDiscount = json::boolean(t, "hasDiscount");
    const qint64 percent = catalogInteger(t, "discountPercent", 0);
    const auto originalPrice = json::optString(t, "originalPrice");
    if (hasDiscount && percent > 0 && originalPrice) {
        const QString label = originalPrice->trimmed();
        // A blank original price keeps the discount and its percent but leaves no price to strike
        // out.
        return {percent, true, label.isEmpty() ? std::nullopt : std::optional<QString>(label)};
    }
    const auto priceRub = catalogOptInteger(t, "priceRub");
    const auto originalPriceRub = catalogOptInteger(t, "originalPriceRub");
    // The lower limit on `priceRub` together with the strict comparison makes the original price
    // greater than 300, so the division below cannot be by zero.
    if (priceRub && originalPriceRub && *priceRub < *originalPriceRub && *priceRub >= 300) {
        const double share = 1.0 - double(*priceRub) / double(*originalPriceRub);
        // 750 against 1000 gives a share of 0.25 and 25 percent.
        const qint64 rounded = qint64(std::round(share * 100.0)); // share lies in (0, 1)
        // Rounding can reach the ends: 999 against 1000 rounds to 0 and becomes 1, while 300
        // against 100000 rounds to 100 and becomes 99.
        return {std::clamp<qint64>(rounded, 1, 99), true, QStringLiteral("₽") + QString::number(*originalPriceRub)};
    }
    return {};
}

std::optional<CatalogProvider> mapCatalogApiEntry(const Json &entry) {
    const auto id = json::optString(entry, "id");
    const Json *p = json::object(entry, "provider");
    // Skips the entry without an exception; a type error further down, by contrast, ends the whole
    // document.
    if (!id || !p)
        return std::nullopt;
    const auto name = json::optString(*p, "name");
    if (!name || name->isEmpty())
        return std::nullopt;

    CatalogProvider provider;
    provider.id = *id;
    provider.name = *name;
    provider.initials = catalogInitials(*p, *name);
    provider.geo = json::string(*p, "geo");
    provider.locationCountry1 = json::string(*p, "locationCountry1");
    provider.locationCountry2 = json::string(*p, "locationCountry2");
    // The array's length wins over the separate count, which is then not read at all, so its type
    // does not matter in that case.
    const Json *extraLocations = json::find(*p, "extraLocations");
    provider.extraLocationsCount = (extraLocations && extraLocations->is_array())
                                       ? qint64(extraLocations->size())
                                       : catalogInteger(*p, "extraLocationsCount", 0);
    provider.priceFromLabel = catalogPriceFromLabel(*p);
    provider.devicesLabel = catalogDevicesLabel(*p);
    // A missing tier is an empty optional, which never equals a string, so it falls to standard.
    // The match is exact, with no trimming or case folding.
    provider.catalogTier = json::optString(*p, "catalogTier") == QStringLiteral("alwaysOnline")
                               ? ProviderCatalogTier::alwaysOnline
                               : ProviderCatalogTier::standard;
    provider.badge = catalogBadge(json::optString(*p, "badge"));
    provider.trustTier = catalogTrustTier(json::optString(*p, "trustTier"));
    provider.pageTier = catalogPageTier(json::optString(*p, "pageTier"));
    provider.features = catalogLenientTextList(*p, "features");
    provider.catalogCountryLabels = catalogCountryLabelsOf(*p, provider.locationCountry1, provider.locationCountry2);

    QList<CatalogTariff> tariffs;
    if (const Json *list = json::array(entry, "tariffs")) {
        for (const Json &t : *list) {
            // Elements that are no objects are passed over without an exception.
            if (!t.is_object())
                continue;
            if (auto tariff = catalogMapTariff(t))
                tariffs << std::move(*tariff);
        }
    }
    provider.tariffs = sortTariffsRecommended(tariffs);
    // Taken from the final list, so tariffs skipped during mapping are not counted.
    provider.tariffCount = provider.tariffs.size();
    provider.rating = json::number(*p, "rating", 0);
    provider.reviewCount = catalogInteger(*p, "reviewCount", 0);
    provider.description = json::string(
        *p, "description", QStringLiteral("Провайдер подключения с современными протоколами и серверами в разных регионах."));
    provider.sortOrder = catalogInteger(*p, "sortOrder", 9999);
    const QString logoUrl = json::string(*p, "logoUrl").trimmed();
    // The version is read only together with a logo address.
    if (!logoUrl.isEmpty()) {
        provider.logoUrl = logoUrl;
        const Json *version = json::find(*p, "logoVersion");
        // Lenient: a version of another type or a non-finite one is ignored, and 12.6 becomes 13.
        if (version && version->is_number() && std::isfinite(version->get<double>()))
            provider.logoVersion = catalogRoundedInt64(*version);
    }

    // Only object elements count; a list of nothing but other values keeps the API's ratings.
    QList<Json> reviews;
    if (const Json *list = json::array(entry, "reviews")) {
        for (const Json &r : *list) {
            if (r.is_object())
                reviews << r;
        }
    }
    // Needs the finished tariff list, because reviews are matched to tariffs by id.
    CatalogProvider mapped = applyApiReviewsToProvider(provider, reviews);
    // Set after the review step, which resets the stamp to 0. The hash covers the entire entry, so
    // a change to its content normally changes the stamp; the lower bound of 1 keeps 0 reserved
    // for providers altered since mapping.
    mapped.sourceStamp = std::max<size_t>(1, qHash(json::dumpBytes(entry)));
    return mapped;
}

// Works on a copy and replaces the ratings and counts instead of merging them with the earlier
// ones.
CatalogProvider applyApiReviewsToProvider(const CatalogProvider &provider, const QList<Json> &reviews) {
    if (reviews.isEmpty())
        return provider;
    struct Accumulator {
        qint64 count = 0;
        double sum = 0;
    };
    QHash<QString, Accumulator> perTariff;
    double total = 0;
    for (const Json &review : reviews) {
        double r = json::number(review, "rating", 0);
        // NaN is handled first because std::clamp would hand it back and spoil every sum it
        // enters. Other ratings are limited: 7 counts as 5 and -1 as 0.
        r = std::isnan(r) ? 0 : std::clamp(r, 0.0, 5.0);
        const QString tariffId = json::string(review, "tariffId");
        // A review without a tariff id still counts towards the provider's rating and total, just
        // not towards any tariff.
        if (!tariffId.isEmpty()) {
            // operator[] creates a zeroed accumulator on a tariff's first review.
            Accumulator &acc = perTariff[tariffId];
            acc.count += 1;
            acc.sum += r;
        }
        total += r;
    }
    CatalogProvider out = provider;
    out.sourceStamp = 0; // no longer what its entry said
    // Ratings 5, 4 and 4 give 13 / 3, stored as 4.33. The early return for an empty list keeps the
    // divisor above zero.
    out.rating = catalogRoundedRating(total, reviews.size());
    out.reviewCount = reviews.size();
    for (CatalogTariff &tariff : out.tariffs) {
        const auto it = perTariff.constFind(tariff.tariffId);
        // Once there are reviews, a tariff that none of them names drops to 0 and loses the rating
        // from its entry.
        tariff.rating = it == perTariff.cend() ? 0 : catalogRoundedRating(it->sum, it->count);
        tariff.reviewCount = it == perTariff.cend() ? 0 : it->count;
    }
    return out;
}

CatalogProviderList mapCatalogApiBody(const QString &body) {
    const std::optional<Json> document = json::tryParse(body);
    // Text that fails to parse and valid JSON of another kind, such as a bare array, end in the
    // same exception.
    if (!document || !document->is_object())
        throw JsonFormatException(QStringLiteral("the catalogue is not a JSON object"));
    CatalogProviderList providers;
    if (const Json *entries = json::array(*document, "providers")) {
        for (const Json &entry : *entries) {
            if (!entry.is_object())
                continue;
            if (std::optional<CatalogProvider> provider = mapCatalogApiEntry(entry))
                providers.append(std::move(*provider));
        }
    }
    // A missing "providers" key arrives here as an empty list, not as an error.
    return filterProvidersWithActiveTariffs(providers);
}
