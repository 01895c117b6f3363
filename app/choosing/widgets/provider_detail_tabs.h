#pragma once

#include "catalog/catalog_models.h"
#include "reviews/provider_review.h"
#include "reviews/review_eligibility_service.h"
#include "utils/lazy_list_model.h"
#include "choosing/widgets/provider_detail_sections.h"
#include "widgets/kit/controls/pressable.h"

#include <QtCore/QHash>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class KitHorizontalStrip;
class KitLabel;
class KitTabList;
class LazyList;

// The tabs of the premium provider page and their pieces, on the black page.

// The two tabs, "Тарифы (n)" and "Отзывы (n)", of equal width; the selected one in white
// semibold over a pink underline, the other in white at 60 %. A tap reports the tab. The bar
// paints them; a tab list of clear tabs over the halves takes the taps and the keyboard.
class ProviderDetailTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    explicit ProviderDetailTabBar(QWidget *parent = nullptr);

    void setCounts(qint64 tariffCount, qint64 reviewCount);
    // The selection shown; fractional while the tab contents slide (the underline follows).
    void setSelection(qreal position);
    int selectedIndex() const { return int(std::lround(mPosition)); }
    QString label(int index) const;
    QRect tabRect(int index) const;
    KitTabList *tabList() const { return mTabList; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void tabTapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    KitTabList *mTabList;
    qint64 mTariffs = 0;
    qint64 mReviews = 0;
    qreal mPosition = 0;
};

// The pinned header around the tab bar: the bar below a 54-point inset, on black at 95 %, one
// fixed height.
class ProviderDetailTabBarDelegate : public QWidget {
    Q_OBJECT
public:
    // No room for a phone's status bar above the tabs: the bar is the tabs and a back control.
    static constexpr int kHeight = ProviderDetailTabBar::kHeight + 1;

    explicit ProviderDetailTabBarDelegate(ProviderDetailTabBar *tabBar, QWidget *parent = nullptr);
    ProviderDetailTabBar *tabBar() const { return mTabBar; }
    // The back control, shown once the hero's own has scrolled away; its place stays kept, so
    // the tabs do not move when it comes.
    QAbstractButton *backButton() const { return mBack; }
    void setBackShown(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderDetailTabBar *mTabBar;
    QAbstractButton *mBack;
};

// The five sort orders as chips in a row 44 high; the chosen one on the brand gradient with the
// accent glow. A tap on another plays the secondary tap haptic and then reports its order; a tap
// on the chosen one does nothing.
class ProviderDetailSortChips : public QWidget {
    Q_OBJECT
public:
    explicit ProviderDetailSortChips(QWidget *parent = nullptr);

    void setSelected(TariffSortMode mode);
    TariffSortMode selected() const { return mSelected; }
    void setOnSelected(std::function<void(TariffSortMode)> onSelected) { mOnSelected = std::move(onSelected); }
    QAbstractButton *chip(TariffSortMode mode) const;

private:
    TariffSortMode mSelected = TariffSortMode::recommended;
    std::function<void(TariffSortMode)> mOnSelected;
    KitHorizontalStrip *mStrip;
};

// "Показать ещё N тарифов" with a chevron: an outlined button 44 high across the width.
class ProviderDetailShowMoreButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProviderDetailShowMoreButton(QWidget *parent = nullptr);
    void setHiddenCount(qint64 hidden);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "Похожие провайдеры" (20, bold) and a sideways row of up to six premium tiles, 28 below what
// precedes it; nothing when none is similar. A tap plays the provider-card haptic and then
// reports the provider.
class RedesignSimilarProvidersSection : public SimilarProvidersStripSection {
    Q_OBJECT
public:
    explicit RedesignSimilarProvidersSection(QWidget *parent = nullptr);

protected:
    Pressable *makeCard(const CatalogProvider &provider) override;
};

// A lazy list under the page's hero: its first row is empty space as high as the hero and the
// pinned tab bar together, which the page lays over it; its last row leaves room for the page's
// floating button and, for short content, enough more that the list still scrolls the hero away.
class ProviderDetailTabList : public QWidget {
    Q_OBJECT
public:
    explicit ProviderDetailTabList(QWidget *parent = nullptr);
    ~ProviderDetailTabList() override;

    static constexpr int kBottomSpace = 80;

    LazyList *list() const { return mList; }
    void setHeaderHeight(int height);
    int headerHeight() const { return mHeaderHeight; }
    // How far the list must scroll, whatever its content (the hero's height).
    void setScrollRange(int range);
    int bottomSpace() const { return mBottomSpace; }

protected:
    struct Row {
        int kind = 0;
        QString key;
        int index = 0; // the row's item (grid rows: the first tariff; reviews: the review)
        quint64 stamp = 0; // changes when the row shows something new

        bool operator==(const Row &) const = default;
    };
    enum Kind { HeaderRow = 0, BottomRow = 100 };

    // Sets the rows; the bottom row is added after them.
    void setRows(std::vector<Row> rows);
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    const Row &rowAt(int row) const { return mRows.at(row); }

    LazyList *mList;

private:
    void fitBottom();

    int mHeaderHeight = 0;
    int mScrollRange = 0;
    int mBottomSpace = kBottomSpace;
    LazyVectorModel<Row> mRows;
};

// Tab 0: the sort chips (two tariffs or more), "Найдено тарифов: n", the tariffs in a grid of two
// columns (the first four until "Показать ещё"), the similar providers and room for the floating
// button; without tariffs only the empty body. The list remembers its scroll position per sort
// order.
class ProviderDetailTariffsTab : public ProviderDetailTabList {
    Q_OBJECT
public:
    struct Inputs {
        CatalogProvider provider;
        QList<CatalogTariff> sortedTariffs;
        TariffSortMode sortMode = TariffSortMode::recommended;
        bool showAll = false;
        CatalogProviderList catalogProviders;
        std::function<void(TariffSortMode)> onSortChanged;
        std::function<void()> onShowMore;
        std::function<void(const CatalogTariff &)> onOpenTariff;
        std::function<void(const CatalogProvider &)> onOpenProvider;
    };
    static constexpr int kGridGap = 12;

    explicit ProviderDetailTariffsTab(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return mInputs; }
    // How far the list lies below the hero (the part of its offset past the collapsing hero).
    void setCollapseRange(int range) { mCollapseRange = range; }
    int visibleTiles() const;

private:
    enum Kind { EmptyRow = 1, SortRow, CountRow, GridRow, ShowMoreRow, SimilarRow };
    void bindKinds();

    Inputs mInputs;
    bool mHasInputs = false;
    QHash<int, int> mOffsetBySort;
    int mCollapseRange = 0;
};

// Tab 1: the reviews as premium cards, 12 apart, with room below for the floating button; or
// "Пока нет отзывов" with its line.
class ProviderDetailReviewsTab : public ProviderDetailTabList {
    Q_OBJECT
public:
    explicit ProviderDetailReviewsTab(QWidget *parent = nullptr);

    // failure: why the reviews could not be loaded (empty when they were); shown with a retry in
    // place of "no reviews yet" while there are none.
    void setInputs(ProviderReviewList reviews, std::optional<ReviewEligibilityResult> eligibility,
                   QString failure = {});
    const ProviderReviewList &reviews() const { return mReviews; }

Q_SIGNALS:
    void retryRequested();

private:
    enum Kind { EmptyRow = 1, ReviewRow, FailedRow };

    ProviderReviewList mReviews;
    std::optional<ReviewEligibilityResult> mEligibility;
    QString mFailure;
};
