#include "bench_feed.h"

#include "theme/app_typography.h"
#include "widgets/kit/kit_painting.h"
#include "widgets/kit/lazy_list.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>

namespace pelora_bench {

namespace {

constexpr int kFeedSpacing = 12;
const QMargins kFeedPadding(16, 8, 16, 86);
constexpr int kCardHeight = 156;
constexpr int kCardWithDescriptionHeight = 182;
constexpr int kBannerHeight = 140;

QLabel *feedLabel(const QFont &font, QPalette::ColorRole role = QPalette::WindowText) {
    auto *label = new QLabel;
    label->setFont(font);
    label->setForegroundRole(role);
    return label;
}

// Counts the paint events of a viewport: proof that a step was drawn, not only laid out.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("benchPaintCounter")); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The feed as an item model for the QListView variant.
class FeedListModel : public QAbstractListModel {
public:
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

// Paints what ProviderCardRow and BannerRow show, without widgets.
class FeedDelegate : public QStyledItemDelegate {
public:
    FeedDelegate(const FeedListModel *model, QObject *parent) : QStyledItemDelegate(parent), mModel(model) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const FeedItem &item = mModel->item(index.row());
        const int h = item.kind == kFeedBanner ? kBannerHeight
                      : item.description.isEmpty() ? kCardHeight
                                                   : kCardWithDescriptionHeight;
        return QSize(option.rect.width(), h + kFeedSpacing);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const FeedItem &item = mModel->item(index.row());
        const QPalette &pal = option.palette;
        const QRect card = option.rect.adjusted(kFeedPadding.left(), 0, -kFeedPadding.right(), -kFeedSpacing);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        paintRoundedRect(*p, card, 12, pal.color(QPalette::Base), pal.color(QPalette::Mid), 1);
        const QRect inner = card.adjusted(16, 14, -16, -14);
        p->setPen(pal.color(QPalette::Text));
        p->setFont(mTitleFont);
        p->drawText(inner.left(), inner.top(), inner.width(), 22, Qt::AlignLeft | Qt::AlignVCenter, item.title);
        if (item.kind == kFeedBanner) {
            p->setFont(mTextFont);
            p->setPen(pal.color(QPalette::Highlight));
            p->drawText(inner.adjusted(0, 0, 0, -4), Qt::AlignLeft | Qt::AlignBottom, item.subtitle);
            p->restore();
            return;
        }
        p->drawText(inner.right() - 24, inner.top(), 24, 22, Qt::AlignCenter, QStringLiteral("♡"));
        p->setFont(mTextFont);
        p->setPen(pal.color(QPalette::PlaceholderText));
        p->drawText(inner.left(), inner.top() + 30, inner.width(), 18, Qt::AlignLeft, item.subtitle);
        int x = inner.left();
        for (const QString &chip : item.chips) {
            const int w = p->fontMetrics().horizontalAdvance(chip) + 16;
            paintRoundedRect(*p, QRectF(x, inner.top() + 56, w, 22), 11, pal.color(QPalette::AlternateBase));
            p->setPen(pal.color(QPalette::Text));
            p->drawText(QRect(x, inner.top() + 56, w, 22), Qt::AlignCenter, chip);
            x += w + 6;
        }
        int y = inner.top() + 86;
        if (!item.description.isEmpty()) {
            p->drawText(inner.left(), y, inner.width(), 20, Qt::AlignLeft, item.description);
            y += 26;
        }
        p->drawText(inner.left(), y, inner.width(), 40, Qt::AlignLeft | Qt::AlignVCenter, item.price);
        p->setPen(pal.color(QPalette::Highlight));
        p->drawText(inner.left(), y, inner.width(), 40, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Подробнее"));
        p->restore();
    }

private:
    const FeedListModel *mModel;
    QFont mTitleFont = AppTypography::font(FontRole::Display, 17, 600);
    QFont mTextFont = AppTypography::font(FontRole::Text, 13);
};

QWidget *appBar() {
    auto *bar = new QFrame;
    bar->setProperty("variant", "appBar");
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    auto *title = new QLabel(QStringLiteral("Каталог"));
    title->setProperty("variant", "appBarTitle");
    row->addWidget(title);
    return bar;
}

QWidget *bottomNav() {
    auto *bar = new QWidget;
    bar->setProperty("variant", "bottomNav");
    bar->setFixedHeight(64);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    for (const char *tab : {"Каталог", "Сравнение", "VPN", "Поддержка", "Профиль"}) {
        auto *item = new QToolButton;
        item->setProperty("variant", "navItem");
        item->setText(QString::fromUtf8(tab));
        item->setCheckable(true);
        item->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        row->addWidget(item, 1);
    }
    return bar;
}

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

std::unique_ptr<FeedModel> makeFeedModel(int n) {
    static const QStringList kNames = {QStringLiteral("Aurora"), QStringLiteral("Borealis"),
                                       QStringLiteral("Cirrus"), QStringLiteral("Delta"),
                                       QStringLiteral("Equinox"), QStringLiteral("Fjord")};
    std::vector<FeedItem> items;
    items.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        FeedItem item;
        item.key = QStringLiteral("row-%1").arg(i);
        if (i % 10 == 9) {
            item.kind = kFeedBanner;
            item.title = QStringLiteral("Весенняя скидка %1 %").arg(10 + i % 40);
            item.subtitle = QStringLiteral("Подробнее");
        } else {
            item.title = kNames[i % kNames.size()] + QStringLiteral(" VPN ") + QString::number(i);
            item.subtitle = QStringLiteral("Нидерланды, Германия, Финляндия и ещё %1").arg(i % 30);
            item.chips = {QStringLiteral("⚡ LTE"), QStringLiteral("Wi-Fi"), QStringLiteral("%1 серверов").arg(5 + i % 90)};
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

ProviderCardRow::ProviderCardRow() {
    setProperty("variant", "card");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    mTitle = feedLabel(AppTypography::font(FontRole::Display, 17, 600));
    mHeart = new QToolButton;
    mHeart->setCheckable(true);
    mHeart->setText(QStringLiteral("♡"));
    mHeart->setAutoRaise(true);
    top->addWidget(mTitle, 1);
    top->addWidget(mHeart);
    column->addLayout(top);

    mSubtitle = feedLabel(AppTypography::font(FontRole::Text, 13), QPalette::PlaceholderText);
    column->addWidget(mSubtitle);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        QLabel *chip = feedLabel(AppTypography::font(FontRole::Text, 12, 500));
        chip->setAutoFillBackground(true);
        chip->setBackgroundRole(QPalette::AlternateBase);
        chip->setContentsMargins(8, 3, 8, 3);
        chips->addWidget(chip);
        mChips << chip;
    }
    chips->addStretch(1);
    column->addLayout(chips);

    mDescription = feedLabel(AppTypography::font(FontRole::Text, 13));
    mDescription->setWordWrap(true);
    column->addWidget(mDescription);

    auto *bottom = new QHBoxLayout;
    mPrice = feedLabel(AppTypography::font(FontRole::Text, 15, 600));
    mMore = new QPushButton(QStringLiteral("Подробнее"));
    mMore->setProperty("variant", "text");
    bottom->addWidget(mPrice, 1);
    bottom->addWidget(mMore);
    column->addLayout(bottom);
}

void ProviderCardRow::bind(const FeedItem &item) {
    mTitle->setText(item.title);
    mSubtitle->setText(item.subtitle);
    for (int i = 0; i < mChips.size(); ++i)
        mChips[i]->setText(item.chips.value(i));
    mDescription->setText(item.description);
    mDescription->setVisible(!item.description.isEmpty());
    mPrice->setText(item.price);
    mHeart->setChecked(false);
}

BannerRow::BannerRow() {
    setProperty("variant", "card");
    setFixedHeight(kBannerHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    mTitle = feedLabel(AppTypography::font(FontRole::Display, 20, 700));
    mTitle->setWordWrap(true);
    mAction = new QPushButton;
    mAction->setProperty("variant", "text");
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
    return "?";
}

FeedScreen buildFeedScreen(FeedVariant variant, FeedModel *model, QSize size) {
    FeedScreen screen;
    screen.window = std::make_unique<QWidget>();
    screen.window->resize(size);
    auto *column = new QVBoxLayout(screen.window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(appBar());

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
        for (const FeedItem &item : model->items())
            rows->addWidget(feedRowWidget(item));
        area->setWidget(content);
        screen.firstCard = rows->itemAt(0)->widget();
        screen.area = area;
        break;
    }
    case FeedVariant::ListView: {
        auto *view = new QListView;
        view->setFrameShape(QFrame::NoFrame);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setUniformItemSizes(false);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *items = new FeedListModel(model, view);
        view->setModel(items);
        view->setItemDelegate(new FeedDelegate(items, view));
        screen.area = view;
        break;
    }
    }
    screen.area->verticalScrollBar()->setSingleStep(20);
    screen.area->viewport()->installEventFilter(new PaintCounter(screen.area));
    column->addWidget(screen.area, 1);
    column->addWidget(bottomNav());
    return screen;
}

void showAndPaint(QWidget *window) {
    window->show();
    QApplication::processEvents();
}

bool scrollAndPaint(QAbstractScrollArea *area, int dy) {
    QScrollBar *bar = area->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + dy);
    QApplication::processEvents();
    return bar->value() != before;
}

void dispose(FeedScreen &screen) {
    screen.window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    screen = FeedScreen();
}

int qwidgetCount() {
    return int(QApplication::allWidgets().size());
}

int viewportPaints(const QAbstractScrollArea *area) {
    auto *counter = static_cast<PaintCounter *>(area->findChild<QObject *>(QStringLiteral("benchPaintCounter")));
    return counter ? counter->paints : 0;
}

} // namespace pelora_bench
