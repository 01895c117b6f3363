#include "choosing/screens/provider_detail_premium_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "choosing/widgets/provider_detail_design.h"
#include "choosing/widgets/premium_detail_parts.h"
#include "choosing/widgets/provider_detail_hero.h"
#include "choosing/widgets/provider_detail_sections.h"
#include "choosing/widgets/provider_detail_tabs.h"
#include "haptics/app_haptics.h"
#include "theme/app_theme_scope.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/controls/kit_floating_button.h"
#include "widgets/kit/pages/kit_page_stack.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include "widgets/kit/navigation/page_title.h"
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>

namespace PD = ProviderDetailDesign;

namespace {
constexpr int kPremiumFabMargin = 16;
constexpr qreal kPremiumFabGlow = 0.5;
const QString kProviderHelpSheet = QStringLiteral("provider_help");

// The help sheet's two rows; each closes the sheet with its key.
QWidget *premiumHelpSheet() {
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("providerHelpSheet"));
    sheet->setAccessibleName(QStringLiteral("Помощь")); // it shows no title of its own
    // The sheet keeps the premium pages' dark look whatever the app's theme.
    auto *dark = new AppThemeScope(ThemeMode::Dark, nullptr, sheet);
    AppThemeScope::publish(dark, sheet);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(8, 12, 8, 20);
    column->setSpacing(0);
    const std::pair<const char *, const char *> rows[] = {{"Помощь от ThePelora", "pelora"}, {"Помощь от провайдера", "provider"}};
    for (const auto &[title, key] : rows) {
        auto *row = new KitListTile(QString::fromUtf8(title));
        row->setObjectName(QStringLiteral("providerHelp.") + QLatin1String(key));
        const QString k = QLatin1String(key);
        QObject::connect(row, &KitListTile::clicked, row, [row, k] { Navigator::finish(row, k); });
        column->addWidget(row);
    }
    return sheet;
}

} // namespace

ProviderDetailPremiumScreen::ProviderDetailPremiumScreen(CatalogProvider provider, QWidget *parent)
    : ProviderDetailPageBase(std::move(provider), parent), mDarkScope(new AppThemeScope(ThemeMode::Dark, nullptr, this)) {
    setObjectName(QStringLiteral("ProviderDetailPremiumScreen"));
    // No page bar here: the page is heard by the provider's name as it opens.
    KitPageTitle::mark(this, model().openedProvider().name);
    // A fixed dark look: the palette's roles read as the dark theme's on this page.
    AppThemeScope::publish(mDarkScope, this);

    mUnavailable = new ProviderUnavailableView(model().openedProvider().name);
    mContent = new QWidget;
    mContent->setObjectName(QStringLiteral("providerDetailPremiumContent"));

    mTabs = new KitPageStack(mContent);
    mTariffs = new ProviderDetailTariffsTab;
    mReviews = new ProviderDetailReviewsTab;
    mTabs->addPage(mTariffs);
    mTabs->addPage(mReviews);
    connect(mReviews, &ProviderDetailReviewsTab::retryRequested, this, &ProviderDetailPremiumScreen::retryReviews);
    mTabs->setCurrentIndex(0);
    // Rows only go under the header once the hero is gone: then the pinned bar covers this much.
    for (ProviderDetailTabList *tab : {static_cast<ProviderDetailTabList *>(mTariffs), static_cast<ProviderDetailTabList *>(mReviews)})
        tab->list()->setCoveredTop(ProviderDetailTabBarDelegate::kHeight);

    // The hero and the tab bar move as one header over the lists, so Tab reads the bar right
    // after the hero wherever the scroll has put them (the bar pinned over the rows or not).
    mHeader = new QWidget(mContent);
    mHeader->setObjectName(QStringLiteral("providerDetailHeader"));
    ProviderDetailHero::Inputs inputs;
    inputs.provider = model().liveProvider();
    mHero = new ProviderDetailHero(std::move(inputs), mHeader);
    auto *bar = new ProviderDetailTabBar;
    mTabBar = new ProviderDetailTabBarDelegate(bar, mHeader);
    // The floating write-review button: the brand gradient with the accent glow and a white pen.
    mFab = new KitFloatingButton(AppIcon::Pen, mContent);
    mFab->setObjectName(QStringLiteral("providerDetailReviewFab"));
    mFab->setToolTip(QStringLiteral("Написать отзыв"));
    mFab->setGlyph(AppIcon::Pen, Qt::white);
    mFab->setGradientFill(QColor::fromRgba(PD::kBrandStart), QColor::fromRgba(PD::kBrandEnd));
    mFab->setShadow(PD::accentGlow(kPremiumFabGlow));
    mFab->pinTo(Qt::BottomRightCorner, kPremiumFabMargin);
    connect(mFab, &QAbstractButton::clicked, this, [this] { writeReview(); });

    connect(bar, &ProviderDetailTabBar::tabTapped, this, &ProviderDetailPremiumScreen::selectTab);
    connect(mTabs->animation(), &QVariantAnimation::valueChanged, bar,
            [bar](const QVariant &v) { bar->setSelection(v.toReal()); });
    connect(mTabs, &KitPageStack::settled, this, [this, bar](int index) {
        bar->setSelection(index);
        model().settleTab(index);
        placeOverlays();
    });
    for (ProviderDetailTabList *tab : {static_cast<ProviderDetailTabList *>(mTariffs), static_cast<ProviderDetailTabList *>(mReviews)}) {
        connect(tab->list()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, tab] {
            if (tab == currentList())
                placeOverlays();
        });
        tab->list()->viewport()->installEventFilter(this);
    }
    mHero->installEventFilter(this);
    mTabBar->installEventFilter(this);
    // Tab onto a hero control that went up with the list: bring the hero back down.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        const Qt::FocusReason why = KitFocusRing::lastFocusReason();
        if (now && mHero->isAncestorOf(now) && (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason))
            currentList()->list()->verticalScrollBar()->setValue(0);
    });
    // The overlays follow the content's size, which the stack sets after the page's own resize.
    mContent->installEventFilter(this);

    mStack = new QStackedLayout(this);
    mStack->setContentsMargins(0, 0, 0, 0);
    mStack->addWidget(mContent);
    mStack->addWidget(mUnavailable);

    connect(&model(), &ProviderDetailModel::changed, this, &ProviderDetailPremiumScreen::render);
    render();
}

ProviderDetailPremiumScreen::~ProviderDetailPremiumScreen() = default;

bool ProviderDetailPremiumScreen::showsUnavailable() const { return mStack->currentWidget() == mUnavailable; }

ProviderDetailTabList *ProviderDetailPremiumScreen::currentList() const {
    return mTabs->currentIndex() == 0 ? static_cast<ProviderDetailTabList *>(mTariffs) : mReviews;
}

void ProviderDetailPremiumScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void ProviderDetailPremiumScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ProviderDetailPremiumScreen::render() {
    const ProviderDetailModel &m = model();
    if (m.isProviderUnavailable()) {
        mStack->setCurrentWidget(mUnavailable);
        return;
    }
    mStack->setCurrentWidget(mContent);

    const CatalogProvider live = m.liveProvider();
    const ReviewAggregate rating = m.shownRating();
    ProviderDetailHero::Inputs hero;
    hero.provider = live;
    hero.rating = rating.average;
    hero.reviewCount = rating.count;
    hero.isFavorite = m.isFavorite();
    hero.descriptionExpanded = m.descriptionExpanded();
    hero.onToggleFavorite = [this] { toggleFavorite(); };
    hero.onToggleDescription = [this] { model().toggleDescription(); };
    hero.onChooseTariff = [this] { chooseCheapest(); };
    hero.onHelp = [this] { showHelpSheet(); };
    hero.onShare = [this] { shareProvider(); };
    mHero->setInputs(std::move(hero));

    mTabBar->tabBar()->setCounts(live.tariffCount, rating.count);

    ProviderDetailTariffsTab::Inputs tariffs;
    tariffs.provider = live;
    tariffs.sortedTariffs = m.sortedTariffs();
    tariffs.sortMode = m.sortMode();
    tariffs.showAll = m.showAllTariffs();
    tariffs.catalogProviders = m.catalogProviders();
    tariffs.onSortChanged = [this](TariffSortMode mode) { model().chooseSortMode(mode); };
    tariffs.onShowMore = [this] {
        runGuarded(this, QStringLiteral("AppHaptics.uiSecondaryTap"), AppHaptics::uiSecondaryTap());
        model().showAll();
    };
    tariffs.onOpenTariff = [this](const CatalogTariff &t) { openTariff(t); };
    tariffs.onOpenProvider = [this](const CatalogProvider &p) { openSimilar(p); };
    mTariffs->setInputs(std::move(tariffs));
    mReviews->setInputs(m.reviews(), m.eligibility(), m.reviewsFailure());

    mFab->setVisible(m.reviewFabVisible());
    placeOverlays();
}

void ProviderDetailPremiumScreen::placeOverlays() {
    const int w = mContent->width();
    if (w <= 0)
        return;
    mTabs->setGeometry(mContent->rect());
    mHeroHeight = mHero->heightForWidth(w);
    const int headerHeight = mHeroHeight + ProviderDetailTabBarDelegate::kHeight;
    mTariffs->setHeaderHeight(headerHeight);
    mReviews->setHeaderHeight(headerHeight);
    mTariffs->setCollapseRange(mHeroHeight);
    mTariffs->setScrollRange(mHeroHeight);
    mReviews->setScrollRange(mHeroHeight);
    // The hero goes up with the list until it is gone; the tab bar then stays at the top.
    const int collapsed = std::min(currentList()->list()->verticalScrollBar()->value(), mHeroHeight);
    mHeader->setGeometry(0, -collapsed, w, headerHeight);
    mHero->setGeometry(0, 0, w, mHeroHeight);
    mTabBar->setGeometry(0, mHeroHeight, w, ProviderDetailTabBarDelegate::kHeight);
    // Once the hero's back control has mostly gone up, the tab bar carries one.
    const QRect heroBack = mHero->backButton()->geometry();
    mTabBar->setBackShown(collapsed > heroBack.center().y());
    mHeader->raise();
    mFab->raise();
}

void ProviderDetailPremiumScreen::selectTab(int index) {
    if (index == mTabs->currentIndex() || mTabs->isSliding())
        return;
    // The other list starts where the hero stands now: the header keeps its place.
    QScrollBar *from = currentList()->list()->verticalScrollBar();
    ProviderDetailTabList *target = index == 0 ? static_cast<ProviderDetailTabList *>(mTariffs) : mReviews;
    QScrollBar *to = target->list()->verticalScrollBar();
    const int collapsed = std::min(from->value(), mHeroHeight);
    target->list()->layoutNow();
    to->setValue(collapsed < mHeroHeight ? collapsed : std::max(to->value(), mHeroHeight));
    mTabs->slideTo(index, kTabSlideMs, QEasingCurve::OutCubic);
}

bool ProviderDetailPremiumScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == mContent && event->type() == QEvent::Resize) {
        placeOverlays();
        return false;
    }
    // Something in the hero asks for another height (chips wrapping at a new width): the page
    // sizes the hero itself.
    if (watched == mHero && event->type() == QEvent::LayoutRequest) {
        QTimer::singleShot(0, this, [self = QPointer<ProviderDetailPremiumScreen>(this)] {
            if (self)
                self->placeOverlays();
        });
        return false;
    }
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        if (std::abs(delta.x()) > std::abs(delta.y())) {
            // A sideways swipe turns the tabs once it has travelled a notch.
            mSwipe += delta.x();
            if (std::abs(mSwipe) >= kSwipeThreshold) {
                const int next = mTabs->currentIndex() + (mSwipe < 0 ? 1 : -1);
                mSwipe = 0;
                if (next >= 0 && next < mTabs->count())
                    selectTab(next);
            }
            return true;
        }
        mSwipe = 0;
        if (watched == mHero || watched == mTabBar) {
            // The hero and the tab bar lie over the list: its wheel turns scroll the list.
            QCoreApplication::sendEvent(currentList()->list()->viewport(), event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProviderDetailPremiumScreen::chooseCheapest() {
    if (const std::optional<CatalogTariff> cheapest = model().cheapestTariff())
        openTariff(*cheapest);
}

void ProviderDetailPremiumScreen::showHelpSheet() { runGuarded(this, QStringLiteral("ProviderDetail.help"), helpSheetFlow()); }

QCoro::Task<> ProviderDetailPremiumScreen::helpSheetFlow() {
    WidgetGuard guard(this);
    co_await AppHaptics::uiPrimaryTap();
    guard.check();
    ModalContent content = [] { return premiumHelpSheet(); };
    RouteOptions options;
    options.name = kProviderHelpSheet;
    options.surfaceColor = QColor::fromRgba(PD::kCardFill);
    options.cornerRadius = 20;
    const std::optional<QString> key = co_await showSheet<QString>(this, std::move(content), std::move(options));
    guard.check();
    if (key)
        handleHelpAction(*key);
}

void ProviderDetailPremiumScreen::handleHelpAction(const QString &key) {
    playTapHaptic(TapHaptic::primary);
    if (key == QLatin1String("pelora"))
        askPelora(TapHaptic::none);
    else
        askProvider(TapHaptic::none);
}

void ProviderDetailPremiumScreen::openSimilar(const CatalogProvider &provider) {
    Navigator *nav = Navigator::maybeOf(this);
    if (!nav)
        return;
    RouteOptions options;
    options.name = QStringLiteral("/provider-detail");
    runGuarded(nav, QStringLiteral("ProviderDetailPremiumScreen.push"), nav->push(new ProviderDetailPremiumScreen(provider), options));
}

#include "moc_provider_detail_premium_screen.cpp"
