/*
 * Builds what the comparison's pages and sheets have in common: a header with a back button, the
 * options of a sheet and a lazy list of provider rows. setProviders() turns providers into keyed
 * items; the list creates row widgets through its LazyRowKind and binds them to items, asking
 * markOf for the mark each time. A row keeps a copy of the provider it was last bound to and a tap
 * reads that copy, so the tap goes with what the row shows.
 */
#include "choosing/screens/comparison_sheet_parts.h"
#include "widgets/kit/style/app_icon.h"

#include "widgets/kit/pages/catalog_tab_header.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "theme/app_palette.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/lazy_list.h"

#include <QtCore/QHash>

namespace {
constexpr int kSheetAvatar = 40;
constexpr double kSheetMaxHeight = 0.85;
// AddProviderSheet::sizeHint() counts the same 64 for a row; the two belong together.
constexpr int kSheetRowEstimate = 64;

} // namespace

CatalogTabHeader *comparisonPageHeader(const QString &title, const QString &subtitle, std::function<void()> onBack) {
    auto *header = new CatalogTabHeader(title, subtitle);
    header->setObjectName(QStringLiteral("comparisonPageHeader"));
    header->setIncludeTopInset(true);
    header->setShowBottomBorder(true);
    auto *back = new KitIconButton(AppIcon::Back, KitColor::TextPrimary);
    back->setObjectName(QStringLiteral("comparisonPageBack"));
    back->setToolTip(QStringLiteral("Назад"));
    // The header is the context object, so the connection ends with it. An empty onBack leaves a
    // button that does nothing.
    QObject::connect(back, &QAbstractButton::clicked, header, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
    });
    header->setLeading(back);
    return header;
}

RouteOptions comparisonSheetOptions(const QString &name) {
    RouteOptions options;
    options.name = name;
    options.showDragHandle = true;
    options.maxHeightFactor = kSheetMaxHeight;
    options.cornerRadius = 20;
    options.surfaceColor = KitColor::Background;
    return options;
}

// ComparisonProviderRow

ComparisonProviderRow::ComparisonProviderRow()
    : mAvatar(new ProviderAvatarTile(ProviderAvatarInputs{.size = kSheetAvatar, .cornerRadius = 10})),
      mMarkIcon(new KitIcon(AppIcon::ChevronRight, 22, KitColor::TextTertiary)) {
    setObjectName(QStringLiteral("comparisonProviderRow"));
    mMarkIcon->setObjectName(QStringLiteral("comparisonProviderRowMark"));
    setLeadingWidget(mAvatar);
    setTrailingWidget(mMarkIcon);
}

// Also called on rows that showed another provider before, so every case below sets both icon and
// colour and nothing of the earlier mark remains.
void ComparisonProviderRow::setProvider(const CatalogProvider &provider, Mark mark) {
    mProvider = provider;
    mMark = mark;
    mAvatar->setInputs(ProviderAvatarInputs::forProvider(provider, kSheetAvatar, 10));
    setTitle(provider.name);
    setSubtitle(provider.geo);
    switch (mark) {
    case Mark::Chevron:
        mMarkIcon->setIcon(AppIcon::ChevronRight);
        mMarkIcon->setColor(KitColor::TextTertiary);
        break;
    case Mark::Compared:
        mMarkIcon->setIcon(AppIcon::CheckCircle);
        mMarkIcon->setColor(KitColor::Accent);
        break;
    case Mark::Add:
        mMarkIcon->setIcon(AppIcon::Add);
        mMarkIcon->setColor(KitColor::TextSecondary);
        break;
    }
    // A compared provider cannot be chosen again.
    setClickable(mark != Mark::Compared);
}

// ComparisonProviderListModel

ComparisonProviderListModel::ComparisonProviderListModel(QObject *parent)
    : LazyVectorModel<ComparisonProviderItem>([](const ComparisonProviderItem &) { return 0; },
                                              [](const ComparisonProviderItem &item) { return item.key; }, parent) {}

void ComparisonProviderListModel::setProviders(const CatalogProviderList &shown) {
    std::vector<ComparisonProviderItem> items;
    items.reserve(size_t(shown.size()));
    QHash<QString, int> seen;
    for (const CatalogProvider &provider : shown) {
        // The post-increment yields how often the id came earlier: ids a, b, a get the keys a, b
        // and a#1. The first one keeps the plain id, so its key does not depend on later repeats.
        const int repeat = seen[provider.id]++;
        items.push_back({provider, repeat == 0 ? provider.id : provider.id + u'#' + QString::number(repeat)});
    }
    setItems(std::move(items));
}

CatalogProviderList ComparisonProviderListModel::providers() const {
    // Repeated providers come back as often as they were set, in the shown order.
    CatalogProviderList out;
    for (const ComparisonProviderItem &item : items())
        out.append(item.provider);
    return out;
}

LazyList *comparisonProviderList(ComparisonProviderListModel *model,
                                 std::function<ComparisonProviderRow::Mark(const CatalogProvider &)> markOf,
                                 std::function<void(const CatalogProvider &)> onChoose) {
    auto *list = new LazyList;
    list->setObjectName(QStringLiteral("comparisonProviderList"));
    LazyRowKind kind;
    // Runs before the row has a provider. The tap is connected once for each widget and asks the
    // row whom it shows at that moment; a provider captured here would be outdated after the next
    // bind.
    kind.create = [list, onChoose = std::move(onChoose)]() -> QWidget * {
        auto *row = new ComparisonProviderRow;
        QObject::connect(row, &Pressable::clicked, list, [row, onChoose] {
            // An empty onChoose is allowed and makes the list one that only shows.
            if (row->mark() != ComparisonProviderRow::Mark::Compared && onChoose)
                onChoose(row->provider());
        });
        return row;
    };
    // markOf is called without a test, so unlike onChoose it must not be empty. The model is held
    // as a plain pointer and has to live as long as rows can be bound.
    kind.bind = [model, markOf = std::move(markOf)](QWidget *widget, int row) {
        const CatalogProvider &provider = model->at(row).provider;
        // The cast holds because kind 0 is the only kind registered here and its create returns a
        // ComparisonProviderRow.
        static_cast<ComparisonProviderRow *>(widget)->setProvider(provider, markOf(provider));
    };
    kind.estimatedHeight = kSheetRowEstimate;
    list->setRowKind(0, std::move(kind));
    list->setModel(model);
    return list;
}

#include "moc_comparison_sheet_parts.cpp"
