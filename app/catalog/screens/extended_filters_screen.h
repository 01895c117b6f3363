#pragma once

#include "catalog/catalog_controller.h"
#include "catalog/catalog_filter_model.h"
#include "catalog/catalog_models.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class CatalogScopeFollower;
class CatalogTabHeader;
class CompactCheckboxTile;
class FilterChipTile;
class FilterEmptyResults;
class KitButton;
class KitFlowLayout;
class KitLabel;
class KitSwitch;
class KitTextField;
class MultiSelectDropdown;
class ProviderCard;
class QScrollArea;
class QVBoxLayout;

// The extended filters of the filters tab: the whole catalogue narrowed by name, category, top
// status, unlimited devices, minimum rating and reviews, tag, starting price and countries, with
// the matching providers listed under the filters as they change. All choosing and matching is
// CatalogFilterModel's; the screen shows its state and the catalogue it finds above itself
// (CatalogScope), and follows both. The result cards' hearts toggle the provider's favourite.
class ExtendedFiltersScreen : public QWidget {
    Q_OBJECT
public:
    explicit ExtendedFiltersScreen(QWidget *parent = nullptr);
    ~ExtendedFiltersScreen() override;

    CatalogFilterModel *model() const { return mModel; }
    // The catalogue followed now (none without a scope above the screen).
    CatalogController *catalog() const;
    const CatalogFilterView &currentView() const { return mView; }
    const QSet<QString> &favoriteIds() const { return mFavoriteIds; }

    CatalogTabHeader *header() const { return mHeader; }
    KitButton *resetButton() const { return mReset; }
    KitTextField *nameField() const { return mName; }
    FilterChipTile *tierChip(ProviderCatalogTier tier) const;
    CompactCheckboxTile *topOnlyRow() const { return mTopOnly; }
    CompactCheckboxTile *unlimitedRow() const { return mUnlimited; }
    const QList<FilterChipTile *> &ratingChips() const { return mRatingChips; }
    const QList<FilterChipTile *> &reviewChips() const { return mReviewChips; }
    // "Все" first, then one chip per tag; empty while the catalogue has no tags.
    const QList<FilterChipTile *> &tagChips() const { return mTagChips; }
    KitLabel *noTagsNote() const { return mNoTags; }
    KitSwitch *priceSwitch() const { return mPriceSwitch; }
    KitLabel *priceSwitchLabel() const { return mPriceLabel; }
    QWidget *priceChipRow() const { return mPriceRow; }
    const QList<FilterChipTile *> &priceChips() const { return mPriceChips; }
    QWidget *countrySection() const { return mCountrySection; }
    MultiSelectDropdown *countryDropdown() const { return mCountries; }
    KitLabel *foundCount() const { return mFoundCount; }
    // The result cards in the order shown.
    QList<ProviderCard *> resultCards() const;
    FilterEmptyResults *emptyResults() const { return mEmpty; }
    QScrollArea *scrollArea() const { return mScroll; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildFilterBlock();
    QWidget *buildNameSection();
    QWidget *buildCategorySection();
    QWidget *buildTopSection();
    QWidget *buildRatingSection();
    QWidget *buildReviewSection();
    QWidget *buildTagSection();
    QWidget *buildPriceSection();
    QWidget *buildCountrySection();
    QWidget *buildFoundLine();
    void onCatalogChanged();
    void refresh();
    void syncControls();
    void syncTags(const QStringList &tags);
    void syncCountries(const QStringList &countries);
    void showResults();
    ProviderCard *cardFor(const CatalogProvider &provider);
    void reloadFavorites();
    void applyFavorites(const QSet<QString> &ids);
    QCoro::Task<> toggleFavorite(QString providerId);
    void openProvider(const CatalogProvider &provider);

    CatalogFilterModel *mModel;
    CatalogScopeFollower *mCatalogFollower = nullptr;
    CatalogFilterView mView;
    QSet<QString> mFavoriteIds;
    QSet<QString> mTogglingFavorites;

    CatalogTabHeader *mHeader = nullptr;
    KitButton *mReset = nullptr;
    QScrollArea *mScroll = nullptr;
    KitTextField *mName = nullptr;
    FilterChipTile *mLteChip = nullptr;
    FilterChipTile *mWifiChip = nullptr;
    CompactCheckboxTile *mTopOnly = nullptr;
    CompactCheckboxTile *mUnlimited = nullptr;
    QList<FilterChipTile *> mRatingChips;
    QList<FilterChipTile *> mReviewChips;
    QWidget *mTagBox = nullptr;
    KitFlowLayout *mTagFlow = nullptr;
    QStringList mShownTags;
    QList<FilterChipTile *> mTagChips;
    KitLabel *mNoTags = nullptr;
    KitSwitch *mPriceSwitch = nullptr;
    KitLabel *mPriceLabel = nullptr;
    QWidget *mPriceRow = nullptr;
    QList<FilterChipTile *> mPriceChips;
    QWidget *mCountrySection = nullptr;
    MultiSelectDropdown *mCountries = nullptr;
    KitLabel *mFoundCount = nullptr;
    QWidget *mResultsBox = nullptr;
    QVBoxLayout *mResultsColumn = nullptr;
    FilterEmptyResults *mEmpty = nullptr;
    // Cards of the catalogue as loaded now, by provider id; a new catalogue builds new ones.
    QHash<QString, ProviderCard *> mCards;
};
