/*
 * Shows the providers or tariffs under comparison: a mode switcher, a row of slots and below them
 * a table or an empty state. The ComparisonController found above the screen owns the data. Taps
 * call the controller, its `changed` runs rebuild(), and rebuild() puts new widgets in place of
 * the switcher, the slots and the body. The replaced parts are deleted later from the event loop,
 * and the keyboard focus is moved to their successors on the way. AddProviderSheet is the
 * searchable sheet that hands back one provider to add.
 */
#include "choosing/screens/provider_comparison_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_controller.h"
#include "catalog/catalog_routes.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "widgets/kit/pages/search_bar_widget.h"
#include "choosing/comparison_store.h"
#include "choosing/comparison_table_model.h"
#include "choosing/screens/tariff_compare_picker_sheet.h"
#include "choosing/widgets/comparison_parts.h"
#include "choosing/widgets/comparison_share.h"
#include "haptics/app_haptics.h"
#include "navigation/profile_routes.h"
#include "navigation/app_shell_service.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/controls/text_editing_controller.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

#include <algorithm>

namespace {
constexpr int kCompareEmptyGlyphSize = 64;

// Takes a built part out of the screen at once (searches no longer find it) and deletes it from
// the event loop, so that a part whose own tap caused the change survives its handler.
void discardComparisonPart(QWidget *part) {
    // Null is a normal case: on the first build there is no old part.
    if (!part)
        return;
    markUnmounted(part);
    part->hide();
    // Without a parent the part also leaves its layout and the results of findChildren(), by which
    // rebuild() looks up controls by name.
    part->setParent(nullptr);
    part->deleteLater();
}

QScrollArea *comparisonScroller(QWidget *content, const char *objectName, Qt::Orientation orientation) {
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QString::fromLatin1(objectName));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content grows with the viewport, which gives the stretch at the end of a row or column
    // its space.
    scroll->setWidgetResizable(true);
    if (orientation == Qt::Horizontal) {
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    scroll->setWidget(content);
    // setWidget turns the fill on; the screen paints its background itself.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// The table as it is shared: opaque, in the page's background, at the height of its header and
// rows (the page's empty rest below them is not part of it).
class ComparisonTableSurface : public QWidget, public SharedPicture {
public:
    ComparisonTableSurface() {
        setObjectName(QStringLiteral("comparisonTable"));
        repaintOnThemeChange(this);
    }
    // The scroller of the rows, and the rows it scrolls.
    void setRows(QWidget *scroller, QWidget *rows) {
        mScroller = scroller;
        mRows = rows;
    }

    QSize pictureSize() const override {
        // Before setRows(), or once one of the two widgets is gone, the picture is simply the
        // widget as it stands.
        if (!mScroller || !mRows)
            return size();
        // The scroller's y is the height of everything above it. With the scroller at 57 and rows
        // 400 high the picture is 457 high, even if only 300 of the rows are in view.
        return QSize(width(), mScroller->y() + rowsHeight());
    }
    void paintPicture(QPainter &painter) override {
        if (!mScroller || !mRows) {
            render(&painter);
            return;
        }
        const QSize picture = pictureSize();
        // The rows have their own fill turned off and the calls below do not ask for a window
        // background, so without this the picture would be transparent behind them.
        painter.fillRect(QRect(QPoint(), picture), AppPalette::of(this).background);
        // The header above the rows as it stands, then every row, also those scrolled away.
        render(&painter, QPoint(), QRegion(0, 0, width(), mScroller->y()), QWidget::DrawChildren);
        // Renders the rows widget directly and not through the scroller, whose viewport would clip
        // it. The offset puts the first row right under the header, whatever the scroll position.
        mRows->render(&painter, QPoint(0, mScroller->y()), QRegion(0, 0, mRows->width(), rowsHeight()),
                      QWidget::DrawChildren);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), AppPalette::of(this).background);
    }

private:
    // The rows' own height: what their layout asks, without the stretch under them.
    int rowsHeight() const { return std::min(mRows->height(), std::max(1, mRows->sizeHint().height())); }

    // Both widgets belong to the widget tree; the QPointers turn null when they are deleted, and
    // the picture methods test for that.
    QPointer<QWidget> mScroller;
    QPointer<QWidget> mRows;
};

} // namespace

ProviderComparisonScreen::ProviderComparisonScreen(QWidget *parent)
    : QWidget(parent), mSave(new ComparisonToolbarButton(QStringLiteral("Сохранить"), AppIcon::Bookmark)),
      mShare(new ComparisonToolbarButton(QStringLiteral("Поделиться"), AppIcon::Share)),
      mArchive(new ComparisonToolbarButton(QStringLiteral("Архив"), AppIcon::Archive)) {
    setObjectName(QStringLiteral("ProviderComparisonScreen"));
    repaintOnThemeChange(this);

    mSave->setObjectName(QStringLiteral("comparisonSave"));
    mShare->setObjectName(QStringLiteral("comparisonShare"));
    mArchive->setObjectName(QStringLiteral("comparisonArchive"));
    connect(mSave, &ComparisonToolbarButton::triggered, this, &ProviderComparisonScreen::saveComparison);
    connect(mShare, &ComparisonToolbarButton::triggered, this, &ProviderComparisonScreen::shareComparison);
    connect(mArchive, &ComparisonToolbarButton::triggered, this, &ProviderComparisonScreen::openArchive);
    auto *tools = new QWidget;
    tools->setObjectName(QStringLiteral("comparisonToolbar"));
    auto *toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->setSpacing(8);
    toolRow->addWidget(mSave);
    toolRow->addWidget(mShare);
    toolRow->addWidget(mArchive);

    mHeader = new CatalogTabHeader(QStringLiteral("Сравнение"), comparisonSubtitle(ComparisonViewMode::providers));
    mHeader->setObjectName(QStringLiteral("comparisonHeader"));
    mHeader->setIncludeTopInset(true);
    mHeader->setShowBottomBorder(true);
    mHeader->setTrailing(tools);

    auto *switcherHost = new QWidget;
    switcherHost->setObjectName(QStringLiteral("comparisonSwitcherHost"));
    mSwitcherBox = new QVBoxLayout(switcherHost);
    mSwitcherBox->setContentsMargins(0, 0, 0, 0);

    mSlotScroll = comparisonScroller(new QWidget, "comparisonSlotScroll", Qt::Horizontal);
    // A fixed height keeps the body in place when slots come and go.
    mSlotScroll->setFixedHeight(kSlotRowHeight);

    auto *bodyHost = new QWidget;
    bodyHost->setObjectName(QStringLiteral("comparisonBody"));
    mBody = new QVBoxLayout(bodyHost);
    mBody->setContentsMargins(0, 0, 0, 0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mHeader);
    column->addWidget(switcherHost);
    column->addSpacing(12);
    column->addWidget(mSlotScroll);
    column->addWidget(bodyHost, 1);

    // Comes last because rebuild() writes to the header, the switcher box, the slot scroller and
    // the body made above. A screen not yet under its final parent may find no comparison here;
    // event() then looks again.
    bindComparison();
}

int ProviderComparisonScreen::slotWidth(int screenWidth, int count) {
    // Uses the width rule of ComparisonColumns, which also places the slot row's columns, so chip
    // and column agree.
    return ComparisonColumns::columnWidth(screenWidth, count);
}

int ProviderComparisonScreen::slotCount() const {
    if (!mComparison)
        return 0;
    // Only the list of the current mode counts; the other one may hold entries too and has no
    // effect here.
    return int(mComparison->mode() == ComparisonViewMode::providers ? mComparison->providers().size()
                                                                     : mComparison->tariffs().size());
}

bool ProviderComparisonScreen::event(QEvent *event) {
    // Placed under another parent or shown: the comparison above may be another one now.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindComparison();
    return QWidget::event(event);
}

void ProviderComparisonScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Chips receive their width when they are made, so a new width needs new chips. Comparing with
    // the width last built skips the work when only the height changed.
    if (slotWidth(width(), slotCount()) != mSlotWidthBuilt)
        rebuildSlots();
}

void ProviderComparisonScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

void ProviderComparisonScreen::bindComparison() {
    ComparisonController *found = ComparisonScope::maybeOf(this);
    // mSwitcher is null until the first rebuild(), so the first call goes on even when no
    // comparison was found and both pointers are null. Later calls for the same comparison stop
    // here, which makes repeated show events cheap.
    if (found == mComparison && mSwitcher)
        return;
    // Otherwise a comparison the screen has left would still rebuild it.
    disconnect(mComparisonConnection);
    mComparison = found;
    if (found)
        mComparisonConnection = connect(found, &ComparisonController::changed, this, &ProviderComparisonScreen::rebuild);
    rebuild();
}

CatalogProviderList ProviderComparisonScreen::catalogueProviders() const {
    const CatalogController *catalog = CatalogScope::maybeOf(this);
    // Without a catalogue above the screen the add sheet gets an empty list.
    return catalog ? catalog->providers() : CatalogProviderList();
}

void ProviderComparisonScreen::rebuild() {
    const ComparisonViewMode mode = mComparison ? mComparison->mode() : ComparisonViewMode::providers;
    const bool empty = !mComparison || mComparison->isEmpty();
    mHeader->setSubtitle(comparisonSubtitle(mode));
    // The parts are built anew: the keyboard stays on the control of the same name, and leaves
    // the old switcher only once the new one has it (else the window would hand it on first).
    QWidget *focused = QApplication::focusWidget();
    // The name is what links an old control to its replacement. It stays empty when the focus is
    // outside this screen, and the last step below then leaves the focus where it is.
    const QString focusedName = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    QPointer<ComparisonModeSwitcher> old = mSwitcher;
    mSwitcher = new ComparisonModeSwitcher(mode);
    connect(mSwitcher, &ComparisonModeSwitcher::modeChosen, this, [this](ComparisonViewMode chosen) {
        // A change of mode can come back through `changed` into rebuild() and replace this very
        // switcher while its signal is still running, which is why old parts are not deleted on
        // the spot.
        if (mComparison)
            mComparison->setMode(chosen);
    });
    mSwitcherBox->addWidget(mSwitcher);
    if (old && old->isAncestorOf(focused)) {
        // Only a visible widget takes the focus at once, so the new switcher is shown before it is
        // asked.
        mSwitcher->show();
        if (QWidget *same = mSwitcher->findChild<QWidget *>(focusedName))
            same->setFocus(Qt::OtherFocusReason);
    }
    discardComparisonPart(old);
    // Saving and sharing need something to compare. The archive button is left out because it
    // opens without a comparison.
    mSave->setActive(!empty);
    mShare->setActive(!empty);

    rebuildSlots();
    rebuildBody();
    // Runs once all the parts are new, for a focus that has left the screen. If the named control
    // is gone, for example "comparisonAddManually" after the table replaced the empty state, the
    // pill of the current mode takes the focus.
    if (!focusedName.isEmpty() && !isAncestorOf(QApplication::focusWidget())) {
        const auto same = findChildren<QWidget *>(focusedName);
        QWidget *to = same.isEmpty() ? mSwitcher->pill(mode) : same.first();
        to->setFocus(Qt::OtherFocusReason);
    }
}

void ProviderComparisonScreen::rebuildSlots() {
    const ComparisonViewMode mode = mComparison ? mComparison->mode() : ComparisonViewMode::providers;
    const int count = slotCount();
    const int slot = slotWidth(width(), count);
    // Remembered so that resizeEvent() can tell whether the chips still fit.
    mSlotWidthBuilt = slot;
    // The keyboard on the row built anew stays at the same place: on the badge of the slot now
    // where its slot was (a slot removed by its badge: the next one, else the one before), on the
    // add slot when no slot is left.
    QWidget *focused = QApplication::focusWidget();
    QWidget *oldRow = mSlotScroll->widget();
    const bool focusInRow = focused && oldRow && oldRow->isAncestorOf(focused);
    qsizetype focusedSlot = -1;
    // focusInRow is part of the loop condition, so the slots are searched only when the focus is
    // in the row. A result of -1 with focusInRow set means that it was on no chip, as with the add
    // slot.
    for (qsizetype i = 0; focusInRow && i < mSlots.size(); ++i)
        if (mSlots.at(i)->isAncestorOf(focused))
            focusedSlot = i;
    // These pointers lead into the old row, so they are dropped before the new one fills them
    // again.
    mSlots.clear();
    mAddSlot = nullptr;

    // The slots stand in the table's columns; the add slot takes the label column at the start,
    // the one place free of a column whatever the count.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("comparisonSlotRow"));
    QWidget *labelCell = nullptr;
    // With every slot taken there is no add button, and labelCell goes to setUpRow() as null.
    if (count < ComparisonController::maxSlots) {
        mAddSlot = new ComparisonAddSlotButton(comparisonAddSlotLabel(mode));
        connect(mAddSlot, &Pressable::clicked, this, &ProviderComparisonScreen::addItem);
        labelCell = new QWidget;
        auto *cell = new QHBoxLayout(labelCell);
        cell->setContentsMargins(0, 0, 0, 0);
        cell->addWidget(mAddSlot, 0, Qt::AlignHCenter | Qt::AlignTop);
    }
    QHBoxLayout *layout = ComparisonColumns::setUpRow(row, 0, 0, labelCell);
    const auto addSlot = [&](ComparisonSlotChip *chip, int i) {
        // The index is fixed when the chip is made. It stays right because a change of the
        // comparison builds the row anew, with new indexes.
        connect(chip, &ComparisonSlotChip::removeRequested, this, [this, i] { removeSlot(i); });
        ComparisonColumns::addColumn(layout, chip);
        layout->setAlignment(chip, Qt::AlignTop);
        mSlots.append(chip);
    };
    if (mComparison && mode == ComparisonViewMode::providers) {
        const CatalogProviderList providers = mComparison->providers();
        for (int i = 0; i < providers.size(); ++i)
            addSlot(new ComparisonProviderSlotChip(providers.at(i), slot), i);
    } else if (mComparison) {
        const ComparisonTariffList tariffs = mComparison->tariffs();
        for (int i = 0; i < tariffs.size(); ++i)
            addSlot(new ComparisonTariffSlotChip(tariffs.at(i), slot), i);
    }
    // With no chips, the stretch takes the width the columns would have filled.
    if (count == 0)
        layout->addStretch(1);

    if (focusInRow) {
        QWidget *to = mAddSlot;
        // With three slots, removing the last one leaves focusedSlot at 2, which is clamped to 1,
        // the slot before; removing the first keeps 0, where the next one now stands. From the add
        // slot (-1) the focus returns to the new add slot or, if the row has just become full, is
        // clamped to slot 0.
        if (!mSlots.isEmpty() && (focusedSlot >= 0 || !to))
            to = mSlots.at(std::clamp<qsizetype>(focusedSlot, 0, mSlots.size() - 1))->removeBadge();
        // Given over before the old row goes: hidden with the focus, it would hand it on along
        // the window's chain first (to the toolbar), and a screen reader would hear that too.
        row->setParent(mSlotScroll->viewport());
        row->show();
        if (to)
            to->setFocus(Qt::OtherFocusReason);
    }
    // takeWidget() gives the old row back to the screen. setWidget() alone would delete it at
    // once, perhaps while the badge inside it is still handling its click.
    QWidget *old = mSlotScroll->takeWidget();
    mSlotScroll->setWidget(row);
    // setWidget() has just turned the fill on for the new row.
    row->setAutoFillBackground(false);
    discardComparisonPart(old);
}

void ProviderComparisonScreen::rebuildBody() {
    // The pointers reset below lead into this discarded part and must be cleared with it. Which of
    // them are set again tells what the body shows; shareComparison() relies on that through
    // mTable.
    discardComparisonPart(mBodyContent);
    mEmpty = nullptr;
    mTable = nullptr;
    mRows.clear();
    mPickerButton = nullptr;
    mAddManually = nullptr;
    mAskProvider = nullptr;
    if (!mComparison || mComparison->isEmpty())
        mBodyContent = mEmpty = buildEmptyState(mComparison ? mComparison->mode() : ComparisonViewMode::providers);
    else
        mBodyContent = mTable = buildTable(*mComparison);
    mBody->addWidget(mBodyContent);
}

// Besides returning the widget it sets mPickerButton and mAddManually, which rebuildBody() has
// cleared beforehand.
QWidget *ProviderComparisonScreen::buildEmptyState(ComparisonViewMode mode) {
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("comparisonEmptyState"));
    auto *column = new QVBoxLayout(empty);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(0);
    // Together with the stretch at the end, this centres the block vertically.
    column->addStretch(1);
    auto *icon = new KitIcon(AppIcon::Compare, kCompareEmptyGlyphSize, KitColor::TextTertiary);
    icon->setObjectName(QStringLiteral("comparisonEmptyIcon"));
    icon->setGlyphOpacity(0.5);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *text = new KitLabel(comparisonEmptyText(mode), &AppTypography::emptyTitle);
    text->setObjectName(QStringLiteral("comparisonEmptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addSpacing(20);
    mPickerButton = new KitButton(QStringLiteral("Подбор VPN"), KitButton::Variant::Filled);
    mPickerButton->setObjectName(QStringLiteral("comparisonPickerButton"));
    mPickerButton->setIconGlyph(AppIcon::Sparkles);
    connect(mPickerButton, &QAbstractButton::clicked, this, &ProviderComparisonScreen::openPickerWizard);
    column->addWidget(mPickerButton, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    mAddManually = new KitButton(QStringLiteral("Добавить вручную"), KitButton::Variant::Text);
    mAddManually->setObjectName(QStringLiteral("comparisonAddManually"));
    connect(mAddManually, &QAbstractButton::clicked, this, &ProviderComparisonScreen::addItem);
    column->addWidget(mAddManually, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

// Also fills mRows and, when the question is offered, mAskProvider. The column header stays
// outside the scroller, so it remains in view while the rows move under it.
QWidget *ProviderComparisonScreen::buildTable(const ComparisonController &comparison) {
    const bool providers = comparison.mode() == ComparisonViewMode::providers;
    auto *table = new ComparisonTableSurface;
    auto *column = new QVBoxLayout(table);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(providers ? new ComparisonColumnsHeader(comparison.providers())
                                : new ComparisonColumnsHeader(comparison.tariffs()));
    column->addWidget(new KitDivider);

    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("comparisonRows"));
    auto *rowColumn = new QVBoxLayout(rows);
    // The bottom margin is part of the rows' size hint and so also of the shared picture.
    rowColumn->setContentsMargins(0, 0, 0, 12);
    rowColumn->setSpacing(0);
    const QList<CompareRowData> data =
        providers ? providerComparisonRows(comparison.providers()) : tariffComparisonRows(comparison.tariffs());
    // One name for each column, in the comparison's order and handed to every row. A tariff
    // carries its provider's name too, since two providers can have tariffs of the same name.
    QStringList columns;
    if (providers) {
        for (const CatalogProvider &p : comparison.providers())
            columns << p.name;
    } else {
        for (const ComparisonTariffEntry &e : comparison.tariffs())
            columns << e.tariff().name + QStringLiteral(" · ") + e.provider().name;
    }
    for (int i = 0; i < data.size(); ++i) {
        // Dividers stand between rows only: five rows get four.
        if (i > 0)
            rowColumn->addWidget(new KitDivider);
        const CompareRowData &d = data.at(i);
        auto *row = new ComparisonTableRow(d.icon, d.label, d.values, d.bestIndex, columns);
        rowColumn->addWidget(row);
        mRows.append(row);
    }
    // askProvider() makes the same test again when tapped. Without the offer mAskProvider stays
    // null.
    if (comparisonOffersProviderQuestion(comparison)) {
        mAskProvider = new KitButton(QStringLiteral("Уточнить у провайдера"), KitButton::Variant::Outlined);
        mAskProvider->setObjectName(QStringLiteral("comparisonAskProvider"));
        connect(mAskProvider, &QAbstractButton::clicked, this, &ProviderComparisonScreen::askProvider);
        rowColumn->addSpacing(12);
        auto *pad = new QHBoxLayout;
        pad->setContentsMargins(16, 0, 16, 0);
        pad->addWidget(mAskProvider);
        rowColumn->addLayout(pad);
    }
    // Keeps the rows together at the top when they are lower than the viewport, instead of
    // spreading them over it.
    rowColumn->addStretch(1);
    QWidget *scroller = comparisonScroller(rows, "comparisonRowsScroll", Qt::Vertical);
    column->addWidget(scroller, 1);
    // The table needs both widgets for its picture: the scroller for the offset and the rows for
    // their full height.
    table->setRows(scroller, rows);
    return table;
}

void ProviderComparisonScreen::saveComparison() {
    // The save button is set inactive when there is nothing to compare; the test here holds for
    // any way the slot is called.
    if (!mComparison || mComparison->isEmpty())
        return;
    runGuarded(
        this, QStringLiteral("ComparisonStore.saveCurrent"), ComparisonStore::instance().saveCurrent(*mComparison),
        [this](const QString &) { MessageBar::show(this, QStringLiteral("Сравнение сохранено")); },
        [this](const std::exception &) {
            // The tremor is a guarded task of its own, so the error message does not wait for it
            // and a failed tremor does not stop it.
            runGuarded(this, QStringLiteral("AppHaptics.errorTremor"), AppHaptics::errorTremor());
            MessageBar::show(this, QStringLiteral("Не удалось сохранить сравнение"), MessageBarOptions{.error = true});
        });
}

void ProviderComparisonScreen::shareComparison() {
    // The picture is made from the table widget, which exists only while the body shows a table.
    if (!mComparison || mComparison->isEmpty() || !mTable)
        return;
    runGuarded(this, QStringLiteral("ComparisonShare.shareWidgetAsPng"), ComparisonShare::shareWidgetAsPng(mTable));
}

void ProviderComparisonScreen::openArchive() { RouteTable::open(this, ProfileRoutes::kSavedComparisons.name()); }

void ProviderComparisonScreen::openPickerWizard() { RouteTable::open(this, CatalogRoutes::kPickerWizard.name()); }

void ProviderComparisonScreen::addItem() {
    if (!mComparison)
        return;
    // The add slot and the button of the empty state both lead here, so the mode is read at the
    // tap and decides which sheet opens.
    if (mComparison->mode() == ComparisonViewMode::providers)
        showAddProviderSheet();
    else
        runGuarded(this, QStringLiteral("showTariffComparePickerSheet"), showTariffComparePickerSheet(this));
}

void ProviderComparisonScreen::showAddProviderSheet() {
    runGuarded(this, QStringLiteral("ProviderComparisonScreen.addProvider"), addProviderFromSheet());
}

QCoro::Task<> ProviderComparisonScreen::addProviderFromSheet() {
    if (!mComparison)
        co_return;
    // The sheet may stay open for long and the screen can be destroyed meanwhile. The guard is
    // made before the wait, and its check has to be the first thing after it, ahead of any member.
    WidgetGuard guard(this);
    const CatalogProviderList catalogue = catalogueProviders();
    const CatalogProviderList compared = mComparison->providers();
    // Captures both lists by value, so the sheet works on the state at its opening and does not
    // depend on this coroutine's frame.
    ModalContent content = [catalogue, compared]() -> QWidget * { return new AddProviderSheet(catalogue, compared); };
    RouteOptions options = comparisonSheetOptions(QString::fromLatin1(kAddProviderSheet));
    const std::optional<CatalogProvider> chosen =
        co_await showSheet<CatalogProvider>(this, std::move(content), std::move(options));
    guard.check();
    // No value means that the sheet was closed without a choice. mComparison is tested again
    // because the screen may have been bound anew during the wait.
    if (!chosen || !mComparison)
        co_return;
    // The haptic answer comes only when addProvider() reports that it took the provider.
    if (mComparison->addProvider(*chosen))
        runGuarded(this, QStringLiteral("AppHaptics.heartbeatFavorite"), AppHaptics::heartbeatFavorite(true));
}

void ProviderComparisonScreen::removeSlot(int index) {
    if (!mComparison)
        return;
    if (mComparison->mode() == ComparisonViewMode::providers) {
        runGuarded(this, QStringLiteral("AppHaptics.heartbeatFavorite"), AppHaptics::heartbeatFavorite(false));
        // This can rebuild the slot row before it returns, so nothing after it should use the chip
        // that was tapped.
        mComparison->removeProviderAt(index);
    } else {
        mComparison->removeTariffAt(index);
    }
}

void ProviderComparisonScreen::askProvider() {
    // Tested again at the tap, as the offer depends on the comparison as it is now.
    if (!mComparison || !comparisonOffersProviderQuestion(*mComparison))
        return;
    // The question concerns the first provider of the comparison; constFirst() requires a list
    // that is not empty.
    const QString providerId = mComparison->providers().constFirst().id;
    AppShellService::instance().openSupport({.contextProviderId = providerId,
                                             .templateId = QStringLiteral("compare_clarify"),
                                             .source = QStringLiteral("compare"),
                                             .createTicketIfMissing = true});
}

// AddProviderSheet

AddProviderSheet::AddProviderSheet(CatalogProviderList catalogue, const CatalogProviderList &compared, QWidget *parent)
    : QWidget(parent), mCatalogue(std::move(catalogue)), mQuery(new TextEditingController(this)),
      mModel(new ComparisonProviderListModel(this)) {
    setObjectName(QStringLiteral("addProviderSheet"));
    // A snapshot of the compared ids: the marks do not follow later changes of the comparison
    // while the sheet is open.
    for (const CatalogProvider &provider : compared)
        mCompared.insert(provider.id);
    mSearch = new SearchBarWidget(mQuery, [this](const QString &query) { filter(query); },
                                  QStringLiteral("Поиск провайдеров…"));
    // Compared providers stay in the list with their check and cannot be tapped. Choosing another
    // one finishes the sheet with that provider, which addProviderFromSheet() is waiting for.
    mList = comparisonProviderList(
        mModel,
        [this](const CatalogProvider &provider) {
            return isCompared(provider.id) ? ComparisonProviderRow::Mark::Compared : ComparisonProviderRow::Mark::Add;
        },
        [this](const CatalogProvider &provider) { Navigator::finish(this, provider); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    auto *search = new QHBoxLayout;
    search->setContentsMargins(16, 0, 16, 0);
    search->addWidget(mSearch);
    column->addLayout(search);
    column->addWidget(mList, 1);
    // The model starts without items, so this first call fills the list before anything is typed.
    filter(QString());
}

QString AddProviderSheet::query() const { return mQuery->text(); }

// Each query starts from the whole catalogue and not from the previous result, so shortening the
// text brings providers back.
void AddProviderSheet::filter(const QString &query) { mModel->setProviders(filterComparisonProviders(mCatalogue, query)); }

QSize AddProviderSheet::sizeHint() const {
    // Tall enough for every provider; the route caps it at its share of the window.
    const int rows = int(std::max<qsizetype>(1, mCatalogue.size()));
    // The 16 equals the spacing above the list plus the bottom margin, 8 each. Ten providers ask
    // for 640 besides that and the search bar; an empty catalogue still gets the height of one
    // row.
    return QSize(420, mSearch->sizeHint().height() + 16 + rows * 64);
}

#include "moc_provider_comparison_screen.cpp"
