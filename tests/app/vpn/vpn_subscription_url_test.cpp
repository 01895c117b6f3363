#include "test_support.h"

#include "vpn/vpn_subscription_url.h"

TEST(VpnSubscriptionUrl, ResolvesReferences) {
    const QString api = VpnSubscriptionUrl::apiBase();
    ASSERT_FALSE(api.endsWith(QLatin1Char('/')));
    const QString hex40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    const QString hex32Upper = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    const QString sub = api + QStringLiteral("/api/v1/public/subscription/");
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("  https://a.example/s#My node  "), QStringLiteral("https://a.example/s")},
        {QStringLiteral("http://a.example/s"), QStringLiteral("http://a.example/s")},
        {QStringLiteral("happ://add/https%3A%2F%2Fa.example%2Fs%3Ft%3D1"), QStringLiteral("https://a.example/s?t=1")},
        {QStringLiteral("happ://ADD/") + hex40, sub + hex40},
        {QStringLiteral("happ://add/happ://add/https://a.example/s"), QStringLiteral("https://a.example/s")},
        {QStringLiteral("Happ://add/https%3A%2F%2Fa.example"), QStringLiteral("Happ://add/https%3A%2F%2Fa.example")},
        {QStringLiteral("happ://crypt/xyz"), QStringLiteral("happ://crypt/xyz")},
        {QStringLiteral("HIDDIFY://IMPORT/https%3A%2F%2Fa.example%2Fs#name"), QStringLiteral("https://a.example/s")},
        {QStringLiteral("v2raytun://import/") + hex40, sub + hex40},
        {QStringLiteral("v2raytun://import/abc%zz"), QStringLiteral("abc%zz")},          // bad escape: undecoded
        {QStringLiteral("v2raytun://import/%E0%A4"), QStringLiteral("%E0%A4")},          // not UTF-8: undecoded
        {hex32Upper, sub + hex32Upper},
        {hex32Upper.left(31), hex32Upper.left(31)},
        {QString(129, QLatin1Char('a')), QString(129, QLatin1Char('a'))},
        {QStringLiteral("subscription/abc"), api + QStringLiteral("/api/v1/public/subscription/abc")},
        {QStringLiteral("/api/v1/public/subscription/abc"), api + QStringLiteral("/api/v1/public/subscription/abc")},
        {QStringLiteral("api/v1/public/subscription/abc"), api + QStringLiteral("/api/v1/public/subscription/abc")},
        {QStringLiteral("HTTPS://a.example"), QStringLiteral("HTTPS://a.example")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("#only"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnSubscriptionUrl::resolve(c.in), c.out) << qPrintable(c.in);
}

TEST(VpnSubscriptionUrl, StrictPercentDecoding) {
    EXPECT_EQ(strictPercentDecode(QStringLiteral("a%20b%D0%B9+")), QStringLiteral("a bй+"));
    EXPECT_EQ(strictPercentDecode(QStringLiteral("a%2")), std::nullopt);
    EXPECT_EQ(strictPercentDecode(QStringLiteral("%G0")), std::nullopt);
    EXPECT_EQ(strictPercentDecode(QStringLiteral("%FF")), std::nullopt);
    EXPECT_EQ(strictPercentDecode(QStringLiteral("%E0%A4")), std::nullopt); // cut-off sequence
}
