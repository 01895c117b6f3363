#pragma once

#include "catalog/catalog_list_model.h"
#include "net/failure_cause.h"
#include "widgets/kit/controls/pressable.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class CatalogFilterPills;
class CatalogTabHeader;
class KitIconButton;
class SearchBarWidget;
class TextEditingController;

// The picker entry of the catalogue header: a card tinted with the accent (glyph, "Подбор VPN",
// "Топ-3 с объяснением за 2 минуты", arrow). Reports taps with clicked().
class CatalogPickerEntry : public Pressable {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 14;
    static constexpr qreal kFillOpacity = 0.12;

    explicit CatalogPickerEntry(QWidget *parent = nullptr);

    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The catalogue tab's collapsing header, pinned above its list on the palette's background.
// Rows from the top: the top safe-area inset; the title row (CatalogTabHeader "Каталог" with the
// help button, 76); the search row (56); the picker entry (78); the pill row (60). As the list
// scrolls up the title row gives up its height first, then the picker entry
// (CatalogAccordionLayout); the search and pill rows stay. A shrinking row clips its content,
// which keeps its size and moves up with the scroll; nothing is rescaled.
//
// The owner places it at the top of its list and passes the list's scroll offset.
class CatalogAccordionAppBar : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        TextEditingController *searchController = nullptr; // the screen's; not owned
        // With the field's text after every edit, and an empty text when it is cleared.
        std::function<void(const QString &)> onQueryChanged;
        QStringList filterLabels = CatalogListModel::filterLabels();
        int filterIndex = 0;
        std::function<void(int)> onFilterSelected;
        bool fromOfflineCache = false;
        std::function<void()> onOpenPicker;
    };

    static constexpr const char *kTitle = "Каталог";
    static constexpr const char *kSubtitle = "Каталог провайдеров подключения";
    static constexpr const char *kSearchHint = "Поиск провайдеров…";
    static constexpr const char *kHelpTooltip = "Справка";
    static constexpr const char *kPickerTitle = "Подбор VPN";
    static constexpr const char *kPickerSubtitle = "Топ-3 с объяснением за 2 минуты";
    static constexpr const char *kOfflineMark = "Нет сети";
    static constexpr const char *kStaleMark = "Не обновлено";
    static constexpr const char *kPickerOfflineMessage = "Мастер подбора недоступен без интернета";
    static constexpr const char *kPickerStaleMessage = "Мастер подбора недоступен, пока каталог не обновится";
    static constexpr int kPickerOfflineMessageMs = 4000;
    static constexpr qreal kPillFontSize = 14;

    explicit CatalogAccordionAppBar(Inputs inputs, QWidget *parent = nullptr);

    void setFilterIndex(int index);
    // With the offline copy, the subtitle says so, with why the backend gave nothing and when the
    // copy was saved.
    void setFromOfflineCache(bool fromOfflineCache, std::optional<qint64> savedAtMs = std::nullopt,
                             FailureCause cause = FailureCause::noNetwork);
    // "Нет сети · каталог от 15.12.2026, 08:24" (local time), "Сервер не отвечает · каталог от …"
    // and so on for each cause; without a time the mark alone.
    static QString offlineSubtitle(std::optional<qint64> savedAtMs, FailureCause cause = FailureCause::noNetwork);
    bool fromOfflineCache() const { return mInputs.fromOfflineCache; }

    // How far the list below has scrolled; sets the rows' heights and the header's own.
    void setScrollOffset(int offset);
    const CatalogAccordionLayout &rows() const { return mRows; }
    int topInset() const { return mRows.topInset; }
    int expandedHeight() const { return CatalogAccordionLayout::expandedHeight(mRows.topInset); }
    int collapsedHeight() const { return CatalogAccordionLayout::collapsedHeight(mRows.topInset); }

    CatalogTabHeader *titleHeader() const { return mHeader; }
    KitIconButton *helpButton() const { return mHelp; }
    SearchBarWidget *searchBar() const { return mSearch; }
    CatalogPickerEntry *pickerEntry() const { return mPicker; }
    CatalogFilterPills *filterPills() const { return mPills; }
    // The clipping box of each row (title, search, picker, pills).
    QWidget *titleRow() const { return mTitleRow; }
    QWidget *searchRow() const { return mSearchRow; }
    QWidget *pickerRow() const { return mPickerRow; }
    QWidget *pillRow() const { return mPillRow; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeRows();
    void pickerTapped();
    void helpTapped();

    Inputs mInputs;
    std::optional<qint64> mOfflineSavedAtMs;
    FailureCause mOfflineCause = FailureCause::noNetwork;
    CatalogAccordionLayout mRows;
    QWidget *mTitleRow;
    QWidget *mSearchRow;
    QWidget *mPickerRow;
    QWidget *mPillRow;
    CatalogTabHeader *mHeader;
    KitIconButton *mHelp;
    SearchBarWidget *mSearch;
    CatalogPickerEntry *mPicker;
    CatalogFilterPills *mPills;
};
