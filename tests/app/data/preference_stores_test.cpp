/*
 * Tests two small stores kept in preferences: the onboarding-seen flag, with its one-time move
 * from a legacy key, and the pending deep link with its invite token. The tests run on an
 * in-memory store, so they can plant raw values under the real keys, call the store under test,
 * and then look at which keys are left.
 */
#include "memory_prefs_test.h"
#include "data/onboarding_seen_store.h"
#include "deeplink/pending_deep_link_store.h"
#include "preferences/preferences_store.h"
#include "test_support.h"

#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The literal keys are spelled out so that a renamed key in a store, which would orphan values
// already saved by users, fails here.
const QString kSeen = QStringLiteral("onboarding_seen_v1");
const QString kLegacy = QStringLiteral("auth_flow_completed_v1");
const QString kPending = QStringLiteral("pending_catalog_deeplink_v1");

using PrefsTest = MemoryPrefsTest;

} // namespace

TEST_F(PrefsTest, OnboardingLegacyFlagMigratesOnce) {
    struct Case {
        std::optional<bool> seen, legacy;
        bool expectSeen;
        std::optional<bool> storedSeen;
    };
    // A stored seen flag beats the legacy one: with seen=false and legacy=true the answer stays
    // false. A legacy true is copied over, while a legacy false is only removed and leaves no seen
    // value.
    const Case cases[] = {
        {std::nullopt, true, true, true},
        {false, true, false, false},
        {std::nullopt, false, false, std::nullopt},
        {true, std::nullopt, true, true},
        {std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.seen.value_or(-1) << "/" << c.legacy.value_or(-1));
        // Both resets are needed for each row: the migration runs once per process, so without
        // resetForTesting the second row would keep its legacy key.
        prefs = MemoryPreferencesStore::install();
        OnboardingSeenStore::resetForTesting();
        if (c.seen)
            prefs->setBool(kSeen, *c.seen);
        if (c.legacy)
            prefs->setBool(kLegacy, *c.legacy);

        EXPECT_EQ(runTask(OnboardingSeenStore::isSeen()), c.expectSeen);
        EXPECT_FALSE(prefs->contains(kLegacy));
        EXPECT_EQ(prefs->getBool(kSeen), c.storedSeen);
    }
}

TEST_F(PrefsTest, OnboardingMigrationRunsOncePerProcess) {
    EXPECT_FALSE(runTask(OnboardingSeenStore::isSeen()));
    // A legacy key that turns up later is left alone for the rest of the process.
    prefs->setBool(kLegacy, true);
    const int writes = prefs->writeCount;
    EXPECT_FALSE(runTask(OnboardingSeenStore::isSeen()));
    runTask(OnboardingSeenStore::markSeen());
    // One write exactly: the flag itself, with no second migration.
    EXPECT_EQ(prefs->writeCount, writes + 1);
    EXPECT_TRUE(prefs->contains(kLegacy));
    EXPECT_TRUE(runTask(OnboardingSeenStore::isSeen()));
}

// The legacy value here is false, so a migration that ran late or was skipped would show as a
// leftover key.
TEST_F(PrefsTest, MarkSeenRunsTheMigrationFirst) {
    prefs->setBool(kLegacy, false);
    runTask(OnboardingSeenStore::markSeen());
    EXPECT_FALSE(prefs->contains(kLegacy));
    EXPECT_EQ(prefs->getBool(kSeen), true);
}

TEST_F(PrefsTest, TakePendingRemovesThenParses) {
    // Nothing stored.
    EXPECT_EQ(runTask(PendingDeepLinkStore::takePending()), nullptr);

    const QUrl link(QStringLiteral("thepelora://catalog/provider/a%20b?campaign=spring"));
    runTask(PendingDeepLinkStore::save(QUrl(QStringLiteral("thepelora://catalog"))));
    runTask(PendingDeepLinkStore::save(link)); // replaces the older one
    const auto intent = runTask(PendingDeepLinkStore::takePending());
    const auto *provider = dynamic_cast<const ProviderDeepLink *>(intent.get());
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->providerId, QStringLiteral("a b"));
    EXPECT_EQ(provider->campaign, QStringLiteral("spring"));
    EXPECT_FALSE(prefs->contains(kPending));
    EXPECT_EQ(runTask(PendingDeepLinkStore::takePending()), nullptr);

    // Not a catalogue link: dropped, nothing left behind.
    for (const char *text : {"https://example.com/x", "thepelora://other/x", "not a link at all %%"}) {
        // Written past save(), as a value from elsewhere would be. Removal comes before parsing,
        // so text that can't be parsed is not met again at the next start.
        prefs->setString(kPending, QString::fromLatin1(text));
        EXPECT_EQ(runTask(PendingDeepLinkStore::takePending()), nullptr) << text;
        EXPECT_FALSE(prefs->contains(kPending)) << text;
    }

    prefs->setString(kPending, QString());
    EXPECT_EQ(runTask(PendingDeepLinkStore::takePending()), nullptr);
}

TEST_F(PrefsTest, InviteTokenIsStored) {
    runTask(PendingDeepLinkStore::saveInviteToken(QStringLiteral("tok-1")));
    EXPECT_EQ(prefs->getString(QStringLiteral("pending_invite_token_v1")), QStringLiteral("tok-1"));
}
