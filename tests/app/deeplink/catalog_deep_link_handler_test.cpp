/*
 * Tests what the catalogue link handler does with a link before and after onboarding. Until the
 * seen flag is set, a link is parked in preferences; a later flush takes it out and publishes it
 * to the app shell. Once the flag is set, links go to the shell directly. The tests read both
 * ends, the stored keys and the shell's signal count.
 */
#include "memory_prefs_test.h"
#include "test_support.h"

#include "config/build_settings.h"
#include "data/onboarding_seen_store.h"
#include "deeplink/catalog_deep_link_handler.h"
#include "preferences/preferences_store.h"
#include "navigation/app_shell_service.h"

namespace {

// Raw keys, so that a test sees what is really stored without taking it out.
const QString kPending = QStringLiteral("pending_catalog_deeplink_v1");
const QString kInvite = QStringLiteral("pending_invite_token_v1");

class CatalogHandlerTest : public MemoryPrefsTest {
protected:
    static void handle(const char *link) {
        runTask(CatalogDeepLinkHandler::instance().handleUri(QUrl(QString::fromUtf8(link))));
    }
    static AppShellService &shell() { return AppShellService::instance(); }
};

} // namespace

// The order matters: markSeen has to come before the flush, and the flush both publishes the link
// and removes its key, so it can't open twice.
TEST_F(CatalogHandlerTest, BeforeOnboardingTheLinkWaitsAndIsFlushedLater) {
    handle("thepelora://catalog/provider/p1?campaign=c");
    EXPECT_EQ(shell().catalogDeepLinkSignal().value(), 0);
    EXPECT_TRUE(prefs->contains(kPending));

    LogCapture log;
    runTask(OnboardingSeenStore::markSeen());
    runTask(CatalogDeepLinkHandler::instance().flushPendingIfAny());
    EXPECT_TRUE(log.contains(QStringLiteral("CatalogDeepLinkHandler: flush pending")));
    EXPECT_EQ(shell().catalogDeepLinkSignal().value(), 1);
    const auto intent = shell().takePendingCatalogDeepLink();
    const auto *provider = dynamic_cast<const ProviderDeepLink *>(intent.get());
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->providerId, QStringLiteral("p1"));
    EXPECT_FALSE(prefs->contains(kPending));

    // Nothing left: a second flush does nothing.
    runTask(CatalogDeepLinkHandler::instance().flushPendingIfAny());
    EXPECT_EQ(shell().catalogDeepLinkSignal().value(), 1);
}

// An invite does two things: its token is stored for later use and the intent is published at
// once. It is not parked as a pending link.
TEST_F(CatalogHandlerTest, AfterOnboardingLinksGoStraightToTheBus) {
    runTask(OnboardingSeenStore::markSeen());
    handle("https://example.com/l/v2/catalog"); // not the product's site: ignored
    EXPECT_EQ(shell().catalogDeepLinkSignal().value(), 0);

    const QString invite = QStringLiteral("https://%1/l/v2/invite/tok-9").arg(QLatin1String(BuildSettings::webSiteHost));
    runTask(CatalogDeepLinkHandler::instance().handleUri(QUrl(invite)));
    EXPECT_EQ(prefs->getString(kInvite), QStringLiteral("tok-9"));
    EXPECT_EQ(shell().catalogDeepLinkSignal().value(), 1);
    EXPECT_NE(dynamic_cast<const InviteDeepLink *>(shell().takePendingCatalogDeepLink().get()), nullptr);
    EXPECT_FALSE(prefs->contains(kPending));
}

// Covers both routes to storage: before onboarding nothing may be parked, and after it neither an
// invite token may be saved nor a signal sent. The second link has a raw NUL in its query, the
// others an encoded one.
TEST_F(CatalogHandlerTest, LinksWithControlCharactersAreNeverStored) {
    const QString site = QString::fromLatin1(BuildSettings::webSiteHost);
    handle("thepelora://catalog/provider/p%001");
    runTask(CatalogDeepLinkHandler::instance().handleUri(
        QUrl(QStringLiteral("thepelora://catalog/provider/p1?campaign=a") + QChar(0) + QStringLiteral("b"))));
    EXPECT_FALSE(prefs->contains(kPending));

    runTask(OnboardingSeenStore::markSeen());
    runTask(CatalogDeepLinkHandler::instance().handleUri(QUrl(QStringLiteral("https://%1/l/v2/invite/t%00k").arg(site))));
    EXPECT_FALSE(prefs->contains(kInvite));
    EXPECT_EQ(shell().catalogDeepLinkSignal().value(), 0);
}
