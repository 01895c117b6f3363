#pragma once

#include "choosing/screens/provider_detail_page_base.h"

class AppThemeScope;
class KitFloatingButton;
class KitPageStack;
class ProviderDetailHero;
class ProviderDetailReviewsTab;
class ProviderDetailTabBarDelegate;
class ProviderDetailTabList;
class ProviderDetailTariffsTab;
class ProviderUnavailableView;
class QStackedLayout;

// The premium look of a provider's page, a fixed dark look on a black page: the hero scrolls
// away with the content, the tab bar ("Тарифы (n)", "Отзывы (n)") stays pinned at the top once
// it has reached it, and the two tabs below slide sideways (a tap on a tab, or a sideways swipe).
// The floating write-review button shows on the reviews tab for a guest, or once the check
// allowed a review. Once the catalogue has loaded without the provider only the unavailable page
// shows.
class ProviderDetailPremiumScreen : public ProviderDetailPageBase {
    Q_OBJECT
public:
    static constexpr int kTabSlideMs = 260;
    // Sideways wheel travel that turns the tabs (one notch).
    static constexpr int kSwipeThreshold = 120;

    explicit ProviderDetailPremiumScreen(CatalogProvider provider, QWidget *parent = nullptr);
    ~ProviderDetailPremiumScreen() override;

    // The hero with the tab bar below it, as one: at the page's top less what the list has
    // scrolled, down to the hero's height (the bar then stays pinned at the top).
    QWidget *header() const { return mHeader; }
    ProviderDetailHero *hero() const { return mHero; }
    ProviderDetailTabBarDelegate *tabBarHeader() const { return mTabBar; }
    ProviderDetailTariffsTab *tariffsTab() const { return mTariffs; }
    ProviderDetailReviewsTab *reviewsTab() const { return mReviews; }
    KitPageStack *tabs() const { return mTabs; }
    KitFloatingButton *reviewFab() const { return mFab; }
    bool showsUnavailable() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void placeOverlays();
    ProviderDetailTabList *currentList() const;
    void selectTab(int index);
    void showHelpSheet();
    QCoro::Task<> helpSheetFlow();
    void handleHelpAction(const QString &key);
    void openSimilar(const CatalogProvider &provider);
    void chooseCheapest();

    AppThemeScope *mDarkScope;
    QStackedLayout *mStack;
    ProviderUnavailableView *mUnavailable;
    QWidget *mContent;
    KitPageStack *mTabs;
    ProviderDetailTariffsTab *mTariffs;
    ProviderDetailReviewsTab *mReviews;
    QWidget *mHeader;
    ProviderDetailHero *mHero;
    ProviderDetailTabBarDelegate *mTabBar;
    KitFloatingButton *mFab;
    int mSwipe = 0;
    int mHeroHeight = 0;
};
