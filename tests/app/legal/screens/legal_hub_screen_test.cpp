/*
 * Walks the list of legal documents tile by tile and opens each entry from it. The catalogue's
 * entries give the expected text, icon and order, so a new entry is covered without a change here.
 * An ordinary entry must lead to its document page and back to the hub. The Apple licence is
 * answered in advance, so the hub stays on top for it.
 */
#include "app/legal/screens/legal_test_support.h"

#include "legal/screens/apple_eula_webview_screen.h"
#include "legal/screens/legal_document_screen.h"
#include "legal/screens/legal_hub_screen.h"
#include "widgets/kit/lists/settings_tiles.h"
#include "utils/modal_answers.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/text/kit_text.h"
#include "utils/detached_tasks.h"

#include <QtWidgets/QScrollArea>

TEST_F(LegalScreensTest, TheHubListsEveryDocumentAndOpensEach) {
    show();
    auto opened = LegalHubScreen::open(page);
    auto *hub = qobject_cast<LegalHubScreen *>(top());
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(nav->currentRoute().name, LegalHubScreen::kRouteName);
    EXPECT_EQ(findInTop<KitPageBar>("kitPageBar")->title(), QStringLiteral("Юридические документы"));

    const QList<LegalCatalogEntry> &entries = LegalCatalog::entries();
    ASSERT_EQ(hub->findChildren<SettingsNavTile *>().size(), entries.size());
    auto *list = hub->findChild<QScrollArea *>(QStringLiteral("legalHubList"));
    // Starts above any valid position, so the first tile passes even when it sits at y 0.
    int previousBottom = -1;
    // Must be set before the loop reaches the licence tile, or the real web page would open.
    ModalAnswers::setNextAnswer(AppleEulaWebViewScreen::kRouteName, QVariant());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const LegalCatalogEntry &entry = entries.at(i);
        auto *tile = hub->findChild<SettingsNavTile *>(QStringLiteral("legalHubTile%1").arg(i));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->title(), entry.title);
        EXPECT_EQ(tile->subtitle(), entry.subtitle);
        EXPECT_EQ(qobject_cast<KitIcon *>(tile->leadingWidget())->icon(), entry.icon);
        EXPECT_GT(tile->y(), previousBottom); // in the catalogue's order, one under the other
        previousBottom = tile->geometry().bottom();

        // The list may be longer than the window, and a tap needs the tile in view.
        list->ensureWidgetVisible(tile);
        tap(tile);
        if (entry.action == LegalCatalogAction::appleEula) {
            // The licence opens as a web page route (answered here, so no engine starts).
            EXPECT_TRUE(waitUntil([] { return ModalAnswers::wasRequested(AppleEulaWebViewScreen::kRouteName); }));
            // The hub starts the licence as a detached task, which has to end before the next tile
            // is tapped.
            EXPECT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("AppleEulaWebViewScreen.open")) == 0; }));
            EXPECT_EQ(top(), hub);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<LegalDocumentScreen *>(top()) != nullptr; }));
        // Only an entry that opens a document has a kind to read; the licence entry has left the
        // loop round by now.
        EXPECT_EQ(qobject_cast<LegalDocumentScreen *>(top())->kind(), *entry.kind);
        EXPECT_EQ(findInTop<KitPageBar>("kitPageBar")->title(), entry.title);
        tap(findInTop("kitPageBarBack"));
        ASSERT_TRUE(waitUntil([&] { return top() == hub; }));
    }
    // One request over the whole walk: no other tile asked for the licence.
    EXPECT_EQ(ModalAnswers::requestCount(AppleEulaWebViewScreen::kRouteName), 1);

    tap(findInTop("kitPageBarBack"));
    runTask(std::move(opened));
    EXPECT_EQ(top(), page);
}
