#include "test_support.h"

#include "fakes/virtual_clock.h"
#include "vpn/subscriptions/vpn_subscription_entry.h"
#include "vpn/subscriptions/vpn_subscription_labels.h"

namespace {

QString labelsOptText(const std::optional<QString> &text) {
    return text ? QStringLiteral("\"") + *text + QStringLiteral("\"") : QStringLiteral("none");
}

} // namespace

TEST(VpnSubscriptionLabels, DecodeHappText) {
    const QString hex32 = QStringLiteral("0123456789abcdef0123456789abcdef");
    const struct {
        std::optional<QString> in;
        std::optional<QString> out;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("  \n "), std::nullopt},
        {QStringLiteral("  Мой провайдер VPN  "), QStringLiteral("Мой провайдер VPN")},
        {QStringLiteral("base64:0JzQvtC5IFZQTg=="), QStringLiteral("Мой VPN")},
        {QStringLiteral("base64:  0JzQvtC5IFZQTg==  "), QStringLiteral("Мой VPN")},
        {QStringLiteral("0JzQvtC5IFZQTg=="), QStringLiteral("Мой VPN")},
        // URL-safe alphabet without its padding.
        {QStringLiteral("0KLQtdGB0YI_Pj4"), QStringLiteral("Тест?>>")},
        {QStringLiteral("Tm9yZA=="), QStringLiteral("Nord")},
        // Bytes that are no UTF-8: the blob is not decoded and stays as it came.
        {QStringLiteral("//79/Pv6"), QStringLiteral("//79/Pv6")},
        // A word that only looks like Base64 stays a word.
        {QStringLiteral("Provider"), QStringLiteral("Provider")},
        {QStringLiteral("MyVPNProvider"), QStringLiteral("MyVPNProvider")},
        // Padding in the middle is no Base64.
        {QStringLiteral("ab==cdef"), QStringLiteral("ab==cdef")},
        // Opaque tokens are no titles.
        {hex32, std::nullopt},
        {QStringLiteral("base64:") + hex32, std::nullopt},
        {hex32.toUpper(), std::nullopt},
        {QStringLiteral("https://x.example/api/v1/public/subscription/abc"), std::nullopt},
        {hex32.left(31) + QStringLiteral(" z"), hex32.left(31) + QStringLiteral(" z")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnSubscriptionLabels::decodeHappText(c.in), c.out) << qPrintable(labelsOptText(c.in));
}

TEST(VpnSubscriptionLabels, ProfileTitleFromBody) {
    const struct {
        QString body;
        std::optional<QString> title;
    } cases[] = {
        {QStringLiteral("vless://a@h:1#x\r\n#Profile-Title: base64:0JzQvtC5IFZQTg==\r\nvless://b@h:1"), QStringLiteral("Мой VPN")},
        {QStringLiteral("  #profile-title:   Plain  \n#profile-title: second"), QStringLiteral("Plain")},
        // The first title line decides, even when it gives nothing.
        {QStringLiteral("#profile-title: 0123456789abcdef0123456789abcdef\n#profile-title: Later"), std::nullopt},
        {QStringLiteral("#profile-update-interval: 12\nvless://a@h:1"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnSubscriptionLabels::extractProfileTitleFromBody(c.body), c.title) << qPrintable(c.body);
}

TEST(VpnSubscriptionLabels, TariffNameFromOrder) {
    const struct {
        const char *order;
        const char *name;
    } cases[] = {
        {R"({"tariff": {"name": " Pro "}, "tariffName": "Other"})", "Pro"},
        {R"({"tariff": {"name": "  ", "title": "Title"}})", "Title"},
        {R"({"tariff": {"name": 5, "title": null, "label": " Label"}})", "Label"},
        {R"({"tariff": "Pro", "tariffName": " From order "})", "From order"},
        {R"({"tariff": {"name": ""}, "tariffName": "  "})", "Тариф"},
        {R"({"tariffName": 12})", "Тариф"},
        {R"({})", "Тариф"},
        {R"([{"tariffName": "x"}])", "Тариф"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnSubscriptionLabels::tariffNameFromOrderJson(Json::parse(c.order)), QString::fromUtf8(c.name))
            << c.order;
}

TEST(VpnSubscriptionLabels, ServerCountsAndHostMeta) {
    const struct {
        QString url;
        qint64 count;
        QString meta;
    } cases[] = {
        {QStringLiteral("https://Sub.Example:8443/s/t"), 0, QStringLiteral("sub.example · 0 серверов")},
        {QStringLiteral("https://sub.example/s"), 1, QStringLiteral("sub.example · 1 сервер")},
        {QStringLiteral("https://sub.example/s"), 3, QStringLiteral("sub.example · 3 сервера")},
        {QStringLiteral("https://sub.example/s"), 4, QStringLiteral("sub.example · 4 сервера")},
        {QStringLiteral("https://sub.example/s"), 5, QStringLiteral("sub.example · 5 серверов")},
        {QStringLiteral("https://sub.example/s"), 21, QStringLiteral("sub.example · 21 сервер")},
        {QStringLiteral("https://sub.example/s"), 22, QStringLiteral("sub.example · 22 сервера")},
        {QStringLiteral("manual:node_0"), 1, QStringLiteral("1 сервер")},
        {QStringLiteral("manual:node_0"), 3, QStringLiteral("3 сервера")},
        {QStringLiteral("no url at all"), 2, QStringLiteral("2 сервера")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnSubscriptionLabels::hostMetaForUrl(c.url, c.count), c.meta) << qPrintable(c.url) << c.count;
}

TEST(VpnSubscriptionEntry, DisplayTitleAndSubtitle) {
    const QString tokenHost = QString(40, QLatin1Char('a')).replace(5, 3, QStringLiteral("0.9"));
    const auto entry = [](QString url, std::optional<QString> title, std::optional<QString> provider,
                          std::optional<QString> tariff) {
        VpnSubscriptionEntry e;
        e.url = std::move(url);
        e.id = VpnSubscriptionEntry::idForUrl(e.url);
        e.title = std::move(title);
        e.providerName = std::move(provider);
        e.tariffName = std::move(tariff);
        return e;
    };
    const QString url = QStringLiteral("https://sub.example/s/1");
    const struct {
        VpnSubscriptionEntry entry;
        QString title;
        QString subtitle; // for 2 servers
    } cases[] = {
        {entry(url, QStringLiteral("0JzQvtC5IFZQTg=="), QStringLiteral(" Acme "), QStringLiteral(" Pro ")), QStringLiteral("Acme"),
         QStringLiteral("Pro · sub.example · 2 сервера")},
        // Beside a provider name the decoded title shows, unless it repeats the name.
        {entry(url, QStringLiteral("0JzQvtC5IFZQTg=="), QStringLiteral("Acme"), std::nullopt), QStringLiteral("Acme"),
         QStringLiteral("Мой VPN · sub.example · 2 сервера")},
        {entry(url, QStringLiteral("Acme"), QStringLiteral("Acme "), QStringLiteral("  ")), QStringLiteral("Acme"),
         QStringLiteral("sub.example · 2 сервера")},
        // Without a provider name the title is never repeated below.
        {entry(url, QStringLiteral("0JzQvtC5IFZQTg=="), std::nullopt, std::nullopt), QStringLiteral("Мой VPN"),
         QStringLiteral("sub.example · 2 сервера")},
        {entry(url, QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral(" "), QStringLiteral("Basic")),
         QStringLiteral("Basic"), QStringLiteral("Basic · sub.example · 2 сервера")},
        {entry(QStringLiteral("manual:node_0"), std::nullopt, std::nullopt, std::nullopt), QStringLiteral("Ручной узел"),
         QStringLiteral("2 сервера")},
        {entry(url, std::nullopt, std::nullopt, std::nullopt), QStringLiteral("sub.example"),
         QStringLiteral("sub.example · 2 сервера")},
        {entry(QStringLiteral("https://") + tokenHost + QStringLiteral("/s"), std::nullopt, std::nullopt, std::nullopt),
         QStringLiteral("Подписка"), tokenHost + QStringLiteral(" · 2 сервера")},
        // A host with an upper-case letter is no token host.
        {entry(QStringLiteral("https://") + QString(40, QLatin1Char('a')) + QStringLiteral("X/s"), std::nullopt, std::nullopt,
               std::nullopt),
         QString(40, QLatin1Char('a')) + QStringLiteral("x"), QString(40, QLatin1Char('a')) + QStringLiteral("x · 2 сервера")},
        {entry(QStringLiteral("not a url"), std::nullopt, std::nullopt, std::nullopt), QStringLiteral("Подписка"),
         QStringLiteral("2 сервера")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.entry.url + QLatin1Char('|') + c.entry.title.value_or(QStringLiteral("-"))));
        EXPECT_EQ(c.entry.displayTitle(), c.title);
        EXPECT_EQ(c.entry.displaySubtitle(2), c.subtitle);
    }
}

TEST(VpnSubscriptionEntry, IdIsStableAcrossRuns) {
    // The first 64 bits of SHA-256 of the URL's UTF-8: a value fixed for good, as stored ids and
    // cache keys depend on it.
    EXPECT_EQ(VpnSubscriptionEntry::idForUrl(QStringLiteral("https://sub.example/s/abc")), QStringLiteral("c140822b2ea210b4"));
    EXPECT_NE(VpnSubscriptionEntry::idForUrl(QStringLiteral("https://sub.example/s/abc ")),
              VpnSubscriptionEntry::idForUrl(QStringLiteral("https://sub.example/s/abc")));
}

TEST(VpnSubscriptionEntry, ListJsonIsWrittenByteForByte) {
    VpnSubscriptionEntry full;
    full.id = QStringLiteral("id1");
    full.url = QStringLiteral("https://sub.example/s/1?a=\"b\"");
    full.title = QStringLiteral("base64:0JzQvtC5IFZQTg==");
    full.userinfo = QStringLiteral("upload=1; download=2; total=3; expire=4");
    full.providerName = QStringLiteral("Акме");
    full.tariffName = QStringLiteral("Pro");
    full.orderId = QStringLiteral("o-7");
    full.serverCount = 12;
    full.importedAtMs = 1700000000123;
    full.lastRefreshMs = 1700000000456;
    VpnSubscriptionEntry bare;
    bare.id = QStringLiteral("id2");
    bare.url = QStringLiteral("manual:node_0");
    bare.importedAtMs = 5;

    const QString text = VpnSubscriptionEntry::listToJsonString({full, bare});
    EXPECT_EQ(text,
              QStringLiteral(R"([{"id":"id1","url":"https://sub.example/s/1?a=\"b\"","title":"base64:0JzQvtC5IFZQTg==",)"
                             R"("userinfo":"upload=1; download=2; total=3; expire=4","providerName":"Акме","tariffName":"Pro",)"
                             R"("orderId":"o-7","serverCount":12,"importedAtMs":1700000000123,"lastRefreshMs":1700000000456},)"
                             R"({"id":"id2","url":"manual:node_0","title":null,"userinfo":null,"providerName":null,)"
                             R"("tariffName":null,"orderId":null,"serverCount":0,"importedAtMs":5,"lastRefreshMs":null}])"));
    const QList<VpnSubscriptionEntry> back = VpnSubscriptionEntry::listFromJsonString(text);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], full);
    EXPECT_EQ(back[1], bare);
    EXPECT_EQ(VpnSubscriptionEntry::listToJsonString({}), QStringLiteral("[]"));
}

TEST(VpnSubscriptionEntry, ReadingFillsDefaultsAndSkipsBadElementsOneByOne) {
    ScopedVirtualClock clock(1'234'000);
    LogCapture log;
    const VpnStoredSubscriptionList read = readVpnSubscriptionList(QStringLiteral(R"([
        {"url": "https://a.example/s", "serverCount": 3.9, "importedAtMs": 10.7, "lastRefreshMs": -2.5},
        {"id": "keep", "url": "https://b.example/s", "title": null, "serverCount": null},
        {"id": "no-url", "title": "x"},
        {"id": "empty-url", "url": ""},
        {"id": "bad-count", "url": "https://c.example/s", "serverCount": "7"},
        {"id": "bad-title", "url": "https://d.example/s", "title": 5},
        {"url": "https://e.example/s", "id": 9},
        7, "text", null, [],
        {"url": "https://f.example/s", "serverCount": 1e300, "importedAtMs": 18446744073709551615}
    ])"));
    EXPECT_FALSE(read.unreadable);
    EXPECT_EQ(read.skipped, 7);
    ASSERT_EQ(read.entries.size(), 3);
    const VpnSubscriptionEntry &a = read.entries[0];
    EXPECT_EQ(a.id, VpnSubscriptionEntry::idForUrl(QStringLiteral("https://a.example/s")));
    EXPECT_EQ(a.serverCount, 3);
    EXPECT_EQ(a.importedAtMs, 10);
    EXPECT_EQ(a.lastRefreshMs, -2);
    const VpnSubscriptionEntry &b = read.entries[1];
    EXPECT_EQ(b.id, QStringLiteral("keep"));
    EXPECT_EQ(b.title, std::nullopt);
    EXPECT_EQ(b.serverCount, 0);
    EXPECT_EQ(b.importedAtMs, 1'234'000); // missing: now
    EXPECT_EQ(b.lastRefreshMs, std::nullopt);
    EXPECT_EQ(read.entries[2].serverCount, std::numeric_limits<qint64>::max());
    EXPECT_EQ(read.entries[2].importedAtMs, std::numeric_limits<qint64>::max());
    // Each skipped element is logged by position and reason, never with its URL.
    EXPECT_TRUE(log.contains(QStringLiteral("Stored subscription 4 skipped: \"serverCount\": expected number, got string")));
    EXPECT_TRUE(log.contains(QStringLiteral("Stored subscription 7 skipped")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral(".example"))) << qPrintable(line);

    for (const char *text : {"", "not json", "{\"url\": \"https://a.example\"}", "\"[]\"", "[1,", "42"}) {
        const VpnStoredSubscriptionList bad = readVpnSubscriptionList(QString::fromUtf8(text));
        EXPECT_TRUE(bad.unreadable) << text;
        EXPECT_TRUE(bad.entries.isEmpty()) << text;
    }
}
