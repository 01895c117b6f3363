#pragma once

#include "choosing/screens/provider_detail_page_base.h"
#include "utils/lazy_list_model.h"

class KitPageBar;
class FavoriteHeartIcon;
class LazyList;
class ProviderUnavailableView;
class QStackedLayout;

// The standard look of a provider's page: an app bar with the name and the favourite heart over
// one list: the header card (avatar, name, locations, features, countries, rating, description,
// the two help buttons and the review action), "Тарифы" with the sort chips and the tariff
// cards (or the placeholder without tariffs), the similar providers, and "Отзывы" with the first
// eight reviews. Once the catalogue has loaded without the provider only the unavailable page
// shows.
class ProviderDetailStandardScreen : public ProviderDetailPageBase {
    Q_OBJECT
public:
    explicit ProviderDetailStandardScreen(CatalogProvider provider, QWidget *parent = nullptr);
    ~ProviderDetailStandardScreen() override;

    LazyList *list() const { return mList; }
    KitPageBar *appBar() const { return mAppBar; }
    FavoriteHeartIcon *heart() const { return mHeart; }
    bool showsUnavailable() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Row {
        int kind = 0;
        QString key;
        int index = 0;
        quint64 stamp = 0;

        bool operator==(const Row &) const = default;
    };
    enum Kind { HeaderRow, TariffsTitleRow, TariffRow, NoTariffsRow, SimilarRow, ReviewsTitleRow, NoReviewsRow, ReviewRow,
                ReviewsFailedRow };

    void bindKinds();
    void render();
    void openSimilar(const CatalogProvider &provider);

    QStackedLayout *mStack;
    ProviderUnavailableView *mUnavailable;
    QWidget *mContent;
    KitPageBar *mAppBar;
    FavoriteHeartIcon *mHeart;
    LazyList *mList;
    LazyVectorModel<Row> mRows;
    QList<CatalogTariff> mTariffs;
    ProviderReviewList mShownReviews;
};
