#pragma once

#include "choosing/comparison_controller.h"
#include "choosing/screens/comparison_sheet_parts.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class CatalogTabHeader;
class ComparisonAddSlotButton;
class ComparisonModeSwitcher;
class ComparisonSlotChip;
class ComparisonTableRow;
class ComparisonToolbarButton;
class KitButton;
class LazyList;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class SearchBarWidget;
class TextEditingController;

// The comparison tab: the application's comparison in its current mode, up to three providers
// or three tariffs side by side with the best value of each row highlighted. The whole view
// follows the comparison above it (ComparisonScope), found whenever the screen is placed or
// shown; from here the user switches the mode, adds and removes items, saves and shares the
// table, opens the saved comparisons and the picker wizard.
class ProviderComparisonScreen : public QWidget {
    Q_OBJECT
public:
    // The ModalAnswers name of the add-provider sheet.
    static constexpr const char *kAddProviderSheet = "comparison_add_provider";
    static constexpr int kSlotRowHeight = 96;

    explicit ProviderComparisonScreen(QWidget *parent = nullptr);

    ComparisonController *comparison() const { return mComparison; }
    // The width of each of count slots: the table's column width, so that each slot stands over its column.
    static int slotWidth(int screenWidth, int count);

    CatalogTabHeader *header() const { return mHeader; }
    ComparisonToolbarButton *saveButton() const { return mSave; }
    ComparisonToolbarButton *shareButton() const { return mShare; }
    ComparisonToolbarButton *archiveButton() const { return mArchive; }
    ComparisonModeSwitcher *modeSwitcher() const { return mSwitcher; }
    QList<ComparisonSlotChip *> slotChips() const { return mSlots; }
    // Null while three items are compared.
    ComparisonAddSlotButton *addSlotButton() const { return mAddSlot; }
    // One of the two is shown: the empty state or the table (the widget the share renders).
    QWidget *emptyState() const { return mEmpty; }
    QWidget *table() const { return mTable; }
    QList<ComparisonTableRow *> tableRows() const { return mRows; }
    // "Подбор VPN" and "Добавить вручную" of the empty state.
    KitButton *pickerButton() const { return mPickerButton; }
    KitButton *addManuallyButton() const { return mAddManually; }
    // "Уточнить у провайдера" under the table of one provider; null otherwise.
    KitButton *askProviderButton() const { return mAskProvider; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void bindComparison();
    void rebuild();
    void rebuildSlots();
    // How many items the shown mode compares.
    int slotCount() const;
    void rebuildBody();
    QWidget *buildEmptyState(ComparisonViewMode mode);
    QWidget *buildTable(const ComparisonController &comparison);
    CatalogProviderList catalogueProviders() const;

    void saveComparison();
    void shareComparison();
    void openArchive();
    void openPickerWizard();
    void addItem();
    void showAddProviderSheet();
    QCoro::Task<> addProviderFromSheet();
    void removeSlot(int index);
    void askProvider();

    QPointer<ComparisonController> mComparison;
    QMetaObject::Connection mComparisonConnection;
    int mSlotWidthBuilt = -1;

    CatalogTabHeader *mHeader;
    ComparisonToolbarButton *mSave;
    ComparisonToolbarButton *mShare;
    ComparisonToolbarButton *mArchive;
    QVBoxLayout *mSwitcherBox;
    ComparisonModeSwitcher *mSwitcher = nullptr;
    QScrollArea *mSlotScroll;
    QWidget *mSlotRow = nullptr;
    QList<ComparisonSlotChip *> mSlots;
    ComparisonAddSlotButton *mAddSlot = nullptr;
    QVBoxLayout *mBody;
    QWidget *mBodyContent = nullptr;
    QWidget *mEmpty = nullptr;
    QWidget *mTable = nullptr;
    QList<ComparisonTableRow *> mRows;
    KitButton *mPickerButton = nullptr;
    KitButton *mAddManually = nullptr;
    KitButton *mAskProvider = nullptr;
};

// The sheet that adds a provider to the comparison: a search field ("Поиск провайдеров…") over
// the catalogue's providers; with a query only those whose lower-cased name or geo contains it
// (not trimmed: a lone space filters too). Compared providers carry a check and cannot be chosen;
// a tap on any other closes the sheet with that provider. The query and its controller live as
// long as the sheet.
class AddProviderSheet : public QWidget {
    Q_OBJECT
public:
    AddProviderSheet(CatalogProviderList catalogue, const CatalogProviderList &compared, QWidget *parent = nullptr);

    SearchBarWidget *searchBar() const { return mSearch; }
    LazyList *list() const { return mList; }
    QString query() const;
    // The providers listed now, in catalogue order.
    CatalogProviderList shownProviders() const { return mModel->providers(); }
    bool isCompared(const QString &providerId) const { return mCompared.contains(providerId); }

    QSize sizeHint() const override;

private:
    void filter(const QString &query);

    CatalogProviderList mCatalogue;
    QSet<QString> mCompared;
    TextEditingController *mQuery;
    ComparisonProviderListModel *mModel;
    SearchBarWidget *mSearch;
    LazyList *mList;
};
