#include "data/onboarding_seen_store.h"
#include "data/pending_deep_link_store.h"
#include "preferences/preferences_store.h"
#include "test_support.h"

#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

namespace {

const QString kSeen = QStringLiteral("onboarding_seen_v1");
const QString kLegacy = QStringLiteral("auth_flow_completed_v1");
const QString kPending = QStringLiteral("pending_catalog_deeplink_v1");

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::setInstance(prefs);
        OnboardingSeenStore::resetForTesting();
        PendingDeepLinkStore::setLinkParser({});
    }
    void TearDown() override {
        PreferencesStore::setInstance(nullptr);
        OnboardingSeenStore::resetForTesting();
        PendingDeepLinkStore::setLinkParser({});
    }
    std::shared_ptr<MemoryPreferencesStore> prefs;
};

class TestIntent : public CatalogDeepLinkIntent {
public:
    TestIntent(QString path, std::optional<QString> campaign)
        : CatalogDeepLinkIntent(std::move(campaign), std::nullopt), path(std::move(path)) {}
    QString path;
};

} // namespace

TEST_F(PrefsTest, OnboardingLegacyFlagMigratesOnce) {
    struct Case {
        std::optional<bool> seen, legacy;
        bool expectSeen;
        std::optional<bool> storedSeen;
    };
    const Case cases[] = {
        {std::nullopt, true, true, true},
        {false, true, false, false},
        {std::nullopt, false, false, std::nullopt},
        {true, std::nullopt, true, true},
        {std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.seen.value_or(-1) << "/" << c.legacy.value_or(-1));
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::setInstance(prefs);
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
    EXPECT_EQ(prefs->writeCount, writes + 1);
    EXPECT_TRUE(prefs->contains(kLegacy));
    EXPECT_TRUE(runTask(OnboardingSeenStore::isSeen()));
}

TEST_F(PrefsTest, MarkSeenRunsTheMigrationFirst) {
    prefs->setBool(kLegacy, false);
    runTask(OnboardingSeenStore::markSeen());
    EXPECT_FALSE(prefs->contains(kLegacy));
    EXPECT_EQ(prefs->getBool(kSeen), true);
}

TEST_F(PrefsTest, TakePendingRemovesThenParses) {
    QList<QUrl> parsed;
    PendingDeepLinkStore::setLinkParser([&](const QUrl &url) -> CatalogDeepLinkIntentPtr {
        parsed << url;
        if (url.host() != QLatin1String("catalog"))
            return nullptr;
        return std::make_shared<TestIntent>(url.path(), QUrlQuery(url).queryItemValue(QStringLiteral("campaign")));
    });

    // Nothing stored: the parser is not asked.
    EXPECT_EQ(runTask(PendingDeepLinkStore::takePending()), nullptr);
    EXPECT_TRUE(parsed.isEmpty());

    const QUrl link(QStringLiteral("thepelora://catalog/provider/a%20b?campaign=spring&ref=r%2F1"));
    runTask(PendingDeepLinkStore::save(QUrl(QStringLiteral("thepelora://catalog/older"))));
    runTask(PendingDeepLinkStore::save(link));
    const auto intent = runTask(PendingDeepLinkStore::takePending());
    ASSERT_NE(intent, nullptr);
    const auto *typed = dynamic_cast<const TestIntent *>(intent.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->path, QStringLiteral("/provider/a b"));
    EXPECT_EQ(typed->campaign, QStringLiteral("spring"));
    EXPECT_EQ(parsed, QList<QUrl>{link});
    EXPECT_FALSE(prefs->contains(kPending));
    EXPECT_EQ(runTask(PendingDeepLinkStore::takePending()), nullptr);

    // Not a catalogue link: dropped, nothing left behind.
    runTask(PendingDeepLinkStore::save(QUrl(QStringLiteral("https://example.com/x"))));
    EXPECT_EQ(runTask(PendingDeepLinkStore::takePending()), nullptr);
    EXPECT_FALSE(prefs->contains(kPending));

    // A parser that throws gives none as well.
    PendingDeepLinkStore::setLinkParser([](const QUrl &) -> CatalogDeepLinkIntentPtr { throw std::runtime_error("bad"); });
    runTask(PendingDeepLinkStore::save(link));
    EXPECT_EQ(runTask(PendingDeepLinkStore::takePending()), nullptr);
    EXPECT_FALSE(prefs->contains(kPending));
}

TEST_F(PrefsTest, DefaultParserRecognisesNothingAndEmptyTextIsNone) {
    runTask(PendingDeepLinkStore::save(QUrl(QStringLiteral("thepelora://catalog"))));
    EXPECT_EQ(runTask(PendingDeepLinkStore::takePending()), nullptr);
    EXPECT_FALSE(prefs->contains(kPending));

    prefs->setString(kPending, QString());
    EXPECT_EQ(runTask(PendingDeepLinkStore::takePending()), nullptr);
}

TEST_F(PrefsTest, InviteTokenIsStored) {
    runTask(PendingDeepLinkStore::saveInviteToken(QStringLiteral("tok-1")));
    EXPECT_EQ(prefs->getString(QStringLiteral("pending_invite_token_v1")), QStringLiteral("tok-1"));
}
