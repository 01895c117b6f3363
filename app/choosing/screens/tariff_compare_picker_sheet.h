#pragma once

#include "choosing/comparison_controller.h"
#include "choosing/screens/comparison_sheet_parts.h"

#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class KitIconButton;
class KitLabel;
class LazyList;
class QStackedWidget;
class QVBoxLayout;
class SearchBarWidget;
class TextEditingController;

// The ModalAnswers name of the tariff compare picker.
inline constexpr const char *kTariffComparePickerSheet = "comparison_tariff_picker";

// Opens the tariff compare picker over context when fewer than three tariffs are compared (at
// once, showing nothing, otherwise); the tariff picked there is added with addTariff. Completes
// when the sheet has closed.
QCoro::Task<> showTariffComparePickerSheet(QWidget *context);

// The picker itself, in two stages in one frame. First "Выберите провайдера": a search field
// ("Поиск…") over the catalogue's providers, filtered by lower-cased name or geo (the query not
// trimmed); a tap selects a provider. Then the provider's name as the title with a back button
// that returns to the first stage, query and list unchanged, and one row per tariff in stored
// order: its name, and "price + period · traffic" under it; compared tariffs (by slot key) carry
// a check and take no taps, a tap on another closes the sheet with that tariff's entry.
class TariffComparePickerSheet : public QWidget {
    Q_OBJECT
public:
    TariffComparePickerSheet(CatalogProviderList catalogue, QSet<QString> comparedKeys, QWidget *parent = nullptr);

    // 1 while choosing the provider, 2 while choosing its tariff.
    int stage() const;
    const std::optional<CatalogProvider> &selectedProvider() const { return mSelected; }
    QString title() const;
    KitIconButton *backButton() const { return mBack; }
    SearchBarWidget *searchBar() const { return mSearch; }
    LazyList *providerList() const { return mList; }
    CatalogProviderList shownProviders() const { return mModel->providers(); }
    // The tariff rows of stage 2.
    QList<KitListTile *> tariffRows() const { return mTariffRows; }

    void selectProvider(const CatalogProvider &provider);
    void clearSelection();

    QSize sizeHint() const override;

private:
    void filter(const QString &query);

    CatalogProviderList mCatalogue;
    QSet<QString> mComparedKeys;
    std::optional<CatalogProvider> mSelected;
    TextEditingController *mQuery;
    ComparisonProviderListModel *mModel;
    KitIconButton *mBack;
    KitLabel *mTitle;
    QStackedWidget *mStages;
    SearchBarWidget *mSearch;
    LazyList *mList;
    QVBoxLayout *mTariffColumn;
    QList<KitListTile *> mTariffRows;
};
