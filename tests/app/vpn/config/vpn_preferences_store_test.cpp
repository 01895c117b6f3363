/*
 * Checks how the VPN settings are written to and read back from the preferences store, with an
 * in-memory store in place of the real one. Values go in through VpnPreferencesStore and are
 * inspected under their raw keys in `prefs`, or are planted there raw and read through
 * VpnPreferencesStore. The second direction shows the common rule: a value of the wrong kind or an
 * unknown text reads as the default instead of failing. Failed writes, by contrast, must reach the
 * caller.
 */
#include "memory_prefs_test.h"
#include "test_support.h"

#include "vpn/config/vpn_preferences_store.h"

#include <functional>

namespace {

using VpnPrefsTest = MemoryPrefsTest;

const QString kProfileKey = QString::fromLatin1(VpnPreferencesStore::kRoutingProfileKey);
const QString kAppsKey = QString::fromLatin1(VpnPreferencesStore::kBlockedAppsKey);
const QString kUrlKey = QString::fromLatin1(VpnPreferencesStore::kLastSubscriptionUrlKey);

// The four switches as the settings screen sees them: key, reader and writer.
struct VpnSwitch {
    // Spelled out here rather than taken from the class, so a renamed key, which would lose users'
    // stored settings, fails the test.
    const char *key;
    std::function<QCoro::Task<bool>()> read;
    std::function<QCoro::Task<>(bool)> write;
};

QList<VpnSwitch> vpnSwitches() {
    return {
        {"vpn_lan_bypass", &VpnPreferencesStore::lanBypassEnabled, &VpnPreferencesStore::setLanBypass},
        {"vpn_tls_fragmentation", &VpnPreferencesStore::tlsFragmentationEnabled,
         &VpnPreferencesStore::setTlsFragmentation},
        {"vpn_auto_connect", &VpnPreferencesStore::autoConnectEnabled, &VpnPreferencesStore::setAutoConnect},
        {"vpn_kill_switch", &VpnPreferencesStore::killSwitchEnabled, &VpnPreferencesStore::setKillSwitch},
    };
}

// Reads all the switches and joins the keys of those that are on, so one comparison shows both
// that the expected switch is on and that the others are off.
QString switchStates() {
    QStringList on;
    for (const VpnSwitch &s : vpnSwitches()) {
        if (runTask(s.read()))
            on << QString::fromLatin1(s.key);
    }
    return on.join(QLatin1Char(','));
}

} // namespace

TEST_F(VpnPrefsTest, NothingStoredReadsAsDefaults) {
    EXPECT_EQ(switchStates(), QString());
    EXPECT_EQ(runTask(VpnPreferencesStore::routingProfile()), VpnRoutingProfileId::subscription);
    EXPECT_EQ(runTask(VpnPreferencesStore::blockedApps()), QStringList());
    EXPECT_EQ(runTask(VpnPreferencesStore::lastSubscriptionUrl()), std::nullopt);
    EXPECT_EQ(runTask(VpnPreferencesStore::lastProfileId()), std::nullopt);
    // Reading must not write the defaults back.
    EXPECT_EQ(prefs->writeCount, 0);
}

TEST_F(VpnPrefsTest, EachSwitchHasItsOwnKeyAndReadsOnlyAFlag) {
    for (const VpnSwitch &s : vpnSwitches()) {
        SCOPED_TRACE(s.key);
        // A new store for each switch, so what the previous round left behind cannot colour
        // switchStates().
        prefs = MemoryPreferencesStore::install();
        runTask(s.write(true));
        EXPECT_EQ(prefs->getBool(QString::fromLatin1(s.key)), true);
        // Exactly this key and no other: a writer that touched a second switch, or a reader
        // looking under the wrong key, would change the list.
        EXPECT_EQ(switchStates(), QString::fromLatin1(s.key));
        runTask(s.write(false));
        EXPECT_EQ(prefs->getBool(QString::fromLatin1(s.key)), false);
        // Another kind under the key reads as the default, as a missing key does.
        for (const QVariant &wrong : {QVariant(QStringLiteral("true")), QVariant(1), QVariant(QStringList{"1"})}) {
            // Planted past the typed writer. Neither the text "true" nor the number 1 is converted
            // to a flag.
            prefs->setValue(QString::fromLatin1(s.key), wrong);
            EXPECT_FALSE(runTask(s.read())) << qPrintable(wrong.toString());
        }
    }
}

TEST_F(VpnPrefsTest, RoutingProfileMatchesItsStorageIdExactly) {
    // No trimming and no case folding: " ru_direct" and "FULL_PROXY" fall back to `subscription`.
    // So does "fullProxy", which resembles the enumerator but is not the stored id, "full_proxy".
    const struct {
        QVariant stored;
        VpnRoutingProfileId expected;
    } cases[] = {
        {QStringLiteral("full_proxy"), VpnRoutingProfileId::fullProxy},
        {QStringLiteral("ru_direct"), VpnRoutingProfileId::ruDirect},
        {QStringLiteral("block_ads"), VpnRoutingProfileId::blockAds},
        {QStringLiteral("subscription"), VpnRoutingProfileId::subscription},
        {QStringLiteral("FULL_PROXY"), VpnRoutingProfileId::subscription},
        {QStringLiteral(" ru_direct"), VpnRoutingProfileId::subscription},
        {QStringLiteral("block_ads "), VpnRoutingProfileId::subscription},
        {QStringLiteral("fullProxy"), VpnRoutingProfileId::subscription},
        {QString(), VpnRoutingProfileId::subscription},
        {true, VpnRoutingProfileId::subscription},
        {2, VpnRoutingProfileId::subscription},
    };
    for (const auto &c : cases) {
        prefs->setValue(kProfileKey, c.stored);
        EXPECT_EQ(runTask(VpnPreferencesStore::routingProfile()), c.expected) << qPrintable(c.stored.toString());
    }
    EXPECT_EQ(VpnRoutingProfiles::fromStorage(std::nullopt), VpnRoutingProfileId::subscription);
}

TEST_F(VpnPrefsTest, EveryRoutingProfileSurvivesTheStore) {
    QStringList stored, textForms;
    for (VpnRoutingProfileId id : VpnRoutingProfiles::all) {
        runTask(VpnPreferencesStore::setRoutingProfile(id));
        EXPECT_EQ(runTask(VpnPreferencesStore::routingProfile()), id);
        // The getter returns an optional; it holds a value here because the line above has just
        // stored one as text.
        stored << *prefs->getString(kProfileKey);
        textForms << VpnRoutingProfiles::textForm(id);
    }
    // Stored ids and text forms are separate spellings. The order is that of
    // VpnRoutingProfiles::all, so reordering the list fails here too.
    EXPECT_EQ(stored, (QStringList{"subscription", "full_proxy", "ru_direct", "block_ads"}));
    EXPECT_EQ(textForms, (QStringList{"VpnRoutingProfileId.subscription", "VpnRoutingProfileId.fullProxy",
                                      "VpnRoutingProfileId.ruDirect", "VpnRoutingProfileId.blockAds"}));
}

TEST_F(VpnPrefsTest, BlockedAppsReadRule) {
    // The value must be text holding a JSON list; anything else gives an empty list. Items of
    // other kinds become text, nested ones without quotes: ["x", 2] reads as "[x, 2]". The empty
    // string is left out, yet a single space stays, because items are not trimmed.
    const struct {
        QVariant stored;
        QStringList expected;
    } cases[] = {
        {QStringLiteral(R"(["org.a", 1, ""])"), {"org.a", "1"}},
        {QStringLiteral(R"([true, null, 1.5, -2, " ", ["x", 2], {"k": "v"}])"),
         {"true", "null", "1.5", "-2", " ", "[x, 2]", "{k: v}"}},
        {QStringLiteral("[]"), {}},
        {QStringLiteral(R"({"apps": ["org.a"]})"), {}},
        {QStringLiteral(R"("org.a")"), {}},
        {QStringLiteral("org.a,org.b"), {}},
        {QStringLiteral(R"(["org.a")"), {}},
        {QString(), {}},
        {QStringList{"org.a"}, {}}, // a list kept in the store is no JSON text
        {true, {}},
    };
    for (const auto &c : cases) {
        prefs->setValue(kAppsKey, c.stored);
        EXPECT_EQ(runTask(VpnPreferencesStore::blockedApps()), c.expected) << qPrintable(c.stored.toString());
    }
}

TEST_F(VpnPrefsTest, LastSubscriptionUrlIsTrimmedAndBlankRemovesIt) {
    runTask(VpnPreferencesStore::setLastSubscriptionUrl(QStringLiteral("  https://a.example/s \n")));
    // The raw value is checked as well, which shows that trimming happens on writing and not just
    // on reading.
    EXPECT_EQ(prefs->getString(kUrlKey), QStringLiteral("https://a.example/s"));
    EXPECT_EQ(runTask(VpnPreferencesStore::lastSubscriptionUrl()), QStringLiteral("https://a.example/s"));

    runTask(VpnPreferencesStore::setLastSubscriptionUrl(QStringLiteral(" \t ")));
    EXPECT_FALSE(prefs->contains(kUrlKey));

    runTask(VpnPreferencesStore::setLastSubscriptionUrl(QStringLiteral("https://b.example/s")));
    runTask(VpnPreferencesStore::setLastSubscriptionUrl(std::nullopt));
    EXPECT_FALSE(prefs->contains(kUrlKey));

    // A flag under the URL key reads as if nothing were stored.
    prefs->setBool(kUrlKey, true);
    EXPECT_EQ(runTask(VpnPreferencesStore::lastSubscriptionUrl()), std::nullopt);
}

TEST_F(VpnPrefsTest, LastProfileIdIsStoredAsGiven) {
    // Unlike the URL, the id is not trimmed, and an empty one is stored rather than removed: it
    // reads back as an empty string, not as nullopt.
    runTask(VpnPreferencesStore::setLastProfileId(QStringLiteral(" node 1 ")));
    EXPECT_EQ(runTask(VpnPreferencesStore::lastProfileId()), QStringLiteral(" node 1 "));
    runTask(VpnPreferencesStore::setLastProfileId(QString()));
    EXPECT_EQ(runTask(VpnPreferencesStore::lastProfileId()), QString());
}

TEST_F(VpnPrefsTest, AFailedWriteReachesTheCallerAndKeepsTheOldValue) {
    runTask(VpnPreferencesStore::setKillSwitch(true));
    runTask(VpnPreferencesStore::setLastSubscriptionUrl(QStringLiteral("https://a.example/s")));
    // Set only after both values are in place. Passing nullopt for the URL removes the key, and
    // that removal must report failure just as an ordinary write does.
    prefs->failWrites = true;
    EXPECT_THROW(runTask(VpnPreferencesStore::setKillSwitch(false)), PreferencesException);
    EXPECT_THROW(runTask(VpnPreferencesStore::setLastSubscriptionUrl(std::nullopt)), PreferencesException);
    EXPECT_TRUE(runTask(VpnPreferencesStore::killSwitchEnabled()));
    EXPECT_EQ(runTask(VpnPreferencesStore::lastSubscriptionUrl()), QStringLiteral("https://a.example/s"));
}
