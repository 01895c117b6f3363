#pragma once

#include "catalog/catalog_models.h"
#include "reviews/ratings_model.h"
#include "utils/lazy_list_model.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class CatalogScopeFollower;
class CatalogController;
class CatalogFilterPills;
class CatalogTabHeader;
class KitHorizontalStrip;
class KitTintChip;
class LazyList;
class PhysicsListWiggle;
class ProviderCard;
class QVariantAnimation;
class SearchBarWidget;
class TextEditingController;

// The sort button of the ratings header: the sort glyph and the current order's label (one line,
// at most 100 wide, cut with "…") in a small bordered box.
class RatingsSortButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMaxLabelWidth = 100;

    explicit RatingsSortButton(QWidget *parent = nullptr);

    // The label as painted (elided).
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One row of the ratings list: the header block, the loading or empty block, or a provider.
struct RatingsRow {
    int kind = 0;
    QString key;
    int resultIndex = -1; // provider rows: the position in the result
    size_t stamp = 0;     // changes whenever what the row shows changes
    bool operator==(const RatingsRow &) const = default;
};

// The filters tab's ranking (tab 4 while the extended filters are not shown): every provider of
// the catalogue above it (CatalogScope), searched, narrowed by connectivity, devices and a
// feature, in one of six orders, with the active choices as removable chips. The header, the
// filters and the cards scroll together in one lazy list (only the visible cards are built);
// the whole list shakes sideways when a chip is removed, the filters are reset or a feature
// leaves fewer than half of the providers. Its choices live as long as the screen; RatingsModel
// holds them.
class RatingsScreen : public QWidget {
    Q_OBJECT
public:
    enum RowKind { HeaderRow = 0, LoadingRow = 1, EmptyRow = 2, ProviderRow = 3 };

    static constexpr int kWiggleMs = 220;
    static constexpr qreal kWiggleAmplitude = 2;
    static constexpr int kSortMenuRowHeight = 48;
    static constexpr int kSortMenuOffset = 36;
    static constexpr const char *kSortMenuName = "ratings_sort_menu";
    static constexpr const char *kNothingFoundText = "Ничего не найдено";

    explicit RatingsScreen(QWidget *parent = nullptr);
    ~RatingsScreen() override;

    RatingsModel *model() const { return mModel; }
    CatalogController *catalog() const;
    // The providers shown, as of the last build.
    const CatalogProviderList &result() const { return mResult; }
    const QSet<QString> &favoriteIds() const { return mFavoriteIds; }

    CatalogTabHeader *header() const { return mHeader; }
    RatingsSortButton *sortButton() const { return mSortButton; }
    KitTintChip *countBadge() const { return mCountBadge; }
    SearchBarWidget *searchBar() const { return mSearchBar; }
    TextEditingController *searchController() const { return mSearchController; }
    CatalogFilterPills *connectivityPills() const { return mConnectivity; }
    CatalogFilterPills *devicePills() const { return mDevices; }
    // The feature chips in the catalogue's order; the row is hidden while there are none.
    const QList<KitTintChip *> &featureChips() const { return mFeatureChips; }
    KitHorizontalStrip *featureRow() const { return mFeatureRow; }
    // The chips of the active choices (without "Сбросить") and their row.
    const QList<KitTintChip *> &activeChips() const { return mActiveChips; }
    KitTintChip *resetChip() const { return mResetChip; }
    KitHorizontalStrip *activeRow() const { return mActiveRow; }
    LazyList *list() const { return mList; }
    const LazyVectorModel<RatingsRow> &rows() const { return mRows; }
    PhysicsListWiggle *wiggle() const { return mWiggle; }
    QVariantAnimation *wiggleAnimation() const { return mWiggleAnimation; }
    // The provider cards built now, top to bottom.
    QList<ProviderCard *> builtCards() const;
    bool showsLoading() const;
    bool showsEmpty() const;

    // The search as the field's edits report it; the field follows the controller.
    void onSearchChanged(const QString &text);
    void tapFeature(const QString &label);
    void removeActiveChip(const RatingsActiveChip &chip);
    void resetFilters();
    void openSortMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildTop();
    void bindRowKinds();
    // What a build does: the result from the catalogue and the choices, the controls, the rows.
    void rebuild();
    void syncFeatureChips(const QStringList &labels);
    void syncActiveChips();
    void runWiggle();
    int fillHeight() const;
    QCoro::Task<> pickSort();
    QCoro::Task<> resetThenShake(int tally);
    void reloadFav();
    QCoro::Task<> toggleFavorite(QString providerId);
    void openProvider(const CatalogProvider &provider);

    RatingsModel *mModel;
    TextEditingController *mSearchController;
    CatalogScopeFollower *mCatalogFollower = nullptr;
    CatalogProviderList mSeenProviders;
    quint64 mProvidersRevision = 0;
    CatalogProviderList mResult;
    QSet<QString> mFavoriteIds;
    QSet<QString> mTogglingFavorites;
    LazyVectorModel<RatingsRow> mRows;

    QWidget *mTop = nullptr;
    bool mTopHandedOut = false;
    CatalogTabHeader *mHeader = nullptr;
    RatingsSortButton *mSortButton = nullptr;
    KitTintChip *mCountBadge = nullptr;
    SearchBarWidget *mSearchBar = nullptr;
    CatalogFilterPills *mConnectivity = nullptr;
    CatalogFilterPills *mDevices = nullptr;
    KitHorizontalStrip *mFeatureRow = nullptr;
    QStringList mFeatureLabels;
    QList<KitTintChip *> mFeatureChips;
    KitHorizontalStrip *mActiveRow = nullptr;
    QList<RatingsActiveChip> mShownActive;
    QList<KitTintChip *> mActiveChips;
    KitTintChip *mResetChip = nullptr;
    LazyList *mList = nullptr;
    PhysicsListWiggle *mWiggle = nullptr;
    QVariantAnimation *mWiggleAnimation = nullptr;
};
