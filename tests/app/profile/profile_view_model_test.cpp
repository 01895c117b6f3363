/*
 * Tests what the profile page shows without building a widget. The first group feeds plain values
 * to free functions: an AuthSnapshot gives the view and the header text, the view gives the
 * sections, and a catalogue with favourite ids gives a list and its badge. Helpers turn enums and
 * sections into short strings, so a whole layout is compared at once. The second group runs
 * ProfileFavorites against a local database in a temporary folder: rows are written by SQL, a load
 * or a hub signal makes the object read them, and its changed signal is counted.
 */
#include "net/user_failure_text.h"
#include "fakes/memory_preferences_store.h"
#include "test_support.h"

#include "accounts/auth_state_notifier.h"
#include "data/app_local_db.h"
#include "data/local_db_exception.h"
#include "data/local_settings_sync.h"
#include "profile/profile_view_model.h"
#include "sync/user_local_data_hub.h"

#include <QtTest/QSignalSpy>

namespace {

// Stage and guest flag are given apart, so a test can build unusual pairs, such as an unknown
// stage that is not a guest. The uid follows the flag (none for a guest, u1 otherwise), while
// emailVerified follows the stage.
AuthSnapshot profileSnapshot(AuthStage stage, bool guest, std::optional<QString> email = std::nullopt,
                             std::optional<QString> name = std::nullopt) {
    AuthSnapshot s;
    s.stage = stage;
    s.isGuest = guest;
    s.emailVerified = stage == AuthStage::verified;
    s.uid = guest ? std::nullopt : std::optional<QString>(QStringLiteral("u1"));
    s.email = std::move(email);
    s.displayName = std::move(name);
    return s;
}

QString profileItemName(ProfileItem item) {
    // There is no default branch, so a compiler that checks enum switches can point to an item
    // added without a name. A value outside the enum gets an empty string.
    switch (item) {
    case ProfileItem::MyActivity:
        return QStringLiteral("activity");
    case ProfileItem::Favorites:
        return QStringLiteral("favorites");
    case ProfileItem::SavedComparisons:
        return QStringLiteral("saved");
    case ProfileItem::VpnPicker:
        return QStringLiteral("picker");
    case ProfileItem::GuideFaq:
        return QStringLiteral("faq");
    case ProfileItem::ThemeSelector:
        return QStringLiteral("theme");
    case ProfileItem::HapticsToggle:
        return QStringLiteral("haptics");
    case ProfileItem::NotificationSettings:
        return QStringLiteral("notifications");
    case ProfileItem::SecurityCard:
        return QStringLiteral("security");
    case ProfileItem::Legal:
        return QStringLiteral("legal");
    case ProfileItem::DangerZoneCard:
        return QStringLiteral("danger");
    }
    return {};
}

// "ПОЛЬЗОВАНИЕ: activity" per section; "!" marks a section drawn in the danger style.
QStringList describeProfileSections(const QList<ProfileSection> &sections) {
    QStringList out;
    for (const ProfileSection &s : sections) {
        QStringList items;
        for (ProfileItem item : s.items)
            items << profileItemName(item);
        out << (s.danger ? QStringLiteral("!") : QString()) + s.title + QStringLiteral(": ") + items.join(u',');
    }
    return out;
}

CatalogProvider profileProvider(const char *id) {
    CatalogProvider p;
    p.id = QString::fromLatin1(id);
    p.name = QStringLiteral("Провайдер ") + p.id;
    return p;
}

} // namespace

TEST(ProfileViewModel, ViewFollowsTheGuestFlagAlone) {
    // A guest stays a guest even with an address, and a registered user is signed in even before
    // the address is verified. Only the last row, a kept session still to be restored, gives the
    // third view.
    const struct {
        const char *name;
        AuthSnapshot snapshot;
        ProfileView view;
    } cases[] = {
        {"not settled yet at start-up", AuthSnapshot::initial(), ProfileView::Guest},
        {"guest snapshot", AuthSnapshot::guest(), ProfileView::Guest},
        {"guest session with an address", profileSnapshot(AuthStage::anonymous, true, QStringLiteral("a@b.c")),
         ProfileView::Guest},
        {"registered, address not verified", profileSnapshot(AuthStage::registered, false), ProfileView::SignedIn},
        {"verified", profileSnapshot(AuthStage::verified, false), ProfileView::SignedIn},
        // The stage is not consulted: only the guest flag counts.
        {"stage unknown but not a guest", profileSnapshot(AuthStage::unknown, false), ProfileView::SignedIn},
        {"a kept account waiting for its restore",
         AuthSnapshot::pendingRestore(IdentitySession{.uid = QStringLiteral("u"), .email = QStringLiteral("a@b.c")}),
         ProfileView::Restoring},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profileViewFor(c.snapshot), c.view);
    }
}

TEST(ProfileViewModel, Initials) {
    const struct {
        QString name;
        QString initials;
    } cases[] = {
        {QStringLiteral("Иван  Петров"), QStringLiteral("ИП")}, // two spaces make no empty word
        {QStringLiteral("анна мария петрова"), QStringLiteral("АМ")},
        {QStringLiteral("анна"), QStringLiteral("А")},
        {QStringLiteral("ann@example.com"), QStringLiteral("A")},
        {QStringLiteral("élan vital"), QStringLiteral("ÉV")},
        {QString(), QStringLiteral("?")},
        // One UTF-16 code unit each: the high surrogate of the emoji, then "B".
        {QStringLiteral("😀 bob"), QString(QStringLiteral("😀").front()) + QStringLiteral("B")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(profileInitials(c.name), c.initials);
    }
}

TEST(ProfileViewModel, HeaderTitleSecondLineAndInitials) {
    // The title is the trimmed name, else the trimmed address, else a fixed word. The address goes
    // to the second line only when a name holds the title, so it is not shown twice. The initials
    // come from the chosen title: with neither name nor address they are П, from Пользователь, and
    // not the question mark of an empty name.
    const struct {
        const char *name;
        std::optional<QString> email;
        std::optional<QString> displayName;
        ProfileHeaderText header;
    } cases[] = {
        {"name and address", QStringLiteral(" ann@example.com "), QStringLiteral(" Анна Смирнова "),
         {QStringLiteral("Анна Смирнова"), QStringLiteral("ann@example.com"), QStringLiteral("АС")}},
        {"name only", std::nullopt, QStringLiteral("Иван"), {QStringLiteral("Иван"), QString(), QStringLiteral("И")}},
        {"address only: the title, no second line", QStringLiteral("bob@example.com"), std::nullopt,
         {QStringLiteral("bob@example.com"), QString(), QStringLiteral("B")}},
        {"blank name counts as none", QStringLiteral("bob@example.com"), QStringLiteral("   "),
         {QStringLiteral("bob@example.com"), QString(), QStringLiteral("B")}},
        {"neither", std::nullopt, std::nullopt, {QStringLiteral("Пользователь"), QString(), QStringLiteral("П")}},
        {"blank both", QStringLiteral(" "), QString(), {QStringLiteral("Пользователь"), QString(), QStringLiteral("П")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileHeaderText header =
            profileHeaderText(profileSnapshot(AuthStage::verified, false, c.email, c.displayName));
        EXPECT_EQ(header.title, c.header.title);
        EXPECT_EQ(header.secondLine, c.header.secondLine);
        EXPECT_EQ(header.initials, c.header.initials);
    }
}

TEST(ProfileViewModel, SectionsOfEachView) {
    // A guest gets three sections, with no activity, saved items, notifications, security or
    // danger card.
    EXPECT_EQ(describeProfileSections(profileSections(ProfileView::Guest, true)),
              (QStringList{QStringLiteral("Подбор и справка: picker,faq"),
                           QStringLiteral("Настройки приложения: theme,haptics"),
                           QStringLiteral("Документация: legal")}));
    // Signing in adds four sections and puts notifications after haptics in the settings. The
    // lists are compared whole, so their order is checked too.
    EXPECT_EQ(describeProfileSections(profileSections(ProfileView::SignedIn, true)),
              (QStringList{QStringLiteral("Пользование: activity"), QStringLiteral("Сохранённое: favorites,saved"),
                           QStringLiteral("Подбор и справка: picker,faq"),
                           QStringLiteral("Настройки приложения: theme,haptics,notifications"),
                           QStringLiteral("Безопасность: security"), QStringLiteral("Документация: legal"),
                           QStringLiteral("!Аккаунт и данные: danger")}));
    // Without a theme scope the selector goes; the haptics row stays.
    EXPECT_EQ(describeProfileSections(profileSections(ProfileView::Guest, false)).at(1),
              QStringLiteral("Настройки приложения: haptics"));
    // The settings are at index 3 here and not at 1 as for a guest, because the activity and saved
    // sections come before them.
    EXPECT_EQ(describeProfileSections(profileSections(ProfileView::SignedIn, false)).at(3),
              QStringLiteral("Настройки приложения: haptics,notifications"));
}

TEST(ProfileViewModel, EntryTilesAndTheItemsThatAreNone) {
    const struct {
        ProfileItem item;
        const char *title;
        const char *subtitle;
    } entries[] = {
        {ProfileItem::MyActivity, "Запросы и чаты с поддержкой", "Статусы КП и переписка в приложении"},
        {ProfileItem::SavedComparisons, "Сохранённые тарифы и провайдеры", "Сравнения, которые вы сохранили"},
        {ProfileItem::VpnPicker, "Подбор VPN", "Мастер: топ-3 провайдера по вашим ответам"},
        {ProfileItem::GuideFaq, "Справка и FAQ", "Частые вопросы"},
        {ProfileItem::NotificationSettings, "Уведомления", "Настройка пуш-уведомлений"},
        {ProfileItem::Legal, "Юридическая информация", "Документы сервиса и Apple EULA"},
    };
    for (const auto &e : entries) {
        SCOPED_TRACE(e.title);
        // An optional, asserted before it is used. This table and the loop at the end cover
        // between them each item that profileItemName() knows: six with a tile, five without.
        const auto entry = profileNavEntry(e.item);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->title, QString::fromUtf8(e.title));
        EXPECT_EQ(entry->subtitle, QString::fromUtf8(e.subtitle));
        EXPECT_NE(entry->icon, 0u);
    }
    for (ProfileItem item : {ProfileItem::Favorites, ProfileItem::ThemeSelector, ProfileItem::HapticsToggle,
                             ProfileItem::SecurityCard, ProfileItem::DangerZoneCard})
        EXPECT_FALSE(profileNavEntry(item)) << profileItemName(item).toStdString();
}

TEST(ProfileViewModel, ThemeOptionsInOrder) {
    QStringList shown;
    for (const ProfileThemeOption &o : profileThemeOptions())
        shown << o.label + QLatin1Char('=') + themeModeName(o.mode);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Тёмная=dark"), QStringLiteral("Светлая=light"),
                                  QStringLiteral("Система=system")}));
}

TEST(ProfileViewModel, FavouritesInCatalogueOrderAndTheirCount) {
    // Not in alphabetical order. The ids come in a QSet, which keeps no order of its own, so the
    // expected c,b shows that the list follows the catalogue.
    const CatalogProviderList catalog{profileProvider("c"), profileProvider("a"), profileProvider("b")};
    const struct {
        const char *name;
        CatalogProviderList catalog;
        QSet<QString> ids;
        int tariffs;
        QString shown;
        // Providers found plus tariffs, as text: 2 + 3 gives 5. A sum of 0 gives no badge.
        std::optional<QString> badge;
        int unresolved = 0; // told as "not loaded yet" rather than "no favourites"
    } cases[] = {
        {"two found, three tariffs", catalog, {QStringLiteral("b"), QStringLiteral("c")}, 3, QStringLiteral("c,b"),
         QStringLiteral("5")},
        {"nothing", catalog, {}, 0, QString(), std::nullopt},
        {"a favourite the catalogue lost is neither listed nor counted", catalog,
         {QStringLiteral("gone"), QStringLiteral("a")}, 0, QStringLiteral("a"), QStringLiteral("1")},
        {"catalogue not loaded: only the tariffs count", {}, {QStringLiteral("a")}, 2, QString(), QStringLiteral("2"), 1},
        {"catalogue holds none of them", catalog, {QStringLiteral("x")}, 0, QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileFavoritesSummary summary = profileFavoritesSummary(c.catalog, c.ids, c.tariffs);
        QStringList ids;
        for (const CatalogProvider &p : summary.providers)
            ids << p.id;
        EXPECT_EQ(ids.join(u','), c.shown);
        EXPECT_EQ(summary.badge(), c.badge);
        // An id counts as unresolved only while the catalogue is empty: there the id a gives 1.
        // The id x, missing from a catalogue that did load, gives 0, because that favourite is
        // gone and not just late.
        EXPECT_EQ(summary.unresolved, c.unresolved);
    }
}

namespace {

// Both calls do nothing, so the favourites tests neither move the sync clock nor plan a push to
// the cloud.
class ProfileSyncRecorder : public LocalSettingsSync {
public:
    QCoro::Task<> bumpSettingsSyncAppliedClock() override { co_return; }
    void scheduleUserCloudPush() override {}
};

// A fresh local database with favourite rows written straight into it.
class ProfileFavoritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = MemoryPreferencesStore::install();
        LocalSettingsSync::setInstance(std::make_shared<ProfileSyncRecorder>());
    }
    static QSqlDatabase db() { return runTask(AppLocalDb::instance().init()); }
    // This insert and the one below go straight to the table without firing the hub, so
    // ProfileFavorites learns of a row only when a test loads or fires.
    static void addProvider(const QString &id) {
        sqlRun(db(), QStringLiteral("INSERT INTO fav_provider (id) VALUES (?)"), {id});
    }
    static void addTariff(const QString &provider, const QString &tariff) {
        sqlRun(db(), QStringLiteral("INSERT INTO fav_tariff (provider_id, tariff_id) VALUES (?, ?)"), {provider, tariff});
    }

    TempXdg xdg;
    std::shared_ptr<MemoryPreferencesStore> prefs;
};

} // namespace

TEST_F(ProfileFavoritesTest, LoadsBothTablesAndReloadsOnEveryLocalDataChange) {
    addProvider(QStringLiteral("p1"));
    addTariff(QStringLiteral("p1"), QStringLiteral("t1"));
    // The same tariff id under another provider is a row of its own, which makes the count 2. It
    // does not make p2 a favourite provider: that set comes from the other table.
    addTariff(QStringLiteral("p2"), QStringLiteral("t1"));
    ProfileFavorites favorites;
    // Connected before the first load, so the signal of that load is the 1 counted below.
    QSignalSpy changed(&favorites, &ProfileFavorites::changed);
    runTask(favorites.load());
    EXPECT_EQ(favorites.providerIds(), QSet<QString>{QStringLiteral("p1")});
    EXPECT_EQ(favorites.tariffCount(), 2);
    EXPECT_EQ(changed.count(), 1);

    // A favourite toggled anywhere (or a sync, a sign-out) fires the hub: the favourites follow.
    addProvider(QStringLiteral("p2"));
    UserLocalDataHub::instance().fire();
    // The reload may end after fire() has returned, so the test waits for its result before it
    // counts the signals.
    ASSERT_TRUE(waitUntil([&] { return favorites.providerIds().size() == 2; }));
    EXPECT_EQ(changed.count(), 2);

    // The same rows again: nothing to tell.
    runTask(favorites.load());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(ProfileFavoritesTest, AFailingReadKeepsWhatWasShownAndIsLogged) {
    addProvider(QStringLiteral("p1"));
    addTariff(QStringLiteral("p1"), QStringLiteral("t1"));
    ProfileFavorites favorites;
    runTask(favorites.load());
    ASSERT_EQ(favorites.tariffCount(), 1);

    // The provider table reads fine, the tariff table fails: the provider read is not kept either.
    addProvider(QStringLiteral("p2"));
    // With p2 already inserted and only this table gone, a load that kept its first half would
    // show p1 and p2. The check for p1 alone catches that.
    sqlRun(db(), QStringLiteral("DROP TABLE fav_tariff"));
    LogCapture log;
    // A new spy after the successful load, so its count starts at 0 and the one signal belongs to
    // the failure.
    QSignalSpy changed(&favorites, &ProfileFavorites::changed);
    runTask(favorites.load());
    EXPECT_EQ(favorites.providerIds(), QSet<QString>{QStringLiteral("p1")});
    EXPECT_EQ(favorites.tariffCount(), 1);
    // Told once, with its cause: the block says the favourites could not be read.
    EXPECT_EQ(changed.count(), 1);
    // The old values stay in place, so this text is what sets a failed read apart from a good one.
    EXPECT_FALSE(favorites.readFailure().isEmpty());
    // The text is meant for the page, so it must also pass isUserFacingText(); the log gets a line
    // of its own.
    EXPECT_TRUE(isUserFacingText(favorites.readFailure())) << favorites.readFailure().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("profile: SettingsScreen.loadFavorites failed")))
        << log.lines().join(u'\n').toStdString();
}
