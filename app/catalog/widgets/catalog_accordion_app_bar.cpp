/*
 * Builds the catalogue header from clipping row boxes stacked below the safe-area inset, and turns
 * the list's scroll offset into their geometry. The offset goes through CatalogAccordionLayout::at
 * into mRows; placeRows then lays out the boxes from mRows and resizes the header to their total,
 * and a resize runs placeRows again. Offline state takes a second path: setFromOfflineCache stores
 * the flag, time and cause and swaps the subtitle, and the stored flag and cause later decide
 * whether a tap on the picker opens it or shows a message.
 */
#include "catalog/widgets/catalog_accordion_app_bar.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_routes.h"
#include "catalog/widgets/catalog_filter_pills.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "widgets/kit/pages/search_bar_widget.h"
#include "theme/app_palette.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/route_table.h"

#include <QtCore/QDateTime>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

constexpr int kAppBarSideInset = 16;
constexpr int kAppBarSearchTop = 8;
// This gap is part of the picker row, so in a row of 78 the card itself is 78 - 12 = 66 high.
constexpr int kAppBarPickerTop = 12;
constexpr int kAppBarPillsTop = 8;
constexpr int kPickerGlyph = 24;
constexpr int kHelpGlyph = 22;

// A row's box: clips what its content shows while the row is shorter than the content.
QWidget *appBarRowBox(const char *name, QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

CatalogPickerEntry::CatalogPickerEntry(QWidget *parent) : Pressable(parent) {
    setObjectName(QStringLiteral("catalogPickerEntry"));
    setCursor(Qt::PointingHandCursor);
    repaintOnThemeChange(this);
    auto *glyph = new KitIcon(AppIcon::Sparkles, kPickerGlyph, KitColor::Accent);
    auto *title = new KitLabel(QString::fromUtf8(CatalogAccordionAppBar::kPickerTitle), &AppTypography::navTitle);
    title->setObjectName(QStringLiteral("catalogPickerTitle"));
    auto *subtitle =
        new KitLabel(QString::fromUtf8(CatalogAccordionAppBar::kPickerSubtitle), &AppTypography::navSubtitle);
    subtitle->setObjectName(QStringLiteral("catalogPickerSubtitle"));
    auto *arrow = new KitIcon(AppIcon::ChevronRight, kPickerGlyph, KitColor::Accent);

    auto *titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    // The icons and labels are created without a parent. Installing this layout on the card, and
    // nesting the titles layout in it, makes them the card's children, so they are deleted with
    // it.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(0);
    row->addWidget(glyph);
    row->addSpacing(12);
    // The stretch of 1 gives the titles the spare width, which keeps the arrow at the right edge.
    row->addLayout(titles, 1);
    row->addWidget(arrow);
}

// The accent is looked up at paint time and not stored, so a repaint after a theme change picks up
// the new one.
QColor CatalogPickerEntry::fillColor() const { return withOpacity(AppPalette::of(this).accent, kFillOpacity); }

void CatalogPickerEntry::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedRect(p, QRectF(rect()), kRadius, fillColor(), QColor(), 0);
}

// The argument is moved into mInputs, so the body must read mInputs and not inputs. The rows start
// at offset 0, which is the expanded state.
CatalogAccordionAppBar::CatalogAccordionAppBar(Inputs inputs, QWidget *parent)
    : QWidget(parent), mInputs(std::move(inputs)), mRows(CatalogAccordionLayout::at(CatalogTabHeader::topSafeAreaInset(this), 0)),
      mTitleRow(appBarRowBox("catalogTitleRow", this)), mSearchRow(appBarRowBox("catalogSearchRow", this)),
      mPickerRow(appBarRowBox("catalogPickerRow", this)), mPillRow(appBarRowBox("catalogPillRow", this)) {
    setObjectName(QStringLiteral("catalogAccordionAppBar"));
    repaintOnThemeChange(this);

    mHeader = new CatalogTabHeader(QString::fromUtf8(kTitle), QString::fromUtf8(kSubtitle), mTitleRow);
    mHeader->setObjectName(QStringLiteral("catalogTabHeader"));
    mHeader->setBackgroundColor(KitColorRef(KitColor::Background));
    // placeRows already starts the title row below mRows.topInset; with the inset included here
    // too it would be counted twice.
    mHeader->setIncludeTopInset(false);
    mHeader->setShowBottomBorder(false);
    mHelp = new KitIconButton(AppIcon::Help, KitColor::TextSecondary);
    mHelp->setObjectName(QStringLiteral("catalogHelpButton"));
    mHelp->setToolTip(QString::fromUtf8(kHelpTooltip));
    mHelp->setMetrics(40, kHelpGlyph);
    connect(mHelp, &QAbstractButton::clicked, this, &CatalogAccordionAppBar::helpTapped);
    mHeader->setTrailing(mHelp);

    mSearch = new SearchBarWidget(mInputs.searchController, mInputs.onQueryChanged, QString::fromUtf8(kSearchHint),
                                  mSearchRow);
    mSearch->setObjectName(QStringLiteral("catalogSearchBar"));

    mPicker = new CatalogPickerEntry(mPickerRow);
    connect(mPicker, &Pressable::clicked, this, &CatalogAccordionAppBar::pickerTapped);

    mPills = new CatalogFilterPills(mInputs.filterLabels, mInputs.filterIndex, mInputs.onFilterSelected, kPillFontSize,
                                    mPillRow);
    mPills->setObjectName(QStringLiteral("catalogFilterPills"));
    // Has to come after the header, search bar, picker and pills exist, because placeRows sets the
    // geometry of each of them.
    placeRows();
}

void CatalogAccordionAppBar::setFilterIndex(int index) {
    mInputs.filterIndex = index;
    mPills->setSelectedIndex(index);
}

QString CatalogAccordionAppBar::offlineSubtitle(std::optional<qint64> savedAtMs, FailureCause cause) {
    QString text = failureCauseMark(cause);
    // A cause without a mark of its own falls back to the general "not updated" text, so the
    // subtitle does not start with the bare date part.
    if (text.isEmpty())
        text = QString::fromUtf8(kStaleMark);
    // Tests that a time is present, not that it is non-zero: a stored 0 would still print as the
    // epoch's date.
    if (savedAtMs)
        text += QStringLiteral(" · каталог от ")
                + QDateTime::fromMSecsSinceEpoch(*savedAtMs).toString(QStringLiteral("dd.MM.yyyy, HH:mm"));
    return text;
}

void CatalogAccordionAppBar::setFromOfflineCache(bool fromOfflineCache, std::optional<qint64> savedAtMs,
                                                 FailureCause cause) {
    // Online there is no copy to date. Dropping the time keeps a leftover value from counting as a
    // change in the comparison below.
    if (!fromOfflineCache)
        savedAtMs.reset();
    if (fromOfflineCache == mInputs.fromOfflineCache && savedAtMs == mOfflineSavedAtMs && cause == mOfflineCause)
        return;
    mInputs.fromOfflineCache = fromOfflineCache;
    mOfflineSavedAtMs = savedAtMs;
    mOfflineCause = cause;
    if (!fromOfflineCache) {
        mHeader->setSubtitleWidget(nullptr);
        return;
    }
    // The kit's offline look (a no-network glyph, or a warning one for a server's fault, in the
    // warning tone) in the subtitle's place.
    auto *mark = new QWidget;
    mark->setObjectName(QStringLiteral("catalogOfflineMark"));
    auto *row = new QHBoxLayout(mark);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *glyph = new KitIcon(0, 14, KitColor::WarningText);
    glyph->setMaterialIcon(cause == FailureCause::noNetwork ? AppIcon::Material::WifiOff
                                                            : AppIcon::Material::ErrorOutline);
    row->addWidget(glyph);
    auto *label = new KitLabel(offlineSubtitle(savedAtMs, cause), KitLabel::style(FontRole::Text, 12, 500, KitColor::WarningText));
    label->setObjectName(QStringLiteral("catalogOfflineText"));
    row->addWidget(label);
    row->addStretch(1);
    mHeader->setSubtitleWidget(mark);
    // The header is no Tab stop: what it now says of the list below is said once.
    if (isVisible())
        ScreenReader::announce(this, label->plainText());
}

void CatalogAccordionAppBar::setScrollOffset(int offset) {
    // The safe-area inset is read afresh on each call, so a changed inset takes effect with the
    // next offset the owner passes, even if the offset is the same.
    const CatalogAccordionLayout rows = CatalogAccordionLayout::at(CatalogTabHeader::topSafeAreaInset(this), offset);
    // The search and pill rows keep their heights, so comparing the other three values is enough
    // to skip layout once the header is fully collapsed and the list scrolls on.
    if (rows.title == mRows.title && rows.picker == mRows.picker && rows.topInset == mRows.topInset)
        return;
    mRows = rows;
    placeRows();
}

QSize CatalogAccordionAppBar::sizeHint() const { return QSize(360, mRows.total()); }

void CatalogAccordionAppBar::placeRows() {
    const int w = width();
    const int inner = std::max(0, w - 2 * kAppBarSideInset);
    int y = mRows.topInset;
    // Each row's content keeps its full height and is aligned to the row's bottom edge, so a
    // shrinking row shows less of its top.
    mTitleRow->setGeometry(0, y, w, mRows.title);
    // The negative top pushes the cut part out of the clipping box: with 30 of 76 left, the header
    // sits at 30 - 76 = -46 and shows its lowest 30.
    mHeader->setGeometry(0, mRows.title - CatalogAccordionLayout::kTitleRowHeight, w,
                         CatalogAccordionLayout::kTitleRowHeight);
    y += mRows.title;
    mSearchRow->setGeometry(0, y, w, mRows.search);
    mSearch->setGeometry(kAppBarSideInset, kAppBarSearchTop, inner, mRows.search - kAppBarSearchTop);
    y += mRows.search;
    mPickerRow->setGeometry(0, y, w, mRows.picker);
    // Same bottom alignment, with the gap added: a full row puts the card at 78 - 78 + 12 = 12,
    // and a row of 40 puts it at 40 - 78 + 12 = -26, where its height of 66 again ends at the
    // row's edge.
    mPicker->setGeometry(kAppBarSideInset, mRows.picker - CatalogAccordionLayout::kPickerRowHeight + kAppBarPickerTop,
                         inner, CatalogAccordionLayout::kPickerRowHeight - kAppBarPickerTop);
    y += mRows.picker;
    mPillRow->setGeometry(0, y, w, mRows.pills);
    mPills->setGeometry(kAppBarSideInset, kAppBarPillsTop, inner, CatalogFilterPills::kRowHeight);
    // A row with no height left hides its content from focus and clicks.
    mTitleRow->setVisible(mRows.title > 0);
    mPickerRow->setVisible(mRows.picker > 0);
    // The resize comes back through resizeEvent into placeRows. By then the height equals the
    // total, so the second pass stops here.
    if (height() != mRows.total())
        resize(w, mRows.total());
}

void CatalogAccordionAppBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeRows();
}

void CatalogAccordionAppBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

void CatalogAccordionAppBar::pickerTapped() {
    // Uses the state last stored by setFromOfflineCache. Offline the callback is not run; the
    // cause picks between the no-internet message and the one about a catalogue that has not been
    // updated.
    if (mInputs.fromOfflineCache) {
        MessageBarOptions options;
        options.durationMs = kPickerOfflineMessageMs;
        MessageBar::show(this,
                         QString::fromUtf8(mOfflineCause == FailureCause::noNetwork ? kPickerOfflineMessage
                                                                                    : kPickerStaleMessage),
                         options);
        return;
    }
    if (mInputs.onOpenPicker)
        mInputs.onOpenPicker();
}

void CatalogAccordionAppBar::helpTapped() { RouteTable::open(this, CatalogRoutes::kGuideFaq.name()); }

#include "moc_catalog_accordion_app_bar.cpp"
