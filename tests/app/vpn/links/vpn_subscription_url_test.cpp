#include "test_support.h"

#include "vpn/links/vpn_subscription_url.h"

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
        {QStringLiteral("https://a.example/s #x"), QStringLiteral("https://a.example/s")},
        {QStringLiteral("happ://add/https%3A%2F%2Fa.example%2Fs%3Ft%3D1"), QStringLiteral("https://a.example/s?t=1")},
        {QStringLiteral("happ://add/") + hex40, sub + hex40},
        {QStringLiteral("happ://ADD/") + hex40, sub + hex40},
        // The wrapped text is resolved from the start: trimmed, cut, unwrapped again.
        {QStringLiteral("happ://add/happ://add/%20https://a.example/s%23frag"), QStringLiteral("https://a.example/s")},
        {QStringLiteral("happ://add/v2raytun://import/") + hex40, sub + hex40},
        // A failing decode leaves the text as it was.
        {QStringLiteral("happ://add/https://a.example/100%"), QStringLiteral("https://a.example/100%")},
        {QStringLiteral("happ://add/https://a.example/%E0%A4"), QStringLiteral("https://a.example/%E0%A4")},
        // "happ://" in another form, and a capital H, are not unwrapped.
        {QStringLiteral("Happ://add/https%3A%2F%2Fa.example"), QStringLiteral("Happ://add/https%3A%2F%2Fa.example")},
        {QStringLiteral("happ://crypt/xyz"), QStringLiteral("happ://crypt/xyz")},
        {QStringLiteral("happ://v2raytun://import/x"), QStringLiteral("happ://v2raytun://import/x")},
        {QStringLiteral("HIDDIFY://IMPORT/https%3A%2F%2Fa.example%2Fs#name"), QStringLiteral("https://a.example/s")},
        {QStringLiteral("v2raytun://import/") + hex40, sub + hex40},
        {QStringLiteral("v2raytun://import/https://a.example/100%"), QStringLiteral("https://a.example/100%")},
        {QStringLiteral("v2raytun://import/abc%zz"), QStringLiteral("abc%zz")},
        {QStringLiteral("v2raytun://import/%E0%A4"), QStringLiteral("%E0%A4")},
        {QStringLiteral("v2raytun://import/subscription%2Fabc"), api + QStringLiteral("/api/v1/public/subscription/abc")},
        {hex32Upper, sub + hex32Upper},
        {hex32Upper.left(31), hex32Upper.left(31)},
        {QString(129, QLatin1Char('a')), QString(129, QLatin1Char('a'))},
        {QString(128, QLatin1Char('a')), sub + QString(128, QLatin1Char('a'))},
        {hex40 + QStringLiteral("g"), hex40 + QStringLiteral("g")},
        {QStringLiteral("subscription/abc"), api + QStringLiteral("/api/v1/public/subscription/abc")},
        {QStringLiteral("/api/v1/public/subscription/abc"), api + QStringLiteral("/api/v1/public/subscription/abc")},
        {QStringLiteral("api/v1/public/subscription/abc"), api + QStringLiteral("/api/v1/public/subscription/abc")},
        {QStringLiteral("/api/v1/public/other/abc"), QStringLiteral("/api/v1/public/other/abc")},
        // Scheme case matters; anything unrecognised comes back trimmed and cut.
        {QStringLiteral("HTTPS://a.example"), QStringLiteral("HTTPS://a.example")},
        {QStringLiteral(" file:///etc/passwd#x "), QStringLiteral("file:///etc/passwd")},
        {QStringLiteral("happ://add/file%3A%2F%2F%2Fetc%2Fpasswd"), QStringLiteral("file:///etc/passwd")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("#only"), QString()},
        {QStringLiteral("happ://add/"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnSubscriptionUrl::resolve(c.in), c.out) << qPrintable(c.in);
}

// Nesting is bounded: a link at the limit resolves; one level more, or thousands (a 64 KB link),
// stays wrapped and is never fetched.
TEST(VpnSubscriptionUrl, HappNestingIsBounded) {
    const QString target = QStringLiteral("https://a.example/s");
    const auto nested = [&target](int levels) {
        QString text = target;
        for (int i = 0; i < levels; ++i)
            text = QStringLiteral("happ://add/") + text;
        return text;
    };
    EXPECT_EQ(VpnSubscriptionUrl::resolve(nested(VpnSubscriptionUrl::kMaxHappNesting)), target);
    EXPECT_EQ(VpnSubscriptionUrl::resolveForFetch(nested(VpnSubscriptionUrl::kMaxHappNesting)), target);
    for (const int levels : {VpnSubscriptionUrl::kMaxHappNesting + 1, 5900}) {
        const QString deep = nested(levels);
        EXPECT_TRUE(VpnSubscriptionUrl::resolve(deep).startsWith(QLatin1String("happ://add/"))) << levels;
        EXPECT_EQ(VpnSubscriptionUrl::resolveForFetch(deep), QString()) << levels;
    }
}

// Only http(s) references with a host are ever fetched, whatever form wraps them.
TEST(VpnSubscriptionUrl, OnlyWebUrlsAreFetched) {
    const QString api = VpnSubscriptionUrl::apiBase();
    const QString hex32 = QStringLiteral("0123456789abcdef0123456789abcdef");
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral(" https://a.example/s#n "), QStringLiteral("https://a.example/s")},
        {QStringLiteral("hiddify://import/http%3A%2F%2Fa.example%3A8080%2Fs"), QStringLiteral("http://a.example:8080/s")},
        {hex32, api + QStringLiteral("/api/v1/public/subscription/") + hex32},
        {QStringLiteral("https://a.example/s?name=%D0%B9%20x"), QStringLiteral("https://a.example/s?name=%D0%B9%20x")},
        {QStringLiteral("file:///etc/passwd"), QString()},
        {QStringLiteral("happ://add/file%3A%2F%2F%2Fetc%2Fpasswd"), QString()},
        {QStringLiteral("v2raytun://import/data%3Atext%2Fplain%3Bbase64%2CaGk%3D"), QString()},
        {QStringLiteral("data:text/plain;base64,aGk="), QString()},
        {QStringLiteral("qrc:/subscriptions/list.txt"), QString()},
        {QStringLiteral("javascript:alert(1)"), QString()},
        {QStringLiteral("ftp://a.example/s"), QString()},
        {QStringLiteral("happ://crypt/xyz"), QString()},
        {QStringLiteral("not a link"), QString()},
        // Fetched with the scheme in lower case, whatever case it was written in.
        {QStringLiteral("HTTPS://a.example/s"), QStringLiteral("https://a.example/s")},
        {QStringLiteral(" httPs://a.example/Path?Q=1"), QStringLiteral("https://a.example/Path?Q=1")},
        {QStringLiteral("https://"), QString()},
        {QStringLiteral("https:///s"), QString()},
        {QStringLiteral("http:/a.example/s"), QString()},
        {QStringLiteral("https://a b.example/s"), QString()},
        // Control characters, raw or encoded, also once an import prefix is decoded.
        {QStringLiteral("https://a.example/s%00x"), QString()},
        {QStringLiteral("https://a.example/s") + QChar(0) + QStringLiteral("x"), QString()},
        {QStringLiteral("https://a.example/s\x01x"), QString()},
        {QStringLiteral("https://a.example/s%0Ax"), QString()},
        {QStringLiteral("https://a.example/s%7F"), QString()},
        {QStringLiteral("happ://add/https%3A%2F%2Fa.example%2Fs%2500"), QString()},
        {QStringLiteral("v2raytun://import/https%3A%2F%2Fa.example%2Fs%0D%0AX-Injected%3A%201"), QString()},
        {QStringLiteral("https://a.example/") + QString(70 * 1024, QLatin1Char('a')), QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VpnSubscriptionUrl::resolveForFetch(c.in), c.out) << qPrintable(c.in.left(120));
        EXPECT_EQ(VpnSubscriptionUrl::isFetchable(VpnSubscriptionUrl::resolve(c.in)), !c.out.isEmpty());
    }
}

TEST(VpnSubscriptionUrl, StrictPercentDecodingCanFail) {
    const struct {
        QString in;
        std::optional<QString> out;
    } cases[] = {
        {QStringLiteral("a%20b%D0%B9+"), QStringLiteral("a bй+")},
        {QStringLiteral("%2f%2F"), QStringLiteral("//")},
        {QStringLiteral("й%20"), QStringLiteral("й ")},
        {QStringLiteral("%F0%9F%98%80"), QStringLiteral("😀")},
        {QString(), QString()},
        {QStringLiteral("a%2"), std::nullopt},
        {QStringLiteral("%"), std::nullopt},
        {QStringLiteral("%G0"), std::nullopt},
        {QStringLiteral("%0G"), std::nullopt},
        {QStringLiteral("%й0"), std::nullopt},
        {QStringLiteral("%FF"), std::nullopt},
        {QStringLiteral("%C0%AF"), std::nullopt},       // overlong form of "/"
        {QStringLiteral("%ED%A0%80"), std::nullopt},    // a lone surrogate
        {QStringLiteral("%E0%A4"), std::nullopt},       // cut-off sequence
    };
    for (const auto &c : cases)
        EXPECT_EQ(strictPercentDecode(c.in), c.out) << qPrintable(c.in);
}
