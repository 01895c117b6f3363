#include "test_support.h"

#include "config/build_settings.h"
#include "vpn/links/vpn_deep_link.h"
#include "vpn/links/vpn_subscription_url.h"

namespace {

QString describe(const std::optional<VpnDeepLinkPayload> &p) {
    if (!p)
        return QStringLiteral("none");
    QStringList parts;
    if (p->subscriptionUrl)
        parts << QStringLiteral("url=") + *p->subscriptionUrl;
    if (p->orderId)
        parts << QStringLiteral("order=") + *p->orderId;
    if (p->autoConnect)
        parts << QStringLiteral("connect");
    if (p->openJsonEditor)
        parts << QStringLiteral("json");
    parts << p->source;
    return parts.join(QLatin1Char(' '));
}

QString parsed(const QString &link) { return describe(VpnDeepLink::parse(QUrl(link))); }

} // namespace

TEST(VpnDeepLink, AppSchemeForms) {
    const QString sub = VpnSubscriptionUrl::apiBase() + QStringLiteral("/api/v1/public/subscription/");
    const QString hex = QStringLiteral("00112233445566778899aabbccddeeff");
    const struct {
        QString link;
        QString expected;
    } cases[] = {
        {QStringLiteral("thepelora://vpn/connect"), QStringLiteral("connect deeplink_thepelora")},
        {QStringLiteral("thepelora://vpn?connect=1"), QStringLiteral("connect deeplink_thepelora")},
        {QStringLiteral("thepelora://catalog/Connect"), QStringLiteral("connect deeplink_thepelora")},
        {QStringLiteral("thepelora://connect"), QStringLiteral("none")},
        {QStringLiteral("thepelora://vpn?connect=true"), QStringLiteral("none")},
        {QStringLiteral("thepelora://vpn?editor=json"), QStringLiteral("json deeplink_thepelora")},
        {QStringLiteral("thepelora://vpn/json"), QStringLiteral("json deeplink_thepelora")},
        {QStringLiteral("thepelora://vpn?url=%20https%3A%2F%2Fa.example%2Fs%20"),
         QStringLiteral("url=https://a.example/s deeplink_thepelora")},
        {QStringLiteral("thepelora://vpn?sub=") + hex, QStringLiteral("url=") + sub + hex + QStringLiteral(" deeplink_thepelora")},
        {QStringLiteral("thepelora://open/vpn?subscriptionUrl=https%3A%2F%2Fa.example&url=https%3A%2F%2Fb.example"),
         QStringLiteral("url=https://a.example deeplink_thepelora")},
        // A present but empty subscriptionUrl stops the search before url.
        {QStringLiteral("thepelora://vpn?subscriptionUrl=&url=https%3A%2F%2Fa.example"), QStringLiteral("none")},
        {QStringLiteral("thepelora://vpn?subscriptionUrl=&url=https%3A%2F%2Fa.example&orderId=o1"),
         QStringLiteral("order=o1 deeplink_thepelora")},
        {QStringLiteral("thepelora://vpn?order=%20o2%20"), QStringLiteral("order=o2 deeplink_thepelora")},
        {QStringLiteral("thepelora://vpn"), QStringLiteral("none")},
        {QStringLiteral("thepelora://app/import/https%3A%2F%2Fa.example%2Fs"),
         QStringLiteral("url=https://a.example/s deeplink_thepelora")},
        {QStringLiteral("thepelora://app/import/a/b"), QStringLiteral("none")}, // resolves to no URL
        {QStringLiteral("thepelora://app/import/") + hex, QStringLiteral("url=") + sub + hex + QStringLiteral(" deeplink_thepelora")},
        // Only http(s) references become subscriptions; an order in the same link still counts.
        {QStringLiteral("thepelora://vpn?subscriptionUrl=file:///etc/passwd"), QStringLiteral("none")},
        {QStringLiteral("thepelora://vpn?subscriptionUrl=file%3A%2F%2F%2Fetc%2Fpasswd&orderId=o1"),
         QStringLiteral("order=o1 deeplink_thepelora")},
        {QStringLiteral("thepelora://vpn?url=javascript%3Aalert(1)"), QStringLiteral("none")},
        {QStringLiteral("thepelora://vpn?url=qrc%3A%2Fsubscriptions"), QStringLiteral("none")},
        {QStringLiteral("thepelora://vpn?url=%20%20&order=o3"), QStringLiteral("order=o3 deeplink_thepelora")},
        {QStringLiteral("thepelora://import?url=https%3A%2F%2Fa.example%2Fs%2500"), QStringLiteral("none")},
        {QStringLiteral("thepelora://import/https%3A%2F%2Fa.example%2Fs"), QStringLiteral("none")},
        {QStringLiteral("thepelora://import?url=https%3A%2F%2Fa.example%2Fs"),
         QStringLiteral("url=https://a.example/s deeplink_thepelora")},
        // vpn without a value falls through to import.
        {QStringLiteral("thepelora://vpn/import/") + hex, QStringLiteral("url=") + sub + hex + QStringLiteral(" deeplink_thepelora")},
        {QStringLiteral("thepelora://catalog/provider/p1"), QStringLiteral("none")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsed(c.link), c.expected) << qPrintable(c.link);
}

TEST(VpnDeepLink, WebAndImportForms) {
    const QString site = QString::fromLatin1(BuildSettings::webSiteHost);
    const QString word = QString::fromLatin1(BuildSettings::subscriptionMirrorDomainWord);
    const QString api = VpnSubscriptionUrl::apiBase();
    const struct {
        QString link;
        QString expected;
    } cases[] = {
        {QStringLiteral("https://any.example/x/subscription/open/abc#frag"),
         QStringLiteral("url=https://any.example/x/subscription/open/abc deeplink_https")},
        {QStringLiteral("http://any.example/api/v1/public/subscription/tok"),
         QStringLiteral("url=http://any.example/api/v1/public/subscription/tok deeplink_https")},
        {QStringLiteral("https://any.example/api/v1/orders/o42/pay"), QStringLiteral("order=o42 deeplink_https")},
        {QStringLiteral("https://any.example/api/v1/orders/"), QStringLiteral("none")},
        {QStringLiteral("https://any.example/api/v1/orders//x"), QStringLiteral("none")},
        {QStringLiteral("https://any.example/api/v1/orders/%20%20/x"), QStringLiteral("none")},
        {QStringLiteral("https://any.example/api/v1/orders/%20o%2043%20"), QStringLiteral("order=o 43 deeplink_https")},
        {QStringLiteral("https://any.example/api/v1/orders/%20/subscription"),
         QStringLiteral("none")}, // no order, and no subscription host
        {QStringLiteral("https://sub.%1.example/my-subscription").arg(word),
         QStringLiteral("url=https://sub.%1.example/my-subscription deeplink_https").arg(word)},
        {QStringLiteral("https://cdn.thepelora.example/subscription-list"),
         QStringLiteral("url=https://cdn.thepelora.example/subscription-list deeplink_https")},
        {api + QStringLiteral("/v2/subscription"), QStringLiteral("url=") + api + QStringLiteral("/v2/subscription deeplink_https")},
        {QStringLiteral("https://any.example/my-subscription"), QStringLiteral("none")},
        {QStringLiteral("https://%1/l/v2/catalog").arg(site), QStringLiteral("none")},
        {QStringLiteral("happ://add/https%3A%2F%2Fa.example%2Fs"), QStringLiteral("url=https://a.example/s deeplink_happ")},
        {QStringLiteral("happ://other/x"), QStringLiteral("none")},
        {QStringLiteral("HAPP://ADD/https%3A%2F%2Fa.example%2Fs"), QStringLiteral("url=https://a.example/s deeplink_happ")},
        {QStringLiteral("happ://other/happ://add/https%3A%2F%2Fa.example"), QStringLiteral("none")},
        {QStringLiteral("https:///api/v1/public/subscription/x"), QStringLiteral("none")},
        {QStringLiteral("v2raytun://import/https%3A%2F%2Fa.example%2Fs#name"),
         QStringLiteral("url=https://a.example/s deeplink_import")},
        {QStringLiteral("v2raytun://other/https%3A%2F%2Fa.example"), QStringLiteral("none")},
        {QStringLiteral("hiddify://import/"), QStringLiteral("none")},
        {QStringLiteral("hiddify://import/data%3Atext%2Fplain%2Cx"), QStringLiteral("none")},
        {QStringLiteral("happ://add/ftp%3A%2F%2Fa.example%2Fs"), QStringLiteral("none")},
        {QStringLiteral("mailto:someone@example.com"), QStringLiteral("none")},
        {QString(), QStringLiteral("none")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsed(c.link), c.expected) << qPrintable(c.link);
}
