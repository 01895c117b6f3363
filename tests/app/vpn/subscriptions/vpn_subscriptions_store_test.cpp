/*
 * Checks how the subscription list is kept in the preferences: what a load makes of the stored
 * text, where an upsert puts an entry, how the active id and the last URL follow, and what becomes
 * of text that cannot be read. The fixture runs each store task to its end and then looks at the
 * in-memory preferences directly, so a test sees both the entries and the raw value behind them.
 * List, active id and last URL are three separate keys that have to agree after a change. Time
 * stands still unless a test advances the virtual clock, which makes import times and time-based
 * keys exact.
 */
#include "memory_prefs_test.h"
#include "test_support.h"

#include "fakes/virtual_clock.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"

namespace {

const QString kStoreList = QString::fromLatin1(VpnSubscriptionsStore::kListKey);
const QString kStoreActive = QString::fromLatin1(VpnSubscriptionsStore::kActiveIdKey);
const QString kStoreLastUrl = QString::fromLatin1(VpnPreferencesStore::kLastSubscriptionUrlKey);

// The id is derived from the URL, so two entries built for one URL agree in both. Tests that need
// id and URL to disagree overwrite id afterwards.
VpnSubscriptionEntry storeEntry(const QString &url, const QString &title = {}) {
    VpnSubscriptionEntry e;
    e.url = url;
    e.id = VpnSubscriptionEntry::idForUrl(url);
    // An empty title stays unset instead of becoming an empty string; the stored JSON then holds
    // null for it.
    if (!title.isEmpty())
        e.title = title;
    // A fixed time, so that the expected JSON can be written out as a literal.
    e.importedAtMs = 100;
    return e;
}

// "title@url" of each stored entry, in order, for compact comparisons.
QString describeStored(const QList<VpnSubscriptionEntry> &entries) {
    // An unset title prints as nothing: an untitled entry shows as "@" followed by its URL.
    QStringList out;
    for (const VpnSubscriptionEntry &e : entries)
        out << e.title.value_or(QString()) + QLatin1Char('@') + e.url;
    return out.join(QStringLiteral(", "));
}

// Finds values that were put aside: their keys begin with a known prefix but end in a part chosen
// when they are written.
QStringList keysStartingWith(const MemoryPreferencesStore &prefs, const QString &prefix) {
    QStringList keys;
    for (const QString &key : prefs.values().keys())
        if (key.startsWith(prefix))
            keys << key;
    return keys;
}

class VpnSubscriptionsStoreTest : public MemoryPrefsTest {
protected:
    ScopedVirtualClock clock{1'700'000'000'000};

    QList<VpnSubscriptionEntry> load() { return runTask(VpnSubscriptionsStore::loadAll()); }
    QString storedText() const { return prefs->getString(kStoreList).value_or(QStringLiteral("<none>")); }
};

} // namespace

// The stored URL has spaces around it: the entry's URL must come out trimmed, while its id is
// compared with idForUrl of the untrimmed text.
TEST_F(VpnSubscriptionsStoreTest, LastUrlMigratesOnceIntoTheActiveEntry) {
    const QString stored = QStringLiteral("  https://sub.example/s/t  ");
    prefs->setString(kStoreLastUrl, stored);

    const QList<VpnSubscriptionEntry> entries = load();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].url, QStringLiteral("https://sub.example/s/t"));
    EXPECT_EQ(entries[0].id, VpnSubscriptionEntry::idForUrl(stored)); // the URL as it was stored
    EXPECT_EQ(entries[0].importedAtMs, clock->nowMs());
    EXPECT_EQ(prefs->getString(kStoreActive), entries[0].id);
    // The raw text has to match as well, which shows that the migrated list was written and not
    // merely returned.
    EXPECT_EQ(storedText(), VpnSubscriptionEntry::listToJsonString(entries));

    // Written once: later loads read the list, whatever became of the last URL.
    clock->advance(5000);
    prefs->setString(kStoreLastUrl, QStringLiteral("https://other.example/s"));
    // A second migration would show here by the other URL.
    EXPECT_EQ(load(), entries);
}

TEST_F(VpnSubscriptionsStoreTest, MigrationCases) {
    // nullopt leaves the key unset, whereas an empty QString is stored as a value. "[]" is a list
    // that was written, so it blocks the migration that an empty text lets through.
    const struct {
        const char *name;
        std::optional<QString> list;
        std::optional<QString> lastUrl;
        int entries;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, 0},
        {"blank last URL", std::nullopt, QStringLiteral("   "), 0},
        {"empty text migrates", QString(), QStringLiteral("https://a.example/s"), 1},
        {"stored empty list stays empty", QStringLiteral("[]"), QStringLiteral("https://a.example/s"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh store, so no row sees keys set or migrated by the one before it.
        prefs = MemoryPreferencesStore::install();
        if (c.list)
            prefs->setString(kStoreList, *c.list);
        if (c.lastUrl)
            prefs->setString(kStoreLastUrl, *c.lastUrl);
        // Counted after the row's own setString calls, so a difference can only come from load().
        const int writes = prefs->writeCount;
        EXPECT_EQ(load().size(), c.entries);
        if (c.entries == 0) {
            EXPECT_EQ(prefs->writeCount, writes); // a read that finds nothing writes nothing
        }
    }
}

TEST_F(VpnSubscriptionsStoreTest, UpsertReplacesInPlaceOrAddsFirst) {
    runTask(VpnSubscriptionsStore::upsert(storeEntry(QStringLiteral("https://a.example/s"), QStringLiteral("A"))));
    runTask(VpnSubscriptionsStore::upsert(storeEntry(QStringLiteral("https://b.example/s"), QStringLiteral("B"))));
    runTask(VpnSubscriptionsStore::upsert(storeEntry(QStringLiteral("https://c.example/s"), QStringLiteral("C"))));
    // A new entry goes to the front, so adding A, B and C reads back as C, B, A.
    EXPECT_EQ(describeStored(load()), QStringLiteral("C@https://c.example/s, B@https://b.example/s, A@https://a.example/s"));

    // Another id with the URL of an existing entry replaces that entry where it stands.
    VpnSubscriptionEntry byUrl = storeEntry(QStringLiteral("https://b.example/s"), QStringLiteral("B2"));
    // Now only the URL can match the stored B, since no stored entry has this id.
    byUrl.id = QStringLiteral("other-id");
    runTask(VpnSubscriptionsStore::upsert(byUrl));
    // The same id with another URL replaces too.
    VpnSubscriptionEntry byId = storeEntry(QStringLiteral("https://a2.example/s"), QStringLiteral("A2"));
    // The reverse case: a2 is no stored URL, so only the id of A can match.
    byId.id = VpnSubscriptionEntry::idForUrl(QStringLiteral("https://a.example/s"));
    runTask(VpnSubscriptionsStore::upsert(byId));

    const QList<VpnSubscriptionEntry> entries = load();
    EXPECT_EQ(describeStored(entries), QStringLiteral("C@https://c.example/s, B2@https://b.example/s, A2@https://a2.example/s"));
    EXPECT_EQ(entries[1].id, QStringLiteral("other-id"));
    // An upsert that replaces also makes its entry active and its URL the last one, although the
    // entry keeps its third place in the list.
    EXPECT_EQ(prefs->getString(kStoreActive), byId.id);
    EXPECT_EQ(prefs->getString(kStoreLastUrl), QStringLiteral("https://a2.example/s"));
    EXPECT_EQ(runTask(VpnSubscriptionsStore::activeEntry()), byId);
}

// The comparison is on the text and not on parsed JSON, because parsing would hide a changed key
// order, a key left out instead of null, or escaped Cyrillic letters.
TEST_F(VpnSubscriptionsStoreTest, StoredJsonKeepsItsKeyOrderByteForByte) {
    VpnSubscriptionEntry e = storeEntry(QStringLiteral("https://sub.example/s/1"), QStringLiteral("base64:0JzQvtC5IFZQTg=="));
    e.id = QStringLiteral("abc");
    e.userinfo = QStringLiteral("upload=0; download=10; total=100");
    e.providerName = QStringLiteral("Акме");
    e.orderId = QStringLiteral("42");
    e.serverCount = 3;
    // This value does not fit in 32 bits; the text must show all its digits, neither cut off nor
    // in exponent form.
    e.lastRefreshMs = 1700000000999;
    runTask(VpnSubscriptionsStore::upsert(e));
    // Added second, so it comes first in the text. It sets little more than id and URL and so
    // shows how unset fields are written: null for the optional ones, 0 for serverCount.
    runTask(VpnSubscriptionsStore::upsert(storeEntry(QStringLiteral("manual:node_0"))));
    EXPECT_EQ(storedText(),
              QStringLiteral(R"([{"id":")") + VpnSubscriptionEntry::idForUrl(QStringLiteral("manual:node_0")) +
                  QStringLiteral(R"(","url":"manual:node_0","title":null,"userinfo":null,"providerName":null,)"
                                 R"("tariffName":null,"orderId":null,"serverCount":0,"importedAtMs":100,"lastRefreshMs":null},)"
                                 R"({"id":"abc","url":"https://sub.example/s/1","title":"base64:0JzQvtC5IFZQTg==",)"
                                 R"("userinfo":"upload=0; download=10; total=100","providerName":"Акме","tariffName":null,)"
                                 R"("orderId":"42","serverCount":3,"importedAtMs":100,"lastRefreshMs":1700000000999}])"));
}

TEST_F(VpnSubscriptionsStoreTest, RemovingRepointsTheActiveEntry) {
    const VpnSubscriptionEntry a = storeEntry(QStringLiteral("https://a.example/s"));
    const VpnSubscriptionEntry b = storeEntry(QStringLiteral("https://b.example/s"));
    const VpnSubscriptionEntry c = storeEntry(QStringLiteral("https://c.example/s"));
    for (const auto &e : {a, b, c})
        runTask(VpnSubscriptionsStore::upsert(e));
    // This moves the active id alone. The last URL stays that of c, the latest upsert, so the two
    // keys now point at different entries.
    runTask(VpnSubscriptionsStore::setActiveId(b.id));

    // A non-active entry goes: the active one and the last URL stay.
    runTask(VpnSubscriptionsStore::remove(c.id));
    EXPECT_EQ(prefs->getString(kStoreActive), b.id);
    EXPECT_EQ(prefs->getString(kStoreLastUrl), c.url);

    // The active one goes: the first left takes over, with its URL as the last URL.
    runTask(VpnSubscriptionsStore::remove(b.id));
    EXPECT_EQ(describeStored(load()), QStringLiteral("@https://a.example/s"));
    EXPECT_EQ(prefs->getString(kStoreActive), a.id);
    EXPECT_EQ(prefs->getString(kStoreLastUrl), a.url);

    // The last one goes: no active id, no last URL, and an empty list that stays empty.
    runTask(VpnSubscriptionsStore::remove(a.id));
    EXPECT_FALSE(prefs->contains(kStoreActive));
    EXPECT_FALSE(prefs->contains(kStoreLastUrl));
    // The key must hold "[]" and not be missing: a missing list counts as not yet migrated, and a
    // later last URL would bring an entry back.
    EXPECT_EQ(storedText(), QStringLiteral("[]"));
    EXPECT_EQ(runTask(VpnSubscriptionsStore::activeEntry()), std::nullopt);
}

TEST_F(VpnSubscriptionsStoreTest, ActiveEntryFallsBackToTheFirst) {
    const VpnSubscriptionEntry a = storeEntry(QStringLiteral("https://a.example/s"));
    const VpnSubscriptionEntry b = storeEntry(QStringLiteral("https://b.example/s"));
    // saveAll writes the list without choosing an active entry, unlike upsert.
    runTask(VpnSubscriptionsStore::saveAll({a, b}));
    EXPECT_EQ(runTask(VpnSubscriptionsStore::activeEntry()), a); // no stored id
    // An id that no entry has is treated like a missing one: the first entry is the active one.
    runTask(VpnSubscriptionsStore::setActiveId(QStringLiteral("gone")));
    EXPECT_EQ(runTask(VpnSubscriptionsStore::activeEntry()), a);
    runTask(VpnSubscriptionsStore::setActiveId(b.id));
    EXPECT_EQ(runTask(VpnSubscriptionsStore::activeEntry()), b);
    // nullopt removes the key. activeId() then reports nothing, while activeEntry() would still
    // fall back to the first entry.
    runTask(VpnSubscriptionsStore::setActiveId(std::nullopt));
    EXPECT_FALSE(prefs->contains(kStoreActive));
    EXPECT_EQ(runTask(VpnSubscriptionsStore::activeId()), std::nullopt);
}

TEST_F(VpnSubscriptionsStoreTest, OneBadElementCostsOnlyThatElement) {
    LogCapture log;
    // The text as a whole is valid JSON; only the middle element is wrong, with an object where
    // the title's string belongs. The log counts elements from 0 and so calls it subscription 1.
    prefs->setString(kStoreList,
                     QStringLiteral(R"([{"id":"a","url":"https://a.example/s","serverCount":2,"importedAtMs":1},)"
                                    R"({"id":"bad","url":"https://bad.example/s","title":{"text":"x"}},)"
                                    R"({"id":"b","url":"https://b.example/s","serverCount":1,"importedAtMs":2}])"));
    EXPECT_EQ(describeStored(load()), QStringLiteral("@https://a.example/s, @https://b.example/s"));
    EXPECT_TRUE(log.contains(QStringLiteral("Stored subscription 1 skipped")));

    // The next write keeps every readable entry.
    runTask(VpnSubscriptionsStore::upsert(storeEntry(QStringLiteral("https://c.example/s"))));
    EXPECT_EQ(describeStored(load()), QStringLiteral("@https://c.example/s, @https://a.example/s, @https://b.example/s"));
}

TEST_F(VpnSubscriptionsStoreTest, UnreadableTextIsKeptAsideNeverOverwritten) {
    const QString prefix = QString::fromLatin1(VpnSubscriptionsStore::kUnreadableKeyPrefix);
    const struct {
        const char *name;
        QVariant stored;
    } cases[] = {
        {"no JSON", QVariant(QStringLiteral(R"([{"id":"a","url":"https://a.example/s"},)"))},
        {"no list", QVariant(QStringLiteral(R"({"id":"a","url":"https://a.example/s"})"))},
        {"another kind of value", QVariant(QStringList{QStringLiteral("https://a.example/s")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prefs = MemoryPreferencesStore::install();
        // Written as a QVariant because the last row stores a string list, which is no text at
        // all.
        prefs->setValue(kStoreList, c.stored);
        prefs->setString(kStoreLastUrl, QStringLiteral("https://last.example/s"));
        LogCapture log;

        // The text goes aside under a key of its own; the last URL then migrates as on a first start.
        EXPECT_EQ(describeStored(load()), QStringLiteral("@https://last.example/s"));
        const QStringList aside = keysStartingWith(*prefs, prefix);
        ASSERT_EQ(aside.size(), 1);
        // The key ends in the current time in milliseconds, which is exact here because the clock
        // has not moved since the load.
        EXPECT_EQ(aside[0], prefix + QString::number(clock->nowMs()));
        EXPECT_EQ(prefs->value(aside[0]), c.stored);
        EXPECT_TRUE(log.contains(QStringLiteral("Stored subscriptions unreadable: kept aside as ") + aside[0]));

        // Writes that follow never touch it.
        runTask(VpnSubscriptionsStore::upsert(storeEntry(QStringLiteral("https://new.example/s"))));
        EXPECT_EQ(describeStored(load()), QStringLiteral("@https://new.example/s, @https://last.example/s"));
        EXPECT_EQ(keysStartingWith(*prefs, prefix), aside);
        EXPECT_EQ(prefs->value(aside[0]), c.stored);

        // A second unreadable text in the same millisecond gets a key of its own.
        prefs->setString(kStoreList, QStringLiteral("garbage"));
        load();
        EXPECT_EQ(keysStartingWith(*prefs, prefix).size(), 2);
        EXPECT_EQ(prefs->value(aside[0]), c.stored);
    }
}

TEST_F(VpnSubscriptionsStoreTest, UnreadableTextSurvivesAStoreThatCannotBeWritten) {
    const QString corrupt = QStringLiteral("{\"truncated\": [");
    prefs->setString(kStoreList, corrupt);
    // Set after the corrupt text went in. From here on writes fail while reads still work, so the
    // checks below can look at what is stored.
    prefs->failWrites = true;
    // Neither a read nor an upsert may end with the text gone when the copy could not be made.
    EXPECT_THROW(load(), PreferencesException);
    EXPECT_THROW(runTask(VpnSubscriptionsStore::upsert(storeEntry(QStringLiteral("https://n.example/s")))),
                 PreferencesException);
    // The upsert has to fail before it replaces the list: the new list must not be written when
    // the copy was not.
    EXPECT_EQ(storedText(), corrupt);
    EXPECT_TRUE(keysStartingWith(*prefs, QString::fromLatin1(VpnSubscriptionsStore::kUnreadableKeyPrefix)).isEmpty());
}
