#pragma once

#include "utils/lazy_list_model.h"

#include <QtCore/QSize>
#include <QtCore/QStringList>
#include <QtWidgets/QFrame>

#include <memory>
#include <vector>

class LazyList;
class QAbstractScrollArea;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace pelora_bench {

enum FeedKind { kFeedCard = 0, kFeedBanner = 1 };

struct FeedItem {
    QString key;
    int kind = kFeedCard;
    QString title;
    QString subtitle;
    QString description; // empty on most cards
    QStringList chips;
    QString price;
};

using FeedModel = LazyVectorModel<FeedItem>;

// n rows like the catalogue's feed: provider cards with a banner every tenth row; every third
// card has a line of description, so cards are about 156 or 182 px tall and banners 140.
std::unique_ptr<FeedModel> makeFeedModel(int n);

// A provider card of the catalogue's size: title and a heart, subtitle, three chips, price and
// a button; drawn by the theme's style sheet (card, text button).
class ProviderCardRow : public QFrame {
public:
    ProviderCardRow();
    void bind(const FeedItem &item);

private:
    QLabel *mTitle;
    QToolButton *mHeart;
    QLabel *mSubtitle;
    QList<QLabel *> mChips;
    QLabel *mDescription;
    QLabel *mPrice;
    QPushButton *mMore;
};

class BannerRow : public QFrame {
public:
    BannerRow();
    void bind(const FeedItem &item);

private:
    QLabel *mTitle;
    QPushButton *mAction;
};

// How the feed is shown: the kit's lazy list; every row as a real widget in a scrolled column;
// a QListView whose delegate paints the cards (no interactive children).
enum class FeedVariant { Lazy, Eager, ListView };
const char *feedVariantName(FeedVariant variant);

// A window like the catalogue tab: an app bar, the feed, a bottom navigation bar.
struct FeedScreen {
    std::unique_ptr<QWidget> window;
    QAbstractScrollArea *area = nullptr;
    LazyList *list = nullptr;       // Lazy
    QWidget *firstCard = nullptr;   // Eager: the first card row
};
FeedScreen buildFeedScreen(FeedVariant variant, FeedModel *model, QSize size = QSize(400, 800));

// Shows the window and lets it lay out and paint.
void showAndPaint(QWidget *window);
// Scrolls by dy, lets the list lay out and paint; false when it could not move.
bool scrollAndPaint(QAbstractScrollArea *area, int dy);
// Deletes the window and whatever it left for deferred deletion.
void dispose(FeedScreen &screen);

int qwidgetCount();
// Paint events the area's viewport received since it was built.
int viewportPaints(const QAbstractScrollArea *area);

} // namespace pelora_bench
