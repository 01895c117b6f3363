/*
 * Opens the notification settings page through its route and clicks its switches, checking what
 * the page shows, what the store holds and which push types are let through. The fixture puts one
 * shared in-memory store in place before the navigator exists, so the page, the push type check
 * and the assertions work on the same values. A test prepares that store first, then calls open(),
 * which returns once the page has finished loading.
 */
#include "window_clicks.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "fakes/memory_preferences_store.h"
#include "navigation/profile_routes.h"
#include "support/notification_prefs.h"
#include "support/screens/notification_settings_screen.h"
#include "test_support.h"
#include "theme/app_theme_scope.h"
#include "utils/scope_registry.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/route_table.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace {

// The settings page opened through its route over a first page, on an in-memory store.
class NotificationSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = MemoryPreferencesStore::install();
        nav = std::make_unique<Navigator>();
        nav->resize(420, 800);
        AppThemeScope::publish(&theme, nav.get());
        nav->push(new QLabel(QStringLiteral("profile")), RouteOptions{.name = QStringLiteral("profile")});
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    }
    void TearDown() override {
        // The theme is registered under the navigator's address, so it is withdrawn while that
        // pointer is still valid.
        ScopeRegistry::withdraw("AppThemeScope", nav.get());
        nav.reset();
    }

    // EXPECT is used because a fatal assertion cannot stand in a function that returns a value. If
    // another page is on top the cast gives null, which is why callers check the result.
    NotificationSettingsScreen *open() {
        EXPECT_TRUE(RouteTable::open(nav.get(), ProfileRoutes::kNotificationSettings.name()));
        EXPECT_TRUE(waitUntil([this] {
            auto *page = qobject_cast<NotificationSettingsScreen *>(nav->currentRoute().widget.data());
            return page && !page->isLoading();
        }));
        return qobject_cast<NotificationSettingsScreen *>(nav->currentRoute().widget.data());
    }

    static bool shows(const char *type) { return runTask(NotificationPrefs::instance().shouldShowType(QString::fromUtf8(type))); }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    AppThemeScope theme{ThemeMode::Light, nullptr};
    std::unique_ptr<Navigator> nav;
};

} // namespace

TEST_F(NotificationSettingsTest, AFreshInstallationShowsBothSwitchesOn) {
    NotificationSettingsScreen *page = open();
    ASSERT_NE(page, nullptr);
    auto *header = page->findChild<CatalogTabHeader *>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->titleLabel()->plainText(), QStringLiteral("Уведомления"));
    EXPECT_EQ(header->subtitleLabel()->plainText(), QStringLiteral("Только по вашим действиям в приложении"));
    EXPECT_TRUE(header->includesTopInset());
    EXPECT_TRUE(header->showsBottomBorder());
    auto *note = page->findChild<KitLabel *>(QStringLiteral("notificationSettingsNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->plainText(),
              QStringLiteral("Мы не рассылаем рекламу VPN-сервисов. Уведомления касаются только запросов КП и ответов в поддержке."));
    // Nothing was written to the store, so a missing key counts as on.
    EXPECT_TRUE(page->proposalStatusSwitch()->isChecked());
    EXPECT_TRUE(page->supportMessageSwitch()->isChecked());

    // The header's back button closes the page.
    ASSERT_TRUE(WindowClicks::tap(page->findChild<QWidget *>(QStringLiteral("profilePageBack"))));
    EXPECT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
}

TEST_F(NotificationSettingsTest, SwitchesShowTheStoreAndAToggleIsStoredAndGovernsPushTypes) {
    // Stored before open(), so the page loads it; the proposal key stays absent and its switch
    // starts on.
    prefs->setValue(QString::fromUtf8(NotificationPrefs::kSupportMessageKey), false);
    NotificationSettingsScreen *page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->proposalStatusSwitch()->isChecked());
    EXPECT_FALSE(page->supportMessageSwitch()->isChecked());
    // The support switch governs "report_message" as well as "support_message", which is checked
    // below.
    EXPECT_FALSE(shows("report_message"));

    ASSERT_TRUE(WindowClicks::tap(page->proposalStatusSwitch()));
    ASSERT_TRUE(WindowClicks::tap(page->supportMessageSwitch()));
    // Lets work queued by the two taps run before the store is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(prefs->values().value(QString::fromUtf8(NotificationPrefs::kProposalStatusKey)), QVariant(false));
    EXPECT_EQ(prefs->values().value(QString::fromUtf8(NotificationPrefs::kSupportMessageKey)), QVariant(true));
    EXPECT_FALSE(shows("proposal_status"));
    EXPECT_TRUE(shows("support_message"));
}

TEST_F(NotificationSettingsTest, AFailedWriteLeavesTheSwitchAtItsNewValue) {
    // Set before the page opens, so the tap's write is refused: the switch goes from on to off and
    // stays there, while the store remains empty.
    prefs->failWrites = true;
    NotificationSettingsScreen *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WindowClicks::tap(page->supportMessageSwitch()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->supportMessageSwitch()->isChecked());
    EXPECT_TRUE(prefs->values().isEmpty());
}
