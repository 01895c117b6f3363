/*
 * Checks how one JSON catalogue entry becomes a CatalogProvider, and how tariffs are then
 * discounted, rated and sorted. Small builders merge test fields into a minimal valid entry, map
 * it, and flatten the result to text so that whole tables of cases can be compared as strings. The
 * mapping has three outcomes that the tests keep apart: no provider for an entry without identity,
 * an exception for a wrong type on a strictly read key, and a fallback value for lenient keys.
 * Later tests build on mapped providers by redoing ratings from reviews and comparing source
 * stamps.
 */
#include "catalog/catalog_api_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// {"id":"p1","provider":{"name":"Acme", …providerFields}, …entryFields}
Json modelEntry(const char *providerFields = "{}", const char *entryFields = "{}") {
    // The smallest entry that maps: an id and a provider name. Tests add or override keys from
    // here.
    Json entry = {{"id", "p1"}, {"provider", {{"name", "Acme"}}}};
    // Merged key by key, so a "name" in providerFields replaces "Acme" while the other provider
    // keys stay.
    entry["provider"].update(Json::parse(providerFields));
    // Applied last and at the top level: an entryFields holding "provider" replaces the whole
    // provider object, including what was merged above.
    entry.update(Json::parse(entryFields));
    return entry;
}

// For entries that are expected to map. An exception from the mapping passes through to the
// caller, which the no-throw test relies on.
CatalogProvider mappedModel(const Json &entry) {
    const auto provider = mapCatalogApiEntry(entry);
    if (!provider) {
        // ADD_FAILURE is used since GoogleTest's ASSERT macros cannot return from a function with
        // a value. The test is marked failed and goes on with a default provider.
        ADD_FAILURE() << "entry did not map: " << entry.dump();
        return {};
    }
    return *provider;
}

std::string modelText(const QString &text) { return text.toStdString(); }
// An absent value prints as "none" and a present but empty one as "", so the tables can tell the
// two apart.
std::string modelText(const std::optional<QString> &text) { return text ? text->toStdString() : "none"; }
// Joined with a bar, so order, duplicates and count all show in one string; an empty list gives
// "".
std::string modelText(const QStringList &texts) { return texts.join(u'|').toStdString(); }

// Turns a sort result into text such as "a|b", so one comparison covers the full order.
std::string tariffIds(const QList<CatalogTariff> &tariffs) {
    QStringList ids;
    for (const CatalogTariff &t : tariffs)
        ids << t.tariffId;
    return modelText(ids);
}

// Sets just the fields the sort orders read. The shared default price makes tariffs tie on price
// unless a test says otherwise, and popular sets the flag without adding a badge.
CatalogTariff modelTariff(const char *id, const char *devices, const char *subscription, const char *price = "₽100",
                          bool popular = false) {
    CatalogTariff t;
    t.tariffId = QString::fromUtf8(id);
    t.devices = QString::fromUtf8(devices);
    t.subscription = QString::fromUtf8(subscription);
    t.price = QString::fromUtf8(price);
    t.isPopular = popular;
    return t;
}

using ProviderField = std::function<std::string(const CatalogProvider &)>;

// One row: the provider keys to merge in, the field to read back as text, and the text expected.
struct ProviderFieldCase {
    const char *providerFields;
    ProviderField field;
    const char *expected;
};

// Maps a fresh entry for each row, so rows cannot affect each other; the JSON is printed on
// failure to identify the row.
void expectProviderFields(const std::vector<ProviderFieldCase> &cases) {
    for (const auto &c : cases) {
        const CatalogProvider provider = mappedModel(modelEntry(c.providerFields));
        EXPECT_EQ(c.field(provider), c.expected) << c.providerFields;
    }
}

// Initials sent by the API are kept as they are, even when empty. Otherwise they are the first two
// characters of the trimmed name in upper case, so "vpn fox" gives "VP" and not one letter per
// word; a blank name gives "?".
const ProviderField modelFieldInitials = [](const CatalogProvider &p) { return modelText(p.initials); };
// A non-blank priceFromLabel wins, then priceFrom. A number must be above zero before rounding, so
// 0.4 shows as "₽0" while 0 shows as a dash; 1990.5 rounds to 1991 and 1e300 stops at the 64-bit
// maximum. Text is trimmed and gets no currency sign added.
const ProviderField modelFieldPriceFrom = [](const CatalogProvider &p) { return modelText(p.priceFromLabel); };
// The sources are tried in turn: a non-blank devicesCompact, trimmed; then devicesFrom with
// devicesTo, where equal ends collapse to one number; then devices, untrimmed; then a dash. One
// end of the range without the other is not enough.
const ProviderField modelFieldDevices = [](const CatalogProvider &p) { return modelText(p.devicesLabel); };
// Labels are turned to text, trimmed, stripped of blanks and duplicates, and sorted, with upper
// case before lower: "B" precedes "b". The rows without catalogCountryLabels take the two
// locationCountry fields instead.
const ProviderField modelFieldCountries = [](const CatalogProvider &p) { return modelText(p.catalogCountryLabels); };
const ProviderField modelFieldFeatures = [](const CatalogProvider &p) { return modelText(p.features); };
// The length of an extraLocations array beats the sent count, so three elements give 3 although
// the count says 10. Without the array the count is cut toward zero: 4.9 gives 4 and -4.9 gives
// -4.
const ProviderField modelFieldExtraLocations = [](const CatalogProvider &p) { return std::to_string(p.extraLocationsCount); };
// A missing sortOrder becomes 9999, which puts such a provider after those with smaller numbers;
// values beyond 64 bits stop at the limit.
const ProviderField modelFieldSortOrder = [](const CatalogProvider &p) { return std::to_string(p.sortOrder); };
const ProviderField modelFieldReviewCount = [](const CatalogProvider &p) { return std::to_string(p.reviewCount); };
// The stock sentence stands in for a missing description; an empty one that was sent stays empty.
const ProviderField modelFieldDescription = [](const CatalogProvider &p) { return modelText(p.description); };
// Prints address and version as "url@version". A blank address drops the version with it, and a
// fractional version rounds half away from zero: 2.6 gives 3 and -2.5 gives -3.
const ProviderField modelFieldLogo = [](const CatalogProvider &p) {
    return modelText(p.logoUrl) + "@" + (p.logoVersion ? std::to_string(*p.logoVersion) : "none");
};
// Packs the four tier fields into one string, so each row also shows that the other three kept
// their defaults.
const ProviderField modelFieldTiers = [](const CatalogProvider &p) {
    // Both arrays are indexed by the enum's integer value, so their order must follow the
    // enumerators, and a new enumerator needs its text added here.
    static const char *badge[] = {"none", "top", "pro"};
    static const char *trust[] = {"none", "verified", "verifiedPlus", "partnerElite"};
    return std::string(p.catalogTier == ProviderCatalogTier::alwaysOnline ? "alwaysOnline" : "standard") + "/" +
           badge[int(p.badge)] + "/" + trust[int(p.trustTier)] + "/" +
           (p.pageTier == ProviderPageTier::premium ? "premium" : "standard");
};

} // namespace

// A missing or null id, or a missing, null or empty name, gives no provider and no exception. An
// id of the wrong type is another matter and throws in the next test.
TEST(CatalogMapping, EntriesWithoutIdentityAreDropped) {
    for (const char *text : {
             R"({"provider":{"name":"Acme"}})",
             R"({"id":null,"provider":{"name":"Acme"}})",
             R"({"id":"p1"})",
             R"({"id":"p1","provider":null})",
             R"({"id":"p1","provider":{}})",
             R"({"id":"p1","provider":{"name":""}})",
             // Nothing past the name is read, so a wrong type there does not fail.
             R"({"id":"p1","provider":{"name":"","rating":"bad"},"tariffs":{}})",
             R"([1,2])",
         }) {
        EXPECT_FALSE(mapCatalogApiEntry(Json::parse(text)).has_value()) << text;
    }
}

// Each row puts one wrong type on a key that the mapping reads strictly. The exception leaves
// mapCatalogApiEntry instead of dropping the entry, even when the bad key sits deep inside a
// tariff or a review.
TEST(CatalogMapping, WrongTypeOnAReadKeyFailsTheDocument) {
    const struct {
        const char *provider;
        const char *entry;
    } cases[] = {
        {R"({"name":5})", "{}"},
        {R"({"rating":"4.5"})", "{}"},
        {R"({"reviewCount":true})", "{}"},
        {R"({"initials":1})", "{}"},
        {R"({"geo":["a"]})", "{}"},
        {R"({"badge":1})", "{}"},
        {R"({"trustTier":{}})", "{}"},
        {R"({"catalogTier":false})", "{}"},
        {R"({"description":1})", "{}"},
        {R"({"sortOrder":"1"})", "{}"},
        {R"({"logoUrl":5})", "{}"},
        {R"({"extraLocationsCount":"3"})", "{}"},
        {R"({"devicesFrom":"1","devicesTo":2})", "{}"},
        {R"({"devicesTo":[2]})", "{}"},
        {R"({"devices":3})", "{}"},
        {"{}", R"({"id":5})"},
        {"{}", R"({"provider":[]})"},
        {"{}", R"({"tariffs":{}})"},
        {"{}", R"({"reviews":"none"})"},
        {"{}", R"({"tariffs":[{"name":"T","price":"1","isLte":"yes"}]})"},
        {"{}", R"({"tariffs":[{"name":7,"price":"1"}]})"},
        {"{}", R"({"tariffs":[{"id":7,"name":"T","price":"1"}]})"},
        {"{}", R"({"tariffs":[{"name":"T","price":"1","reviewCount":"2"}]})"},
        {"{}", R"({"tariffs":[{"name":"T","price":"1","subscription":12}]})"},
        {"{}", R"({"tariffs":[{"name":"T","price":"1","hasDiscount":"true"}]})"},
        {"{}", R"({"tariffs":[{"name":"T","price":"1","originalPrice":500}]})"},
        {"{}", R"({"tariffs":[{"name":"T","price":"1","priceRub":"300","originalPriceRub":500}]})"},
        {"{}", R"({"reviews":[{"rating":5,"tariffId":3}]})"},
        {"{}", R"({"reviews":[{"rating":"5"}]})"},
    };
    for (const auto &c : cases)
        EXPECT_THROW(mapCatalogApiEntry(modelEntry(c.provider, c.entry)), JsonFormatException) << c.provider << c.entry;
}

// The counterpart of the test above. A wrong type is harmless on keys read leniently, and a strict
// key is checked when it is read, so an earlier decision can leave a bad value unnoticed.
// Reordering the reads in the mapping can therefore change which entries throw.
TEST(CatalogMapping, LenientAndUnreadKeysNeverFail) {
    const struct {
        const char *provider;
        const char *entry;
    } cases[] = {
        {R"({"priceFromLabel":5,"priceFrom":{"a":1}})", "{}"},
        {R"({"devicesCompact":7,"devices":"1"})", "{}"},
        // devicesFrom is not read once a non-blank devicesCompact decides.
        {R"({"devicesCompact":"1-3","devicesFrom":"x","devicesTo":[]})", "{}"},
        {R"({"extraLocations":"many","extraLocationsCount":2})", "{}"},
        {R"({"features":{"a":1},"catalogCountryLabels":"DE"})", "{}"},
        {R"({"logoUrl":"https://x/l.png","logoVersion":"2"})", "{}"},
        {R"({"logoVersion":[1]})", "{}"},
        {"{}", R"({"tariffs":[{"name":"T","price":"1","included":5,"locations":"x","badges":{"k":1}}]})"},
        // The first discount rule applied: priceRub is never read.
        {"{}", R"({"tariffs":[{"name":"T","price":"1","hasDiscount":true,"discountPercent":10,"originalPrice":"₽9","priceRub":"x"}]})"},
        // A tariff without a name is skipped before its other keys are read.
        {"{}", R"({"tariffs":[{"price":"1","rating":"bad"},3,null,"t"]})"},
        {"{}", R"({"reviews":[1,"x",null]})"},
    };
    // mappedModel also reports a failure if the entry is dropped, so each row must both not throw
    // and yield a provider.
    for (const auto &c : cases)
        EXPECT_NO_THROW(mappedModel(modelEntry(c.provider, c.entry))) << c.provider << c.entry;
}

// Rows are grouped by field, and each group walks down the fallbacks of that field from sent value
// to default.
TEST(CatalogMapping, ProviderTextFields) {
    // The tier rows differ in strictness. badge ignores case but not spaces, so " top" is no
    // badge; trustTier and pageTier ignore both and accept several spellings; catalogTier must
    // match "alwaysOnline" exactly, and anything else becomes standard.
    expectProviderFields({
        {R"({"initials":""})", modelFieldInitials, ""},
        {R"({"initials":"zz"})", modelFieldInitials, "zz"},
        {R"({"name":"  x  "})", modelFieldInitials, "X"},
        {R"({"name":"q"})", modelFieldInitials, "Q"},
        {R"({"name":"   "})", modelFieldInitials, "?"},
        {R"({"name":"vpn fox"})", modelFieldInitials, "VP"},
        {R"({"name":"ёж"})", modelFieldInitials, "ЁЖ"},
        {R"({"name":"😀x"})", modelFieldInitials, "😀X"}, // a surrogate pair is one character

        {R"({"priceFromLabel":"  ","priceFrom":1990})", modelFieldPriceFrom, "₽1990"},
        {R"({"priceFrom":1990.0})", modelFieldPriceFrom, "₽1990"},
        {R"({"priceFrom":1990.5})", modelFieldPriceFrom, "₽1991"},
        {R"({"priceFrom":0.4})", modelFieldPriceFrom, "₽0"},
        {R"({"priceFrom":0})", modelFieldPriceFrom, "—"},
        {R"({"priceFrom":-5})", modelFieldPriceFrom, "—"},
        {R"({"priceFrom":1e300})", modelFieldPriceFrom, "₽9223372036854775807"},
        {R"({"priceFrom":"  от ₽99  "})", modelFieldPriceFrom, "от ₽99"},
        {R"({"priceFromLabel":" ₽1 ","priceFrom":5})", modelFieldPriceFrom, "₽1"},
        {"{}", modelFieldPriceFrom, "—"},

        {R"({"devicesFrom":3,"devicesTo":3})", modelFieldDevices, "3"},
        {R"({"devicesFrom":1.0,"devicesTo":1})", modelFieldDevices, "1"},
        {R"({"devicesFrom":1,"devicesTo":5})", modelFieldDevices, "1-5"},
        {R"({"devicesFrom":1,"devicesTo":2.5})", modelFieldDevices, "1-2.5"},
        {R"({"devicesFrom":-1,"devicesTo":18446744073709551615})", modelFieldDevices, "-1-18446744073709551615"},
        {R"({"devicesFrom":1,"devices":"до 5 устройств"})", modelFieldDevices, "до 5 устройств"},
        {R"({"devicesFrom":1})", modelFieldDevices, "—"},
        {R"({"devicesCompact":" 2–4 ","devicesFrom":1,"devicesTo":9})", modelFieldDevices, "2–4"},
        {R"({"devicesCompact":"   ","devices":" x "})", modelFieldDevices, " x "},

        {R"({"catalogCountryLabels":[" Германия","Германия","",5]})", modelFieldCountries, "5|Германия"},
        {R"({"catalogCountryLabels":[null,true,"b","B"]})", modelFieldCountries, "B|b|null|true"},
        {R"({"catalogCountryLabels":[]})", modelFieldCountries, ""},
        {R"({"locationCountry1":"F","locationCountry2":" Нидерланды "})", modelFieldCountries, "Нидерланды"},
        {R"({"locationCountry1":"США","locationCountry2":"США"})", modelFieldCountries, "США"},
        {R"({"locationCountry1":"Япония","locationCountry2":"Австрия"})", modelFieldCountries, "Австрия|Япония"},

        {R"({"features":[" VLESS ",null,2.0,1.5,{"a":1}]})", modelFieldFeatures, " VLESS |null|2|1.5|{\"a\":1}"},
        {R"({"extraLocations":[1,2,3],"extraLocationsCount":10})", modelFieldExtraLocations, "3"},
        {R"({"extraLocationsCount":4.9})", modelFieldExtraLocations, "4"},
        {R"({"extraLocationsCount":-4.9})", modelFieldExtraLocations, "-4"},
        {"{}", modelFieldExtraLocations, "0"},
        {"{}", modelFieldSortOrder, "9999"},
        {R"({"sortOrder":-1e300})", modelFieldSortOrder, "-9223372036854775808"},
        {R"({"reviewCount":12.99})", modelFieldReviewCount, "12"},
        {"{}", modelFieldDescription, "Провайдер подключения с современными протоколами и серверами в разных регионах."},
        {R"({"description":""})", modelFieldDescription, ""},

        {R"({"logoUrl":"   ","logoVersion":4})", modelFieldLogo, "none@none"},
        {R"({"logoUrl":" https://cdn/x.png ","logoVersion":2.6})", modelFieldLogo, "https://cdn/x.png@3"},
        {R"({"logoUrl":"u","logoVersion":-2.5})", modelFieldLogo, "u@-3"},
        {R"({"logoUrl":"u","logoVersion":"2"})", modelFieldLogo, "u@none"},
        {R"({"logoUrl":"u","logoVersion":1e300})", modelFieldLogo, "u@9223372036854775807"},
        {R"({"logoUrl":"u"})", modelFieldLogo, "u@none"},

        {R"({"badge":"TOP"})", modelFieldTiers, "standard/top/none/standard"},
        {R"({"badge":" top"})", modelFieldTiers, "standard/none/none/standard"},
        {R"({"badge":"Pro"})", modelFieldTiers, "standard/pro/none/standard"},
        {R"({"trustTier":"  Partner-Elite "})", modelFieldTiers, "standard/none/partnerElite/standard"},
        {R"({"trustTier":"verified-plus","pageTier":"Branded-V2"})", modelFieldTiers, "standard/none/verifiedPlus/premium"},
        {R"({"trustTier":"VerifiedPlus","pageTier":" premium "})", modelFieldTiers, "standard/none/verifiedPlus/premium"},
        {R"({"trustTier":"elite","pageTier":"gold"})", modelFieldTiers, "standard/none/partnerElite/standard"},
        {R"({"catalogTier":"alwaysOnline"})", modelFieldTiers, "alwaysOnline/none/none/standard"},
        {R"({"catalogTier":"alwaysonline"})", modelFieldTiers, "standard/none/none/standard"},
        {R"({"catalogTier":" alwaysOnline"})", modelFieldTiers, "standard/none/none/standard"},
    });
}

TEST(CatalogMapping, ProviderKeepsIdentity) {
    const CatalogProvider p = mappedModel(modelEntry(R"({"geo":" EU ","rating":4.25})"));
    EXPECT_EQ(p.id, QStringLiteral("p1"));
    EXPECT_EQ(p.name, QStringLiteral("Acme"));
    // geo keeps its surrounding spaces, unlike logoUrl, which is trimmed.
    EXPECT_EQ(p.geo, QStringLiteral(" EU "));
    EXPECT_DOUBLE_EQ(p.rating, 4.25);
}

// Four elements are sent and two survive. An empty name or price is accepted, but a missing price
// key or a non-object element makes the tariff be skipped without failing the entry.
TEST(CatalogMapping, TariffDefaultsBadgesAndOrder) {
    const CatalogProvider p = mappedModel(modelEntry("{}", R"({"tariffs":[
        {"id":"b","name":"","price":"","badges":[" Popular","HIT","hit","gold",3]},
        {"id":"a","name":"Basic","price":"₽99","devices":"3 устройства","isLte":true,"rating":4.5,
         "reviewCount":7.8,"speedMbps":1e300,"included":["x",1],"locations":["DE"]},
        {"name":"no price"},
        "not an object"
    ]})"));
    // ASSERT rather than EXPECT, so the test stops before the .at() calls below could index past
    // the end.
    ASSERT_EQ(p.tariffs.size(), 2);
    // Counts the tariffs kept, not the four sent.
    EXPECT_EQ(p.tariffCount, 2);
    const CatalogTariff &popular = p.tariffs.at(0); // popular first
    EXPECT_EQ(popular.tariffId, QStringLiteral("b"));
    // Badges are trimmed, lower-cased and deduplicated, and values not recognised are left out: "
    // Popular", "HIT", "hit", "gold", 3 becomes popular, hit.
    EXPECT_EQ(modelText(popular.badges), "popular|hit");
    // Follows from the badge, as the tariff sends no flag of its own.
    EXPECT_TRUE(popular.isPopular);
    EXPECT_FALSE(popular.isLte);
    // From here to the rating, the values are the defaults for keys the tariff did not send.
    EXPECT_EQ(modelText(popular.devices), "1 устройство");
    EXPECT_EQ(modelText(popular.traffic), "—");
    EXPECT_EQ(modelText(popular.subscription), "1 месяц");
    EXPECT_EQ(modelText(popular.bandwidth), "—");
    EXPECT_EQ(modelText(popular.pricePeriodLabel), "/мес");
    EXPECT_EQ(popular.speedMbps, 100);
    EXPECT_EQ(popular.rating, 0);

    const CatalogTariff &basic = p.tariffs.at(1);
    EXPECT_TRUE(basic.isLte);
    EXPECT_FALSE(basic.isPopular);
    EXPECT_DOUBLE_EQ(basic.rating, 4.5);
    // 7.8 is cut to 7, not rounded to 8.
    EXPECT_EQ(basic.reviewCount, 7);
    // 1e300 does not fit in 64 bits and stops at the maximum.
    EXPECT_EQ(basic.speedMbps, std::numeric_limits<qint64>::max());
    EXPECT_EQ(modelText(basic.included), "x|1");
    EXPECT_EQ(modelText(basic.locations), "DE");

    // A null tariffs key counts as an empty list, whereas an object in its place throws.
    const CatalogProvider none = mappedModel(modelEntry("{}", R"({"tariffs":null})"));
    EXPECT_TRUE(none.tariffs.isEmpty());
    EXPECT_EQ(none.tariffCount, 0);
}

// Two rules are tried in order. The first takes the sent percent when hasDiscount is true, the
// percent is positive and originalPrice is present. The second derives it from the rouble amounts:
// 300 against 600 is 50.
TEST(CatalogMapping, DiscountRules) {
    // Edges of the second rule: a price of 299 gives no discount while 300 does, and the percent
    // is held between 1 and 99, so 300 against 301 gives 1 and 300 against 100000 gives 99.
    // Amounts lose their fraction first, so 300.9 and 400.9 count as 300 and 400, which is 25. The
    // first rule does not cap its percent, as 150 shows.
    const struct {
        const char *tariff;
        qint64 percent;
        bool has;
        const char *label;
    } cases[] = {
        {R"({"hasDiscount":true,"discountPercent":150,"originalPrice":"  "})", 150, true, "none"},
        {R"({"hasDiscount":true,"discountPercent":20.9,"originalPrice":" ₽500 "})", 20, true, "₽500"},
        // The first rule needs all three; otherwise the rouble amounts decide.
        {R"({"hasDiscount":true,"discountPercent":0,"originalPrice":"₽500","priceRub":300,"originalPriceRub":600})", 50,
         true, "₽600"},
        {R"({"hasDiscount":false,"discountPercent":30,"originalPrice":"₽500"})", 0, false, "none"},
        {R"({"hasDiscount":true,"discountPercent":30})", 0, false, "none"},
        {R"({"priceRub":299,"originalPriceRub":1000})", 0, false, "none"},
        {R"({"priceRub":300,"originalPriceRub":301})", 1, true, "₽301"},
        {R"({"priceRub":300,"originalPriceRub":100000})", 99, true, "₽100000"},
        {R"({"priceRub":1000,"originalPriceRub":1600})", 38, true, "₽1600"}, // 37.5 rounds up
        {R"({"priceRub":300.9,"originalPriceRub":400.9})", 25, true, "₽400"},
        {R"({"priceRub":500,"originalPriceRub":500})", 0, false, "none"},
        {R"({"priceRub":300})", 0, false, "none"},
        {R"({"priceRub":300,"originalPriceRub":1e300})", 99, true, "₽9223372036854775807"},
        {"{}", 0, false, "none"},
    };
    for (const auto &c : cases) {
        const TariffDiscount d = tariffDiscountFromMap(Json::parse(c.tariff));
        EXPECT_EQ(d.discountPercent, c.percent) << c.tariff;
        EXPECT_EQ(d.hasDiscount, c.has) << c.tariff;
        // "none" here means no label at all. In the first row a blank originalPrice satisfies the
        // rule yet leaves the label absent.
        EXPECT_EQ(modelText(d.originalPriceLabel), c.label) << c.tariff;
    }
}

// Review objects override both the provider's and the tariffs' sent ratings and counts. Ratings
// are clamped to 0 to 5 before averaging, and the bare number 5 in the list is not a review.
TEST(CatalogMapping, ReviewObjectsReplaceTheRatings) {
    const char *tariffs = R"({"tariffs":[
        {"id":"a","name":"A","price":"1","rating":1,"reviewCount":9,"badges":["hit"]},
        {"id":"b","name":"B","price":"2","rating":5,"reviewCount":3}],
        "reviews":[{"rating":7,"tariffId":"a"},{"rating":-1},5,{"rating":4,"tariffId":"a"}]})";
    const CatalogProvider p = mappedModel(modelEntry(R"({"rating":1.5,"reviewCount":40})", tariffs));
    // The ratings 7, -1 and 4 become 5, 0 and 4, and 9 / 3 is 3. The review without a tariffId
    // counts for the provider too.
    EXPECT_DOUBLE_EQ(p.rating, 3);
    EXPECT_EQ(p.reviewCount, 3);
    ASSERT_EQ(tariffIds(p.tariffs), "a|b");
    // Tariff a has the reviews 5 (clamped from 7) and 4, so 9 / 2 = 4.5 over 2 reviews.
    EXPECT_DOUBLE_EQ(p.tariffs.at(0).rating, 4.5);
    EXPECT_EQ(p.tariffs.at(0).reviewCount, 2);
    EXPECT_EQ(modelText(p.tariffs.at(0).badges), "hit");
    // Tariff b has no reviews of its own, so its sent rating of 5 and count of 3 are reset to 0
    // rather than kept.
    EXPECT_DOUBLE_EQ(p.tariffs.at(1).rating, 0);
    EXPECT_EQ(p.tariffs.at(1).reviewCount, 0);
    EXPECT_EQ(p.tariffCount, 2);

    // Thirds round to two decimals; an empty or object-less list keeps what the API sent.
    const QList<Json> thirds{Json::parse(R"({"rating":5})"), Json::parse(R"({"rating":4})"), Json::parse("{}")};
    EXPECT_DOUBLE_EQ(applyApiReviewsToProvider(p, thirds).rating, 3);
    // The mean is exactly 4.125, which a double can hold, so this shows the half rounding up to
    // 4.13.
    const QList<Json> two{Json::parse(R"({"rating":4.125,"tariffId":""})"), Json::parse(R"({"rating":4.125})")};
    EXPECT_DOUBLE_EQ(applyApiReviewsToProvider(p, two).rating, 4.13);
    // None of these lists holds an object, so there is nothing to average and the sent 1.5 and 40
    // stay.
    for (const char *reviews : {R"({"reviews":[]})", R"({"reviews":[1,"x"]})", R"({"reviews":null})"}) {
        const CatalogProvider kept = mappedModel(modelEntry(R"({"rating":1.5,"reviewCount":40})", reviews));
        EXPECT_DOUBLE_EQ(kept.rating, 1.5) << reviews;
        EXPECT_EQ(kept.reviewCount, 40) << reviews;
    }
}

// The stamp a card is kept by: the same for an entry sent again, another for any change of what
// the entry says (a card showing the old one would be stale), none once the ratings are redone.
TEST(CatalogMapping, SourceStampFollowsTheEntry) {
    const size_t stamp = mappedModel(modelEntry(R"({"geo":"EU"})")).sourceStamp;
    // Zero is the value that means no stamp, so a mapped entry must not produce it.
    EXPECT_NE(stamp, 0u);
    EXPECT_EQ(mappedModel(modelEntry(R"({"geo":"EU"})")).sourceStamp, stamp);
    // The third row's tariff has no name and is skipped by the mapping, yet the stamp must change:
    // it follows what was sent, not just what ended up in the provider.
    for (const auto &[provider, entry] : {std::pair{R"({"geo":"US"})", "{}"},
                                          {R"({"geo":"EU","logoVersion":2,"logoUrl":"https://x/l.png"})", "{}"},
                                          {R"({"geo":"EU"})", R"({"tariffs":[{"id":"t1","price":"₽99"}]})"},
                                          {R"({"geo":"EU"})", R"({"reviews":[{"rating":4}]})"}})
        EXPECT_NE(mappedModel(modelEntry(provider, entry)).sourceStamp, stamp) << provider << entry;
    const CatalogProvider mapped = mappedModel(modelEntry(R"({"geo":"EU"})"));
    // Once the ratings are recomputed the provider no longer mirrors its entry, so the stamp is
    // cleared and cannot match that entry again.
    EXPECT_EQ(applyApiReviewsToProvider(mapped, {Json{{"rating", 5}}}).sourceStamp, 0u);
    EXPECT_EQ(applyApiReviewsToProvider(mapped, {}).sourceStamp, stamp) << "nothing redone";
}

// In the four single-key modes equal tariffs fall back to ascending id, also when the key itself
// runs downward. That is why b is listed before a, with the same price, period and devices: a
// merely stable sort would leave b first.
TEST(CatalogTariffOrder, EachModeWithItsTieBreaks) {
    const QList<CatalogTariff> tariffs{
        modelTariff("u", "Безлимит устройств", "1 месяц", "₽300"),
        modelTariff("one", "1 устройство", "1 год", "₽1 990"),
        modelTariff("five", "до 5 устройств", "1 месяц", "₽500", true),
        modelTariff("week", "1 устройство", "2 недели", "₽90"),
        modelTariff("m", "1 устройство", "месяц", "—"), // no digits: 0 days
        modelTariff("d", "1", "45 дней", "₽500"),
        modelTariff("b", "3", "6 месяцев", "₽100"),
        modelTariff("a", "3", "6 Месяцев", "₽100"),
    };
    // In recommended order the popular tariff leads, then fewer devices come first and unlimited
    // comes last. Being popular does not help elsewhere: at ₽500 d precedes five by id in both
    // price orders.
    const struct {
        TariffSortMode mode;
        const char *order;
    } cases[] = {
        {TariffSortMode::recommended, "five|m|week|d|one|a|b|u"},
        {TariffSortMode::priceLow, "m|week|a|b|u|d|five|one"},
        {TariffSortMode::priceHigh, "one|d|five|u|a|b|week|m"},
        {TariffSortMode::periodLong, "one|a|b|d|five|u|week|m"},
        {TariffSortMode::devicesMore, "u|five|a|b|d|m|one|week"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tariffIds(sortTariffs(tariffs, c.mode)), c.order) << int(c.mode);
    // The shortcut must agree with the recommended mode on the same data.
    EXPECT_EQ(tariffIds(sortTariffsRecommended(tariffs)), "five|m|week|d|one|a|b|u");
    EXPECT_EQ(tariffIds(tariffs), "u|one|five|week|m|d|b|a"); // the input is untouched

    // Ties go by UTF-16 code units: "Z" (0x5A) before "a" before "ä" (0xE4) before "я".
    const QList<CatalogTariff> ids{modelTariff("я", "1", "1"), modelTariff("ä", "1", "1"), modelTariff("a", "1", "1"),
                                   modelTariff("Z", "1", "1")};
    EXPECT_EQ(tariffIds(sortTariffs(ids, TariffSortMode::priceLow)), "Z|a|ä|я");
}

// On id alone "huge" would precede "small", so the two results with "small" first show that the
// oversized number really was read as 0.
TEST(CatalogTariffOrder, HugeCountsNeitherOverflowNorWrap) {
    const QList<CatalogTariff> tariffs{
        modelTariff("huge", "99999999999999999999 устройств", "999999999999999999 год", "₽99999999999999999999"),
        modelTariff("small", "2", "2 года"),
    };
    // Unparsable digit runs count 0; a period that overflows days saturates.
    EXPECT_EQ(tariffIds(sortTariffs(tariffs, TariffSortMode::devicesMore)), "small|huge");
    // The count of 18 nines fits in 64 bits by itself; it is the conversion from years to days
    // that overflows, and stopping at the maximum keeps this tariff the longest.
    EXPECT_EQ(tariffIds(sortTariffs(tariffs, TariffSortMode::periodLong)), "huge|small");
    EXPECT_EQ(tariffIds(sortTariffs(tariffs, TariffSortMode::priceHigh)), "small|huge");
}

// The price is read by joining all its digits and ignoring everything between them. Spaces in "₽1
// 990" therefore do no harm, but a decimal point vanishes too, so "1.5" reads as 15.
TEST(CatalogTariffOrder, PriceAndPopularity) {
    // Text without digits and a digit run too long for 64 bits both give 0, which sorts such
    // tariffs as the cheapest.
    const struct {
        const char *price;
        qint64 rub;
    } prices[] = {{"₽1 990", 1990}, {"—", 0}, {"", 0}, {"от 1.5 ₽", 15}, {"₽99999999999999999999", 0}};
    for (const auto &c : prices) {
        CatalogTariff t;
        t.price = QString::fromUtf8(c.price);
        EXPECT_EQ(tariffPriceRub(t), c.rub) << c.price;
    }
    CatalogTariff t;
    EXPECT_FALSE(tariffIsPopular(t));
    // isPopular stays unset here, so the badge by itself is enough to make a tariff popular.
    t.badges = QStringList{QStringLiteral("popular")};
    EXPECT_TRUE(tariffIsPopular(t));
}
