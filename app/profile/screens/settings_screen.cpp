/*
 * Fills the profile tab with one scrolling page for the current sign-in state and replaces that
 * page whole when the state calls for another view. SettingsScreen holds the favourites and lends
 * them to ProfileViewPage, so they outlive each page. The page walks the sections given by
 * profileSections, turning each item into a navigation tile or a card, and then keeps the
 * favourites block and the saved section's badge in step with the favourites and the catalogue. No
 * page exists before the first show, because syncView looks up the theme and catalogue scopes
 * starting from the screen itself.
 */
#include "profile/screens/settings_screen.h"

#include "accounts/auth_state_notifier.h"
#include "profile/widgets/danger_zone_card.h"
#include "accounts/widgets/security_card.h"
#include "catalog/catalog_controller.h"
#include "catalog/catalog_routes.h"
#include "catalog/catalog_link_routes.h"
#include "legal/screens/legal_hub_screen.h"
#include "navigation/profile_routes.h"
#include "profile/screens/profile_blocks.h"
#include "widgets/kit/lists/settings_tiles.h"
#include "navigation/shell_routes.h"
#include "theme/app_palette.h"
#include "theme/app_theme_scope.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

namespace {

constexpr int kProfileSideMargin = 16;
constexpr int kProfileSectionGap = 24;
constexpr int kProfileRowGap = 8;

// Pushes the page of an entry as an ordinary page on the navigator of context; its result is
// not used.
void openProfileEntry(QWidget *context, ProfileItem item) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when ProfileItem gains one.
    switch (item) {
    case ProfileItem::MyActivity:
        RouteTable::open(context, ShellRoutes::kMyActivity.name());
        return;
    case ProfileItem::SavedComparisons:
        RouteTable::open(context, ProfileRoutes::kSavedComparisons.name());
        return;
    case ProfileItem::VpnPicker:
        RouteTable::open(context, CatalogRoutes::kPickerWizard.name());
        return;
    case ProfileItem::GuideFaq:
        RouteTable::open(context, CatalogRoutes::kGuideFaq.name());
        return;
    case ProfileItem::NotificationSettings:
        RouteTable::open(context, ProfileRoutes::kNotificationSettings.name());
        return;
    case ProfileItem::Legal:
        // Opened through the screen's own task instead of a route name, hence runGuarded with a
        // label.
        runGuarded(context, QStringLiteral("LegalHubScreen.open"), LegalHubScreen::open(context));
        return;
    // buildItem turns these into blocks and cards inside the page, so there is nothing to open for
    // them.
    case ProfileItem::Favorites:
    case ProfileItem::ThemeSelector:
    case ProfileItem::HapticsToggle:
    case ProfileItem::SecurityCard:
    case ProfileItem::DangerZoneCard:
        return;
    }
}

// One view of the profile: the header, then the sections of the view, then the about card, in
// one vertically scrolling column.
class ProfileViewPage : public QScrollArea {
public:
    // favorites must not be null in a view with a favourites block, as syncFavorites reads it
    // unchecked. themeScope and catalog may be null: the page then has no theme selector, or an
    // empty provider list to match favourites against.
    ProfileViewPage(ProfileView view, ProfileFavorites *favorites, AppThemeScope *themeScope,
                    CatalogController *catalog)
        : mFavorites(favorites), mCatalog(catalog) {
        setObjectName(view == ProfileView::Guest       ? QStringLiteral("profileGuestView")
                      : view == ProfileView::Restoring ? QStringLiteral("profileRestoringView")
                                                       : QStringLiteral("profileSignedInView"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The screen paints the background behind the page; a filled viewport would cover it.
        viewport()->setAutoFillBackground(false);

        auto *inner = new QWidget;
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        if (view == ProfileView::Guest)
            column->addWidget(new ProfileGuestHeader);
        else
            column->addWidget(new ProfileHeader);

        // The header sits outside this layout and spans the full width, while everything in the
        // body is inset by 16 at the sides.
        auto *body = new QVBoxLayout;
        body->setContentsMargins(kProfileSideMargin, 20, kProfileSideMargin, 32);
        body->setSpacing(kProfileSectionGap);
        if (view == ProfileView::Guest)
            body->addWidget(new ProfileGuestAuthCard);
        else if (view == ProfileView::Restoring)
            body->addWidget(new ProfileRestoringCard);
        // profileSections is told only whether a theme scope exists; buildItem checks the pointer
        // again before it makes the selector.
        for (const ProfileSection &section : profileSections(view, themeScope != nullptr))
            body->addLayout(buildSection(section, themeScope));
        body->addWidget(new ProfileAboutCard);
        column->addLayout(body);
        // Takes the spare height, so a short view stays at the top instead of spreading its parts
        // apart.
        column->addStretch(1);
        setWidget(inner);
        inner->setAutoFillBackground(false); // setWidget turned it on; the screen paints the background

        // buildItem sets mFavoritesBlock while the sections are built, so this test has to follow
        // the loop. A view without the block connects nothing, and syncFavorites, which needs the
        // block, is never called there.
        if (mFavoritesBlock) {
            connect(favorites, &ProfileFavorites::changed, this, [this] { syncFavorites(); });
            if (catalog)
                connect(catalog, &CatalogController::changed, this, [this] { syncFavorites(); });
            // Favourites or providers that were loaded before this page existed may not announce
            // themselves again, so the block is filled once by hand.
            syncFavorites();
        }
    }

private:
    QVBoxLayout *buildSection(const ProfileSection &section, AppThemeScope *themeScope) {
        auto *column = new QVBoxLayout;
        column->setSpacing(kProfileRowGap);
        auto *header = new ProfileSectionHeader(section.icon, section.title, section.danger);
        header->setObjectName(QStringLiteral("profileSection.") + SettingsScreen::profileSectionKey(section.id));
        // Kept because the badge is set later, and again on each change, by syncFavorites.
        if (section.id == ProfileSectionId::Saved)
            mSavedHeader = header;
        column->addWidget(header);
        for (ProfileItem item : section.items) {
            // A null item is left out of the column, so it leaves no empty row and no double gap.
            if (QWidget *w = buildItem(item, themeScope))
                column->addWidget(w);
        }
        return column;
    }

    QWidget *buildItem(ProfileItem item, AppThemeScope *themeScope) {
        // Navigation entries are tried first: an item that has one becomes a tile, and the switch
        // below sees only the rest.
        if (const std::optional<ProfileNavEntry> entry = profileNavEntry(item)) {
            auto *tile = new SettingsNavTile(entry->icon, entry->title, entry->subtitle,
                                             [this, item] { openProfileEntry(this, item); });
            tile->setObjectName(QStringLiteral("profileEntry.") + SettingsScreen::profileItemKey(item));
            return tile;
        }
        switch (item) {
        case ProfileItem::Favorites:
            mFavoritesBlock = new ProfileFavoritesBlock;
            connect(mFavoritesBlock, &ProfileFavoritesBlock::providerTapped, this,
                    [this](const CatalogProvider &provider) {
                        // openProvider takes its provider by value, so the coroutine holds its own
                        // copy after the signal's reference has ended.
                        runGuarded(this, QStringLiteral("ProviderDetailScreen.open"), openProvider(provider));
                    });
            return mFavoritesBlock;
        case ProfileItem::ThemeSelector:
            return themeScope ? new ProfileThemeSelector(themeScope) : nullptr;
        case ProfileItem::HapticsToggle:
            return new ProfileHapticsToggle;
        case ProfileItem::SecurityCard:
            return new SecurityCard;
        case ProfileItem::DangerZoneCard:
            return new DangerZoneCard;
        default:
            return nullptr;
        }
    }

    // The favourites block and the saved section's count, from the catalogue as it is now.
    void syncFavorites() {
        // Used when there was no catalogue scope, or when the catalogue has been destroyed since
        // and the QPointer is null.
        const CatalogProviderList none;
        const ProfileFavoritesSummary summary = profileFavoritesSummary(
            mCatalog ? mCatalog->providers() : none, mFavorites->providerIds(), mFavorites->tariffCount());
        mFavoritesBlock->setProviders(summary.providers, mFavorites->readFailure(), summary.unresolved);
        if (mSavedHeader)
            mSavedHeader->setBadge(summary.badge());
    }

    // The provider's page; the favourites are read again when it has closed (its heart may
    // have changed them).
    QCoro::Task<> openProvider(CatalogProvider provider) {
        // The page can be destroyed while the provider's page is open, for instance by a change of
        // view. The favourites belong to the screen and may live on, so after the wait only this
        // local pointer is used, never a member.
        QPointer<ProfileFavorites> favorites = mFavorites;
        QString route = CatalogLinkRoutes::kProviderDetail.name();
        std::any args(std::move(provider));
        co_await RouteTable::pushNamed(this, std::move(route), std::move(args));
        if (favorites)
            favorites->reload();
    }

    QPointer<ProfileFavorites> mFavorites;
    QPointer<CatalogController> mCatalog;
    ProfileFavoritesBlock *mFavoritesBlock = nullptr;
    ProfileSectionHeader *mSavedHeader = nullptr;
};

} // namespace

SettingsScreen::SettingsScreen(QWidget *parent)
    : QWidget(parent), mLayout(new QVBoxLayout(this)), mFavorites(new ProfileFavorites(this)) {
    setObjectName(QStringLiteral("SettingsScreen"));
    repaintOnThemeChange(this);
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->setSpacing(0);
    mFavorites->reload();
    // Changes before the first show are skipped: the screen may not be in its window yet and would
    // miss the scopes above it. showEvent builds the first view from the state at that time.
    connect(&AuthStateNotifier::instance(), &ObservableBase::changed, this, [this] {
        if (mShown)
            syncView();
    });
}

// The keys become part of object names, so changing one breaks every lookup by that name.
QString SettingsScreen::profileSectionKey(ProfileSectionId id) {
    switch (id) {
    case ProfileSectionId::Usage:
        return QStringLiteral("usage");
    case ProfileSectionId::Saved:
        return QStringLiteral("saved");
    case ProfileSectionId::PickerAndHelp:
        return QStringLiteral("pickerAndHelp");
    case ProfileSectionId::AppSettings:
        return QStringLiteral("appSettings");
    case ProfileSectionId::Security:
        return QStringLiteral("security");
    case ProfileSectionId::Documentation:
        return QStringLiteral("documentation");
    case ProfileSectionId::AccountAndData:
        return QStringLiteral("accountAndData");
    }
    return {};
}

QString SettingsScreen::profileItemKey(ProfileItem item) {
    switch (item) {
    case ProfileItem::MyActivity:
        return QStringLiteral("myActivity");
    case ProfileItem::Favorites:
        return QStringLiteral("favorites");
    case ProfileItem::SavedComparisons:
        return QStringLiteral("savedComparisons");
    case ProfileItem::VpnPicker:
        return QStringLiteral("vpnPicker");
    case ProfileItem::GuideFaq:
        return QStringLiteral("guideFaq");
    case ProfileItem::ThemeSelector:
        return QStringLiteral("themeSelector");
    case ProfileItem::HapticsToggle:
        // Shorter than its enumerator's name, so the keys cannot be derived from the enumerators.
        return QStringLiteral("haptics");
    case ProfileItem::NotificationSettings:
        return QStringLiteral("notificationSettings");
    case ProfileItem::SecurityCard:
        return QStringLiteral("securityCard");
    case ProfileItem::Legal:
        return QStringLiteral("legal");
    case ProfileItem::DangerZoneCard:
        return QStringLiteral("dangerZoneCard");
    }
    return {};
}

// Only the first show builds a view. After that the sign-in connection keeps it current, even
// while the screen is hidden.
void SettingsScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!mShown)
        syncView();
}

void SettingsScreen::syncView() {
    const ProfileView view = profileViewFor(AuthStateNotifier::instance().snapshot());
    // An empty mShown differs from every view, so the first call passes. A sign-in change that
    // leads to the same view, such as guest to guest, keeps the page and its scroll position.
    if (mShown == view)
        return;
    if (mView) {
        // Taken out of the layout at once, so that the old page does not share the space with the
        // new one until it is disposed of.
        mLayout->removeWidget(mView);
        disposeLater(mView);
    }
    mShown = view;
    mView = new ProfileViewPage(view, mFavorites, AppThemeScope::maybeOf(this), CatalogScope::maybeOf(this));
    mLayout->addWidget(mView);
    // At once: a layout would show it only from the event loop, and its parts take the theme
    // when shown.
    mView->show();
}

void SettingsScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_settings_screen.cpp"
