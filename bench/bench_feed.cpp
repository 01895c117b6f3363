/*
 * Builds one catalogue screen in three ways, with a lazy list of row widgets, a scroll area
 * holding a widget for every row, or an item view whose delegate paints the rows, so that their
 * cost can be compared. makeFeedModel produces the data and buildFeedScreen the window;
 * showAndPaint then draws it, scrollAndPaint moves it step by step, and viewportPaints and
 * qwidgetCount read what that took. dispose ends the run. The window owns its widgets, but the
 * model stays with the caller and must outlive the screen, since the lazy list and the item view
 * read it through a plain pointer.
 */
#include "bench_feed.h"

#include "navigation/app_shell_service.h"
#include "shell/screens/main_shell.h"
#include "shell/widgets/app_bottom_nav.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/images/kit_avatar.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/lazy_list.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>

namespace pelora_bench {

namespace {

// The widget variants pass this on as spacing; the delegate has no layout and adds it to the
// height of each row instead.
constexpr int kFeedSpacing = 12;
// The delegate takes only left and right from this, as insets of the card inside its full-width
// row.
const QMargins kFeedPadding(16, 8, 16, 86);
// The heights the card widgets lay out to; the delegate paints rows of the same size.
constexpr int kCardHeight = 152;
// 24 more than a card without description: a 16 px text line and an 8 px gap.
constexpr int kCardWithDescriptionHeight = 176;
constexpr int kBannerHeight = 140;
constexpr int kAvatarSize = 40;
constexpr int kHeartEdge = 36;

// Icon font code points.
constexpr uint kHeartIcon = 0xF354;
constexpr uint kSpeedIcon = 0xF5A3;
constexpr uint kSearchIcon = 0xF4AD;
constexpr uint kFiltersIcon = 0xF4DC;

// A single-line label that may be narrower than its text: it clips instead of widening the card.
KitLabel *feedLine(FontRole role, qreal size, int weight, KitColor color) {
    auto *label = new KitLabel({}, KitLabel::style(role, size, weight, color));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The catalogue's app bar: the title and two actions on the surface colour, a divider under it.
class FeedAppBar : public QWidget {
public:
    FeedAppBar() {
        setObjectName(QStringLiteral("benchAppBar"));
        setFixedHeight(56);
        auto *row = new QHBoxLayout(this);
        // The 1 at the bottom keeps the row clear of the divider that paintEvent draws on the last
        // pixel line.
        row->setContentsMargins(16, 0, 8, 1);
        row->setSpacing(4);
        row->addWidget(new KitLabel(QStringLiteral("Каталог"),
                                    KitLabel::style(FontRole::Display, 22, 700, KitColor::TextPrimary)),
                       1);
        row->addWidget(new KitIconButton(kSearchIcon));
        row->addWidget(new KitIconButton(kFiltersIcon));
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = AppPalette::of(this);
        QPainter p(this);
        p.fillRect(rect(), pal.surface);
        p.fillRect(QRect(0, height() - 1, width(), 1), pal.divider);
    }
};

// Counts the paint events of a viewport: proof that a step was drawn, not only laid out.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("benchPaintCounter")); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // Sees only events sent to the viewport itself; rows that are child widgets get paint
        // events of their own, which are not counted.
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the viewport, which would otherwise stay unpainted.
        return false;
    }
};

// The feed as an item model for the QListView variant.
class FeedListModel : public QAbstractListModel {
public:
    // Sends no change signals when the feed changes, so the feed must be filled before a view gets
    // this model.
    FeedListModel(FeedModel *feed, QObject *parent) : QAbstractListModel(parent), mFeed(feed) {}
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : mFeed->count(); }
    QVariant data(const QModelIndex &index, int role) const override {
        if (role == Qt::DisplayRole && index.isValid())
            return mFeed->at(index.row()).title;
        return {};
    }
    const FeedItem &item(int row) const { return mFeed->at(row); }

private:
    FeedModel *mFeed;
};

// Paints what ProviderCardRow and BannerRow show, without widgets, in the colours of the theme
// the view sees.
class FeedDelegate : public QStyledItemDelegate {
public:
    FeedDelegate(const FeedListModel *model, QWidget *view) : QStyledItemDelegate(view), mModel(model), mView(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const FeedItem &item = mModel->item(index.row());
        // The kind is tested first, so a banner is 140 high whatever its description holds.
        const int h = item.kind == kFeedBanner ? kBannerHeight
                      : item.description.isEmpty() ? kCardHeight
                                                   : kCardWithDescriptionHeight;
        return QSize(option.rect.width(), h + kFeedSpacing);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const FeedItem &item = mModel->item(index.row());
        const AppPalette &pal = AppPalette::of(mView);
        // Takes off the spacing that sizeHint added: a plain card's row of 152 + 12 = 164 gives a
        // card of 152 again.
        const QRect card = option.rect.adjusted(kFeedPadding.left(), 0, -kFeedPadding.right(), -kFeedSpacing);
        const QRect inner = card.adjusted(16, 16, -16, -16);
        // The view hands the same painter to one row after another, so both ways out of this
        // method restore it.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (item.kind == kFeedBanner) {
            paintRoundedRect(*p, card, 12, withOpacity(pal.accent, 0.12));
            p->setPen(pal.textPrimary);
            p->setFont(mBannerFont);
            p->drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, item.title);
            p->setFont(mButtonFont);
            p->setPen(pal.accent);
            p->drawText(inner.adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom, item.subtitle);
            p->restore();
            return;
        }
        paintRoundedRect(*p, card, 12, pal.surface, pal.border, 1);

        const QRect avatar(inner.left(), inner.top(), kAvatarSize, kAvatarSize);
        paintRoundedRect(*p, avatar, 10, KitAvatar::colorFor(item.title));
        p->setPen(Qt::white);
        p->setFont(mAvatarFont);
        p->drawText(avatar, Qt::AlignCenter, KitAvatar::initialsFor(item.title));
        // QRect::right() is left + width - 1, so the + 1 puts the outer edge of the heart flush
        // with the inner rectangle.
        const QRect heart(inner.right() + 1 - kHeartEdge, inner.top() + 2, kHeartEdge, kHeartEdge);
        AppIcons::paint(*p, QRectF(heart).adjusted(7, 7, -7, -7), kHeartIcon, pal.textSecondary);
        // right() is the last pixel inside the avatar, so 13 leaves a gap of 12, the spacing of
        // the top row in ProviderCardRow.
        const int textLeft = avatar.right() + 13;
        const int textWidth = heart.left() - 12 - textLeft;
        p->setPen(pal.textPrimary);
        p->setFont(mTitleFont);
        p->drawText(textLeft, inner.top(), textWidth, 22, Qt::AlignLeft | Qt::AlignVCenter, item.title);
        p->setPen(pal.textSecondary);
        p->setFont(mTextFont);
        p->drawText(textLeft, inner.top() + 24, textWidth, 16, Qt::AlignLeft | Qt::AlignVCenter, item.subtitle);

        int x = inner.left();
        // The parts add up to kCardHeight: 40 avatar + 8 gap + 32 chips + 8 gap + 32 price line =
        // 120, and 16 of inset above and below make 152. Changing one of them means changing the
        // height constants too.
        const int chipTop = inner.top() + kAvatarSize + 8;
        // Set before the loop because the chip widths come from the metrics of the painter's
        // current font.
        p->setFont(mChipFont);
        for (int i = 0; i < item.chips.size(); ++i) {
            const bool icon = i == 0;
            // 12 px of padding at both ends; the first chip adds 22 for a 16 px icon and a 6 px
            // gap, so its text starts at 34. A text 50 px wide makes a chip of 96 with the icon
            // and 74 without.
            const int w = p->fontMetrics().horizontalAdvance(item.chips[i]) + 24 + (icon ? 22 : 0);
            const QRect chip(x, chipTop, w, 32);
            paintRoundedRect(*p, chip, 16, pal.surface, pal.border, 1);
            if (icon)
                AppIcons::paint(*p, QRectF(x + 12, chipTop + 8, 16, 16), kSpeedIcon, pal.textPrimary);
            p->setPen(pal.textPrimary);
            p->drawText(chip.adjusted(icon ? 34 : 12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, item.chips[i]);
            x += w + 6;
        }
        int y = chipTop + 32 + 8;
        p->setFont(mTextFont);
        if (!item.description.isEmpty()) {
            p->setPen(pal.textSecondary);
            p->drawText(inner.left(), y, inner.width(), 16, Qt::AlignLeft | Qt::AlignVCenter, item.description);
            y += 24;
        }
        p->setPen(pal.textPrimary);
        p->setFont(mPriceFont);
        p->drawText(inner.left(), y, inner.width(), 32, Qt::AlignLeft | Qt::AlignVCenter, item.price);
        p->setPen(pal.accent);
        p->setFont(mButtonFont);
        p->drawText(inner.left(), y, inner.width() - 8, 32, Qt::AlignRight | Qt::AlignVCenter,
                    QStringLiteral("Подробнее"));
        p->restore();
    }

private:
    const FeedListModel *mModel;
    QWidget *mView;
    // The fonts are made once with the delegate, so painting a row builds none.
    QFont mTitleFont = AppTypography::font(FontRole::Display, 17, 600);
    QFont mTextFont = AppTypography::font(FontRole::Text, 13);
    QFont mAvatarFont = AppTypography::font(FontRole::Text, 16, 600);
    QFont mChipFont = AppTypography::font(FontRole::Text, 14, 500);
    QFont mPriceFont = AppTypography::font(FontRole::Text, 15, 600);
    QFont mButtonFont = AppTypography::font(FontRole::Text, 14, 600);
    QFont mBannerFont = AppTypography::font(FontRole::Display, 20, 700);
};

// The widget has no parent yet; the layout it is added to must take it over.
QWidget *feedRowWidget(const FeedItem &item) {
    if (item.kind == kFeedBanner) {
        auto *banner = new BannerRow;
        banner->bind(item);
        return banner;
    }
    auto *card = new ProviderCardRow;
    card->bind(item);
    return card;
}

} // namespace

// Each value is derived from the row number, so two runs with the same n get the same feed. Row
// 12, for example, is "Aurora VPN 12" with 17 servers, a description and a price of 111.
std::unique_ptr<FeedModel> makeFeedModel(int n) {
    static const QStringList kNames = {QStringLiteral("Aurora"), QStringLiteral("Borealis"),
                                       QStringLiteral("Cirrus"), QStringLiteral("Delta"),
                                       QStringLiteral("Equinox"), QStringLiteral("Fjord")};
    std::vector<FeedItem> items;
    items.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        FeedItem item;
        item.key = QStringLiteral("row-%1").arg(i);
        // Rows 9, 19, 29 and so on are banners. Row 0 is a card, which is what makes firstCard of
        // the eager variant a card.
        if (i % 10 == 9) {
            item.kind = kFeedBanner;
            item.title = QStringLiteral("Весенняя скидка %1 %").arg(10 + i % 40);
            item.subtitle = QStringLiteral("Подробнее");
        } else {
            item.title = kNames[i % kNames.size()] + QStringLiteral(" VPN ") + QString::number(i);
            item.subtitle = QStringLiteral("Нидерланды, Германия и ещё %1").arg(i % 30);
            item.chips = {QStringLiteral("LTE"), QStringLiteral("Wi-Fi"), QStringLiteral("%1 серверов").arg(5 + i % 90)};
            // Gives the cards two heights: among rows 0 to 9 the rows 0, 3 and 6 get the extra
            // line.
            if (i % 3 == 0)
                item.description = QStringLiteral("Без логов, оплата картой и СБП");
            item.price = QStringLiteral("от %1 ₽ в месяц").arg(99 + i % 400);
        }
        items.push_back(std::move(item));
    }
    auto model = std::make_unique<FeedModel>([](const FeedItem &i) { return i.kind; },
                                             [](const FeedItem &i) { return i.key; });
    model->reset(std::move(items));
    return model;
}

// Builds the child widgets once, without item data; bind only fills them, so a card can change its
// item without being rebuilt.
ProviderCardRow::ProviderCardRow() : KitCard(Variant::Outlined) {
    setObjectName(QStringLiteral("benchProviderCard"));
    QVBoxLayout *column = contentLayout();

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    mAvatar = new KitAvatar({}, kAvatarSize);
    mAvatar->setShape(KitAvatar::Shape::Rounded, 10);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    mTitle = feedLine(FontRole::Display, 17, 600, KitColor::TextPrimary);
    mSubtitle = feedLine(FontRole::Text, 13, 400, KitColor::TextSecondary);
    names->addWidget(mTitle);
    names->addWidget(mSubtitle);
    mHeart = new KitIconButton(kHeartIcon, KitColor::TextSecondary);
    mHeart->setMetrics(kHeartEdge, 22);
    mHeart->setCheckable(true);
    top->addWidget(mAvatar, 0, Qt::AlignTop);
    top->addLayout(names, 1);
    top->addWidget(mHeart, 0, Qt::AlignTop);
    column->addLayout(top);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        auto *chip = new KitChip;
        chips->addWidget(chip);
        mChips << chip;
    }
    mChips.first()->setIconGlyph(kSpeedIcon);
    chips->addStretch(1);
    column->addLayout(chips);

    // Wraps, unlike the lines from feedLine, so the card matches the delegate's height only while
    // the description fits on one line.
    mDescription = new KitLabel({}, KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
    mDescription->setWordWrap(true);
    column->addWidget(mDescription);

    auto *bottom = new QHBoxLayout;
    mPrice = feedLine(FontRole::Text, 15, 600, KitColor::TextPrimary);
    mMore = new KitButton(QStringLiteral("Подробнее"), KitButton::Variant::Text);
    mMore->setButtonSize(KitButton::Size::Small);
    bottom->addWidget(mPrice, 1);
    bottom->addWidget(mMore);
    column->addLayout(bottom);
}

void ProviderCardRow::bind(const FeedItem &item) {
    mAvatar->setName(item.title);
    mTitle->setText(item.title);
    mSubtitle->setText(item.subtitle);
    // value(i) gives an empty string past the end of the list, so an item with fewer chips leaves
    // no text of an earlier item behind.
    for (int i = 0; i < mChips.size(); ++i)
        mChips[i]->setText(item.chips.value(i));
    mDescription->setText(item.description);
    // A hidden label takes no room in the layout, which is what makes a card without a description
    // shorter.
    mDescription->setVisible(!item.description.isEmpty());
    mPrice->setText(item.price);
    // The card may have shown another item before, whose checked heart must not carry over.
    mHeart->setChecked(false);
}

BannerRow::BannerRow() : KitCard(Variant::Tinted) {
    setObjectName(QStringLiteral("benchBanner"));
    // Fixed, so a title that wraps does not change the row height, which the delegate uses as
    // well.
    setFixedHeight(kBannerHeight);
    QVBoxLayout *column = contentLayout();
    mTitle = new KitLabel({}, KitLabel::style(FontRole::Display, 20, 700, KitColor::TextPrimary));
    mTitle->setWordWrap(true);
    mAction = new KitButton({}, KitButton::Variant::Text);
    mAction->setButtonSize(KitButton::Size::Small);
    column->addWidget(mTitle);
    column->addStretch(1);
    column->addWidget(mAction, 0, Qt::AlignLeft);
}

void BannerRow::bind(const FeedItem &item) {
    mTitle->setText(item.title);
    mAction->setText(item.subtitle);
}

const char *feedVariantName(FeedVariant variant) {
    switch (variant) {
    case FeedVariant::Lazy:
        return "lazy";
    case FeedVariant::Eager:
        return "eager";
    case FeedVariant::ListView:
        return "listview";
    }
    // Reached only by a value outside the enum. Without a default label compilers can warn when a
    // new variant has no case.
    return "?";
}

// The variants differ only in the middle of the column; the bars, the scroll step and the paint
// counter are shared, so a difference in cost comes from the list.
FeedScreen buildFeedScreen(FeedVariant variant, FeedModel *model, QSize size) {
    FeedScreen screen;
    screen.window = std::make_unique<QWidget>();
    screen.window->resize(size);
    auto *column = new QVBoxLayout(screen.window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FeedAppBar);

    switch (variant) {
    case FeedVariant::Lazy: {
        auto *list = new LazyList;
        list->setContentPadding(kFeedPadding);
        list->setSpacing(kFeedSpacing);
        list->setRowKind<ProviderCardRow>(kFeedCard, [model](ProviderCardRow *card, int row) { card->bind(model->at(row)); });
        list->setRowKind<BannerRow>(kFeedBanner, [model](BannerRow *banner, int row) { banner->bind(model->at(row)); });
        list->setModel(model);
        screen.list = list;
        screen.area = list;
        break;
    }
    case FeedVariant::Eager: {
        auto *area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        auto *rows = new QVBoxLayout(content);
        rows->setContentsMargins(kFeedPadding);
        rows->setSpacing(kFeedSpacing);
        // Every row becomes a widget before the window is shown, so build time and widget count
        // grow with the model.
        for (const FeedItem &item : model->items())
            rows->addWidget(feedRowWidget(item));
        area->setWidget(content);
        // Needs at least one row: itemAt(0) is null in an empty layout.
        screen.firstCard = rows->itemAt(0)->widget();
        screen.area = area;
        break;
    }
    case FeedVariant::ListView: {
        auto *view = new QListView;
        view->setFrameShape(QFrame::NoFrame);
        // Makes the scroll bar count pixels, as in the scroll area; counting items, a dy of 20 in
        // scrollAndPaint would jump 20 rows.
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // With the spacing rows are 152, 164 or 188 high, so the height of one cannot stand for
        // the others.
        view->setUniformItemSizes(false);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A view owns neither its model nor its delegate, so both get the view as parent and go
        // with it.
        auto *items = new FeedListModel(model, view);
        view->setModel(items);
        view->setItemDelegate(new FeedDelegate(items, view));
        // The delegate is no widget and reads the palette while painting, so repainting the
        // viewport is enough to show a new theme.
        repaintOnThemeChange(view->viewport());
        screen.area = view;
        break;
    }
    }
    screen.area->verticalScrollBar()->setSingleStep(20);
    // Installed before the window is shown, so the first paint counts too. As a child of the area
    // the counter is deleted with it, and viewportPaints can find it there.
    screen.area->viewport()->installEventFilter(new PaintCounter(screen.area));
    column->addWidget(screen.area, 1);
    column->addWidget(new AppBottomNav(MainShell::tabs(), AppShellService::CatalogTab));
    return screen;
}

void showAndPaint(QWidget *window) {
    window->show();
    QApplication::processEvents();
}

bool scrollAndPaint(QAbstractScrollArea *area, int dy) {
    QScrollBar *bar = area->verticalScrollBar();
    const int before = bar->value();
    // The scroll bar clamps the value: at 980 with a maximum of 1000, a dy of 50 ends at 1000 and
    // returns true; the next call moves nothing and returns false, which tells the caller that the
    // end is reached.
    bar->setValue(before + dy);
    QApplication::processEvents();
    return bar->value() != before;
}

void dispose(FeedScreen &screen) {
    screen.window.reset();
    // Carries out pending deleteLater calls in the whole application. processEvents does not do
    // this by itself, and such widgets would still be in qwidgetCount.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Clears the plain pointers too, which led into the deleted window.
    screen = FeedScreen();
}

int qwidgetCount() {
    // Covers the whole process, hidden widgets and other windows included, so the cost of one
    // screen is the difference of two readings.
    return int(QApplication::allWidgets().size());
}

int viewportPaints(const QAbstractScrollArea *area) {
    // PaintCounter has no Q_OBJECT, so findChild cannot search for its type; the object name
    // identifies it and makes the cast valid.
    auto *counter = static_cast<PaintCounter *>(area->findChild<QObject *>(QStringLiteral("benchPaintCounter")));
    // A running total since the screen was built; the paints of one step are the difference of two
    // calls.
    return counter ? counter->paints : 0;
}

} // namespace pelora_bench
