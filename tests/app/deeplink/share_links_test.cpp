/*
 * Checks what the app puts into shared links: the share URL itself, the campaign and ref attached
 * to it, and the store listing addresses. URLs are compared literally and also parsed back through
 * DeepLinkRouter, so builder and router have to agree. The attribution and listing tests install a
 * fake as the process-wide RemoteConfig before each test, set its defaults, and run the
 * asynchronous resolve to its end with runTask. Attribution also depends on the signed-in uid and
 * on the preferences, which are kept in memory here.
 */
#include "fakes/memory_preferences_store.h"
#include "test_support.h"

#include "config/build_settings.h"
#include "deeplink/deep_link_router.h"
#include "navigation/deep_link_urls.h"
#include "choosing/share_attribution.h"
#include "choosing/store_listing_urls.h"
#include "preferences/preferences_store.h"
#include "fakes/fake_remote_config.h"
#include "identity/firebase_bootstrap.h"

#include <QtCore/QRegularExpression>

namespace {

QString site() { return QStringLiteral("https://") + QString::fromLatin1(BuildSettings::webSiteHost); }

} // namespace

// An empty parameter is left out just like an absent one, so no "campaign=" without a value
// appears. The comparison is literal and therefore also fixes the parameter order: providerId,
// campaign, ref. An intent without a share address, such as the catalogue tab, gives an empty
// string.
TEST(DeepLinkUrls, ShareUrlShapes) {
    EXPECT_EQ(DeepLinkUrls::buildShareUrl(ProviderDeepLink(QStringLiteral("p1"))), site() + "/l/v2/catalog/provider/p1");
    EXPECT_EQ(DeepLinkUrls::buildShareUrl(ProviderDeepLink(QStringLiteral("p1"), QString(), QString())),
              site() + "/l/v2/catalog/provider/p1");
    EXPECT_EQ(DeepLinkUrls::buildShareUrl(
                  TariffDeepLink(QStringLiteral("t1"), QString(), QStringLiteral("c"), QStringLiteral("r"))),
              site() + "/l/v2/catalog/tariff/t1?campaign=c&ref=r");
    EXPECT_EQ(DeepLinkUrls::buildShareUrl(TariffDeepLink(QStringLiteral("t1"), QStringLiteral("p1"), std::nullopt,
                                                         QStringLiteral("dev_1"))),
              site() + "/l/v2/catalog/tariff/t1?providerId=p1&ref=dev_1");
    EXPECT_EQ(DeepLinkUrls::buildShareUrl(CatalogTabDeepLink()), QString());
}

// These characters would change the meaning of the URL if written raw. A slash in the id would
// start a new segment, "&" and "#" would end a value early, and "+" would be read back as a space
// by the router.
TEST(DeepLinkUrls, AwkwardTextIsEncodedAndRoutesBack) {
    const TariffDeepLink tariff(QStringLiteral("t/1 x"), QStringLiteral("p&1"), QStringLiteral("весна+лето"),
                                QStringLiteral("a=b#c%"));
    const QString url = DeepLinkUrls::buildShareUrl(tariff);
    EXPECT_TRUE(url.startsWith(site() + "/l/v2/catalog/tariff/t%2F1%20x?providerId=p%261&campaign=")) << qPrintable(url);
    const auto back = DeepLinkRouter::parse(QUrl(url));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == tariff) << qPrintable(describeDeepLinkIntent(back.get()));

    // A space is tried both in the path and in the query, because the two parts are decoded by
    // different rules.
    const ProviderDeepLink provider(QStringLiteral("a b"), QStringLiteral("x y"));
    const auto providerBack = DeepLinkRouter::parse(QUrl(DeepLinkUrls::buildShareUrl(provider)));
    ASSERT_TRUE(providerBack);
    EXPECT_TRUE(*providerBack == provider);
}

// The fixture keeps its own pointers to the installed config and preferences, so a test can change
// defaults or make writes fail after SetUp has run.
class ShareAttributionTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = std::make_shared<FakeRemoteConfig>();
        RemoteConfig::setInstance(config);
        prefs = MemoryPreferencesStore::install();
    }
    static ShareAttributionResult resolve(ShareAttributionKind kind) { return runTask(ShareAttribution::resolve(kind)); }

    std::shared_ptr<FakeRemoteConfig> config;
    std::shared_ptr<MemoryPreferencesStore> prefs;
};

// The second call shares another kind of thing and must still give the same ref, so the device id
// is kept between calls and does not depend on the kind. The pattern asks for "dev_" and exactly
// 32 lowercase hex digits.
TEST_F(ShareAttributionTest, SignedOutUsesTheStableDeviceId) {
    const auto first = resolve(ShareAttributionKind::provider);
    EXPECT_EQ(first.campaign, QStringLiteral("share_provider"));
    ASSERT_TRUE(first.ref);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^dev_[0-9a-f]{32}$")).match(*first.ref).hasMatch()) << qPrintable(*first.ref);
    const auto second = resolve(ShareAttributionKind::tariff);
    EXPECT_EQ(second.campaign, QStringLiteral("share_tariff"));
    EXPECT_EQ(second.ref, first.ref);
}

// The uid becomes the ref unchanged, without the "dev_" prefix. Clearing it affects the very next
// call, so resolve has to read the identity anew and must not remember an earlier answer.
TEST_F(ShareAttributionTest, SignedInUsesTheActiveUid) {
    FirebaseBootstrap::setReady(true);
    FirebaseBootstrap::setIdentityUid(QStringLiteral("uid-42"));
    EXPECT_EQ(resolve(ShareAttributionKind::provider).ref, QStringLiteral("uid-42"));

    // Ready without a uid is not signed in.
    FirebaseBootstrap::setIdentityUid(QString());
    EXPECT_TRUE(resolve(ShareAttributionKind::provider).ref->startsWith(QStringLiteral("dev_")));
}

TEST_F(ShareAttributionTest, RemoteCampaignAndOverrideAreTrimmed) {
    // A value that is blank after trimming counts as unset: "  promo " becomes promo, while the
    // three spaces for the provider campaign fall back to share_provider. The override wins over
    // the signed-in uid for both kinds.
    config->defaults = {{QStringLiteral("share_campaign_tariff"), QStringLiteral("  promo ")},
                        {QStringLiteral("share_campaign_provider"), QStringLiteral("   ")},
                        {QStringLiteral("share_ref_override"), QStringLiteral(" boss ")}};
    FirebaseBootstrap::setReady(true);
    FirebaseBootstrap::setIdentityUid(QStringLiteral("uid-42"));
    const auto tariff = resolve(ShareAttributionKind::tariff);
    EXPECT_EQ(tariff.campaign, QStringLiteral("promo"));
    EXPECT_EQ(tariff.ref, QStringLiteral("boss"));
    const auto provider = resolve(ShareAttributionKind::provider);
    EXPECT_EQ(provider.campaign, QStringLiteral("share_provider"));
    EXPECT_EQ(provider.ref, QStringLiteral("boss"));
    EXPECT_TRUE(prefs->values().isEmpty()); // no device id needed
}

// An id that could not be saved would not be stable, so the ref is left out. The campaign does not
// depend on the preferences and is still given.
TEST_F(ShareAttributionTest, UnwritablePreferencesGiveNoRefButACampaign) {
    prefs->failWrites = true;
    const auto result = resolve(ShareAttributionKind::provider);
    EXPECT_EQ(result.campaign, QStringLiteral("share_provider"));
    EXPECT_FALSE(result.ref);
}

class StoreListingUrlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = std::make_shared<FakeRemoteConfig>();
        RemoteConfig::setInstance(config);
    }
    // Replaces the whole set of defaults, so no key from an earlier call in the same test can
    // affect the next one.
    StoreListings resolveWith(QHash<QString, QString> values) {
        config->defaults = std::move(values);
        return runTask(StoreListingUrls::resolve());
    }
    std::shared_ptr<FakeRemoteConfig> config;
};

// The configured value must have a scheme once trimmed. "not a url" and the bare path "/store/x"
// have none and give way to the built-in listing, while a market: address is taken as it stands.
TEST_F(StoreListingUrlsTest, PlayFallsBackToTheBuiltInListing) {
    const QString builtIn = QStringLiteral("https://%1/store/apps/details?id=com.vanter.thepelora")
                                .arg(QString::fromLatin1(BuildSettings::playStoreHost));
    EXPECT_EQ(StoreListingUrls::builtInPlayUrl(), builtIn);
    EXPECT_EQ(resolveWith({}).play, builtIn);
    EXPECT_EQ(resolveWith({{QStringLiteral("update_url_android_play"), QStringLiteral("not a url")}}).play, builtIn);
    EXPECT_EQ(resolveWith({{QStringLiteral("update_url_android_play"), QStringLiteral("/store/x")}}).play, builtIn);
    EXPECT_EQ(resolveWith({{QStringLiteral("update_url_android_play"), QStringLiteral(" market://details?id=x ")}}).play,
              QStringLiteral("market://details?id=x"));
}

// A usable URL wins over the app id. An ftp address is not usable, so the id builds the page
// address instead. With neither there is no result, since iOS has no built-in listing to fall back
// on.
TEST_F(StoreListingUrlsTest, IosFromUrlOrAppId) {
    const QString appPage = QStringLiteral("https://%1/app/id").arg(QString::fromLatin1(BuildSettings::appStoreHost));
    const auto ios = [this](QHash<QString, QString> values) { return resolveWith(std::move(values)).ios; };
    const QString url = QStringLiteral("update_url_ios");
    const QString id = QStringLiteral("ios_app_store_id");

    EXPECT_EQ(ios({}), std::nullopt);
    EXPECT_EQ(ios({{url, QStringLiteral(" itms-apps://itunes.apple.com/app/id1 ")}}),
              QStringLiteral("itms-apps://itunes.apple.com/app/id1"));
    EXPECT_EQ(ios({{url, QStringLiteral("https://apps.example/x")}, {id, QStringLiteral("123456")}}),
              QStringLiteral("https://apps.example/x"));
    EXPECT_EQ(ios({{url, QStringLiteral("ftp://apps.example/x")}, {id, QStringLiteral("123456")}}), appPage + "123456");
    // After trimming, an id must have 6 to 12 ASCII digits: 6 and 12 pass, 5 and 13 do not. The
    // row with digits of another script matters because QChar::isDigit would accept them, so the
    // check has to compare with 0 to 9.
    EXPECT_EQ(ios({{id, QStringLiteral(" 123456789012 ")}}), appPage + "123456789012");
    EXPECT_EQ(ios({{id, QStringLiteral("12345")}}), std::nullopt);
    EXPECT_EQ(ios({{id, QStringLiteral("1234567890123")}}), std::nullopt);
    EXPECT_EQ(ios({{id, QStringLiteral("12345a6")}}), std::nullopt);
    EXPECT_EQ(ios({{id, QStringLiteral("١٢٣٤٥٦")}}), std::nullopt); // digits of another script
}
