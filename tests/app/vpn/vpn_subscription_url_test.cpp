/*
 * Feeds VpnSubscriptionUrl::resolve a table of pasted texts and compares each result with the URL
 * a client should fetch, or with an empty string when the text is refused. Expected addresses for
 * bare keys and relative paths are built from apiBase(), so the table holds for whatever base is
 * configured. A second test calls strictPercentDecode directly and pins which escapes it decodes
 * and which make it return nothing.
 */
#include "test_support.h"

#include "vpn/vpn_subscription_url.h"

TEST(VpnSubscriptionUrl, ResolvesReferences) {
    const QString api = VpnSubscriptionUrl::apiBase();
    // The expected values append paths that begin with a slash, so a trailing slash here would
    // double it. ASSERT ends the test at once instead of letting the rows built on the base fail
    // one by one.
    ASSERT_FALSE(api.endsWith(QLatin1Char('/')));
    const QString hex40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    // Taken as a key without an import prefix, with its letter case kept in the result. Cut to 31
    // characters it resolves to nothing, and so do 129 letters "a", though those are hex digits
    // too.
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
        // Only http(s) URLs leave the resolver: what is not recognised resolves to nothing.
        {QStringLiteral("Happ://add/https%3A%2F%2Fa.example"), QString()},
        {QStringLiteral("happ://crypt/xyz"), QString()},
        {QStringLiteral("HIDDIFY://IMPORT/https%3A%2F%2Fa.example%2Fs#name"), QStringLiteral("https://a.example/s")},
        {QStringLiteral("v2raytun://import/") + hex40, sub + hex40},
        {QStringLiteral("v2raytun://import/https://a.example/100%"), QStringLiteral("https://a.example/100%")}, // bad escape: undecoded
        {QStringLiteral("v2raytun://import/abc%zz"), QString()},
        {QStringLiteral("v2raytun://import/%E0%A4"), QString()},
        {hex32Upper, sub + hex32Upper},
        {hex32Upper.left(31), QString()},
        {QString(129, QLatin1Char('a')), QString()},
        {QStringLiteral("subscription/abc"), api + QStringLiteral("/api/v1/public/subscription/abc")},
        {QStringLiteral("/api/v1/public/subscription/abc"), api + QStringLiteral("/api/v1/public/subscription/abc")},
        {QStringLiteral("api/v1/public/subscription/abc"), api + QStringLiteral("/api/v1/public/subscription/abc")},
        {QStringLiteral("HTTPS://a.example"), QStringLiteral("HTTPS://a.example")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("#only"), QString()},
        // Other schemes, also behind another client's import prefix.
        {QStringLiteral("file:///etc/passwd"), QString()},
        {QStringLiteral("happ://add/file%3A%2F%2F%2Fetc%2Fpasswd"), QString()},
        {QStringLiteral("javascript:alert(1)"), QString()},
        {QStringLiteral("data:text/plain;base64,aGk="), QString()},
        {QStringLiteral("ftp://a.example/s"), QString()},
        {QStringLiteral("hiddify://import/ftp%3A%2F%2Fa.example%2Fs"), QString()},
        {QStringLiteral("https://"), QString()},
        {QStringLiteral("http:/a.example/s"), QString()},
        // Control characters, raw or encoded, also once the import prefix is decoded.
        {QStringLiteral("https://a.example/s%00x"), QString()},
        {QStringLiteral("https://a.example/s") + QChar(0) + QStringLiteral("x"), QString()},
        {QStringLiteral("https://a.example/s\x01x"), QString()},
        {QStringLiteral("https://a.example/s%0Ax"), QString()},
        {QStringLiteral("https://a.example/s%7F"), QString()},
        {QStringLiteral("happ://add/https%3A%2F%2Fa.example%2Fs%2500"), QString()},
        {QStringLiteral("v2raytun://import/https%3A%2F%2Fa.example%2Fs%0D%0AX-Injected%3A%201"), QString()},
        {QStringLiteral("https://a.example/s?name=%D0%B9%20x"), QStringLiteral("https://a.example/s?name=%D0%B9%20x")},
    };
    // EXPECT lets the remaining rows run after a failure. In the row with a raw null character the
    // message shows only the text before it, because the input is printed as a C string.
    for (const auto &c : cases)
        EXPECT_EQ(VpnSubscriptionUrl::resolve(c.in), c.out) << qPrintable(c.in);
}

TEST(VpnSubscriptionUrl, StrictPercentDecoding) {
    // %D0%B9 are two UTF-8 bytes that form one letter, so bytes are collected before they become
    // text. The plus stays a plus: form encoding, where it means a space, does not apply.
    EXPECT_EQ(strictPercentDecode(QStringLiteral("a%20b%D0%B9+")), QStringLiteral("a bй+"));
    // One missing digit refuses the whole text; no partly decoded result comes back.
    EXPECT_EQ(strictPercentDecode(QStringLiteral("a%2")), std::nullopt);
    EXPECT_EQ(strictPercentDecode(QStringLiteral("%G0")), std::nullopt);
    // The escape itself is well formed, but the byte FF cannot occur in UTF-8, so the refusal
    // concerns the decoded bytes.
    EXPECT_EQ(strictPercentDecode(QStringLiteral("%FF")), std::nullopt);
    EXPECT_EQ(strictPercentDecode(QStringLiteral("%E0%A4")), std::nullopt); // cut-off sequence
}
