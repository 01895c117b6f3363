/*
 * Lets the user pick one tariff in a modal sheet and adds it to the comparison. The coroutine
 * checks for a free slot, copies the catalogue and the compared slot keys, and suspends until the
 * sheet closes. Inside the sheet, selectProvider() and clearSelection() move between the two
 * stages and keep mSelected, the title, the back button and the visible page in step. A tap on a
 * tariff not yet compared finishes the sheet with an entry, which the resumed coroutine passes to
 * addTariff(); closing without a pick changes nothing.
 */
#include "choosing/screens/tariff_compare_picker_sheet.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_controller.h"
#include "widgets/kit/pages/search_bar_widget.h"
#include "choosing/comparison_log.h"
#include "choosing/comparison_table_model.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/controls/text_editing_controller.h"
#include "widgets/kit/lists/kit_layouts.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>

#include <algorithm>

namespace {

} // namespace

QCoro::Task<> showTariffComparePickerSheet(QWidget *context) {
    ComparisonController *comparison = ComparisonScope::maybeOf(context);
    if (!comparison) {
        qCWarning(lcComparison) << "tariff picker: no comparison above the screen";
        co_return;
    }
    if (comparison->tariffs().size() >= ComparisonController::maxSlots)
        co_return;
    // The keys are taken once, at opening, so the check marks show the comparison as it was then.
    // They must have the form that catalogTariffKey() builds, because selectProvider() looks
    // tariffs up by that.
    QSet<QString> keys;
    for (const ComparisonTariffEntry &entry : comparison->tariffs())
        keys.insert(entry.slotKey());
    const CatalogController *catalog = CatalogScope::maybeOf(context);
    // With no catalogue in scope the sheet still opens, only with an empty provider list.
    const CatalogProviderList catalogue = catalog ? catalog->providers() : CatalogProviderList();
    // A QPointer turns null if the controller is destroyed while the coroutine is suspended, which
    // a raw pointer would not reveal.
    const QPointer<ComparisonController> guard(comparison);

    // The captures are copies, so the sheet can be built without referring to the catalogue
    // controller or the comparison.
    ModalContent content = [catalogue, keys]() -> QWidget * { return new TariffComparePickerSheet(catalogue, keys); };
    RouteOptions options = comparisonSheetOptions(QString::fromLatin1(kTariffComparePickerSheet));
    const std::optional<ComparisonTariffEntry> picked =
        co_await showSheet<ComparisonTariffEntry>(context, std::move(content), std::move(options));
    // The comparison lives for the process; the pick counts even when the screen has gone.
    if (picked && guard)
        guard->addTariff(*picked);
}

TariffComparePickerSheet::TariffComparePickerSheet(CatalogProviderList catalogue, QSet<QString> comparedKeys,
                                                   QWidget *parent)
    : QWidget(parent), mCatalogue(std::move(catalogue)), mComparedKeys(std::move(comparedKeys)),
      mQuery(new TextEditingController(this)), mModel(new ComparisonProviderListModel(this)),
      mBack(new KitIconButton(AppIcon::Back, KitColor::TextPrimary)),
      mTitle(new KitLabel(QString(), KitLabel::style(FontRole::Text, 18, 600, KitColor::TextPrimary))),
      mStages(new QStackedWidget) {
    setObjectName(QStringLiteral("tariffComparePickerSheet"));
    mBack->setObjectName(QStringLiteral("tariffPickerBack"));
    mBack->setToolTip(QStringLiteral("Назад"));
    mTitle->setObjectName(QStringLiteral("tariffPickerTitle"));
    connect(mBack, &QAbstractButton::clicked, this, &TariffComparePickerSheet::clearSelection);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(8, 0, 16, 0);
    titleRow->setSpacing(4);
    titleRow->addWidget(mBack);
    titleRow->addWidget(mTitle, 1);

    // Stage 1: the providers.
    auto *providers = new QWidget;
    providers->setObjectName(QStringLiteral("tariffPickerProviders"));
    auto *providerColumn = new QVBoxLayout(providers);
    providerColumn->setContentsMargins(0, 0, 0, 0);
    providerColumn->setSpacing(8);
    // The typed text lives in mQuery, which switching stages does not touch; that is why the query
    // is still there on return.
    mSearch = new SearchBarWidget(mQuery, [this](const QString &query) { filter(query); }, QStringLiteral("Поиск…"));
    auto *search = new QHBoxLayout;
    search->setContentsMargins(16, 0, 16, 0);
    search->addWidget(mSearch);
    providerColumn->addLayout(search);
    mList = comparisonProviderList(
        mModel, [](const CatalogProvider &) { return ComparisonProviderRow::Mark::Chevron; },
        [this](const CatalogProvider &provider) { selectProvider(provider); });
    providerColumn->addWidget(mList, 1);
    mStages->addWidget(providers);

    // Stage 2: the chosen provider's tariffs.
    auto *tariffs = new QWidget;
    tariffs->setObjectName(QStringLiteral("tariffPickerTariffs"));
    mTariffColumn = new QVBoxLayout(tariffs);
    mTariffColumn->setContentsMargins(0, 0, 0, 0);
    mTariffColumn->setSpacing(0);
    // This stretch stays the last item of the column and pushes the rows to the top;
    // selectProvider() counts on it being there.
    mTariffColumn->addStretch(1);
    mStages->addWidget(kitVerticalScroll(tariffs, QStringLiteral("tariffPickerTariffScroll")));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    column->addLayout(titleRow);
    column->addWidget(mStages, 1);

    // The opening state is set by the methods that also change it later. They use mStages and the
    // model, so they run after the pages are built.
    filter(QString());
    clearSelection();
}

// Derived from mSelected and not from the visible page, so the two must be changed together.
int TariffComparePickerSheet::stage() const { return mSelected ? 2 : 1; }

QString TariffComparePickerSheet::title() const { return mTitle->plainText(); }

void TariffComparePickerSheet::filter(const QString &query) {
    // Filtering starts from the whole catalogue and not from the shown rows, so shortening the
    // query from "ab" to "a" brings providers back.
    mModel->setProviders(filterComparisonProviders(mCatalogue, query));
}

void TariffComparePickerSheet::selectProvider(const CatalogProvider &provider) {
    mSelected = provider;
    for (KitListTile *row : std::as_const(mTariffRows)) {
        // deleteLater() frees the row only once control is back in the event loop; hiding it now
        // keeps the old provider's tariffs from showing among the new ones.
        row->hide();
        row->deleteLater();
    }
    mTariffRows.clear();
    for (const CatalogTariff &tariff : provider.tariffs) {
        const bool compared = mComparedKeys.contains(catalogTariffKey(provider.id, tariff.tariffId));
        auto *row = new KitListTile(tariff.name, comparisonTariffPickerLine(tariff));
        row->setObjectName(QStringLiteral("tariffPickerRow"));
        auto *mark = new KitIcon(compared ? AppIcon::CheckCircle : AppIcon::Add, 22,
                                 compared ? KitColor::Accent : KitColor::TextSecondary);
        mark->setObjectName(QStringLiteral("tariffPickerRowMark"));
        row->setTrailingWidget(mark);
        row->setClickable(!compared);
        // A compared tariff gets no handler at all, so it cannot be picked even if its row were to
        // report a click.
        if (!compared) {
            // The entry is built now and captured by value, since the provider reference need not
            // be valid when the click comes.
            const ComparisonTariffEntry entry(provider, tariff);
            connect(row, &Pressable::clicked, this, [this, entry] { Navigator::finish(this, entry); });
        }
        // Inserts just before the stretch, which keeps stored order. With two old rows still
        // awaiting deletion the count is 3, so the first new row goes to index 2 and the next to
        // index 3.
        mTariffColumn->insertWidget(mTariffColumn->count() - 1, row);
        mTariffRows.append(row);
    }
    mTitle->setText(provider.name);
    mBack->show();
    // The index follows the order of the addWidget() calls in the constructor: 0 is the providers,
    // 1 the tariffs.
    mStages->setCurrentIndex(1);
}

void TariffComparePickerSheet::clearSelection() {
    // The tariff rows are kept, out of sight on the other page, until the next selectProvider()
    // replaces them.
    mSelected.reset();
    mTitle->setText(QStringLiteral("Выберите провайдера"));
    mBack->hide();
    mStages->setCurrentIndex(0);
}

QSize TariffComparePickerSheet::sizeHint() const {
    // Tall enough for every provider; the route caps it at its share of the window.
    const int rows = int(std::max<qsizetype>(1, mCatalogue.size()));
    return QSize(420, 48 + mSearch->sizeHint().height() + 16 + rows * 64);
}

#include "moc_tariff_compare_picker_sheet.cpp"
