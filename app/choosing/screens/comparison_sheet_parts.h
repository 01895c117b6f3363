#pragma once

#include "catalog/catalog_models.h"
#include "utils/lazy_list_model.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/navigation/navigator.h"

#include <functional>

class CatalogTabHeader;
class KitIcon;
class LazyList;
class ProviderAvatarTile;

// What the comparison's pages and sheets share.

// A page header with a back button (object name "comparisonPageBack") that runs onBack: the
// title over the subtitle, the bottom border.
CatalogTabHeader *comparisonPageHeader(const QString &title, const QString &subtitle, std::function<void()> onBack);

// A sheet over the catalogue: scroll-controlled up to 85 % of the height, the grab handle, top
// corners of 20 on the page background.
RouteOptions comparisonSheetOptions(const QString &name);

// One provider of a sheet's list: its avatar (40, corner radius 10), the name in medium weight,
// its geo under it and a trailing mark (a chevron, the compared check in accent or the add mark
// in textSecondary). A row that cannot be chosen takes no taps.
class ComparisonProviderRow : public KitListTile {
    Q_OBJECT
public:
    enum class Mark { Chevron, Compared, Add };

    ComparisonProviderRow();

    void setProvider(const CatalogProvider &provider, Mark mark);
    const CatalogProvider &provider() const { return mProvider; }
    Mark mark() const { return mMark; }

private:
    ProviderAvatarTile *mAvatar;
    KitIcon *mMarkIcon;
    CatalogProvider mProvider;
    Mark mMark = Mark::Chevron;
};

// A list row of a sheet: one provider and the key that keeps repeated ids apart.
struct ComparisonProviderItem {
    CatalogProvider provider;
    QString key;
};

// The rows of a provider list.
class ComparisonProviderListModel : public LazyVectorModel<ComparisonProviderItem> {
public:
    explicit ComparisonProviderListModel(QObject *parent = nullptr);
    void setProviders(const CatalogProviderList &shown);
    CatalogProviderList providers() const;
};

// A lazy list of ComparisonProviderRow over model; each bound row gets its mark from markOf and
// a tap on a choosable row runs onChoose.
LazyList *comparisonProviderList(ComparisonProviderListModel *model,
                                 std::function<ComparisonProviderRow::Mark(const CatalogProvider &)> markOf,
                                 std::function<void(const CatalogProvider &)> onChoose);
