#pragma once

#include "utils/lazy_list_model.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtCore/QSize>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class KitAvatar;
class KitButton;
class KitChip;
class KitIconButton;
class KitLabel;
class LazyList;
class QAbstractScrollArea;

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
// card has a line of description, so cards are about 152 or 176 px tall and banners 140.
std::unique_ptr<FeedModel> makeFeedModel(int n);

// A provider card of the catalogue's size, built from the kit: an avatar beside the title and
// subtitle, a heart, three chips (the first with the speed glyph), an optional description, the
// price and a text button. Every part paints from the palette of the theme it sits in.
class ProviderCardRow : public KitCard {
public:
    ProviderCardRow();
    void bind(const FeedItem &item);

private:
    KitAvatar *mAvatar;
    KitLabel *mTitle;
    KitLabel *mSubtitle;
    KitIconButton *mHeart;
    QList<KitChip *> mChips;
    KitLabel *mDescription;
    KitLabel *mPrice;
    KitButton *mMore;
};

// A promotion between the cards: a tinted card with a large title and a text button.
class BannerRow : public KitCard {
public:
    BannerRow();
    void bind(const FeedItem &item);

private:
    KitLabel *mTitle;
    KitButton *mAction;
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
// The window has no AppThemeScope of its own: publish one on it before it is shown for the
// components to follow theme switches (without one they paint the light palette).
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
