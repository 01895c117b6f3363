/*
 * Builds the two scrolling tabs of a provider page, tariffs and reviews, together with the bar
 * that switches between them and the sort chips, show-more button and similar-providers strip of
 * the tariffs tab. A tab turns its inputs into a vector of rows (kind, key, index, stamp) and
 * passes it to setRows of the shared base, which appends the bottom spacer and gives the rows to a
 * LazyList. The list makes and fills the widgets through the create and bind callbacks registered
 * per row kind. Those callbacks read the tab's members when they run, so setInputs stores the
 * inputs before it calls setRows. Taps travel the other way, through the callbacks in the inputs
 * or through signals, and the owner answers with new inputs or a new selection.
 */
#include "choosing/widgets/provider_detail_tabs.h"
#include "choosing/widgets/provider_detail_sections.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/style/app_icon.h"

#include "choosing/provider_detail_model.h"
#include "choosing/similar_providers.h"
#include "choosing/widgets/premium_detail_cards.h"
#include "choosing/widgets/premium_detail_parts.h"
#include "choosing/widgets/provider_detail_design.h"
#include "haptics/app_haptics.h"
#include "theme/app_palette.h"
#include "widgets/kit/lists/kit_layouts.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/lists/kit_horizontal_strip.h"
#include "widgets/kit/lists/kit_tab_list.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace PD = ProviderDetailDesign;

namespace {
constexpr QRgb kTabsUnderline = 0xFFDB2777;
constexpr int kTabsUnderlineInset = 24;
// Shared left and right margin, so that chips, count line, grid, headings and review cards line up
// on the same edges.
constexpr int kTabsSidePadding = 16;

// Empty space of a fixed height (the header over the list, the room for the floating button).
class ProviderTabSpace : public QWidget {
public:
    // Mouse events pass through the spacer as if it were not there, so empty space in the list
    // does not swallow them.
    ProviderTabSpace() { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setSpace(int height) {
        if (height == mHeight)
            return;
        mHeight = height;
        // sizeHint is built from mHeight, so the layout around the spacer has to be told that the
        // hint it knows is out of date.
        updateGeometry();
    }
    QSize sizeHint() const override { return QSize(0, mHeight); }

private:
    int mHeight = 0;
};

// A centred glyph, title and line with 32 around them: the tabs' empty bodies.
class ProviderTabEmptyBody : public QWidget {
public:
    // The line starts empty and is filled through setLine: once at creation for the tariffs tab,
    // at every bind for the reviews tab, where the wording depends on the eligibility.
    // glyphOpacity fades the icon alone, not the texts.
    ProviderTabEmptyBody(uint glyph, int glyphSize, qreal glyphOpacity, int gap, const QString &title) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(32, 32, 32, 32);
        column->setSpacing(0);
        auto *icon = new KitIcon(glyph, glyphSize, KitColor::TextTertiary);
        icon->setGlyphOpacity(glyphOpacity);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addSpacing(gap);
        auto *titleLabel = new KitLabel(title, KitLabel::style(FontRole::Text, 16, 600, KitColor::TextPrimary));
        titleLabel->setObjectName(QStringLiteral("providerTabEmptyTitle"));
        titleLabel->setAlignment(Qt::AlignCenter);
        column->addWidget(titleLabel);
        column->addSpacing(8);
        mLine = new KitLabel(QString(), KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary, 1.4));
        mLine->setObjectName(QStringLiteral("providerTabEmptyLine"));
        mLine->setAlignment(Qt::AlignCenter);
        mLine->setWordWrap(true);
        column->addWidget(mLine);
    }
    void setLine(const QString &line) { mLine->setText(line); }

private:
    KitLabel *mLine;
};

// One chip of the sort row.
class ProviderSortChip : public QAbstractButton {
public:
    explicit ProviderSortChip(TariffSortMode mode) : mMode(mode) {
        setText(tariffSortModeLabel(mode));
        setCursor(Qt::PointingHandCursor);
        // Fixed both ways, so a chip stays as wide as its text needs and is not stretched by the
        // strip.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Checkable so a screen reader hears which order is chosen; the owner sets the state.
        setCheckable(true);
    }
    TariffSortMode mode() const { return mMode; }
    // Keeps two copies of the state in step: mChosen drives the painting, the button's checked
    // flag is what accessibility reports. Change them together, through this method.
    void setChosen(bool chosen) {
        mChosen = chosen;
        setChecked(chosen);
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(chipFont());
        // The text gets 16 on either side and 10 above and below. Rounding up keeps a fractional
        // width from being cut: a text 61.3 wide gives 93.3 and so a chip of 94.
        return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 32)), int(std::ceil(fm.height() + 20)));
    }

protected:
    // A checkable button would toggle itself on a click. Emptied, this leaves the check state to
    // setChosen, so tapping a chip reports the wish and the look changes once the owner confirms
    // the order.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-wide outline on whole pixels, so it stays sharp and is
        // not clipped at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The radius is capped at half the height, which turns low chips into pills: a chip 34
        // high has a box of 33 and a radius of 16.5. The glow caps its own radius in the same way.
        const qreal r = std::min(20.0, box.height() / 2);
        QPainterPath shape;
        shape.addRoundedRect(box, r, r);
        if (mChosen) {
            p.fillPath(shape, PD::brandGradient(box));
        } else {
            p.fillPath(shape, PD::white(0.05));
            p.setPen(QPen(PD::white(0.1), 1));
            p.drawPath(shape);
        }
        p.setPen(mChosen ? QColor(Qt::white) : PD::white(0.6));
        p.setFont(chipFont());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static QFont chipFont() { return AppFonts::font(FontRole::Text, 12, 600); }
    TariffSortMode mMode;
    bool mChosen = false;
};

// The strip's chips sit inside it; the chosen one's glow is painted by the row behind them.
class ProviderSortChipsGlow : public QWidget {
public:
    using QWidget::QWidget;
    // Not owned. Set by ProviderDetailSortChips::setSelected to a chip inside the strip; null
    // until the first selection, and then nothing is painted.
    QWidget *chosen = nullptr;

protected:
    void paintEvent(QPaintEvent *) override {
        if (!chosen || !chosen->isVisible())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The chip's place is worked out at paint time, so it includes how far the strip is
        // scrolled. mapTo needs this widget to be an ancestor of the chip, which holds because the
        // strip is laid out inside the glow widget.
        const QRectF box(chosen->mapTo(this, QPoint(0, 0)), QSizeF(chosen->size()));
        PD::paintAccentGlow(p, box, std::min(20.0, box.height() / 2), 0.35);
    }
};

// Two tiles of the grid side by side.
class ProviderTariffGridRow : public QWidget {
public:
    ProviderTariffGridRow() {
        mRow = new QHBoxLayout(this);
        mRow->setContentsMargins(kTabsSidePadding, 0, kTabsSidePadding, 0);
        mRow->setSpacing(ProviderDetailTariffsTab::kGridGap);
    }
    void setTariffs(const QList<CatalogTariff> &tariffs, const std::function<void(const CatalogTariff &)> &onOpen) {
        // A row widget can be bound again to another pair, so the tiles of the previous one go
        // first; otherwise they would pile up in the row.
        deleteLayoutWidgets(mRow);
        for (const CatalogTariff &t : tariffs) {
            // The tariff and the callback are captured by value: the list passed in is a temporary
            // of the bind callback and is gone by the time a tile is tapped.
            auto *tile = new RedesignTariffGridCard(t, [onOpen, t] {
                if (onOpen)
                    onOpen(t);
            });
            mRow->addWidget(tile, 1);
        }
        if (tariffs.size() == 1)
            mRow->addStretch(1); // a lone tile keeps its column's width
    }
    QSize sizeHint() const override { return QSize(0, RedesignTariffGridCard::kHeight); }

private:
    QHBoxLayout *mRow;
};

// Joins the ids in list order, for example "a|b". Since the order is part of the result, sorting
// the same tariffs differently gives another key; setInputs uses it both for the grid rows' keys
// and for their stamp.
QString tariffIdsKey(const QList<CatalogTariff> &tariffs) {
    QStringList ids;
    for (const CatalogTariff &t : tariffs)
        ids << t.tariffId;
    return ids.join(u'|');
}

} // namespace

// --- Tab bar ---

ProviderDetailTabBar::ProviderDetailTabBar(QWidget *parent)
    : QWidget(parent), mTabList(new KitTabList(QStringLiteral("Разделы провайдера"), 0)) {
    setObjectName(QStringLiteral("providerDetailTabBar"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kHeight);
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(mTabList);
    // The tabs are bare press areas that bring taps and accessible names; icons, texts and
    // underline are painted by the bar itself. A tap merely emits tabTapped, and the underline
    // moves when the owner calls setSelection.
    for (int i = 0; i < 2; ++i) {
        auto *tab = new Pressable;
        tab->setObjectName(QStringLiteral("providerDetailTab"));
        tab->setFixedHeight(kHeight);
        tab->setAccessibleName(label(i));
        mTabList->addTab(tab);
        connect(tab, &Pressable::clicked, this, [this, i] { Q_EMIT tabTapped(i); });
    }
}

// The counts are part of the labels. The painted text follows from update(), but the accessible
// names are stored in the tabs and have to be set anew here.
void ProviderDetailTabBar::setCounts(qint64 tariffCount, qint64 reviewCount) {
    mTariffs = tariffCount;
    mReviews = reviewCount;
    for (int i = 0; i < mTabList->count(); ++i)
        mTabList->tab(i)->setAccessibleName(label(i));
    update();
}

// Takes a fractional position, so the underline can follow a swipe between 0 (tariffs) and 1
// (reviews); values outside are clamped, 1.2 becoming 1. The tab list hears of it just when the
// whole selected index differs from its own, not at every step of the swipe.
void ProviderDetailTabBar::setSelection(qreal position) {
    mPosition = std::clamp<qreal>(position, 0, 1);
    if (mTabList->selectedIndex() != selectedIndex())
        mTabList->setSelectedIndex(selectedIndex());
    update();
}

QString ProviderDetailTabBar::label(int index) const {
    return index == 0 ? QStringLiteral("Тарифы (%1)").arg(mTariffs) : QStringLiteral("Отзывы (%1)").arg(mReviews);
}

// The second tab takes whatever the first leaves, so an odd width loses no pixel: 361 splits into
// 180 and 181.
QRect ProviderDetailTabBar::tabRect(int index) const {
    const int half = width() / 2;
    return index == 0 ? QRect(0, 0, half, height()) : QRect(half, 0, width() - half, height());
}

QSize ProviderDetailTabBar::sizeHint() const { return QSize(320, kHeight); }

// The press areas take their widths from the same tabRect that paintEvent uses, which keeps the
// place to tap under the painted label.
void ProviderDetailTabBar::resizeEvent(QResizeEvent *) {
    for (int i = 0; i < mTabList->count(); ++i)
        mTabList->tab(i)->setFixedWidth(tabRect(i).width());
}

void ProviderDetailTabBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), withOpacity(Qt::black, 0.95));
    const int selected = selectedIndex();
    for (int i = 0; i < 2; ++i) {
        const QRect tab = tabRect(i);
        const bool on = i == selected;
        const QFont font = AppFonts::font(FontRole::Text, 14, on ? 600 : 500);
        const QColor colour = on ? QColor(Qt::white) : PD::white(0.6);
        const QString text = label(i);
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
        // Icon 16, gap 8 and text are centred as one block. With a text 80 wide the block is 104,
        // so the icon starts 52 left of the tab's centre and the text 24 after the icon.
        const qreal total = 16 + 8 + textWidth;
        const qreal x = tab.center().x() - total / 2;
        AppIcons::paint(p, QRectF(x, tab.center().y() - 8, 16, 16), i == 0 ? AppIcon::Bolt : AppIcon::Chat, colour);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(x + 24, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    const qreal half = width() / 2.0;
    // The underline slides by half the bar's width over the full range of mPosition. In a bar 360
    // wide it is 132 long and starts at 24 for position 0, at 114 for 0.5 and at 204 for 1.
    const QRectF underline(mPosition * half + kTabsUnderlineInset, height() - 2, half - 2 * kTabsUnderlineInset, 2);
    p.fillRect(underline, QColor::fromRgba(kTabsUnderline));
}

ProviderDetailTabBarDelegate::ProviderDetailTabBarDelegate(ProviderDetailTabBar *tabBar, QWidget *parent)
    : QWidget(parent), mTabBar(tabBar) {
    setObjectName(QStringLiteral("providerDetailTabBarDelegate"));
    setFixedHeight(kHeight);
    auto *back = new PremiumGlassIconButton(AppIcon::Back, QString());
    back->setObjectName(QStringLiteral("providerTabBarBack"));
    back->setAccessibleName(QStringLiteral("Назад"));
    QSizePolicy keepPlace = back->sizePolicy();
    // The hidden button keeps its room in the row, so the tabs do not jump sideways or change
    // width when setBackShown shows it.
    keepPlace.setRetainSizeWhenHidden(true);
    back->setSizePolicy(keepPlace);
    back->hide();
    mBack = back;
    connect(back, &QAbstractButton::clicked, this, [this] {
        // There may be no navigator above this widget, or no page to go back to; the tap then does
        // nothing.
        Navigator *nav = Navigator::maybeOf(this);
        if (nav && nav->canPop())
            Navigator::finish(this);
    });
    auto *row = new QHBoxLayout(this);
    // The bottom margin of 1 leaves free the line that paintEvent draws along the lower edge.
    row->setContentsMargins(12, 0, 0, 1);
    row->setSpacing(4);
    row->addWidget(back, 0, Qt::AlignVCenter);
    row->addWidget(tabBar, 1);
}

void ProviderDetailTabBarDelegate::setBackShown(bool shown) {
    // isVisibleTo(this) asks whether the button itself is hidden, even while the whole bar is not
    // on screen. isVisible() would answer false then and make the comparison wrong.
    if (mBack->isVisibleTo(this) != shown)
        mBack->setVisible(shown);
}

void ProviderDetailTabBarDelegate::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), withOpacity(Qt::black, 0.95));
    p.fillRect(QRect(0, height() - 1, width(), 1), PD::white(0.1));
}

// --- Sort chips ---

ProviderDetailSortChips::ProviderDetailSortChips(QWidget *parent) : QWidget(parent), mStrip(new KitHorizontalStrip(8)) {
    setObjectName(QStringLiteral("providerDetailSortChips"));
    setFixedHeight(44);
    // The strip is laid out inside the glow widget, so the glow is painted behind the chips.
    // setSelected depends on this nesting: it reaches the glow as the strip's parent widget.
    auto *glow = new ProviderSortChipsGlow;
    auto *stack = new QVBoxLayout(glow);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(mStrip);
    mStrip->setContentMargins(QMargins(kTabsSidePadding, 0, kTabsSidePadding, 0));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(glow);
    for (TariffSortMode mode : {TariffSortMode::recommended, TariffSortMode::priceLow, TariffSortMode::priceHigh,
                                TariffSortMode::periodLong, TariffSortMode::devicesMore}) {
        auto *chip = new ProviderSortChip(mode);
        chip->setObjectName(QStringLiteral("providerSortChip"));
        connect(chip, &QAbstractButton::clicked, this, [this, chip, mode] {
            // Tapping the order already chosen gives neither haptic nor callback. For another one,
            // mSelected stays as it is here; it changes when the owner calls setSelected.
            if (mode == mSelected)
                return;
            runGuarded(chip, QStringLiteral("AppHaptics.uiSecondaryTap"), AppHaptics::uiSecondaryTap(), [this, mode] {
                if (mOnSelected)
                    mOnSelected(mode);
            });
        });
        mStrip->addWidget(chip);
    }
    // Comes after the loop, because setSelected marks chips it finds in the strip and needs them
    // all to be there.
    setSelected(TariffSortMode::recommended);
}

void ProviderDetailSortChips::setSelected(TariffSortMode mode) {
    mSelected = mode;
    // Both static casts rest on how the constructor builds the widget: the strip's parent is the
    // glow, and the strip holds nothing but sort chips. Adding any other item to the strip would
    // break them here and in chip().
    auto *glow = static_cast<ProviderSortChipsGlow *>(mStrip->parentWidget());
    for (int i = 0; i < mStrip->count(); ++i) {
        auto *chip = static_cast<ProviderSortChip *>(mStrip->itemAt(i));
        chip->setChosen(chip->mode() == mode);
        if (chip->mode() == mode)
            glow->chosen = chip;
    }
    glow->update();
}

QAbstractButton *ProviderDetailSortChips::chip(TariffSortMode mode) const {
    for (int i = 0; i < mStrip->count(); ++i) {
        auto *chip = static_cast<ProviderSortChip *>(mStrip->itemAt(i));
        if (chip->mode() == mode)
            return chip;
    }
    return nullptr;
}

// --- Show more ---

ProviderDetailShowMoreButton::ProviderDetailShowMoreButton(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("providerDetailShowMore"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(44);
}

void ProviderDetailShowMoreButton::setHiddenCount(qint64 hidden) { setText(showMoreTariffsLabel(hidden)); }

QSize ProviderDetailShowMoreButton::sizeHint() const { return QSize(200, 44); }

void ProviderDetailShowMoreButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedRect(p, box, 12, isDown() ? PD::white(0.06) : QColor(Qt::transparent), PD::white(0.1), 1);
    const QFont font = AppFonts::font(FontRole::Text, 14, 600);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    // Text, gap of 4 and chevron of 16 are centred together. For a button 328 wide and a text of
    // 108, the text starts at 100 and the chevron at 212.
    const qreal x = (width() - textWidth - 4 - 16) / 2;
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    AppIcons::paint(p, QRectF(x + textWidth + 4, (height() - 16) / 2.0, 16, 16), AppIcon::ChevronDown, Qt::white);
}

// --- Similar providers ---

RedesignSimilarProvidersSection::RedesignSimilarProvidersSection(QWidget *parent) : SimilarProvidersStripSection(parent) {
    setObjectName(QStringLiteral("redesignSimilarProvidersSection"));
    strip()->setObjectName(QStringLiteral("redesignSimilarProvidersStrip"));
    strip()->setContentMargins(QMargins(kTabsSidePadding, 0, kTabsSidePadding, 0));
    // The strip is exactly as high as a tile's edge, so the section's height does not depend on
    // which cards are in it.
    strip()->setFixedHeight(RedesignSimilarProviderTile::kEdge);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 28, 0, 0);
    column->setSpacing(12);
    auto *heading = new KitLabel(QStringLiteral("Похожие провайдеры"), PD::textStyle(FontRole::Display, 20, 700, Qt::white));
    heading->setObjectName(QStringLiteral("redesignSimilarHeading"));
    heading->setContentsMargins(kTabsSidePadding, 0, kTabsSidePadding, 0);
    column->addWidget(heading);
    column->addWidget(strip());
}

Pressable *RedesignSimilarProvidersSection::makeCard(const CatalogProvider &provider) {
    // The tile gets an empty tap handler of its own; the callback for opening a provider is given
    // to the base section through setInputs.
    return new RedesignSimilarProviderTile(provider, {});
}

// --- Tab lists ---

ProviderDetailTabList::ProviderDetailTabList(QWidget *parent)
    : QWidget(parent), mList(new LazyList),
      mRows([](const Row &r) { return r.kind; }, [](const Row &r) { return r.key; }) {
    // Without a background of its own the list lets whatever is painted behind the tab show
    // through.
    mList->viewport()->setAutoFillBackground(false);
    mList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(mList);
    LazyRowKind header;
    header.create = [] { return new ProviderTabSpace; };
    // Binding reads the current member, so a spacer that is created late, or created again, gets
    // the height last set.
    header.bind = [this](QWidget *w, int) { static_cast<ProviderTabSpace *>(w)->setSpace(mHeaderHeight); };
    mList->setRowKind(HeaderRow, std::move(header));
    LazyRowKind bottom;
    bottom.create = [] { return new ProviderTabSpace; };
    bottom.bind = [this](QWidget *w, int) { static_cast<ProviderTabSpace *>(w)->setSpace(mBottomSpace); };
    mList->setRowKind(BottomRow, std::move(bottom));
    // The model is still empty at this point, which leaves the derived constructors time to
    // register their own row kinds before setRows brings the first rows.
    mList->setModel(&mRows);
}

// The list reads the rows while it is torn down: it goes first.
ProviderDetailTabList::~ProviderDetailTabList() { delete mList; }

// The header row's stamp is constant, so the model does not notice a new height; the live widget
// is therefore resized directly. If row 0 has no widget at the moment, its next bind picks up
// mHeaderHeight. Both tabs must keep the header as their first row.
void ProviderDetailTabList::setHeaderHeight(int height) {
    if (height == mHeaderHeight)
        return;
    mHeaderHeight = height;
    if (QWidget *header = mList->rowWidget(0))
        static_cast<ProviderTabSpace *>(header)->setSpace(height);
}

void ProviderDetailTabList::setRows(std::vector<Row> rows) {
    // Replacing the rows can move the scroll bar, so the position is noted first and put back at
    // the end. The layout and fitBottom have to run in between: the scroll bar clamps to its
    // range, and the range must already fit the new content.
    const int offset = mList->verticalScrollBar()->value();
    // Appended here for both tabs, so the spacer is the last row; fitBottom finds it by that
    // position.
    rows.push_back({BottomRow, QStringLiteral("bottom"), 0, 0});
    mRows.setItems(std::move(rows));
    mList->layoutNow();
    fitBottom();
    if (mList->verticalScrollBar()->value() != offset)
        mList->verticalScrollBar()->setValue(offset);
}

void ProviderDetailTabList::setScrollRange(int range) {
    if (range == mScrollRange)
        return;
    mScrollRange = range;
    fitBottom();
}

// The spacer's height depends on the viewport's, so a resize calls for a new fit.
void ProviderDetailTabList::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitBottom();
}

void ProviderDetailTabList::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    fitBottom();
}

// The room below the rows: the floating button's, and for short content as much as lets the
// list scroll the hero away.
void ProviderDetailTabList::fitBottom() {
    // Before the first setRows there is no bottom row to size.
    if (mRows.count() == 0)
        return;
    mList->layoutNow();
    // The height of all rows without the spacer: its present height and the list's padding are
    // taken off, so the result does not feed on the previous fit.
    const int above = mList->contentHeight() - mBottomSpace - mList->contentPadding().top() - mList->contentPadding().bottom();
    // With a viewport of 700, a scroll range of 200, no padding and 500 of rows, the spacer
    // becomes 400: the content is 900 high and scrolls by exactly 200. With 3000 of rows the
    // second value is negative and kBottomSpace applies.
    const int space = std::max(kBottomSpace, mList->viewport()->height() + mScrollRange - above);
    if (space == mBottomSpace)
        return;
    // Stored before the row is touched, since the bottom row's bind reads it. The signal then
    // tells the list that the last row changed, also when it has no live widget.
    mBottomSpace = space;
    if (QWidget *bottom = mList->rowWidget(mRows.count() - 1))
        static_cast<ProviderTabSpace *>(bottom)->setSpace(space);
    Q_EMIT mRows.rowsChanged(mRows.count() - 1, 1);
}

// --- Tariffs tab ---

ProviderDetailTariffsTab::ProviderDetailTariffsTab(QWidget *parent) : ProviderDetailTabList(parent) {
    setObjectName(QStringLiteral("providerDetailTariffsTab"));
    mList->setObjectName(QStringLiteral("providerDetailTariffsList"));
    mList->setSpacing(0);
    bindKinds();
}

// The callbacks capture this and look into mInputs when they run, so they need not be registered
// again for new inputs. Rows with outer margins are wrapped in a holder, which is why several
// binds search for the real widget inside it.
void ProviderDetailTariffsTab::bindKinds() {
    LazyRowKind empty;
    empty.create = [] {
        auto *body = new ProviderTabEmptyBody(AppIcon::Inbox, 36, 1, 14, QStringLiteral("Нет активных тарифов"));
        body->setObjectName(QStringLiteral("providerEmptyTariffs"));
        body->setLine(QStringLiteral("У этого провайдера пока нет тарифов в каталоге. Загляните позже или выберите другого "
                                     "провайдера."));
        return body;
    };
    empty.bind = [](QWidget *, int) {};
    mList->setRowKind(EmptyRow, std::move(empty));

    LazyRowKind sort;
    sort.create = [this] {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 12, 0, 4);
        auto *chips = new ProviderDetailSortChips;
        chips->setOnSelected([this](TariffSortMode mode) {
            if (mInputs.onSortChanged)
                mInputs.onSortChanged(mode);
        });
        column->addWidget(chips);
        return holder;
    };
    sort.bind = [this](QWidget *w, int) { w->findChild<ProviderDetailSortChips *>()->setSelected(mInputs.sortMode); };
    mList->setRowKind(SortRow, std::move(sort));

    LazyRowKind count;
    count.create = [] {
        auto *label = new KitLabel(QString(), PD::textStyle(FontRole::Text, 12, 400, PD::white(0.5)));
        label->setObjectName(QStringLiteral("providerTariffsCount"));
        label->setContentsMargins(kTabsSidePadding, 8, kTabsSidePadding, 12);
        return label;
    };
    count.bind = [this](QWidget *w, int) {
        static_cast<KitLabel *>(w)->setText(QStringLiteral("Найдено тарифов: %1").arg(mInputs.sortedTariffs.size()));
    };
    mList->setRowKind(CountRow, std::move(count));

    LazyRowKind grid;
    grid.create = [] {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, kGridGap);
        column->addWidget(new ProviderTariffGridRow);
        return holder;
    };
    grid.bind = [this](QWidget *w, int row) {
        // The row's index is the position of its first tariff in sortedTariffs. The pair is cut at
        // the visible count: with 5 visible tiles and first = 4, min(2, 1) gives a single tile.
        const int first = rowAt(row).index;
        const QList<CatalogTariff> pair = mInputs.sortedTariffs.mid(first, std::min(2, visibleTiles() - first));
        auto *gridRow = static_cast<ProviderTariffGridRow *>(w->layout()->itemAt(0)->widget());
        gridRow->setTariffs(pair, mInputs.onOpenTariff);
    };
    // Tile plus the holder's bottom margin, the height a built grid row asks for. Change it along
    // with either of them.
    grid.estimatedHeight = RedesignTariffGridCard::kHeight + kGridGap;
    mList->setRowKind(GridRow, std::move(grid));

    LazyRowKind more;
    more.create = [this] {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(kTabsSidePadding, 0, kTabsSidePadding, 0);
        auto *button = new ProviderDetailShowMoreButton;
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (mInputs.onShowMore)
                mInputs.onShowMore();
        });
        column->addWidget(button);
        return holder;
    };
    more.bind = [this](QWidget *w, int) {
        // Counts what the collapsed grid leaves out: with 15 tariffs and 6 visible tiles the
        // button is given 9.
        w->findChild<ProviderDetailShowMoreButton *>()->setHiddenCount(mInputs.sortedTariffs.size() - visibleTiles());
    };
    mList->setRowKind(ShowMoreRow, std::move(more));

    LazyRowKind similar;
    similar.create = [] {
        // The section hides itself without similar providers; the list shows its rows.
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new RedesignSimilarProvidersSection);
        return holder;
    };
    similar.bind = [this](QWidget *w, int) {
        // The lambda looks up onOpenProvider at the tap, not at the bind, so a callback replaced
        // by later inputs is the one that runs.
        w->findChild<RedesignSimilarProvidersSection *>()->setInputs(mInputs.provider, mInputs.catalogProviders,
                                                                     [this](const CatalogProvider &p) {
                                                                         if (mInputs.onOpenProvider)
                                                                             mInputs.onOpenProvider(p);
                                                                     });
    };
    mList->setRowKind(SimilarRow, std::move(similar));
}

// The single place that decides how many tiles show: all of them once showAll is set, otherwise at
// most the collapsed number. Row building, grid binding and the show-more count all use it and so
// agree.
int ProviderDetailTariffsTab::visibleTiles() const {
    const int n = int(mInputs.sortedTariffs.size());
    return mInputs.showAll ? n : std::min(n, ProviderDetailModel::kPremiumCollapsedTariffs);
}

void ProviderDetailTariffsTab::setInputs(Inputs inputs) {
    // Has to be compared before mInputs is overwritten. The first inputs do not count as a change
    // of order, as there is no earlier position to remember.
    const bool sortChanged = mHasInputs && inputs.sortMode != mInputs.sortMode;
    const int offset = mList->verticalScrollBar()->value();
    // Saved under the order being left, so that coming back to it restores the place.
    if (sortChanged)
        mOffsetBySort[int(mInputs.sortMode)] = offset;
    mInputs = std::move(inputs);
    mHasInputs = true;

    // Each row's stamp says what it shows, so a row is bound again only when that changed.
    const quint64 providerStamp = qHash(mInputs.provider.id) ^ qHash(tariffIdsKey(mInputs.sortedTariffs)) ^
                                  quint64(mInputs.catalogProviders.size()) ^ (quint64(mInputs.sortMode) << 8);
    std::vector<Row> rows{{HeaderRow, QStringLiteral("header"), 0, 0}};
    const int n = int(mInputs.sortedTariffs.size());
    if (n == 0) {
        rows.push_back({EmptyRow, QStringLiteral("empty"), 0, 0});
    } else {
        // Goes by the provider's own tariffs rather than the sorted list; with fewer than two
        // there is nothing to put in order.
        if (mInputs.provider.tariffs.size() >= 2)
            rows.push_back({SortRow, QStringLiteral("sort"), 0, quint64(mInputs.sortMode)});
        rows.push_back({CountRow, QStringLiteral("count"), 0, quint64(n)});
        const int v = visibleTiles();
        // Steps by two tiles per row: 5 visible tariffs give rows starting at 0, 2 and 4, the last
        // holding one. The start is stored as the row's index for grid.bind.
        for (int i = 0; i < v; i += 2) {
            const QList<CatalogTariff> pair = mInputs.sortedTariffs.mid(i, std::min(2, v - i));
            rows.push_back({GridRow, QStringLiteral("grid:") + tariffIdsKey(pair), i, providerStamp});
        }
        if (!mInputs.showAll && n - v > 0)
            rows.push_back({ShowMoreRow, QStringLiteral("more"), 0, quint64(n - v)});
        rows.push_back({SimilarRow, QStringLiteral("similar"), 0, providerStamp});
    }
    setRows(std::move(rows));

    // setRows has just restored the old offset; a changed order replaces it. For an order not used
    // before, an offset of 900 with a collapse range of 200 becomes 200, while an offset of 50
    // stays 50.
    if (sortChanged) {
        // The position last used with this order; the first time, its top under the hero as
        // it stands now.
        const int target = mOffsetBySort.value(int(mInputs.sortMode), std::min(offset, mCollapseRange));
        // The scroll bar's range must match the new rows first, or the target could be clamped to
        // an outdated maximum.
        mList->layoutNow();
        mList->verticalScrollBar()->setValue(target);
    }
}

// --- Reviews tab ---

ProviderDetailReviewsTab::ProviderDetailReviewsTab(QWidget *parent) : ProviderDetailTabList(parent) {
    setObjectName(QStringLiteral("providerDetailReviewsTab"));
    mList->setObjectName(QStringLiteral("providerDetailReviewsList"));

    LazyRowKind empty;
    empty.create = [] {
        auto *body = new ProviderTabEmptyBody(AppIcon::Chat, 40, 0.5, 16, QStringLiteral("Пока нет отзывов"));
        body->setObjectName(QStringLiteral("providerEmptyReviews"));
        return body;
    };
    // Set at every bind, because the sentence follows the eligibility, which can arrive or change
    // after the body was made.
    empty.bind = [this](QWidget *w, int) { static_cast<ProviderTabEmptyBody *>(w)->setLine(premiumReviewsEmptyLine(mEligibility)); };
    mList->setRowKind(EmptyRow, std::move(empty));

    LazyRowKind review;
    review.create = [] {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(kTabsSidePadding, 0, kTabsSidePadding, 12);
        return holder;
    };
    review.bind = [this](QWidget *w, int row) {
        QLayout *column = w->layout();
        // The holder is reused for other reviews, so the earlier card is removed before the new
        // one is added.
        deleteLayoutWidgets(column);
        column->addWidget(new ProviderDetailReviewCard(mReviews.at(rowAt(row).index)));
    };
    // A starting value for rows not yet measured; the real height varies with the review shown.
    review.estimatedHeight = 140;
    mList->setRowKind(ReviewRow, std::move(review));

    LazyRowKind failed;
    failed.create = [this] { return reviewsFailureView(this, [this] { Q_EMIT retryRequested(); }); };
    failed.bind = [this](QWidget *w, int) { setReviewsFailure(static_cast<KitStateView *>(w), mFailure); };
    mList->setRowKind(FailedRow, std::move(failed));
}

void ProviderDetailReviewsTab::setInputs(ProviderReviewList reviews, std::optional<ReviewEligibilityResult> eligibility,
                                         QString failure) {
    // Stored before the rows are built, since the binds index mReviews and read mEligibility and
    // mFailure.
    mReviews = std::move(reviews);
    mEligibility = eligibility;
    mFailure = std::move(failure);
    std::vector<Row> rows{{HeaderRow, QStringLiteral("header"), 0, 0}};
    // A failure takes the tab's place just when there are no reviews to show; reviews already at
    // hand stay visible and the failure is not displayed.
    if (mReviews.isEmpty() && !mFailure.isEmpty()) {
        rows.push_back({FailedRow, QStringLiteral("failed"), 0, quint64(qHash(mFailure))});
    } else if (mReviews.isEmpty()) {
        // The added 1 keeps an unknown eligibility, stamped 0, apart from a known one whose fields
        // are all zero, stamped 1. With canReview true and a reason of 2 it is (256 | 2) + 1 =
        // 259.
        const quint64 stamp = eligibility ? (quint64(eligibility->canReview) << 8 | quint64(eligibility->reason)) + 1 : 0;
        rows.push_back({EmptyRow, QStringLiteral("empty"), 0, stamp});
    } else {
        for (int i = 0; i < mReviews.size(); ++i) {
            const ProviderReview &r = mReviews[i];
            // The rating is scaled before it is cut to an integer, so fractions count as a change:
            // 4.5 gives 450 and 4.6 a different number.
            const quint64 stamp = qHash(r.comment) ^ qHash(r.author) ^ quint64(r.rating * 100);
            // The position is part of the key, which keeps keys distinct even if two reviews carry
            // the same id; a review that moves gets a new key.
            rows.push_back({ReviewRow, QStringLiteral("review:%1:%2").arg(i).arg(r.id), i, stamp});
        }
    }
    setRows(std::move(rows));
}

#include "moc_provider_detail_tabs.cpp"
