#include "widgets/kit/lists/lazy_list.h"

#include "test_support.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QVariantAnimation>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace {

class RefreshGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

} // namespace

namespace {

enum LazyTestKind { kLazyCard = 0, kLazyHeader = 1, kLazyText = 2, kLazyUnknown = 99 };

struct LazyTestItem {
    QString key;
    int kind = kLazyCard;
    int height = 150;
    QString text;
    bool operator==(const LazyTestItem &) const = default;
};

// A row as tall as its item says; remembers what it shows.
class LazyTestRow : public QFrame {
public:
    QString key;
    int rowHeight = 0;
    int binds = 0;
    QSize sizeHint() const override { return {100, rowHeight}; }
};

class LazyTestHeader : public QLabel {
public:
    QString key;
};

// A row whose height follows its width: wrapped text.
class LazyTestTextRow : public QWidget {
public:
    LazyTestTextRow() : label(new QLabel) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    QLabel *label;
    QString key;
};

// A row that places its one child itself (no layout), as tall as the child wants plus a margin:
// a chat message whose picture arrives after the row was measured.
class LazyTestPictureRow : public QWidget {
public:
    class Picture : public QWidget {
    public:
        using QWidget::QWidget;
        int edge = 40;
        QSize sizeHint() const override { return {edge, edge}; }
    };
    LazyTestPictureRow() : picture(new Picture(this)) {}
    QSize sizeHint() const override { return {100, picture->sizeHint().height() + 20}; }
    Picture *picture;
};

// A row whose height grows with its width: a picture as wide as the row, 3 : 2.
class LazyTestWideningRow : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 2 / 3; }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }
};

// Counts what a list and its viewport are sent: layout requests, resizes and queued calls
// (the scroll area's own "show or hide the scroll bars" is one).
class LazyLayoutEventCounter : public QObject {
public:
    explicit LazyLayoutEventCounter(LazyList *list) {
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize || event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

QString lazyWidgetKey(const QWidget *w) {
    if (auto *row = dynamic_cast<const LazyTestRow *>(w))
        return row->key;
    if (auto *header = dynamic_cast<const LazyTestHeader *>(w))
        return header->key;
    if (auto *text = dynamic_cast<const LazyTestTextRow *>(w))
        return text->key;
    return QStringLiteral("?");
}

// Cards "c<from>", "c<from+1>", ... with heights from height(i) (150 without).
std::vector<LazyTestItem> lazyCards(int n, int from = 0, const std::function<int(int)> &height = {}) {
    std::vector<LazyTestItem> items;
    for (int i = from; i < from + n; ++i)
        items.push_back({QStringLiteral("c%1").arg(i), kLazyCard, height ? height(i) : 150, {}});
    return items;
}

// A fade-in: its first frame draws a picture of the row (which Qt keeps), later ones the row
// itself, as a finished fade does.
class LazyTestFadeEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter *painter) override {
        if (mFrames++ > 0) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->drawPixmap(offset, picture);
        painter->restore();
    }

private:
    int mFrames = 0;
};

int lazyVariedHeight(int i) {
    return 60 + (i * 37) % 140;
}

class LazyListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list = new LazyList;
        list->resize(360, 600);
        LazyRowKind card;
        card.create = [this] {
            ++cardsCreated;
            return new LazyTestRow;
        };
        card.bind = [this](QWidget *w, int row) {
            auto *r = static_cast<LazyTestRow *>(w);
            const LazyTestItem &item = itemAt(row);
            r->key = item.key;
            r->rowHeight = item.height;
            ++r->binds;
            r->updateGeometry();
            bound << item.key;
        };
        card.unbind = [this](QWidget *w) { unbound << static_cast<LazyTestRow *>(w)->key; };
        list->setRowKind(kLazyCard, card);
        list->setRowKind<LazyTestHeader>(kLazyHeader, [this](LazyTestHeader *h, int row) {
            h->key = itemAt(row).key;
            h->setText(h->key);
            h->setFixedHeight(itemAt(row).height);
        });
        list->setRowKind<LazyTestTextRow>(kLazyText, [this](LazyTestTextRow *t, int row) {
            t->key = itemAt(row).key;
            t->label->setText(itemAt(row).text);
        });
        list->setModel(&model);
        list->show();
    }
    void TearDown() override { delete list; }

    // count cards laid out, each row a Tab stop, in the active window.
    bool showFocusableCards(int count) {
        model.reset(lazyCards(count));
        list->layoutNow();
        for (QWidget *w : list->boundRowWidgets())
            w->setFocusPolicy(Qt::StrongFocus);
        list->activateWindow();
        return QTest::qWaitForWindowActive(list);
    }

    void scrollBy(int dy) { list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + dy); }

    void wheel(int dy) {
        const QPointF at(100, 100);
        QWheelEvent e(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->viewport(), &e);
    }

    // What is wrong with the rows on screen: each bound widget shows its row's item in a widget
    // of that row's kind at the row's place, rows follow one another with the spacing between
    // them, and exactly the rows meeting the viewport plus the cache extent are bound.
    std::string layoutProblems() {
        QStringList problems;
        const QList<QWidget *> widgets = list->boundRowWidgets();
        const int extentTop = -list->cacheExtent();
        const int extentBottom = list->viewport()->height() + list->cacheExtent();
        auto meetsExtent = [&](const QRect &r) { return r.bottom() >= extentTop && r.top() < extentBottom; };
        int prevRow = -1;
        QRect prev;
        for (QWidget *w : widgets) {
            const int row = list->rowOf(w);
            if (row < 0) {
                problems << QStringLiteral("a bound widget has no row");
                continue;
            }
            if (lazyWidgetKey(w) != model.keyAt(row))
                problems << QStringLiteral("row %1 shows %2").arg(row).arg(lazyWidgetKey(w));
            const int kind = model.kindAt(row);
            if ((kind == kLazyHeader) != (dynamic_cast<LazyTestHeader *>(w) != nullptr) ||
                (kind == kLazyCard) != (dynamic_cast<LazyTestRow *>(w) != nullptr))
                problems << QStringLiteral("row %1 in a widget of another kind").arg(row);
            if (w->geometry() != list->rowRect(row) || !w->isVisible())
                problems << QStringLiteral("row %1 not at its place").arg(row);
            if (!meetsExtent(w->geometry()))
                problems << QStringLiteral("row %1 bound off screen").arg(row);
            if (prevRow >= 0 && row != prevRow + 1)
                problems << QStringLiteral("rows %1..%2 missing").arg(prevRow + 1).arg(row - 1);
            if (prevRow >= 0 && w->geometry().top() != prev.bottom() + 1 + list->spacing())
                problems << QStringLiteral("row %1 at %2 after %3").arg(row).arg(w->geometry().top()).arg(prev.bottom());
            prevRow = row;
            prev = w->geometry();
        }
        if (!widgets.isEmpty()) {
            const int first = list->rowOf(widgets.first());
            if (first > 0 && meetsExtent(list->rowRect(first - 1)))
                problems << QStringLiteral("row %1 not bound").arg(first - 1);
            if (prevRow + 1 < model.count() && meetsExtent(list->rowRect(prevRow + 1)))
                problems << QStringLiteral("row %1 not bound").arg(prevRow + 1);
        } else if (model.count() > 0) {
            problems << QStringLiteral("nothing bound");
        }
        return problems.join(QStringLiteral("; ")).toStdString();
    }

    // The bound model's item (a test may show another model than the fixture's).
    const LazyTestItem &itemAt(int row) const {
        return static_cast<const LazyVectorModel<LazyTestItem> *>(list->model())->at(row);
    }
    int bindsOf(QWidget *w) const { return static_cast<LazyTestRow *>(w)->binds; }

    LazyVectorModel<LazyTestItem> model{[](const LazyTestItem &i) { return i.kind; },
                                        [](const LazyTestItem &i) { return i.key; }};
    LazyList *list = nullptr;
    int cardsCreated = 0;
    QStringList bound;
    QStringList unbound;
};

} // namespace

TEST_F(LazyListTest, BuildsOnlyTheVisibleRowsOfTwoThousandWhileScrollingThroughThem) {
    model.reset(lazyCards(2000));
    list->layoutNow();
    const int vh = list->viewport()->height();
    const int cap = (vh + 2 * list->cacheExtent()) / 150 + 2;
    EXPECT_EQ(layoutProblems(), "");
    EXPECT_LE(list->boundRowWidgets().size(), cap);

    int maxBound = 0;
    int steps = 0;
    while (!list->isAtEnd() && steps++ < 1000) {
        scrollBy(vh);
        maxBound = std::max(maxBound, int(list->boundRowWidgets().size()));
        ASSERT_EQ(layoutProblems(), "") << "at offset " << list->scrollOffset();
    }
    EXPECT_EQ(list->lastVisibleRow(), 1999);
    EXPECT_LE(maxBound, cap);
    EXPECT_LE(cardsCreated, cap);
    EXPECT_LE(list->rowWidgetCount(), cap);
    // Every row was shown on the way down.
    EXPECT_EQ(QSet<QString>(bound.cbegin(), bound.cend()).size(), 2000);
}

// Rows built beforehand wait in the pool: a screenful arriving later is only bound.
TEST_F(LazyListTest, PrebuiltRowsAreBoundWithoutBuildingMore) {
    list->prebuildRows(kLazyCard, 12);
    EXPECT_EQ(cardsCreated, 12);
    EXPECT_TRUE(list->boundRowWidgets().isEmpty());
    list->prebuildRows(kLazyCard, 12);
    EXPECT_EQ(cardsCreated, 12) << "what is alive counts";

    model.reset(lazyCards(2000));
    list->layoutNow();
    const int shown = int(list->boundRowWidgets().size());
    ASSERT_GT(shown, 0);
    ASSERT_LE(shown, 12);
    EXPECT_EQ(cardsCreated, 12);
    EXPECT_EQ(list->rowWidgetCount(), 12);
    EXPECT_EQ(layoutProblems(), "");
}

TEST_F(LazyListTest, AScrolledAwayWidgetShowsTheNextRowOfItsKind) {
    list->setCacheExtent(0);
    model.reset(lazyCards(50, 0, [](int) { return 100; }));
    QWidget *first = list->rowWidget(0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(list->lastVisibleRow(), 5);
    const int created = cardsCreated;

    scrollBy(100);
    EXPECT_EQ(list->rowWidget(0), nullptr);
    EXPECT_EQ(list->rowWidget(6), first);
    EXPECT_EQ(lazyWidgetKey(first), QStringLiteral("c6"));
    EXPECT_EQ(bindsOf(first), 2);
    EXPECT_EQ(unbound, QStringList{QStringLiteral("c0")});
    EXPECT_EQ(cardsCreated, created);

    // With headers among the cards, each kind keeps its own widgets.
    std::vector<LazyTestItem> mixed;
    for (int i = 0; i < 400; ++i)
        mixed.push_back({QStringLiteral("m%1").arg(i), i % 5 == 0 ? kLazyHeader : kLazyCard, i % 5 == 0 ? 40 : 120, {}});
    model.reset(mixed);
    list->setCacheExtent(LazyList::kDefaultCacheExtent);
    for (int step = 0; step < 60; ++step) {
        scrollBy(233);
        ASSERT_EQ(layoutProblems(), "") << "step " << step;
    }
    EXPECT_LE(cardsCreated, 14);
}

TEST_F(LazyListTest, RowsInsertedOrRemovedAboveLeaveTheFirstVisibleRowInPlace) {
    {
        SCOPED_TRACE("in the middle of the list");
        model.reset(lazyCards(300, 0, lazyVariedHeight));
        list->scrollToRow(100, LazyList::ScrollHint::Top);
        scrollBy(37);
        const int row = list->firstVisibleRow();
        QWidget *w = list->rowWidget(row);
        const int top = list->rowRect(row).top();
        ASSERT_LT(top, 0);
        const int binds = bindsOf(w);

        model.insert(0, lazyCards(5, 1000, [](int) { return 90; }));
        model.insert(50, lazyCards(3, 2000));
        EXPECT_EQ(list->rowWidget(row + 8), w);
        EXPECT_EQ(list->rowRect(row + 8).top(), top);
        EXPECT_EQ(bindsOf(w), binds);
        EXPECT_EQ(layoutProblems(), "");

        model.remove(10, 20);
        EXPECT_EQ(list->rowWidget(row - 12), w);
        EXPECT_EQ(list->rowRect(row - 12).top(), top);
        EXPECT_EQ(layoutProblems(), "");

        // Rows coming into view above, taller or shorter than estimated, do not move the rows
        // that were on screen.
        list->scrollToRow(250, LazyList::ScrollHint::Top);
        QWidget *was = list->rowWidget(250);
        scrollBy(-550);
        EXPECT_EQ(list->rowWidget(250), was);
        EXPECT_EQ(list->rowRect(250).top(), 550);
        EXPECT_EQ(layoutProblems(), "");
    }
    {
        SCOPED_TRACE("a chat at its top gets an older page");
        model.reset(lazyCards(20, 100, lazyVariedHeight));
        list->scrollToRow(0, LazyList::ScrollHint::Top);
        ASSERT_EQ(list->scrollOffset(), 0);
        std::vector<LazyTestItem> withOlder = lazyCards(30, 70, lazyVariedHeight);
        for (const LazyTestItem &item : lazyCards(20, 100, lazyVariedHeight))
            withOlder.push_back(item);
        model.setItems(withOlder);
        EXPECT_EQ(list->firstVisibleRow(), 30);
        EXPECT_EQ(list->rowRect(30).top(), 0);
        EXPECT_GT(list->scrollOffset(), 0);
        EXPECT_EQ(layoutProblems(), "");
    }
    {
        SCOPED_TRACE("a chat at its end follows new messages");
        list->setFollowEnd(true);
        QTest::keyClick(list, Qt::Key_End);
        ASSERT_TRUE(list->isAtEnd());
        model.append(lazyCards(2, 3000, lazyVariedHeight));
        EXPECT_TRUE(list->isAtEnd());
        EXPECT_EQ(list->rowRect(model.count() - 1).bottom() + 1, list->viewport()->height());
        // Scrolled away from the end, a new message leaves the view alone.
        scrollBy(-300);
        const int offset = list->scrollOffset();
        model.append(lazyCards(1, 3100));
        EXPECT_EQ(list->scrollOffset(), offset);
        EXPECT_EQ(layoutProblems(), "");
    }
}

TEST_F(LazyListTest, RowsOfDifferentHeightsFollowOneAnotherAndMoveWhenOneChanges) {
    const int heights[] = {40, 200, 90, 150, 33, 260};
    list->setSpacing(8);
    list->setContentPadding(QMargins(16, 8, 16, 30));
    model.reset(lazyCards(60, 0, [&](int i) { return heights[i % 6]; }));
    list->layoutNow();
    EXPECT_EQ(layoutProblems(), "");
    EXPECT_EQ(list->rowRect(0), QRect(16, 8, list->viewport()->width() - 32, 40));
    EXPECT_EQ(list->rowRect(1).top(), 8 + 40 + 8);

    // The model says a row changed: it is bound again and measured again.
    const int belowTop = list->rowRect(3).top();
    LazyTestItem taller = model.at(2);
    taller.height += 55;
    model.replace(2, taller);
    EXPECT_EQ(list->rowRect(2).height(), 145);
    EXPECT_EQ(list->rowRect(3).top(), belowTop + 55);
    EXPECT_EQ(layoutProblems(), "");

    // A row grows by itself (its content changed). The scroll bar has settled first, so that
    // no width change measures the rows anew.
    QCoreApplication::processEvents();
    list->layoutNow();
    auto *grown = static_cast<LazyTestRow *>(list->rowWidget(1));
    grown->rowHeight = 300;
    grown->updateGeometry();
    EXPECT_TRUE(waitUntil([&] { return list->rowRect(1).height() == 300; }));
    EXPECT_EQ(layoutProblems(), "");

    // The end: the last row, then the bottom padding.
    list->scrollToEnd();
    EXPECT_TRUE(list->isAtEnd());
    EXPECT_EQ(list->rowRect(59).bottom() + 1 + 30, list->viewport()->height());
    EXPECT_EQ(layoutProblems(), "");
}

TEST_F(LazyListTest, ARowIsMeasuredAgainWhenAWidgetInsideItChangesItsSize) {
    constexpr int kLazyPicture = 3;
    list->setRowKind<LazyTestPictureRow>(kLazyPicture, [](LazyTestPictureRow *, int) {});
    model.reset({{QStringLiteral("p0"), kLazyPicture, 0, {}}, {QStringLiteral("c1"), kLazyCard, 80, {}}});
    list->layoutNow();
    // Everything the first layout started has run: only the picture's new size is left to see.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    list->layoutNow();
    ASSERT_EQ(list->rowRect(0).height(), 60);
    const int below = list->rowRect(1).top();

    auto *row = static_cast<LazyTestPictureRow *>(list->rowWidget(0));
    row->picture->edge = 240;
    row->picture->updateGeometry();
    EXPECT_TRUE(waitUntil([&] { return list->rowRect(0).height() == 260; })) << list->rowRect(0).height();
    EXPECT_EQ(list->rowRect(1).top(), below + 200);
    EXPECT_EQ(row->height(), 260);
}

// A page's header row that learns its height after the first layout (the hero above a
// provider's tabs): the list stays at its top, the header in view.
TEST_F(LazyListTest, AListAtItsTopStaysThereWhenAnEmptyFirstRowGrows) {
    model.reset(lazyCards(20, 0, [](int i) { return i == 0 ? 0 : 120; }));
    list->layoutNow();
    ASSERT_EQ(list->scrollOffset(), 0);
    auto *header = static_cast<LazyTestRow *>(list->rowWidget(0));
    header->rowHeight = 300;
    header->updateGeometry();
    EXPECT_TRUE(waitUntil([&] { return list->rowRect(0).height() == 300; }));
    list->layoutNow();
    EXPECT_EQ(list->scrollOffset(), 0);
    EXPECT_EQ(list->rowRect(0).top(), 0);
}

namespace {

// Forty rows of one text that wraps at narrow widths.
std::vector<LazyTestItem> lazyWrappingTexts(const QString &text) {
    std::vector<LazyTestItem> texts;
    for (int i = 0; i < 40; ++i)
        texts.push_back({QStringLiteral("t%1").arg(i), kLazyText, 0, text});
    return texts;
}

} // namespace

TEST_F(LazyListTest, WrappedRowsAreMeasuredAgainForANewWidthOrStyle) {
    model.reset(lazyWrappingTexts(QStringLiteral("Быстрый VPN без логов, серверы в двадцати странах, оплата картой и СБП.")));
    list->layoutNow();
    const int wide = list->rowRect(0).height();
    EXPECT_EQ(layoutProblems(), "");

    list->resize(180, 600);
    list->layoutNow();
    EXPECT_GT(list->rowRect(0).height(), wide);
    EXPECT_EQ(layoutProblems(), "");

    const int narrow = list->rowRect(0).height();
    list->setStyleSheet(QStringLiteral("QLabel { font-size: 30px; }"));
    QCoreApplication::processEvents();
    list->layoutNow();
    EXPECT_GT(list->rowRect(0).height(), narrow);
    EXPECT_EQ(layoutProblems(), "");
}

// A conversation at its end keeps the newest row in view when narrowing wraps its rows taller;
// a list that was not at its end keeps its place.
TEST_F(LazyListTest, AListAtItsEndStaysThereWhenNarrowingMakesItsRowsTaller) {
    model.reset(lazyWrappingTexts(QStringLiteral("Здравствуйте! Подписка не обновляется, серверы пропали после импорта ссылки.")));
    list->setKeepEndOnResize(true);
    list->scrollToEnd();
    list->layoutNow();
    ASSERT_TRUE(list->isAtEnd());
    list->resize(180, list->height());
    list->layoutNow();
    EXPECT_TRUE(list->isAtEnd());
    EXPECT_EQ(list->lastVisibleRow(), 39);
    EXPECT_EQ(list->rowRect(39).bottom() + 1, list->viewport()->height() - list->contentPadding().bottom());

    list->scrollToRow(10, LazyList::ScrollHint::Top);
    list->layoutNow();
    const int first = list->firstVisibleRow();
    list->resize(300, list->height());
    list->layoutNow();
    EXPECT_FALSE(list->isAtEnd());
    EXPECT_EQ(list->firstVisibleRow(), first) << "away from the end, the row at the top stays";
}

// A picture as wide as the row is taller without the scroll bar than beside it. With content
// that overflows only without the bar, showing the bar made everything fit, hiding it made it
// overflow again, at every turn of the event loop, and each turn queued more than it ran: the
// window hung. The bar now stays while the rows would overflow without it.
TEST_F(LazyListTest, AScrollBarThatMakesTheRowsFitStaysInsteadOfComingAndGoing) {
    constexpr int kLazyWidening = 3;
    list->setRowKind<LazyTestWideningRow>(kLazyWidening, [](LazyTestWideningRow *, int) {});
    QScrollBar *bar = list->verticalScrollBar();
    const int viewportHeight = list->viewport()->height();
    const int wideRow = list->maximumViewportSize().width();
    const int narrowRow = wideRow - bar->sizeHint().width();
    const int card = viewportHeight - wideRow * 2 / 3 + 1; // overflows by 1 px without the bar
    ASSERT_LE(narrowRow * 2 / 3 + card, viewportHeight) << "fits beside the bar";
    LazyLayoutEventCounter events(list);
    model.reset({{QStringLiteral("p0"), kLazyWidening, 0, {}}, {QStringLiteral("c1"), kLazyCard, card, {}}});

    int flips = 0;
    bool shown = bar->isVisible();
    for (int turn = 0; turn < 40; ++turn) {
        QCoreApplication::processEvents();
        if (bar->isVisible() != shown) {
            shown = !shown;
            ++flips;
        }
    }
    EXPECT_LE(flips, 2) << "the scroll bar came and went";
    EXPECT_LT(events.count, 40) << "layout events went on";
    EXPECT_TRUE(bar->isVisible());
    // Beside the bar everything shows, the last row whole.
    EXPECT_EQ(list->rowRect(0).width(), narrowRow);
    EXPECT_LE(list->rowRect(1).bottom(), list->viewport()->height() - 1);

    // Room enough without the bar: it goes, and the rows take the whole width.
    list->resize(list->width(), list->height() + 20);
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(list->rowRect(0).width(), wideRow);
}

TEST_F(LazyListTest, ScrollsToARowExactlyThoughItsHeightWasOnlyEstimated) {
    model.reset(lazyCards(2000, 0, lazyVariedHeight));
    list->layoutNow();
    const int vh = list->viewport()->height();
    using Hint = LazyList::ScrollHint;
    struct {
        Hint hint;
        std::function<bool(const QRect &)> placed;
        const char *name;
    } const cases[] = {
        {Hint::Top, [](const QRect &r) { return r.top() == 0; }, "top"},
        {Hint::Bottom, [vh](const QRect &r) { return r.bottom() + 1 == vh; }, "bottom"},
        {Hint::Center, [vh](const QRect &r) { return std::abs(r.center().y() - vh / 2) <= 1; }, "center"},
        // Below the viewport: it comes in at the bottom.
        {Hint::EnsureVisible, [vh](const QRect &r) { return r.bottom() + 1 == vh; }, "ensure visible"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        list->scrollToRow(0, Hint::Top);
        list->scrollToRow(1500, c.hint);
        EXPECT_TRUE(c.placed(list->rowRect(1500))) << list->rowRect(1500).top();
        EXPECT_EQ(layoutProblems(), "");
    }

    // A row on screen stays where it is; one above comes in at the top.
    const int offset = list->scrollOffset();
    list->scrollToRow(list->firstVisibleRow() + 1, Hint::EnsureVisible);
    EXPECT_EQ(list->scrollOffset(), offset);
    list->scrollToRow(1400, Hint::EnsureVisible);
    EXPECT_EQ(list->rowRect(1400).top(), 0);

    // Animated: it lands exactly when the animation ends.
    list->scrollToRow(0, Hint::Top);
    list->scrollToRow(1800, Hint::Top, true);
    QVariantAnimation *animation = list->scrollAnimation();
    ASSERT_EQ(animation->state(), QAbstractAnimation::Running);
    animation->setCurrentTime(animation->duration());
    EXPECT_EQ(list->rowRect(1800).top(), 0);
    EXPECT_EQ(layoutProblems(), "");

    list->scrollToEnd();
    EXPECT_EQ(list->rowRect(1999).bottom() + 1, vh);
    list->scrollToRow(5000, Hint::Top); // no such row
    EXPECT_TRUE(list->isAtEnd());
}

TEST_F(LazyListTest, AKeptAliveRowStaysBuiltAndShownWhenItScrollsAway) {
    constexpr int kKept = 7;
    LazyRowKind kept;
    int keptCreated = 0;
    int keptBinds = 0;
    kept.create = [&keptCreated] {
        ++keptCreated;
        return new QLineEdit;
    };
    kept.bind = [&keptBinds](QWidget *, int) { ++keptBinds; };
    kept.keepAlive = true;
    list->setRowKind(kKept, kept);
    std::vector<LazyTestItem> items{{QStringLiteral("search"), kKept, 40, {}}};
    for (const LazyTestItem &card : lazyCards(50, 0, [](int) { return 100; }))
        items.push_back(card);
    model.reset(items);
    list->layoutNow();
    QWidget *field = list->rowWidget(0);
    ASSERT_NE(field, nullptr);
    QApplication::setActiveWindow(list);
    field->setFocus();

    list->scrollToEnd();
    list->layoutNow();
    EXPECT_EQ(list->rowWidget(0), field);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->geometry(), list->rowRect(0)) << "placed above the viewport";
    EXPECT_LT(field->geometry().bottom(), 0);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_LE(list->boundRowWidgets().size(), (list->viewport()->height() + 2 * list->cacheExtent()) / 100 + 3);

    list->scrollToRow(0, LazyList::ScrollHint::Top);
    list->layoutNow();
    EXPECT_EQ(list->rowWidget(0), field);
    EXPECT_EQ(keptCreated, 1);
    EXPECT_EQ(keptBinds, 1);
}

TEST_F(LazyListTest, SectionHeadersAreRowsOfTheirOwnKind) {
    std::vector<LazyTestItem> items;
    for (int s = 0; s < 30; ++s) {
        items.push_back({QStringLiteral("h%1").arg(s), kLazyHeader, 40, {}});
        for (int i = 0; i < 8; ++i)
            items.push_back({QStringLiteral("c%1_%2").arg(s).arg(i), kLazyCard, 120, {}});
    }
    model.reset(items);
    list->layoutNow();
    auto *header = dynamic_cast<LazyTestHeader *>(list->rowWidget(0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), QStringLiteral("h0"));
    EXPECT_EQ(list->rowRect(0).height(), 40);
    EXPECT_EQ(list->rowRect(1).top(), 40);
    for (int step = 0; step < 40; ++step) {
        scrollBy(170);
        ASSERT_EQ(layoutProblems(), "") << "step " << step;
    }

    // A kind nobody registered shows nothing and breaks nothing.
    LogCapture log;
    list->scrollToRow(0, LazyList::ScrollHint::Top);
    model.insert(1, {{QStringLiteral("odd"), kLazyUnknown, 80, {}}});
    list->layoutNow();
    EXPECT_EQ(list->rowRect(1).height(), 0);
    EXPECT_EQ(list->rowRect(2).top(), 40);
    EXPECT_TRUE(log.contains(QStringLiteral("no row widget for kind 99")));
}

TEST_F(LazyListTest, PullToRefreshRunsTheHandlerOnceAndShowsTheIndicatorWhileItRuns) {
    model.reset(lazyCards(30));
    int calls = 0;
    // The refresh runs until the gate opens (a signal of its own: awaiting one of Qt's private
    // signals is undefined behaviour inside Qt's call helper).
    RefreshGate gate;
    list->setRefreshHandler([&]() -> QCoro::Task<> {
        ++calls;
        co_await qCoro(&gate, &RefreshGate::opened);
    });
    QSignalSpy changes(list, &LazyList::refreshingChanged);
    QSignalSpy requested(list, &LazyList::refreshRequested);
    QWidget *indicator = list->refreshIndicator();
    EXPECT_EQ(indicator->objectName(), QStringLiteral("lazyListRefreshIndicator"));

    wheel(120);
    wheel(120);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(indicator->isVisible()); // following the pull
    EXPECT_FALSE(list->isRefreshing());
    EXPECT_EQ(list->scrollOffset(), 0);

    wheel(120);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(list->isRefreshing());
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->geometry().top(), LazyList::kRefreshIndicatorTop);

    // More pulls, a direct call and the key do not start a second one.
    wheel(120);
    wheel(120);
    wheel(120);
    list->refresh();
    QTest::keyClick(list, Qt::Key_F5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(requested.count(), 1);

    Q_EMIT gate.opened();
    EXPECT_TRUE(waitUntil([&] { return !list->isRefreshing(); }));
    EXPECT_FALSE(indicator->isVisible());
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes[0][0].toBool());
    EXPECT_FALSE(changes[1][0].toBool());

    // Wheel notches that scroll up to the top are a scroll, not a pull.
    wheel(-120);
    wheel(-120);
    EXPECT_GT(list->scrollOffset(), 0);
    for (int i = 0; i < 5; ++i)
        wheel(120);
    EXPECT_EQ(list->scrollOffset(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(indicator->isVisible());

    // A failing refresh is logged and ends the indicator too.
    LogCapture log;
    list->setRefreshHandler([]() -> QCoro::Task<> {
        throw std::runtime_error("no network");
        co_return;
    });
    list->refresh();
    EXPECT_FALSE(list->isRefreshing());
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_TRUE(log.contains(QStringLiteral("LazyList refresh failed: no network")));

    // Without a handler the screen ends the refresh itself.
    list->setRefreshHandler({});
    list->refresh();
    EXPECT_TRUE(list->isRefreshing());
    EXPECT_EQ(requested.count(), 3);
    list->setRefreshing(false);
    EXPECT_FALSE(indicator->isVisible());
}

TEST_F(LazyListTest, RemovedRowsGoAndAResetShowsTheNewRows) {
    model.reset(lazyCards(100));
    list->layoutNow();
    model.remove(1, 2);
    list->layoutNow();
    EXPECT_EQ(layoutProblems(), "");
    EXPECT_TRUE(unbound.contains(QStringLiteral("c1")) && unbound.contains(QStringLiteral("c2")));
    EXPECT_EQ(lazyWidgetKey(list->rowWidget(1)), QStringLiteral("c3"));
    EXPECT_EQ(list->rowRect(1).top(), 150);

    // Removing the first rows on screen, the first half scrolled away: the next row comes in
    // whole at the top.
    list->scrollToRow(40, LazyList::ScrollHint::Top);
    scrollBy(37);
    model.remove(40, 3);
    EXPECT_EQ(list->firstVisibleRow(), 40);
    EXPECT_EQ(lazyWidgetKey(list->rowWidget(40)), QStringLiteral("c45"));
    EXPECT_EQ(list->rowRect(40).top(), 0);
    EXPECT_EQ(layoutProblems(), "");

    // A reset that keeps the first row on screen keeps it in place; one that drops it shows
    // the new rows from the same offset.
    std::vector<LazyTestItem> again = lazyCards(10, 900);
    for (const LazyTestItem &item : model.items())
        again.push_back(item);
    model.reset(again);
    EXPECT_EQ(lazyWidgetKey(list->rowWidget(50)), QStringLiteral("c45"));
    EXPECT_EQ(list->rowRect(50).top(), 0);
    EXPECT_EQ(layoutProblems(), "");

    model.reset(lazyCards(5, 500));
    EXPECT_EQ(layoutProblems(), "");
    EXPECT_EQ(lazyWidgetKey(list->boundRowWidgets().first()), QStringLiteral("c500"));

    model.reset({});
    EXPECT_TRUE(list->boundRowWidgets().isEmpty());
    EXPECT_EQ(list->firstVisibleRow(), -1);
    EXPECT_EQ(list->contentHeight(), 0);

    // A model that goes away leaves an empty list.
    auto *other = new LazyVectorModel<LazyTestItem>([](const LazyTestItem &i) { return i.kind; },
                                                    [](const LazyTestItem &i) { return i.key; });
    other->reset(lazyCards(3));
    list->setModel(other);
    list->layoutNow();
    delete other;
    EXPECT_TRUE(list->boundRowWidgets().isEmpty());
    EXPECT_EQ(list->model(), nullptr);
}

// Hiding a focused row moves the focus on, which asks the list for its rows while the model has
// already changed: the list must answer from a whole state, not lay out half-updated rows.
TEST_F(LazyListTest, RemovingTheFocusedRowWhileALayoutIsPendingMovesTheFocusOn) {
    ASSERT_TRUE(showFocusableCards(20));
    list->rowWidget(3)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(list->rowOf(QApplication::focusWidget()), 3);

    LogCapture log;
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "removal");
        const int focusedRow = list->rowOf(QApplication::focusWidget());
        ASSERT_GE(focusedRow, 1);
        const QString focusedKey = model.keyAt(focusedRow);
        model.remove(0, 1); // leaves a layout pending
        std::vector<LazyTestItem> rest;
        for (const LazyTestItem &item : model.items())
            if (item.key != focusedKey)
                rest.push_back(item);
        if (reset)
            model.reset(rest);
        else
            model.remove(focusedRow - 1, 1);
        list->layoutNow();
        EXPECT_EQ(layoutProblems(), "");
        EXPECT_FALSE(log.contains(QStringLiteral("without saying so")));
        for (QWidget *w : list->boundRowWidgets())
            w->setFocusPolicy(Qt::StrongFocus);
        if (list->rowOf(QApplication::focusWidget()) < 1)
            list->rowWidget(2)->setFocus(Qt::TabFocusReason);
    }
}

// A reset while a row holds the focus (a card's header whose own key folds the card): where the
// row's key still is, the same widget keeps the focus, bound to its new row; where its key went
// or names a row of another kind, the row goes as any other.
TEST_F(LazyListTest, AResetKeepsTheFocusOnTheFocusedRowWhereItsKeyStays) {
    ASSERT_TRUE(showFocusableCards(20));
    QWidget *focused = list->rowWidget(3);
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), focused);

    struct Case {
        const char *what;
        std::function<std::vector<LazyTestItem>(std::vector<LazyTestItem>)> change;
        int row; // where the focused row is after it; -1: not kept
    };
    const Case cases[] = {
        {"a row comes in above it", [](std::vector<LazyTestItem> items) {
             items.insert(items.begin(), lazyCards(1, 900).front());
             return items;
         }, 4},
        {"rows above it go and one below it changes", [](std::vector<LazyTestItem> items) {
             items.erase(items.begin(), items.begin() + 3);
             items[3].height = 90;
             return items;
         }, 1},
        {"it turns into a header", [](std::vector<LazyTestItem> items) {
             for (LazyTestItem &item : items)
                 if (item.key == QLatin1String("c3"))
                     item.kind = kLazyHeader;
             return items;
         }, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        model.reset(c.change(model.items()));
        list->layoutNow();
        EXPECT_EQ(layoutProblems(), "");
        if (c.row >= 0) {
            EXPECT_EQ(QApplication::focusWidget(), focused);
            EXPECT_EQ(list->rowOf(focused), c.row);
            EXPECT_EQ(lazyWidgetKey(focused), QStringLiteral("c3"));
        } else {
            // (The widget may come back for another row, the focus moving on with it.)
            EXPECT_NE(list->rowWidget(1), focused);
            EXPECT_NE(lazyWidgetKey(focused), QStringLiteral("c3"));
        }
    }
}

#include "lazy_list_test.moc"

// A uniform kind keeps no height per row: 100,000 of its rows between two headers, taken through
// a table of changes. After each: the rows on screen are right, the first row on screen has not
// moved, and a far row never shown lies exactly where the measured height puts it.
TEST_F(LazyListTest, UniformRowsOfAHundredThousandKeepTheirPlacesThroughChanges) {
    constexpr int kRow = 30;
    constexpr int kHead = 44;
    constexpr int kSpacing = 2;
    constexpr int kRows = 100000;
    LazyRowKind uniform;
    uniform.create = [] { return new LazyTestRow; };
    uniform.bind = [this](QWidget *w, int row) {
        auto *r = static_cast<LazyTestRow *>(w);
        r->key = itemAt(row).key;
        r->rowHeight = itemAt(row).height;
        ++r->binds;
        r->updateGeometry();
    };
    uniform.uniformHeight = true;
    list->setRowKind(kLazyCard, uniform);
    list->setSpacing(kSpacing);
    const auto column = [](int n, int from, const QString &text = {}) {
        std::vector<LazyTestItem> items{{QStringLiteral("head"), kLazyHeader, kHead, {}}};
        for (int i = from; i < from + n; ++i)
            items.push_back({QStringLiteral("u%1").arg(i), kLazyCard, kRow, text});
        items.push_back({QStringLiteral("tail"), kLazyHeader, kHead, {}});
        return items;
    };
    std::vector<LazyTestItem> above;
    for (const LazyTestItem &item : lazyCards(1000, 0, [](int) { return kRow; }))
        above.push_back(item);

    struct Step {
        const char *name;
        std::function<void()> change;
        bool keepsFirstRow;
    };
    const Step steps[] = {
        {"100,000 rows arrive", [&] { model.reset(column(kRows, 0)); }, false},
        {"a jump to the middle", [&] { list->scrollToRow(kRows / 2, LazyList::ScrollHint::Top); scrollBy(7); }, false},
        {"1,000 rows inserted above", [&] { model.insert(1, above); }, true},
        {"every row shows something new", [&] {
             std::vector<LazyTestItem> items = model.items();
             for (LazyTestItem &item : items)
                 item.text = QStringLiteral("new");
             model.setItems(std::move(items));
         }, true},
        {"the rows above removed", [&] { model.remove(1, 1000); }, true},
        {"the same rows again in a reset", [&] { model.reset(column(kRows, 0)); }, true},
        {"a narrower window", [&] { list->resize(300, 600); }, true},
        {"scrolled by the wheel", [&] { wheel(-120); }, false},
        {"the end", [&] { QTest::keyClick(list, Qt::Key_End); }, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const int firstBefore = list->firstVisibleRow();
        const QString firstKey = firstBefore >= 0 ? model.keyAt(firstBefore) : QString();
        const int firstTop = firstBefore >= 0 ? list->rowRect(firstBefore).top() : 0;
        step.change();
        list->layoutNow();
        EXPECT_EQ(layoutProblems(), "");
        const int n = model.count();
        const int expectedHeight = 2 * kHead + (n - 2) * (kRow + kSpacing) + kSpacing;
        EXPECT_EQ(list->contentHeight(), expectedHeight);
        const int far = list->firstVisibleRow() < n / 2 ? n - 2 : 1;
        EXPECT_EQ(list->rowRect(far).top() + list->scrollOffset(), kHead + kSpacing + (far - 1) * (kRow + kSpacing));
        if (step.keepsFirstRow) {
            const int first = list->firstVisibleRow();
            EXPECT_EQ(model.keyAt(first), firstKey);
            EXPECT_EQ(list->rowRect(first).top(), firstTop);
        }
    }
    EXPECT_TRUE(list->isAtEnd());
    EXPECT_LT(list->rowWidgetCount(), 80);
}

// A list that arrives whole (an import of many rows) binds the rows on screen in the turn that
// lays it out, and the rows of the cache extent in a later turn once binding went over that
// turn's budget: the frame is not held for rows nobody sees yet. A query asks for all of them.
TEST_F(LazyListTest, AListArrivingWholeBindsTheScreenFirstAndTheCacheExtentInALaterTurn) {
    // Each bind costs 2 ms: the four rows on screen alone pass the layout's budget.
    LazyRowKind slow;
    slow.create = [] { return new LazyTestRow; };
    slow.bind = [this](QWidget *w, int row) {
        QElapsedTimer cost;
        cost.start();
        while (cost.elapsed() < 2) {
        }
        auto *r = static_cast<LazyTestRow *>(w);
        r->key = itemAt(row).key;
        r->rowHeight = itemAt(row).height;
        r->updateGeometry();
        bound << r->key;
    };
    slow.estimatedHeight = 150;
    list->setRowKind(kLazyCard, slow);
    list->layoutNow();

    for (const bool queried : {false, true}) {
        SCOPED_TRACE(queried ? "asked for its rows at once" : "laid out by the event loop");
        bound.clear();
        model.reset(lazyCards(200, queried ? 1000 : 0)); // 150 px rows in a 600 px viewport
        if (queried) {
            EXPECT_EQ(list->boundRowWidgets().size(), 6) << "four on screen, two in the extent below";
            EXPECT_EQ(layoutProblems(), "");
            continue;
        }
        QCoreApplication::sendPostedEvents(list, QEvent::MetaCall); // the layout's turn alone
        EXPECT_EQ(bound, QStringList({QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}));
        for (LazyTestRow *row : list->viewport()->findChildren<LazyTestRow *>()) {
            const int n = row->key.mid(1).toInt();
            if (n < 4) {
                EXPECT_TRUE(row->isVisible()) << row->key.toStdString();
                EXPECT_EQ(row->geometry(), QRect(0, n * 150, list->viewport()->width(), 150)) << row->key.toStdString();
            }
        }
        ASSERT_TRUE(waitUntil([&] { return bound.size() == 6; })) << bound.join(u' ').toStdString();
        EXPECT_EQ(layoutProblems(), "");
    }
}

// A list under a line of text that grows (a status line, a banner): the list moves and its
// viewport shrinks. Its rows are laid out again and drawn at their new places at once, without
// a scroll to wake them: what the window shows is what a fresh drawing of it shows. The rows
// carry an effect (a fade-in, as the VPN tab's do).
TEST_F(LazyListTest, RowsAreDrawnAgainWhenSomethingAboveTheListGrows) {
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto *above = new QLabel(QStringLiteral("Не подключено"));
    above->setWordWrap(true);
    column->addWidget(above);
    // The list sits in a widget of its own, as a screen's list part does: that one moves.
    auto *part = new QWidget;
    auto *partColumn = new QVBoxLayout(part);
    partColumn->setContentsMargins(0, 0, 0, 0);
    partColumn->addWidget(list);
    column->addWidget(part, 1);
    // The fixture deletes the list: it leaves the host first, whatever ends the test.
    const auto giveBack = qScopeGuard([&] {
        partColumn->removeWidget(list);
        list->setParent(nullptr);
    });
    host.setAutoFillBackground(true);
    host.resize(360, 700);
    std::vector<LazyTestItem> items = lazyCards(5, 0, [](int) { return 60; });
    model.reset(items);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    list->layoutNow();
    for (QWidget *w : list->boundRowWidgets()) {
        auto *row = static_cast<QFrame *>(w);
        row->setFrameShape(QFrame::Box);
        row->setGraphicsEffect(new LazyTestFadeEffect(row));
    }
    // What the window shows of each bound row, at the row's place in the window.
    const auto shownRows = [&] {
        QCoreApplication::processEvents();
        const QImage shown = host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        QList<QImage> rows;
        for (QWidget *w : list->boundRowWidgets())
            rows << shown.copy(QRect(w->mapTo(&host, QPoint(0, 0)), w->size()));
        return rows;
    };
    // The rows' first frame (the fade's picture), then a plain one.
    QCoreApplication::processEvents();
    list->viewport()->update();
    QCoreApplication::processEvents();
    const QList<QImage> before = shownRows();
    ASSERT_EQ(before.size(), 5);
    const int viewportBefore = list->viewport()->height();

    above->setText(QString(12, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("Движок VPN не отвечает. ")));
    ASSERT_TRUE(waitUntil([&] { return list->viewport()->height() < viewportBefore - 20; }));
    EXPECT_EQ(layoutProblems(), "");
    for (QWidget *w : list->boundRowWidgets())
        EXPECT_LE(w->geometry().right(), list->viewport()->width() - 1) << "row " << list->rowOf(w) << " wider than the viewport";
    // Every row still shows itself, now at its new place.
    EXPECT_TRUE(waitUntil([&] { return shownRows().mid(0, 4) == before.mid(0, 4); }))
        << "the rows keep the pixels of their old places";
}
