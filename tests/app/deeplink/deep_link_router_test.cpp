/*
 * Checks which links the router turns into an intent and which it refuses, using tables of links
 * and expected texts. Each row takes the same path: the string becomes a QUrl,
 * DeepLinkRouter::parse gives an intent or nothing, and describeDeepLinkIntent renders the result
 * as one line for comparison. Comparing text lets a single row check the kind of intent together
 * with its printed fields. The rows share no state, so they can be reordered or extended freely.
 */
#include "test_support.h"

#include "config/build_settings.h"
#include "deeplink/deep_link_router.h"

namespace {

// The path is appended as written, so percent escapes in a row reach QUrl untouched. It has to
// begin with a slash, because none is added after the host.
QString web(const char *pathAndQuery) {
    return QStringLiteral("https://") + QString::fromLatin1(BuildSettings::webSiteHost) + QString::fromUtf8(pathAndQuery);
}

// The pointer returned by parse lives until the end of the full expression, so the raw pointer
// from get() is still valid while it is described. A refused link shows up as "none".
QString routed(const QString &link) { return describeDeepLinkIntent(DeepLinkRouter::parse(QUrl(link)).get()); }

// In the expected text "null" marks a parameter that is absent, while nothing after the equals
// sign marks one that is present but empty.
struct RouteCase {
    QString link;
    const char *expected;
};

// EXPECT keeps the loop going after a mismatch, so one run reports all wrong rows, and the printed
// link tells which row failed.
void expectRoutes(const std::vector<RouteCase> &cases) {
    for (const auto &c : cases)
        EXPECT_EQ(routed(c.link), QString::fromUtf8(c.expected)) << qPrintable(c.link);
}

} // namespace

// In an app link the host serves as the first path segment, so it must be "catalog". Letter case
// in scheme and host does not matter, and doubled or trailing slashes leave no empty segment
// behind. "thepelora:catalog" has a path but no host, so it is refused.
TEST(DeepLinkRouter, AppSchemeNormalisation) {
    expectRoutes({
        {QStringLiteral("thepelora://catalog"), "CatalogTabDeepLink(campaign=null, ref=null)"},
        {QStringLiteral("thepelora://catalog/"), "CatalogTabDeepLink(campaign=null, ref=null)"},
        {QStringLiteral("thepelora://catalog/provider/p1?campaign=x"),
         "ProviderDeepLink(providerId=p1, campaign=x, ref=null)"},
        {QStringLiteral("THEPELORA://Catalog//provider//p1"), "ProviderDeepLink(providerId=p1, campaign=null, ref=null)"},
        {QStringLiteral("thepelora://catalog/filters"), "none"}, // app links live under catalog/
        {QStringLiteral("thepelora://vpn/catalog"), "none"},
        {QStringLiteral("thepelora:catalog"), "none"},
        {QStringLiteral("myapp://catalog"), "none"},
    });
}

// The host must be the bare site or its www form, over http or https. Another subdomain is
// refused, and so is a longer host that merely starts with the site name. The /l/ prefix must open
// the path, and a segment naming the screen must follow the version.
TEST(DeepLinkRouter, WebHostsAndPrefix) {
    const QString host = QString::fromLatin1(BuildSettings::webSiteHost);
    expectRoutes({
        {web("/l/v2/catalog"), "CatalogTabDeepLink(campaign=null, ref=null)"},
        {QStringLiteral("http://www.%1/l/v2/catalog").arg(host), "CatalogTabDeepLink(campaign=null, ref=null)"},
        {QStringLiteral("https://WWW.%1/l/v2/catalog").arg(host.toUpper()), "CatalogTabDeepLink(campaign=null, ref=null)"},
        {QStringLiteral("https://shop.%1/l/v2/catalog").arg(host), "none"},
        {QStringLiteral("https://%1.example.com/l/v2/catalog").arg(host), "none"},
        {QStringLiteral("ftp://%1/l/v2/catalog").arg(host), "none"},
        {web("/x/l/v2/catalog"), "none"},
        {web("/l"), "none"},
        {web("/l/v2"), "none"},
        // The empty last segment breaks the one-segment rule on the web, unlike the app scheme.
        {web("/l/v2/catalog/"), "none"},
        {web("/l/v2//catalog"), "none"},
    });
}

// The version decides which screens a link can reach. Catalog answers to v2, 2 and x but not to v1
// or v3, while gamification answers to v3 and v7 but not to v2. In both groups x gives the same
// result as v2.
TEST(DeepLinkRouter, VersionsAndGamification) {
    expectRoutes({
        {web("/l/x/catalog"), "CatalogTabDeepLink(campaign=null, ref=null)"},
        {web("/l/2/catalog"), "CatalogTabDeepLink(campaign=null, ref=null)"},
        {web("/l/v1/catalog"), "none"},
        {web("/l/v3/catalog"), "none"},
        {web("/l/v3/gamification"), "GamificationDeepLink(campaign=null, ref=null)"},
        {web("/l/v7/gamification/x?campaign=c"), "GamificationDeepLink(campaign=c, ref=null)"},
        {web("/l/v2/gamification"), "none"},
        {web("/l/x/gamification"), "none"},
    });
}

// Screens differ in how they treat extra segments: provider/p1/reviews and ref/CODE7/x still
// route, while filters/x and support/x are refused. A screen that needs an id in its path is
// refused without one.
TEST(DeepLinkRouter, PathGrammar) {
    // For a tariff, providerId wins over provider. Compare ids are split at commas, trimmed,
    // stripped of blanks and cut to three, in that order: "a, b ,,c,d" gives a, b and c, so the
    // blank entry does not use up a place. For filters, 0 switches extended off, but the word
    // "false" does not.
    expectRoutes({
        {web("/l/v2/catalog/provider"), "none"},
        {web("/l/v2/catalog/provider/p1/reviews"), "ProviderDeepLink(providerId=p1, campaign=null, ref=null)"},
        {web("/l/v2/catalog/tariff/t1?providerId=p1&provider=p2"),
         "TariffDeepLink(tariffId=t1, providerId=p1, campaign=null, ref=null)"},
        {web("/l/v2/catalog/tariff/t1?provider=p2"), "TariffDeepLink(tariffId=t1, providerId=p2, campaign=null, ref=null)"},
        {web("/l/v2/catalog/tariff/t1"), "TariffDeepLink(tariffId=t1, providerId=null, campaign=null, ref=null)"},
        {web("/l/v2/catalog/compare?ids=a,%20b%20,,c,d"), "CompareDeepLink(ids=[a,b,c], campaign=null, ref=null)"},
        {web("/l/v2/catalog/compare/saved"), "CompareDeepLink(ids=[], campaign=null, ref=null)"},
        {web("/l/v2/filters"), "FiltersDeepLink(extended=true, campaign=null, ref=null)"},
        {web("/l/v2/filters?extended=0"), "FiltersDeepLink(extended=false, campaign=null, ref=null)"},
        {web("/l/v2/filters?extended=false"), "FiltersDeepLink(extended=true, campaign=null, ref=null)"},
        {web("/l/v2/filters/x"), "none"},
        {web("/l/v2/profile/activity/more"), "ProfileActivityDeepLink(campaign=null, ref=null)"},
        {web("/l/v2/profile"), "none"},
        {web("/l/v2/support?providerId=p1&ticketId=t9"), "SupportDeepLink(providerId=p1, ticketId=t9, campaign=null, ref=null)"},
        {web("/l/v2/support/x"), "none"},
        {web("/l/v2/ref/CODE7/x"), "RefDeepLink(code=CODE7, campaign=null, ref=null)"},
        {web("/l/v2/ref"), "none"},
        {web("/l/v2/invite/tok"), "InviteDeepLink(token=tok, campaign=null, ref=null)"},
        {web("/l/v2/Catalog"), "none"}, // segments are case-sensitive
        {web("/l/v2/nothing"), "none"},
    });
}

// The fallback depends on whether the key is there, not on whether it has text: "campaign=" next
// to "utm_campaign=u" stays empty and does not become u.
TEST(DeepLinkRouter, CampaignAndRefFallBackToUtmOnlyWhenAbsent) {
    expectRoutes({
        {web("/l/v2/catalog?utm_campaign=u&utm_source=s"), "CatalogTabDeepLink(campaign=u, ref=s)"},
        {web("/l/v2/catalog?campaign=c&utm_campaign=u&ref=r&utm_source=s"), "CatalogTabDeepLink(campaign=c, ref=r)"},
        {web("/l/v2/catalog?campaign=&utm_campaign=u"), "CatalogTabDeepLink(campaign=, ref=null)"},
    });
}

// Decoding decisions: "+" is a space and "%2B" a plus (form encoding), the first of repeated
// keys counts, a key without "=" is present with an empty value, each path segment is decoded
// on its own.
TEST(DeepLinkRouter, DecodingRules) {
    // The path is split before it is decoded. That keeps p%2F1 as one id containing a slash, and
    // makes catalog%2Fprovider a single unknown segment, which refuses the link. Escapes decode as
    // UTF-8, so %C3%A9 becomes é. A pair without a name, such as "=x", is skipped and the pair
    // after it still counts.
    expectRoutes({
        {web("/l/v2/catalog?campaign=spring+sale"), "CatalogTabDeepLink(campaign=spring sale, ref=null)"},
        {web("/l/v2/catalog?campaign=a%2Bb"), "CatalogTabDeepLink(campaign=a+b, ref=null)"},
        {web("/l/v2/catalog?campaign=first&campaign=second"), "CatalogTabDeepLink(campaign=first, ref=null)"},
        {web("/l/v2/catalog?ref&utm_source=s"), "CatalogTabDeepLink(campaign=null, ref=)"},
        {web("/l/v2/catalog?=x&campaign=c"), "CatalogTabDeepLink(campaign=c, ref=null)"},
        {web("/l/v2/catalog?campaign=%D0%BB%D0%B5%D1%82%D0%BE"), "CatalogTabDeepLink(campaign=лето, ref=null)"},
        {web("/l/v2/catalog/provider/p%2F1"), "ProviderDeepLink(providerId=p/1, campaign=null, ref=null)"},
        {web("/l/v2/catalog/provider/caf%C3%A9"), "ProviderDeepLink(providerId=café, campaign=null, ref=null)"},
        {web("/l/v2/catalog%2Fprovider/p1"), "none"},
        {QStringLiteral("thepelora://catalog/provider/a%20b?ids=x"), "ProviderDeepLink(providerId=a b, campaign=null, ref=null)"},
        {web("/l/v2/catalog/compare?ids=a&ids=b"), "CompareDeepLink(ids=[a], campaign=null, ref=null)"},
        // A stray "%" makes that part read literally.
        {web("/l/v2/catalog?campaign=100%"), "CatalogTabDeepLink(campaign=100%, ref=null)"},
    });
}

// A control character, raw or encoded anywhere in the link, refuses the whole link: its ids
// would otherwise reach the stores and the screens.
TEST(DeepLinkRouter, ControlCharactersRefuseTheLink) {
    // The rows cover path and query, encoded and raw. %C2%85 shows why the check must see decoded
    // characters: the two bytes become a control character, U+0085, only once they are read
    // together as UTF-8.
    expectRoutes({
        {web("/l/v2/catalog/provider/p%001"), "none"},
        {web("/l/v2/catalog/provider/p1?campaign=a%0Ab"), "none"},
        {web("/l/v2/invite/tok%09en"), "none"},
        {web("/l/v2/ref/CODE%7F"), "none"},
        {web("/l/v2/catalog/provider/p1?ref=%C2%85"), "none"}, // C1 (NEL)
        {QStringLiteral("thepelora://catalog/provider/p") + QChar(0) + QStringLiteral("1"), "none"},
        {QStringLiteral("thepelora://catalog/provider/p1?campaign=a") + QChar(0x1B), "none"},
        // Ordinary escapes still pass.
        {web("/l/v2/catalog/provider/p1?campaign=a%20b%C3%A9"), "ProviderDeepLink(providerId=p1, campaign=a bé, ref=null)"},
    });
}
