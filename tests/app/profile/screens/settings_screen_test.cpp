/*
 * Hosts the settings screen as the first route of a shown navigator and checks how its guest,
 * restoring and signed-in views follow the account snapshot, catalogue, local database, theme and
 * haptics setting. Tests prepare accounts and stored data, call showProfile, which publishes the
 * scopes before building the screen, then change state and wait for the view to catch up. Changes
 * come in through services, a snapshot published by hand, plain SQL or real clicks. Several of
 * these services are shared instances, so tests that swap the disk under them must also reset or
 * replace them in a fixed order.
 */
#include "drawn_colour.h"
#include "window_clicks.h"
#include "app/accounts/accounts_fixture.h"
#include "app/catalog/catalog_test_support.h"
#include "app/identity/identity_test_support.h"

#include "auth_routes.h"
#include "accounts/auth_post_sign_in.h"
#include "accounts/screens/auth_screen.h"
#include "accounts/widgets/auth_widgets.h"
#include "profile/widgets/danger_zone_card.h"
#include "accounts/widgets/security_card.h"
#include "catalog/catalog_controller.h"
#include "catalog/favorites_store.h"
#include "data/local_db_exception.h"
#include "data/local_settings_sync.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "haptics/app_haptics.h"
#include "data/storage_failure_text.h"
#include "preferences/preferences_store.h"
#include "small_tmpfs.h"
#include "widgets/kit/navigation/message_bar.h"
#include "profile/screens/profile_blocks.h"
#include "profile/screens/settings_screen.h"
#include "shell/screens/shell_screens.h"
#include "theme/app_palette.h"
#include "theme/app_theme_scope.h"
#include "theme/theme_mode_store.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "utils/detached_tasks.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <memory>

namespace {

constexpr qint64 kProfileClockStart = 1'700'000'000'000;
const QString kProfileMail = QStringLiteral("ann@example.com");

// Installed as the settings sync for these tests, so a saved setting neither moves a sync clock
// nor schedules a cloud push.
class ProfileScreenSyncRecorder : public LocalSettingsSync {
public:
    // The co_return is what makes this a coroutine; with an empty body the function would end
    // without returning its Task.
    QCoro::Task<> bumpSettingsSyncAppliedClock() override { co_return; }
    void scheduleUserCloudPush() override {}
};

// The profile as the first route of a shown navigator, as the shell hosts it, under a theme
// scope that stores its mode in the local database and the catalogue controller, on the fake
// backend and identity services.
class SettingsScreenTest : public AccountsTest {
protected:
    void expectRefusedHapticsSwitch(bool readOnly);
    // Leaves the navigator empty and not yet shown, so that a test can arrange accounts,
    // favourites or disks before it calls showProfile.
    void SetUp() override {
        AccountsTest::SetUp();
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kProfileClockStart; });
        LocalSettingsSync::setInstance(std::make_shared<ProfileScreenSyncRecorder>());
        themeScope = std::make_unique<AppThemeScope>(ThemeMode::Dark, std::make_shared<ThemeModeStore>());
        nav = std::make_unique<Navigator>();
        nav->resize(420, 900);
    }
    void TearDown() override {
        // The fade is a static setting that one test raises to 5 ms, so zero is put back for the
        // tests after it.
        AuthScreen::setFadeMsForTesting(0);
        // The navigator and the screen in it go first, while the theme scope and the catalogue
        // published on it, and the base fixture's services, still exist.
        nav.reset();
        AccountsTest::TearDown();
    }

    // Shows the profile; withThemeScope false leaves the theme scope out.
    void showProfile(bool withThemeScope = true) {
        if (withThemeScope)
            AppThemeScope::publish(themeScope.get(), nav.get());
        // The scopes are attached to the navigator before the screen is pushed into it, so they
        // are in place when its first view is built. The profile should land at depth 1, since
        // pushedRoute and backToProfile take that depth to mean that no page lies over it.
        CatalogScope::publish(&catalog, nav.get());
        screen = new SettingsScreen;
        RouteOptions options;
        options.name = QStringLiteral("profile");
        nav->push(screen, options);
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    }

    // A registered account signed in with its password, as the sign-in screen does it.
    void signInAccount() {
        // The account has to exist in the fake backend before the sign-in. Each runTask finishes
        // its step before the next begins, and the last check confirms that the notifier holds a
        // full account.
        FakeAuth::addAccount(backend, kProfileMail, QStringLiteral("password1"), false);
        runTask(IdentityAuth::signInWithEmailPassword(kProfileMail, QStringLiteral("password1")));
        runTask(AuthPostSignIn::adoptSignedInUser());
        ASSERT_TRUE(notifier.snapshot().isFullAccount());
    }
    // The catalogue's answer, loaded by the controller.
    void loadCatalog(std::initializer_list<FakeJson> entries) {
        // The answer is put in the backend before the controller starts to listen. The wait asks
        // for at least one provider, so this helper cannot be used to load an empty catalogue.
        backend.data(QStringLiteral("catalog/catalog")) = catalogDocument(entries);
        catalog.listenHttpCatalogApi();
        ASSERT_TRUE(waitUntil([this] { return !catalog.isLoading() && !catalog.providers().isEmpty(); }));
    }
    static QSqlDatabase db() { return runTask(AppLocalDb::instance().init()); }
    // Adds t1 up to the given count, all under the provider px. Plain SQL sends no local-data
    // signal, so a profile already on screen would not notice the rows by itself.
    static void addFavoriteTariffs(int count) {
        for (int i = 1; i <= count; ++i)
            sqlRun(db(), QStringLiteral("INSERT INTO fav_tariff (provider_id, tariff_id) VALUES ('px', ?)"),
                   {QStringLiteral("t%1").arg(i)});
    }

    // Null before showProfile and again once the screen is deleted, since screen is a QPointer.
    // The screen replaces its view when the account state changes kind, so ask again after such a
    // change instead of keeping the pointer.
    QWidget *view() const { return screen ? screen->viewWidget() : nullptr; }
    // Searches the current view only: a name that belongs to another view or to a pushed page
    // gives null. The tests use that null to prove that a part is absent and not merely hidden.
    template <typename T = QWidget>
    T *find(const QString &name) const {
        QWidget *v = view();
        return v ? v->findChild<T *>(name) : nullptr;
    }
    // The section headers of the view, top to bottom, as they read.
    QStringList sectionTitles() const {
        // findChildren does not promise an order by position, so each header is paired with its y
        // in the view and sorted by it. Headers at y 300, 40 and 120 come out as 40, 120, 300.
        QList<QPair<int, QString>> found;
        for (ProfileSectionHeader *h : view()->findChildren<ProfileSectionHeader *>())
            found << qMakePair(h->mapTo(view(), QPoint()).y(), h->title());
        std::sort(found.begin(), found.end());
        QStringList titles;
        for (const auto &f : found)
            titles << f.second;
        return titles;
    }
    // Keeps three outcomes apart: the count as text, nullopt for a section without a badge, and a
    // marker text when the section is missing. Without the marker, a wait for "no badge" would
    // also succeed on a view that has no such section.
    std::optional<QString> savedBadge() const {
        auto *header = find<ProfileSectionHeader>(QStringLiteral("profileSection.saved"));
        return header ? header->badge() : std::optional<QString>(QStringLiteral("<no section>"));
    }
    QStringList favoriteIds() const {
        auto *block = find<ProfileFavoritesBlock>(QStringLiteral("profileFavoritesBlock"));
        // The marker keeps a missing block from passing for a block that lists no favourites.
        return block ? block->shownIds() : QStringList{QStringLiteral("<no block>")};
    }
    bool emptyFavoritesShown() const {
        auto *empty = find(QStringLiteral("profileFavoritesEmpty"));
        // isHidden asks about the widget's own flag, so the answer does not depend on whether its
        // parents are on screen.
        return empty && !empty->isHidden();
    }
    // The click goes through the window at the widget's place, so a widget lying on top makes the
    // test fail, and the message names what covers it.
    static void tap(QWidget *w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(WindowClicks::revealAndClick(w->window(), w)) << w->objectName().toStdString() << " is under " << WindowClicks::whatCovers(w->window(), w);
    }
    // Makes the widget visible in the view's scroll area, then taps it.
    void tapInView(QWidget *w) {
        ASSERT_NE(w, nullptr);
        // The view itself is the scroll area. Events are processed after scrolling so that the
        // widget is at its new place when the click position is worked out.
        qobject_cast<QScrollArea *>(view())->ensureWidgetVisible(w);
        QCoreApplication::processEvents();
        tap(w);
    }
    // Waits for a page to be pushed over the profile; its name ("" when none came).
    QString pushedRoute() {
        // The wait's own result is ignored and the depth read again: after three seconds without a
        // push the caller compares an empty name and fails there.
        waitUntil([this] { return nav->depth() > 1; }, std::chrono::seconds(3));
        return nav->depth() > 1 ? nav->currentRoute().name : QString();
    }
    QWidget *topPage() const { return nav->currentRoute().widget; }
    // Expects exactly one page over the profile. From depth 3 a single pop would leave 2, and the
    // wait would run out.
    void backToProfile() {
        nav->pop();
        ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    }

    ScopedVirtualClock clock{kProfileClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
    AuthStateNotifier &notifier = AuthStateNotifier::instance();
    std::unique_ptr<AppThemeScope> themeScope;
    CatalogController catalog;
    std::unique_ptr<Navigator> nav;
    QPointer<SettingsScreen> screen;
};

// Builds an account snapshot by hand, so view tests can publish a state without any sign-in.
// emailVerified is derived from the stage, so the two cannot disagree, and the fixed uid makes
// successive snapshots belong to the same account.
AuthSnapshot profileAccount(AuthStage stage, std::optional<QString> email, std::optional<QString> name) {
    AuthSnapshot s;
    s.stage = stage;
    s.uid = QStringLiteral("acc-1");
    s.isGuest = false;
    s.emailVerified = stage == AuthStage::verified;
    s.email = std::move(email);
    s.displayName = std::move(name);
    return s;
}

} // namespace

TEST_F(SettingsScreenTest, TheShellsProfileTabIsThisScreen) {
    // No navigator takes this widget, so the test owns it and deletes it.
    std::unique_ptr<QWidget> tab(ShellScreens::productScreens().settings());
    EXPECT_NE(qobject_cast<SettingsScreen *>(tab.get()), nullptr);
    EXPECT_EQ(tab->objectName(), QStringLiteral("SettingsScreen"));
}

// One screen goes through guest, signed in and guest again. The test never tells the screen to
// change; it acts on the identity services and the notifier only.
TEST_F(SettingsScreenTest, GuestViewSwitchesToTheSignedInViewOnSignInAndBackOnSignOut) {
    startAsGuest();
    runTask(notifier.refresh());
    showProfile();
    ASSERT_EQ(screen->shownView(), ProfileView::Guest);
    EXPECT_EQ(view()->objectName(), QStringLiteral("profileGuestView"));
    EXPECT_EQ(find<KitLabel>(QStringLiteral("profileGuestTitle"))->plainText(), QStringLiteral("Профиль"));
    EXPECT_EQ(find<KitLabel>(QStringLiteral("profileGuestLine"))->plainText(),
              QStringLiteral("Войдите, чтобы открыть все функции"));
    EXPECT_EQ(find<KitLabel>(QStringLiteral("profileGuestAuthTitle"))->plainText(), QStringLiteral("Войдите в аккаунт"));
    EXPECT_EQ(find<KitButton>(QStringLiteral("profileSignInButton"))->text(), QStringLiteral("Войти"));
    EXPECT_EQ(find<KitButton>(QStringLiteral("profileRegisterButton"))->text(), QStringLiteral("Регистрация"));
    EXPECT_EQ(sectionTitles(), (QStringList{QStringLiteral("ПОДБОР И СПРАВКА"), QStringLiteral("НАСТРОЙКИ ПРИЛОЖЕНИЯ"),
                                            QStringLiteral("ДОКУМЕНТАЦИЯ"), QStringLiteral("О ПРИЛОЖЕНИИ")}));
    // These parts must be missing from the widget tree, not just invisible, for a guest.
    EXPECT_EQ(find(QStringLiteral("profileHeader")), nullptr);
    EXPECT_EQ(view()->findChild<SecurityCard *>(), nullptr);
    EXPECT_EQ(view()->findChild<DangerZoneCard *>(), nullptr);

    // A password sign-in through the identity service: the profile follows by itself.
    signInAccount();
    ASSERT_TRUE(waitUntil([this] { return screen->shownView() == ProfileView::SignedIn; }));
    EXPECT_EQ(view()->objectName(), QStringLiteral("profileSignedInView"));
    EXPECT_EQ(find<ProfileHeader>(QStringLiteral("profileHeader"))->shownText().title, kProfileMail);
    EXPECT_EQ(sectionTitles(),
              (QStringList{QStringLiteral("ПОЛЬЗОВАНИЕ"), QStringLiteral("СОХРАНЁННОЕ"), QStringLiteral("ПОДБОР И СПРАВКА"),
                           QStringLiteral("НАСТРОЙКИ ПРИЛОЖЕНИЯ"), QStringLiteral("БЕЗОПАСНОСТЬ"),
                           QStringLiteral("ДОКУМЕНТАЦИЯ"), QStringLiteral("АККАУНТ И ДАННЫЕ"),
                           QStringLiteral("О ПРИЛОЖЕНИИ")}));
    EXPECT_NE(view()->findChild<SecurityCard *>(), nullptr);
    EXPECT_NE(view()->findChild<DangerZoneCard *>(), nullptr);
    EXPECT_EQ(find(QStringLiteral("profileGuestAuthCard")), nullptr);
    auto *danger = find<ProfileSectionHeader>(QStringLiteral("profileSection.accountAndData"));
    EXPECT_EQ(danger->contentColor(), kitColor(AppPalette::of(screen), KitColor::Error));
    // The error colour is used as text here, so it also has to keep a contrast of at least 4.5 to
    // 1 with the page background.
    EXPECT_GE(contrastRatio(danger->contentColor(), AppPalette::of(screen).background), 4.5);
    auto *security = find<ProfileSectionHeader>(QStringLiteral("profileSection.security"));
    EXPECT_EQ(security->contentColor(), AppPalette::of(screen).textSecondary);

    // Signing out turns the state to guest at once: the guest view shows while the new guest
    // session is still being made.
    Running<bool> signOut([](AuthStateNotifier &n) -> QCoro::Task<bool> {
        co_await n.signOutToGuest();
        co_return true;
    }(notifier));
    // If the task were already done, the next check would see the final state and prove nothing
    // about the switch at once.
    EXPECT_FALSE(signOut.done());
    EXPECT_EQ(screen->shownView(), ProfileView::Guest);
    EXPECT_EQ(view()->objectName(), QStringLiteral("profileGuestView"));
    ASSERT_TRUE(signOut.finish());
    EXPECT_EQ(screen->shownView(), ProfileView::Guest);
}

// A start while the token service fails keeps the account: the profile shows it as not yet
// restored, offers no sign-in or registration that would replace it, and turns into the
// signed-in view once the service answers.
TEST_F(SettingsScreenTest, AKeptAccountShowsWhileTheTokenServiceFails) {
    FakeAuth::addAccount(backend, kProfileMail, QStringLiteral("password1"), false);
    // The user is not adopted here; this sign-in only leaves the session that the next start tries
    // to restore.
    runTask(IdentityAuth::signInWithEmailPassword(kProfileMail, QStringLiteral("password1")));
    resetAccounts(); // the next start
    // Set before the refresh so that the restore meets it. A 503 says that the service is
    // unavailable, not that the account was refused, so the account must not be dropped.
    backend.setAnswer("POST", "/v1/token", FakeResponse::empty(503));
    runTask(notifier.refresh());
    showProfile();
    ASSERT_EQ(screen->shownView(), ProfileView::Restoring);
    EXPECT_EQ(find<ProfileHeader>(QStringLiteral("profileHeader"))->shownText().title, kProfileMail);
    EXPECT_EQ(find<KitLabel>(QStringLiteral("profileRestoringLine"))->plainText(),
              QString::fromUtf8(ProfileRestoringCard::kLine));
    EXPECT_EQ(find(QStringLiteral("profileSignInButton")), nullptr);
    EXPECT_EQ(find(QStringLiteral("profileRegisterButton")), nullptr);
    EXPECT_EQ(view()->findChild<DangerZoneCard *>(), nullptr);
    EXPECT_FALSE(notifier.snapshot().isFullAccount()) << "no account is used before its restore";

    // With the failing answer removed, the same refresh goes through, and the screen already shown
    // changes its view without being rebuilt by the test.
    backend.clearAnswers();
    runTask(notifier.refresh());
    ASSERT_TRUE(waitUntil([this] { return screen->shownView() == ProfileView::SignedIn; }));
    EXPECT_EQ(find<ProfileHeader>(QStringLiteral("profileHeader"))->shownText().title, kProfileMail);
}

// Registered and verified accounts share one view, so a change between those two stages must not
// replace it.
TEST_F(SettingsScreenTest, ViewByTheGuestFlagOnly) {
    showProfile();
    // Not settled yet at start-up: the guest view.
    EXPECT_EQ(notifier.snapshot().stage, AuthStage::unknown);
    EXPECT_EQ(screen->shownView(), ProfileView::Guest);
    // A QPointer turns null when the view is deleted, so the later check never touches a dangling
    // pointer.
    QPointer<QWidget> before = view();
    notifier.publish(profileAccount(AuthStage::registered, kProfileMail, std::nullopt));
    EXPECT_EQ(screen->shownView(), ProfileView::SignedIn);
    EXPECT_FALSE(isMounted(before)); // the old view went
    // Verifying the address changes nothing but the snapshot: the same view stays.
    QPointer<QWidget> signedIn = view();
    notifier.publish(profileAccount(AuthStage::verified, kProfileMail, std::nullopt));
    // The same pointer proves that the view was kept and not rebuilt with an equal look.
    EXPECT_EQ(view(), signedIn.data());
}

// The title falls back in steps: the name, then the address, then a general word for a user. The
// second line shows the address only when the name has taken the title, so the address never
// appears twice.
TEST_F(SettingsScreenTest, HeaderFollowsTheSnapshot) {
    // The spaces around the address are trimmed in the header. The double space in the name stays
    // in the title but adds no empty initial: the two words still give two letters.
    notifier.publish(profileAccount(AuthStage::verified, QStringLiteral(" ann@example.com "), QStringLiteral("Анна  Смирнова")));
    showProfile();
    // The labels are looked up once and read after each publish, which works because the header is
    // updated in place while the view stays signed in.
    auto *header = find<ProfileHeader>(QStringLiteral("profileHeader"));
    ASSERT_NE(header, nullptr);
    auto *title = find<KitElidedLabel>(QStringLiteral("profileHeaderTitle"));
    auto *second = find<KitElidedLabel>(QStringLiteral("profileHeaderSecondLine"));
    auto *avatar = find<ProfileInitialsAvatar>(QStringLiteral("profileAvatar"));
    EXPECT_EQ(title->text(), QStringLiteral("Анна  Смирнова"));
    EXPECT_EQ(second->text(), kProfileMail);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(avatar->initials(), QStringLiteral("АС"));
    EXPECT_EQ(title->maxLines(), 1);

    notifier.publish(profileAccount(AuthStage::verified, std::nullopt, std::nullopt));
    EXPECT_EQ(title->text(), QStringLiteral("Пользователь"));
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(avatar->initials(), QStringLiteral("П"));

    notifier.publish(profileAccount(AuthStage::registered, QStringLiteral("bob@example.com"), std::nullopt));
    EXPECT_EQ(title->text(), QStringLiteral("bob@example.com"));
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(avatar->initials(), QStringLiteral("B"));
}

// The badge adds saved tariffs and those favourite providers that the catalogue knows: 3 + 0 at
// first, 3 + 1 = 4 once p2 is found, 3 + 2 = 5 with p1, and no badge at all instead of a zero.
TEST_F(SettingsScreenTest, FavouritesAndTheirCountFollowTheCatalogueAndLocalChanges) {
    signInAccount();
    FavoritesStore store;
    runTask(store.toggleProvider(QStringLiteral("p2")));
    runTask(store.toggleProvider(QStringLiteral("gone"))); // no longer in the catalogue
    addFavoriteTariffs(3);
    showProfile();
    ASSERT_TRUE(waitUntil([this] { return savedBadge() == QStringLiteral("3"); })) << savedBadge().value_or("none").toStdString();
    // The catalogue has not arrived: the favourites wait for it (they are not "none"), the tariffs
    // alone counted.
    EXPECT_TRUE(emptyFavoritesShown());
    EXPECT_EQ(find<KitLabel>(QStringLiteral("profileFavoritesEmptyTitle"))->plainText(),
              QStringLiteral("Избранное ещё не загружено"));
    EXPECT_EQ(find<KitLabel>(QStringLiteral("profileFavoritesEmptyLine"))->plainText(),
              QStringLiteral("Провайдеры появятся, когда загрузится каталог."));

    // It arrives: the favourite shows without any action, the lost one neither shows nor counts.
    loadCatalog({catalogEntry("p1"), catalogEntry("p2"), catalogEntry("p3")});
    ASSERT_TRUE(waitUntil([this] { return favoriteIds() == QStringList{QStringLiteral("p2")}; }));
    EXPECT_EQ(savedBadge(), QStringLiteral("4"));
    EXPECT_FALSE(emptyFavoritesShown());

    // A heart toggled elsewhere: listed in the catalogue's order.
    runTask(store.toggleProvider(QStringLiteral("p1")));
    ASSERT_TRUE(waitUntil([this] { return favoriteIds().size() == 2; }));
    EXPECT_EQ(favoriteIds(), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_EQ(savedBadge(), QStringLiteral("5"));

    // Nothing left: no badge.
    sqlRun(db(), QStringLiteral("DELETE FROM fav_tariff"));
    runTask(store.toggleProvider(QStringLiteral("p1")));
    runTask(store.toggleProvider(QStringLiteral("p2")));
    ASSERT_TRUE(waitUntil([this] { return !savedBadge(); }));
    EXPECT_TRUE(emptyFavoritesShown());
}

TEST_F(SettingsScreenTest, AFavouriteOpensItsProviderPageAndTheFavouritesAreReadAgainAfterIt) {
    signInAccount();
    runTask(FavoritesStore().toggleProvider(QStringLiteral("p2")));
    loadCatalog({catalogEntry("p1"), catalogEntry("p2")});
    showProfile();
    ASSERT_TRUE(waitUntil([this] { return favoriteIds() == QStringList{QStringLiteral("p2")}; }));

    tapInView(find(QStringLiteral("profileFavorite.p2")));
    EXPECT_EQ(pushedRoute(), QStringLiteral("/provider-detail"));
    EXPECT_EQ(topPage()->objectName(), QStringLiteral("ProviderDetailScreen"));
    // The page's heart writes the table (no local-data signal here): closing the page reloads.
    sqlRun(db(), QStringLiteral("INSERT INTO fav_provider (id) VALUES ('p1')"));
    // The list is still the old one while the page is open, so the second favourite seen later
    // comes from closing the page and not from the insert.
    EXPECT_EQ(favoriteIds(), QStringList{QStringLiteral("p2")});
    backToProfile();
    EXPECT_TRUE(waitUntil([this] { return favoriteIds().size() == 2; }));
}

TEST_F(SettingsScreenTest, EntriesOpenTheirPages) {
    signInAccount();
    showProfile();
    const struct {
        const char *entry;
        const char *route;
        const char *page;
    } cases[] = {
        {"profileEntry.myActivity", "/my-activity", "MyActivityScreen"},
        {"profileEntry.savedComparisons", "/saved-comparisons", "SavedComparisonsScreen"},
        {"profileEntry.vpnPicker", "/vpn-picker-wizard", "VpnPickerWizardScreen"},
        {"profileEntry.guideFaq", "/guide-faq", "GuideFaqScreen"},
        {"profileEntry.notificationSettings", "/notification-settings", "NotificationSettingsScreen"},
        {"profileEntry.legal", "legal_hub", "legalHubScreen"},
    };
    // Each page is closed before the next entry is tapped, so every case starts from the profile
    // at depth 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        tapInView(find(QString::fromLatin1(c.entry)));
        EXPECT_EQ(pushedRoute(), QString::fromLatin1(c.route));
        EXPECT_EQ(topPage()->objectName(), QString::fromLatin1(c.page));
        EXPECT_EQ(nav->currentRoute().kind, RouteKind::Page);
        backToProfile();
    }
    // The guest sees the picker, the help and the documents only.
    notifier.publish(AuthSnapshot::guest());
    QStringList guestEntries;
    for (QWidget *w : view()->findChildren<QWidget *>()) {
        if (w->objectName().startsWith(QStringLiteral("profileEntry.")))
            guestEntries << w->objectName();
    }
    // Sorted by name, so this checks which entries exist and says nothing about their order on the
    // page.
    guestEntries.sort();
    EXPECT_EQ(guestEntries, (QStringList{QStringLiteral("profileEntry.guideFaq"), QStringLiteral("profileEntry.legal"),
                                         QStringLiteral("profileEntry.vpnPicker")}));
}

// Both buttons lead to the same route, so only the form's mode tells them apart. No account is set
// up: the state before any refresh already shows the guest view.
TEST_F(SettingsScreenTest, GuestButtonsOpenTheSignInScreenInTheirModes) {
    showProfile();
    const struct {
        const char *button;
        AuthFormMode mode;
    } cases[] = {{"profileSignInButton", AuthFormMode::login}, {"profileRegisterButton", AuthFormMode::register_}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        tapInView(find(QString::fromLatin1(c.button)));
        EXPECT_EQ(pushedRoute(), AuthScreen::kRouteName);
        auto *auth = qobject_cast<AuthScreen *>(topPage());
        ASSERT_NE(auth, nullptr);
        EXPECT_EQ(auth->model()->mode(), c.mode);
        backToProfile();
    }
}

TEST_F(SettingsScreenTest, SigningInOnTheSignInScreenShowsTheSignedInProfile) {
    // A short fade instead of none keeps the fade in this run at little cost in time; TearDown
    // sets it back to zero.
    AuthScreen::setFadeMsForTesting(5);
    startAsGuest();
    runTask(notifier.refresh());
    FakeAuth::addAccount(backend, kProfileMail, QStringLiteral("password1"), true, QStringLiteral("Анна Смирнова"));
    showProfile();
    tapInView(find(QStringLiteral("profileSignInButton")));
    ASSERT_EQ(pushedRoute(), AuthScreen::kRouteName);
    auto *auth = qobject_cast<AuthScreen *>(topPage());
    ASSERT_NE(auth, nullptr);
    // The details are typed as key events and sent with Return, so the form's own fields and
    // submit handling do the sign-in.
    QTest::keyClicks(auth->findChild<AuthField *>(QStringLiteral("authEmailField"))->lineEdit(), kProfileMail);
    QLineEdit *password = auth->findChild<AuthField *>(QStringLiteral("authPasswordField"))->lineEdit();
    QTest::keyClicks(password, QStringLiteral("password1"));
    QTest::keyClick(password, Qt::Key_Return);
    // The sign-in screen closes and the profile under it has switched views by itself.
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    EXPECT_EQ(screen->shownView(), ProfileView::SignedIn);
    EXPECT_EQ(find<ProfileHeader>(QStringLiteral("profileHeader"))->shownText().title, QStringLiteral("Анна Смирнова"));
}

TEST_F(SettingsScreenTest, ThemeTilesFollowTheModeAndATapPlaysSetsAndStoresIt) {
    showProfile();
    auto *selector = find<ProfileThemeSelector>(QStringLiteral("profileThemeSelector"));
    ASSERT_NE(selector, nullptr);
    // A star marks the selected tile, so one comparison checks the labels, their order and that a
    // single tile is selected.
    QStringList labels;
    for (ProfileThemeTile *t : selector->tiles())
        labels << t->label() + (t->isSelected() ? QStringLiteral("*") : QString());
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Тёмная*"), QStringLiteral("Светлая"), QStringLiteral("Система")}));
    ProfileThemeTile *dark = selector->tiles().at(0);
    ProfileThemeTile *light = selector->tiles().at(1);
    ProfileThemeTile *system = selector->tiles().at(2);
    EXPECT_EQ(dark->contentColor(), AppPalette::dark().accentStrong);
    EXPECT_EQ(light->contentColor(), AppPalette::dark().textSecondary);

    // Reads the stored mode straight from the table. Without a row it gives an empty string, which
    // equals none of the modes, so a wait on it goes on until something is written.
    const auto kvTheme = [] {
        QSqlQuery q = sqlRun(db(), QStringLiteral("SELECT value FROM kv WHERE key = 'app_theme_mode'"));
        return q.next() ? q.value(0).toString() : QString();
    };
    const struct {
        ProfileThemeTile *tile;
        const char *mode;
        QStringList pulses;
    } taps[] = {
        {light, "light", {QStringLiteral("selection")}},
        {light, "light", {QStringLiteral("selection")}}, // the selected tile does it again
        {system, "system", {QStringLiteral("medium"), QStringLiteral("light")}},
        {dark, "dark", {QStringLiteral("heavy")}},
    };
    for (const auto &t : taps) {
        SCOPED_TRACE(t.mode);
        clock->advance(1000); // clear of the theme pattern's exclusive window
        haptics->clear();
        tapInView(t.tile);
        // Moves time on so that a pattern of more than one pulse, such as medium then light, can
        // play out before the pulses are compared.
        clock->advance(40);
        // For the second tap on the light tile the stored value is already light and this returns
        // at once; there the pulses show that the tap was acted on.
        ASSERT_TRUE(waitUntil([&] { return kvTheme() == QString::fromLatin1(t.mode); }));
        EXPECT_EQ(themeModeName(themeScope->themeMode().value()), QString::fromLatin1(t.mode));
        QStringList pulses;
        // A pulse is recorded as kind@time, and the time is cut off: light@1040 becomes light.
        for (const QString &p : haptics->pulses())
            pulses << p.section(u'@', 0, 0);
        EXPECT_EQ(pulses, t.pulses);
        EXPECT_TRUE(t.tile->isSelected());
        for (ProfileThemeTile *other : selector->tiles())
            EXPECT_EQ(other->isSelected(), other == t.tile) << other->label().toStdString();
    }
    // The look moves over 200 ms to the selected tile's strong accent on its tint.
    EXPECT_TRUE(waitUntil([&] { return dark->contentColor() == AppPalette::of(dark).accentStrong; }));
    // The dark tile was tapped last, so it carries the tint at a tenth of full opacity, while the
    // tile selected before it has faded to nothing.
    EXPECT_EQ(dark->fillColor(), withOpacity(AppPalette::of(dark).accent, 0.10));
    EXPECT_EQ(system->fillColor().alpha(), 0);

    // A change from elsewhere (the cloud sync) moves the selection too.
    themeScope->themeMode().setValue(ThemeMode::Light);
    EXPECT_TRUE(light->isSelected());
    EXPECT_FALSE(dark->isSelected());
    // In the light theme the selected label still reads on its tint over the card.
    ASSERT_TRUE(waitUntil([&] { return light->contentColor() == AppPalette::light().accentStrong; }));
    // The fill is translucent, so the contrast is measured against the colour that results from
    // drawing it over the card, not against the fill alone.
    EXPECT_GE(contrastRatio(light->contentColor(), drawnOver(light->fillColor(), AppPalette::light().surface)), 4.5);
}

TEST_F(SettingsScreenTest, WithoutAThemeScopeNoSelectorInEitherViewButTheHapticsRowStays) {
    showProfile(false);
    // The signed-in view is reached by publishing an account over the same screen, so both views
    // are built without a theme scope.
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn);
        if (signedIn)
            notifier.publish(profileAccount(AuthStage::verified, kProfileMail, std::nullopt));
        EXPECT_EQ(find(QStringLiteral("profileThemeSelector")), nullptr);
        EXPECT_NE(find(QStringLiteral("profileHapticsToggle")), nullptr);
    }
}

TEST_F(SettingsScreenTest, HapticsSwitchIsStoredAndOnlySwitchingOffIsFelt) {
    showProfile();
    auto *row = find<ProfileHapticsToggle>(QStringLiteral("profileHapticsToggle"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title(), QStringLiteral("Тактильный отклик"));
    EXPECT_EQ(row->subtitle(), QStringLiteral("Вибрация при навигации и действиях"));
    KitSwitch *toggle = row->trailingSwitch();
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());

    haptics->clear();
    // The first tap is on the row and the second on the switch inside it: both must change the
    // setting exactly once.
    tapInView(row);
    ASSERT_TRUE(waitUntil([] { return !AppHaptics::enabled(); }));
    EXPECT_FALSE(toggle->isChecked());
    // The stored value is read as well as the setting in force, since the two could differ after a
    // failed save.
    EXPECT_EQ(prefs->values().value(QStringLiteral("haptics_enabled")), QVariant(false));
    EXPECT_EQ(haptics->pulses().size(), 1);

    // Puts a second between the two taps, so the empty list below is not due to a pulse held back
    // by the one before.
    clock->advance(1000);
    haptics->clear();
    tapInView(toggle);
    ASSERT_TRUE(waitUntil([] { return AppHaptics::enabled(); }));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(prefs->values().value(QStringLiteral("haptics_enabled")), QVariant(true));
    EXPECT_TRUE(haptics->pulses().isEmpty());
}

// On a full or read-only configuration folder the switch is refused: the page says why, and the
// switch and the setting in force stay what is stored.
namespace {

// Takes the haptics switch through a refused save, on a disk made read-only or filled up. The
// order matters: the disk is mounted, the store placed on it, the setting loaded and the page
// shown while writing still works, and only then does the disk start to refuse.
void SettingsScreenTest::expectRefusedHapticsSwitch(bool readOnly) {
    SettingsScreenTest &test = *this;
    // Mounting needs rights that a run may not have; the test is then skipped instead of failed.
    SmallTmpfs disk(test.xdg.configHome());
    if (!disk.ok())
        PELORA_SKIP_PRIVILEGED() << qPrintable(disk.error());
    const QString path = test.xdg.configHome() + QStringLiteral("/ThePelora/preferences.ini");
    // The store is replaced before init, which then reads the setting from the new disk. Nothing
    // is stored there yet, and the switch starts out on.
    PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>(path));
    runTask(AppHaptics::init());
    test.showProfile();
    KitSwitch *toggle = test.find<ProfileHapticsToggle>(QStringLiteral("profileHapticsToggle"))->trailingSwitch();
    ASSERT_TRUE(toggle->isChecked());
    ASSERT_TRUE(readOnly ? disk.makeReadOnly() : disk.fill());
    test.tapInView(toggle);
    const QString told = readOnly ? StorageFailureTexts::kReadOnly : StorageFailureTexts::kNoSpace;
    const auto shown = [&] {
        MessageBar *bar = MessageBar::current(test.nav.get());
        return bar ? bar->text() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return shown() == told; })) << qPrintable(shown());
    // The switch must return to on after the refusal: it shows the setting in force, not the last
    // tap.
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(AppHaptics::enabled());
    // A new store over the same path reads what reached the disk. nullopt means that neither true
    // nor false was written.
    EXPECT_EQ(QSettingsPreferencesStore(path).getBool(QStringLiteral("haptics_enabled")), std::nullopt);
}

} // namespace

TEST_F(SettingsScreenTest, AHapticsSwitchOnAFullDiskIsSaidAndStaysAsStored) { expectRefusedHapticsSwitch(false); }

TEST_F(SettingsScreenTest, AHapticsSwitchOnAReadOnlyDiskIsSaidAndStaysAsStored) { expectRefusedHapticsSwitch(true); }

// A theme tile on a full or read-only data folder: the new look stays for this run, and the
// page says that it was not stored; the stored mode is the one before.
TEST_F(SettingsScreenTest, AThemeTheDiskRefusesIsSaid) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        // Drops the open database so that it is opened again on the small disk mounted next, and
        // not kept on the folder beneath it.
        AppLocalDb::resetForTesting();
        SmallTmpfs disk(xdg.dataHome(), 1024);
        if (!disk.ok())
            PELORA_SKIP_PRIVILEGED() << qPrintable(disk.error());
        themeScope->themeMode().setValue(ThemeMode::Dark);
        // Stored while the disk still takes writes; this is the value that must come back at the
        // end of the pass.
        runTask(ThemeModeStore().save(ThemeMode::Dark));
        showProfile();
        auto *selector = find<ProfileThemeSelector>(QStringLiteral("profileThemeSelector"));
        ASSERT_NE(selector, nullptr);
        AppLocalDb::resetForTesting(); // a file open for writing keeps a remount from going read-only
        ASSERT_TRUE(readOnly ? disk.makeReadOnly() : disk.fill());
        // Takes away a message left from earlier, so the text waited for below belongs to this
        // tap.
        MessageBar::hideCurrent(nav.get());
        clock->advance(1000);
        tapInView(selector->tiles().at(1));
        clock->advance(40);
        const QString told = readOnly ? StorageFailureTexts::kReadOnly : StorageFailureTexts::kNoSpace;
        const auto shown = [&] {
            MessageBar *bar = MessageBar::current(nav.get());
            return bar ? bar->text() : QString();
        };
        ASSERT_TRUE(waitUntil([&] { return shown() == told; })) << qPrintable(shown());
        // The scope and the tile keep the new look although the save failed, unlike the haptics
        // switch, which goes back.
        EXPECT_EQ(themeScope->themeMode().value(), ThemeMode::Light);
        EXPECT_TRUE(selector->tiles().at(1)->isSelected());
        // Replacing the navigator removes the shown profile before the stored mode is checked. It
        // also gives the next pass an empty stack, so its profile is again the first route.
        nav = std::make_unique<Navigator>();
        nav->resize(420, 900);
        AppLocalDb::resetForTesting();
        // Read after a reset, so the mode comes from the file on the disk and not from a
        // connection opened earlier: dark, while the look in force was light.
        EXPECT_EQ(runTask(ThemeModeStore().load()), ThemeMode::Dark);
        AppLocalDb::resetForTesting(); // before the folder is unmounted
    }
}

TEST_F(SettingsScreenTest, AboutCard) {
    showProfile();
    EXPECT_EQ(find<KitLabel>(QStringLiteral("profileAboutName"))->plainText(), QStringLiteral("ThePelora"));
    // The two leading spaces are part of the label's text, so a trimmed version would not match.
    EXPECT_EQ(find<KitLabel>(QStringLiteral("profileAboutVersion"))->plainText(), QStringLiteral("  v1.0.0"));
    EXPECT_EQ(find<KitLabel>(QStringLiteral("profileAboutVersion"))->textColor(), AppPalette::of(screen).textTertiary);
    EXPECT_EQ(find<KitLabel>(QStringLiteral("profileAboutLine"))->plainText(),
              QStringLiteral("Каталог и сравнение провайдеров подключения"));
    EXPECT_EQ(find(QStringLiteral("profileAboutLogo"))->size(), QSize(40, 40));
}

// Signing out and deleting the account take the cards away with the signed-in view; what
// happened is still said in the window's message bar.
TEST_F(SettingsScreenTest, SignOutAndDeletionSayWhatHappenedAfterTheViewTurnedGuest) {
    // The two cases differ at the backend: signing out leaves the account there, deleting removes
    // it. Both must end in the guest view with their own message.
    const struct {
        const char *row;
        const char *confirm;
        QString said;
        bool accountKept;
    } cases[] = {
        {"dangerSignOutRow", "Выйти", QStringLiteral("Вы вышли из аккаунта"), true},
        {"dangerDeleteRow", "Удалить", QStringLiteral("Аккаунт удалён"), false},
    };
    // Shown once for both cases, so the same screen turns signed in and back to guest twice.
    showProfile();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        // The account is added for the first case only. Signing out keeps it, so the second case
        // finds it still there.
        if (!FakeAuth::hasAccount(backend, kProfileMail))
            FakeAuth::addAccount(backend, kProfileMail, QStringLiteral("password1"), false);
        runTask(IdentityAuth::signInWithEmailPassword(kProfileMail, QStringLiteral("password1")));
        runTask(AuthPostSignIn::adoptSignedInUser());
        ASSERT_TRUE(waitUntil([this] { return screen->shownView() == ProfileView::SignedIn; }));
        // Clears the bar, so a message from the case before cannot be taken for this one.
        MessageBar::hideCurrent(nav.get());
        tapInView(find(QString::fromLatin1(c.row)));
        // The sheet or the dialog slides in on the clock; its button is pressed where it is drawn.
        ASSERT_TRUE(waitUntil([&] {
            // The condition itself moves the clock, 50 ms per check; waiting alone would not carry
            // the slide forward.
            clock->advance(50);
            return WindowClicks::findText(nav.get(), QString::fromUtf8(c.confirm)) != nullptr;
        }));
        // The text can be found while its button is still moving. One more second brings it to
        // rest, so the click lands where the button stays.
        clock->advance(1000);
        ASSERT_TRUE(WindowClicks::clickText(nav.get(), QString::fromUtf8(c.confirm)));
        // Waits for the message and the guest view together, as neither is assumed to come first.
        // The bar may not exist yet, hence the null check.
        ASSERT_TRUE(waitUntil([this] {
            MessageBar *bar = MessageBar::current(nav.get());
            return bar && bar->isVisible() && screen->shownView() == ProfileView::Guest;
        }));
        EXPECT_EQ(MessageBar::current(nav.get())->text(), c.said);
        EXPECT_TRUE(WindowClicks::findText(nav.get(), c.said) != nullptr);
        EXPECT_EQ(FakeAuth::hasAccount(backend, kProfileMail), c.accountKept);
        // These tasks can outlive the card that started them, so the test waits until none is left
        // to run on into the next case or the tear-down.
        ASSERT_TRUE(waitUntil([] {
            return detachedTasksRunning(QStringLiteral("DangerZoneCard.signOut")) == 0 &&
                   detachedTasksRunning(QStringLiteral("DangerZoneCard.confirmDeleteAccount")) == 0;
        }));
        clock->advance(5000); // the bar goes
    }
}
