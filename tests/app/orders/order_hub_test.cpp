/*
 * Checks how orders are sorted into tabs, how their dates and ids are shown, and how pay links,
 * recent order ids and checklist ticks are kept in preferences. The tab and pay link tests run on
 * a virtual clock, because expiry and the age of an entry depend on the current time. The cache
 * tests use preferences held in memory and look at the stored values as well as at what the caches
 * return, since a refused entry may be either removed or left in place.
 */
#include "orders/order_hub.h"
#include "orders/purchase_caches.h"

#include "fakes/virtual_clock.h"
#include "memory_prefs_test.h"
#include "scoped_time_zone.h"
#include "test_support.h"

#include <QtCore/QDateTime>

namespace {

// Noon UTC on 15 March 2025, which is 15:00 in Moscow; the expiry times in the tab table are
// chosen around it.
const qint64 kNowMs = QDateTime(QDate(2025, 3, 15), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();

// Without expiresAt the field stays unset, which is different from a text that is no date.
TariffProposalRequestItem hubOrder(const char *status, const char *expiresAt = nullptr,
                                   const char *displayStatus = "pending") {
    TariffProposalRequestItem item;
    item.id = QStringLiteral("o");
    item.orderStatus = QString::fromUtf8(status);
    item.displayStatus = QString::fromUtf8(displayStatus);
    if (expiresAt)
        item.expiresAt = QString::fromUtf8(expiresAt);
    return item;
}

// The labels follow the order of kAllOrderHubTabs, so an order in two tabs has one expected
// string. An empty string means that no tab takes the order.
QString tabsOf(const TariffProposalRequestItem &item) {
    QStringList tabs;
    for (OrderHubTab tab : kAllOrderHubTabs)
        if (matchesOrderHubTab(item, tab))
            tabs << orderHubTabLabel(tab);
    return tabs.join(QLatin1Char(','));
}

} // namespace

TEST(OrderHub, TabsOfAnOrder) {
    // The clock fixes what counts as past, the zone decides how times without an offset are read.
    // Both last to the end of the test.
    ScopedVirtualClock clock(kNowMs);
    ScopedTimeZone moscow("Europe/Moscow");
    // 15:00:01+03:00 is 12:00:01 UTC, one second ahead, so that order is still active, while
    // 11:59:59Z is one second past. "2025-03-16" is midnight in Moscow, 21:00 UTC on the 15th, so
    // it is ahead too. A display status of "completed" expires an order despite its date in 2099,
    // and an expiry that cannot be read does not expire it. A past date adds the expired tab to a
    // failed or unpaid order.
    const struct {
        TariffProposalRequestItem item;
        const char *tabs;
    } rows[] = {
        {hubOrder(" Active "), "Активные"},
        {hubOrder("PAID", "2025-03-16"), "Активные"},
        {hubOrder("provisioning", "2025-03-15T15:00:01+03:00"), "Активные"},
        {hubOrder("active", "2025-03-15T11:59:59Z"), "Просроченные"},
        // Without a zone the time is local: 14:59 Moscow is 11:59 UTC, already past.
        {hubOrder("active", "2025-03-15T14:59:00"), "Просроченные"},
        {hubOrder("failed", "2024-01-01T00:00:00Z"), "Просроченные,Ошибки"},
        {hubOrder("pending_payment", "2024-01-01"), "Неоплаченные,Просроченные"},
        {hubOrder(" draft"), "Неоплаченные"},
        {hubOrder("active", "2099-01-01T00:00:00Z", " COMPLETED "), "Просроченные"},
        {hubOrder("active", "not a date"), "Активные"},
        {hubOrder("Canceled"), "Отклонённые"},
        {hubOrder("cancelled"), "Отклонённые"},
        {hubOrder("refunding"), ""},
        {hubOrder(""), ""},
    };
    QList<TariffProposalRequestItem> all;
    for (const auto &row : rows) {
        EXPECT_EQ(tabsOf(row.item), QString::fromUtf8(row.tabs))
            << qPrintable(row.item.orderStatus) << " " << qPrintable(row.item.expiresAt.value_or("-"));
        all << row.item;
    }
    // The counts come from the same rows: three paid or running orders and the one with an
    // unreadable date make four. They do not add up to the 14 rows, since two orders sit in two
    // tabs and two in none.
    EXPECT_EQ(countForTab(all, OrderHubTab::active), 4);
    EXPECT_EQ(countForTab(all, OrderHubTab::expired), 5);
    EXPECT_EQ(countForTab(all, OrderHubTab::errors), 1);
    EXPECT_EQ(countForTab(all, OrderHubTab::inApp), 0);
}

// Times with an offset move to Moscow time: 10:00Z becomes 13:00, and 10:00+01:00 is 09:00Z, so
// 12:00. Without an offset the clock time stays, and a bare date shows midnight. A text in another
// date format gives a dash, like a blank or absent one.
TEST(OrderHub, DatesShowInLocalTime) {
    ScopedTimeZone moscow("Europe/Moscow");
    const struct {
        const char *text;
        const char *shown;
    } rows[] = {
        {"2025-03-01T10:00:00Z", "01.03.2025 13:00"},
        {" 2025-03-01T10:00:00.123+01:00 ", "01.03.2025 12:00"},
        {"2025-03-01T10:05:00", "01.03.2025 10:05"},
        {"2025-12-31", "31.12.2025 00:00"},
        {"31.12.2025", "—"},
        {"  ", "—"},
        {nullptr, "—"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(formatOrderDate(row.text ? std::optional<QString>(QString::fromUtf8(row.text)) : std::nullopt),
                  QString::fromUtf8(row.shown))
            << (row.text ? row.text : "-");
    // 20 characters are shown whole. The 24 characters of the next id shrink to the first 10, an
    // ellipsis and the last 6.
    EXPECT_EQ(shortOrderId(QString(20, QLatin1Char('a'))), QString(20, QLatin1Char('a')));
    EXPECT_EQ(shortOrderId(QStringLiteral("0123456789abcdefghijklmn")), QStringLiteral("0123456789…ijklmn"));
}

class PurchaseCachesTest : public MemoryPrefsTest {};

TEST_F(PurchaseCachesTest, PayLinksLiveThirtyDays) {
    ScopedVirtualClock clock(kNowMs);
    const QList<CheckoutPayLink> links{{"card", "Карта", "https://pay/1"}, {"", "СБП", "https://pay/2"}};
    // The id is trimmed before it becomes part of the key, so " ord-1 " and "ord-1 " reach the
    // same entry.
    runTask(PurchasePayLinksCache::save(QStringLiteral(" ord-1 "), links));
    EXPECT_EQ(prefs->values().keys(), QStringList{QStringLiteral("purchase_pay_links_ord-1")});
    // The exact text matters because entries are read back later; savedAt is the virtual time in
    // milliseconds, and the link with an empty key is kept.
    EXPECT_EQ(prefs->values().first().toString(),
              QStringLiteral(R"({"savedAt":%1,"links":[{"key":"card","label":"Карта","url":"https://pay/1"},)"
                             R"({"key":"","label":"СБП","url":"https://pay/2"}]})")
                  .arg(kNowMs));

    const qint64 day = 24LL * 60 * 60 * 1000;
    // 29 days is still fresh. The next step of two days makes 31, past the limit of thirty.
    clock->advance(29 * day);
    EXPECT_EQ(runTask(PurchasePayLinksCache::read(QStringLiteral("ord-1"))), links);
    clock->advance(2 * day);
    EXPECT_EQ(runTask(PurchasePayLinksCache::read(QStringLiteral("ord-1 "))), std::nullopt);
    EXPECT_TRUE(prefs->values().isEmpty()) << "the expired entry is removed";

    // A bare list never expires; damaged entries read as none and stay.
    prefs->setString(QStringLiteral("purchase_pay_links_old"), QStringLiteral(R"([{"key":"k","url":"https://p"}])"));
    prefs->setString(QStringLiteral("purchase_pay_links_bad"), QStringLiteral("{not json"));
    // A save time with a fraction still counts as a time, so this entry has a normal age and can
    // expire.
    prefs->setString(QStringLiteral("purchase_pay_links_frac"),
                     QStringLiteral(R"({"savedAt":%1.9,"links":[{"key":"k","url":"https://p"}]})").arg(kNowMs));
    clock->advance(400 * day);
    // The stored link has no label, so its key "k" takes that place.
    EXPECT_EQ(runTask(PurchasePayLinksCache::read(QStringLiteral("old"))),
              (QList<CheckoutPayLink>{{"k", "k", "https://p"}}));
    EXPECT_EQ(runTask(PurchasePayLinksCache::read(QStringLiteral("bad"))), std::nullopt);
    EXPECT_EQ(runTask(PurchasePayLinksCache::read(QStringLiteral("frac"))), std::nullopt);
    // Both reads gave none, yet only the expired entry was removed; the damaged one is left as it
    // was.
    EXPECT_TRUE(prefs->values().contains(QStringLiteral("purchase_pay_links_bad")));
    EXPECT_FALSE(prefs->values().contains(QStringLiteral("purchase_pay_links_frac")));
}

// A save time that no date can hold is damage: the entry reads as none and stays, whatever
// the number's JSON kind (the conversions must not wrap into an age that looks fresh).
TEST_F(PurchaseCachesTest, SaveTimeOutOfRangeReadsAsNoneAndStays) {
    ScopedVirtualClock clock(kNowMs);
    // The values cover floating point, unsigned and signed JSON numbers. 18446744073709551615, for
    // one, would turn into -1 if forced into a signed 64-bit integer. The last value is one
    // millisecond beyond the widest date, whose negative end is tested after the loop.
    const char *const savedAts[] = {"1e300", "-1e300", "18446744073709551615", "9223372036854775807",
                                    "-9223372036854775808", "8640000000000001"};
    for (const char *savedAt : savedAts) {
        const QString key = QStringLiteral("purchase_pay_links_far");
        // Each pass overwrites the same key, so the check that it stays applies to the value just
        // written.
        prefs->setString(key, QStringLiteral(R"({"savedAt":%1,"links":[{"key":"k","url":"https://p"}]})")
                                  .arg(QString::fromLatin1(savedAt)));
        EXPECT_EQ(runTask(PurchasePayLinksCache::read(QStringLiteral("far"))), std::nullopt) << savedAt;
        EXPECT_TRUE(prefs->values().contains(key)) << savedAt;
    }
    // The widest time a date holds is still an age: far in the past, so expired and removed.
    prefs->setString(QStringLiteral("purchase_pay_links_edge"),
                     QStringLiteral(R"({"savedAt":-8640000000000000,"links":[{"key":"k","url":"https://p"}]})"));
    EXPECT_EQ(runTask(PurchasePayLinksCache::read(QStringLiteral("edge"))), std::nullopt);
    EXPECT_FALSE(prefs->values().contains(QStringLiteral("purchase_pay_links_edge")));
}

TEST_F(PurchaseCachesTest, OrdersNewestFirstAtMostForty) {
    // Reading trims the ids and skips the number and the empty string, which leaves a and b.
    prefs->setString(SandboxOrdersCache::kKey, QStringLiteral(R"([" a ", 5, "", "b"])"));
    runTask(SandboxOrdersCache::remember(QStringLiteral(" b ")));
    // An id that is already listed moves to the front instead of appearing twice.
    EXPECT_EQ(SandboxOrdersCache::read(), (QStringList{"b", "a"}));
    // With b and a already stored, 40 new ids would make 42; the limit drops the two oldest and n0
    // becomes the last.
    for (int i = 0; i < 40; ++i)
        runTask(SandboxOrdersCache::remember(QStringLiteral("n%1").arg(i)));
    const QStringList ids = SandboxOrdersCache::read();
    EXPECT_EQ(ids.size(), 40);
    EXPECT_EQ(ids.first(), QStringLiteral("n39"));
    EXPECT_EQ(ids.last(), QStringLiteral("n0")) << "a and b pushed out";
}

TEST_F(PurchaseCachesTest, ChecklistTicksPersist) {
    // The store is shared by the whole process, while the preferences behind it belong to this
    // test; a tick that was not saved reads as false.
    ChecklistStore &store = ChecklistStore::instance();
    EXPECT_FALSE(runTask(store.isChecked(QStringLiteral("lte_ok"))));
    runTask(store.setChecked(QStringLiteral("lte_ok"), true));
    // Read past the store to pin the key, a fixed prefix followed by the item id, because a
    // changed prefix would lose ticks already saved.
    EXPECT_EQ(prefs->getBool(QStringLiteral("pre_purchase_check_lte_ok")), true);
    EXPECT_TRUE(runTask(store.isChecked(QStringLiteral("lte_ok"))));
    runTask(store.setChecked(QStringLiteral("lte_ok"), false));
    EXPECT_FALSE(runTask(store.isChecked(QStringLiteral("lte_ok"))));
}
