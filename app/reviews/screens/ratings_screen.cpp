/*
 * Shows the ranked list of providers with its search, filters, sort menu and favourite hearts.
 * Input goes to the model; the model's changed signal, a change in the followed catalogue and
 * freshly read favourites lead to rebuild(), which recomputes the result, brings the filter
 * widgets into line and hands new rows to the lazy list. The list makes and fills its widgets
 * through the row kinds set up in bindRowKinds(), where a card finds its provider in mResult by
 * index. Checks that need the updated list wait for one frame.
 */
#include "reviews/screens/ratings_screen.h"
#include "widgets/kit/controls/screen_reader.h"

#include <QtCore/QTimer>
#include "catalog/widgets/favorite_toggle_failure.h"
#include "widgets/kit/style/app_icon.h"

#include "reviews/reviews_log.h"
#include "catalog/catalog_controller.h"
#include "catalog/catalog_helpers.h"
#include "catalog/favorites_store.h"
#include "catalog/widgets/catalog_filter_pills.h"
#include "catalog/widgets/catalog_scope_follower.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "catalog/widgets/provider_card.h"
#include "catalog/widgets/provider_card_row.h"
#include "widgets/kit/pages/search_bar_widget.h"
#include "catalog/catalog_link_routes.h"
#include "haptics/app_haptics.h"
#include "sync/user_local_data_hub.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "utils/detach.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/lists/kit_horizontal_strip.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/controls/text_editing_controller.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <any>
#include <cmath>

namespace {
constexpr int kRatingsSideInset = 16;
constexpr int kRatingsFeatureRowHeight = 32;
constexpr int kRatingsActiveRowHeight = 40;
constexpr int kRatingsCardEstimate = 236;
// The floor for fillHeight(), used when the filters leave little or nothing of the viewport.
constexpr int kRatingsMinBodyHeight = 160;

// shownText(), sizeHint() and paintEvent() share this font; with another one in any of them the
// label would be cut or leave a gap.
QFont ratingsSortButtonFont() { return AppTypography::font(FontRole::Text, 12, 600); }

// The body below the filters when there are no cards: as tall as the rest of the viewport.
class RatingsFillBlock : public QWidget {
public:
    // The block does not watch the viewport. It asks the callback at each sizeHint(), so someone
    // has to call updateGeometry() when the height changes; eventFilter() does so on a resize.
    explicit RatingsFillBlock(std::function<int()> height) : mHeight(std::move(height)) {
        mLayout = new QVBoxLayout(this);
        mLayout->setContentsMargins(24, 0, 24, 0);
    }
    QSize sizeHint() const override { return QSize(0, mHeight()); }

protected:
    QVBoxLayout *mLayout;

private:
    std::function<int()> mHeight;
};

class RatingsLoadingBlock : public RatingsFillBlock {
public:
    explicit RatingsLoadingBlock(std::function<int()> height) : RatingsFillBlock(std::move(height)) {
        setObjectName(QStringLiteral("ratingsLoading"));
        auto *spinner = new KitSpinner(28, KitColor::Accent);
        spinner->setObjectName(QStringLiteral("ratingsSpinner"));
        mLayout->addWidget(spinner, 0, Qt::AlignCenter);
    }
};

// "Ничего не найдено", entering with PhysicsEmptyEnter each time it appears anew; the catalogue's
// failure instead when there is nothing because it could not be loaded.
class RatingsEmptyBlock : public RatingsFillBlock {
public:
    explicit RatingsEmptyBlock(std::function<int()> height) : RatingsFillBlock(std::move(height)) {
        setObjectName(QStringLiteral("ratingsEmptyBlock"));
        // Makes the first state, so show() finds mState set. onRetry is still empty at this point.
        renew();
    }

    // "Повторить" under a failure.
    std::function<void()> onRetry;

    void show(const QString &failure) {
        // After a spell off the screen the block gets a new state, and with it a new entrance. The
        // flag is cleared before renew(), because renew() calls show() again; in the other order
        // the two would call each other without end.
        if (mLeftScreen) {
            mLeftScreen = false;
            renew();
        }
        // An empty failure means that nothing matched; a text means the catalogue could not be
        // loaded, and the state then offers a retry.
        if (failure.isEmpty()) {
            mState->setQuiet(true);
            mState->setEmpty({.text = QString::fromUtf8(RatingsScreen::kNothingFoundText), .icon = AppIcon::Search});
            mState->textLabel()->setTextStyle(KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary));
            // Said once each time it comes: the one typing the search does not see it appear.
            if (!mSaid) {
                // Set before the announcement, which waits for the next turn of the event loop, so
                // further binds in between do not queue it twice.
                mSaid = true;
                QTimer::singleShot(0, this, [this] { ScreenReader::announce(this, QString::fromUtf8(RatingsScreen::kNothingFoundText)); });
            }
        } else {
            mState->setQuiet(false);
            mState->setError({.title = QString::fromUtf8(CatalogController::kLoadFailedTitle),
                              .text = CatalogController::failureLine(failure)});
        }
    }
    // Called when the row is unbound. It only leaves marks: the new state waits for the next
    // show(), so no entrance is played out of sight, and the message may be spoken again.
    void leftScreen() {
        mLeftScreen = true;
        mSaid = false;
    }

private:
    void renew() {
        // Null on the first call, when the delete does nothing; later it removes the old wrapper,
        // so the layout holds one at a time.
        delete mEnter;
        mState = new KitStateView;
        mState->setObjectName(QStringLiteral("ratingsEmptyState"));
        // onRetry is looked up at the press and not copied here, because it is assigned only after
        // the constructor has run renew().
        QObject::connect(mState, &KitStateView::retryRequested, mState, [this] {
            if (onRetry)
                onRetry();
        });
        show(QString());
        mEnter = new PhysicsEmptyEnter(mState);
        mLayout->addWidget(mEnter);
    }

    QPointer<KitStateView> mState;
    QPointer<PhysicsEmptyEnter> mEnter;
    bool mLeftScreen = false;
    bool mSaid = false;
};

// One order of the sort menu: the current one in the accent colour and semibold.
class RatingsSortMenuRow : public Pressable {
public:
    // The row stands for its position in ratingsSortValues() and closes the menu with that index;
    // pickSort() turns it back into an order through the same list, so both sides depend on the
    // list's order.
    RatingsSortMenuRow(RatingsSort sort, bool current) : mIndex(int(ratingsSortValues().indexOf(sort))) {
        setObjectName(QStringLiteral("ratingsSortOption.%1").arg(mIndex));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(RatingsScreen::kSortMenuRowHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        auto *label = new KitLabel(ratingsSortLabel(sort), KitLabel::style(FontRole::Text, 14, current ? 600 : 400,
                                                                          current ? KitColor::AccentStrong : KitColor::TextSecondary));
        row->addWidget(label, 1);
        connect(this, &Pressable::clicked, this, [this] { Navigator::finish(this, mIndex); });
    }

private:
    int mIndex;
};

// Changes with the revision of the providers or with the place in the result. rebuild() mixes the
// heart into it for the row, while a card gets it plain and the heart as a field.
size_t ratingsCardStamp(quint64 revision, int rank) { return qHashMulti(0, revision, rank); }

QCoro::Task<QSet<QString>> ratingsFavoriteIds() {
    // The store lives in the coroutine's frame, so it stays alive until the awaited call has
    // answered; ratingsToggleFavorite() keeps its own the same way.
    FavoritesStore store;
    co_return co_await store.getProviderIds();
}

// The id comes by value: a reference could outlive the caller's string once the coroutine is
// suspended.
QCoro::Task<> ratingsToggleFavorite(QString providerId) {
    FavoritesStore store;
    co_await store.toggleProvider(std::move(providerId));
}

} // namespace

// RatingsSortButton

RatingsSortButton::RatingsSortButton(QWidget *parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("ratingsSortButton"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    repaintOnThemeChange(this);
    repaintOnHover(this);
}

// text() keeps the full label; only what is measured and drawn is shortened, with an ellipsis once
// it is wider than kMaxLabelWidth.
QString RatingsSortButton::shownText() const {
    return QFontMetricsF(ratingsSortButtonFont()).elidedText(text(), Qt::ElideRight, kMaxLabelWidth);
}

QSize RatingsSortButton::sizeHint() const {
    const int label = int(std::ceil(QFontMetricsF(ratingsSortButtonFont()).horizontalAdvance(shownText())));
    // Padding 8, icon 14, gap 4, label, padding 8: a label 50 wide gives 84 by 28. The label's
    // width is rounded up, so a fraction of a pixel does not cut its last letter.
    return QSize(8 + 14 + 4 + label + 8, 28);
}

void RatingsSortButton::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset lays the one-pixel border on whole pixels; without it antialiasing
    // would smear the line over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedRect(p, box, 8, palette.surface, palette.border, 1);
    // A press wins over hovering: 0.10 while the button is down, 0.04 when the pointer merely
    // rests on it.
    if (isDown() || underMouse())
        paintRoundedWash(p, box, 8, withOpacity(palette.textPrimary, isDown() ? 0.10 : 0.04));
    AppIcons::paintMaterial(p, QRectF(8, (height() - 14) / 2.0, 14, 14), AppIcon::Material::Sort, palette.textSecondary);
    p.setFont(ratingsSortButtonFont());
    p.setPen(palette.textPrimary);
    // The text starts at 26, the 8 + 14 + 4 of sizeHint(); change the numbers in both places
    // together.
    p.drawText(QRectF(8 + 14 + 4, 0, width() - 26, height()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// RatingsScreen

RatingsScreen::RatingsScreen(QWidget *parent)
    : QWidget(parent), mModel(new RatingsModel(this)), mSearchController(new TextEditingController(this)),
      mRows([](const RatingsRow &r) { return r.kind; }, [](const RatingsRow &r) { return r.key; }) {
    setObjectName(QStringLiteral("RatingsScreen"));
    repaintOnThemeChange(this);

    // Built before the list, whose header row hands it out. Until that happens it is a hidden
    // child of the screen, so it has an owner, and rebuild() can already write to the widgets in
    // it.
    mTop = buildTop();
    mTop->setParent(this);
    mTop->hide();

    mList = new LazyList;
    mList->setObjectName(QStringLiteral("ratingsList"));
    // The screen paints the page background under the rows.
    mList->viewport()->setAutoFillBackground(false);
    // The loading and empty blocks depend on the viewport's height, so the screen listens for the
    // list's resizes.
    mList->installEventFilter(this);
    // The kinds come before the model, so the list knows how to build any row by the time it sees
    // one.
    bindRowKinds();
    mList->setModel(&mRows);

    mWiggle = new PhysicsListWiggle(mList, kWiggleAmplitude);
    mWiggle->setObjectName(QStringLiteral("ratingsWiggle"));
    mWiggleAnimation = new QVariantAnimation(this);
    mWiggleAnimation->setStartValue(0.0);
    mWiggleAnimation->setEndValue(1.0);
    mWiggleAnimation->setDuration(kWiggleMs);
    connect(mWiggleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // The animation itself runs evenly and the easing is applied here: halfway through,
        // OutCubic gives 1 - 0.5 * 0.5 * 0.5 = 0.875, a fast start that slows down.
        mWiggle->setProgress(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(value.toReal()));
    });

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(mWiggle);

    connect(mModel, &RatingsModel::changed, this, &RatingsScreen::rebuild);
    connect(&UserLocalDataHub::instance(), &ObservableBase::changed, this, &RatingsScreen::reloadFav);

    // Made before the first rebuild(), because catalog() goes through the follower without a null
    // check.
    mCatalogFollower = new CatalogScopeFollower(this, [this] { rebuild(); });
    rebuild();
    // The first rows show no heart as set; once the store has answered, the rows are rebuilt with
    // the ids it gave.
    reloadFav();
}

RatingsScreen::~RatingsScreen() {
    // Stopped first, so that no further value reaches the wiggle deleted below.
    mWiggleAnimation->stop();
    // Before mRows goes: the list would otherwise outlive the rows it reads.
    delete mWiggle;
}

// Builds what scrolls above the cards as one widget and keeps pointers to the parts that rebuild()
// and its helpers write to. Those use the pointers unchecked, so this has to run before the first
// rebuild().
QWidget *RatingsScreen::buildTop() {
    auto *top = new QWidget;
    top->setObjectName(QStringLiteral("ratingsTop"));
    auto *column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: title, sort button and count badge, the search under them.
    mHeader = new CatalogTabHeader(QStringLiteral("Рейтинги"), QStringLiteral("Рейтинги провайдеров подключения"));
    mHeader->setObjectName(QStringLiteral("ratingsHeader"));
    mHeader->setIncludeTopInset(true);
    mHeader->setShowBottomBorder(true);
    auto *trailing = new QWidget;
    auto *trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(8);
    mSortButton = new RatingsSortButton;
    connect(mSortButton, &QAbstractButton::clicked, this, &RatingsScreen::openSortMenu);
    mCountBadge = new KitTintChip(QStringLiteral("0"), KitTintChip::Look::tinted(KitColor::Accent, 0.10, 0, 700), 13, 26);
    mCountBadge->setObjectName(QStringLiteral("ratingsCountBadge"));
    // The chip serves as a plain number here: it lets clicks through, takes no focus and shows the
    // ordinary arrow.
    mCountBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    mCountBadge->setFocusPolicy(Qt::NoFocus);
    mCountBadge->setCursor(Qt::ArrowCursor);
    trailingRow->addWidget(mSortButton);
    trailingRow->addWidget(mCountBadge);
    mHeader->setTrailing(trailing);
    mSearchBar = new SearchBarWidget(mSearchController, [this](const QString &text) { onSearchChanged(text); },
                                     QStringLiteral("Поиск в рейтингах…"));
    mSearchBar->setObjectName(QStringLiteral("ratingsSearch"));
    mHeader->setBottom(mSearchBar);
    column->addWidget(mHeader);

    // Filter card: connectivity, devices, features.
    auto *card = new KitCard(KitCard::Variant::Outlined);
    card->setObjectName(QStringLiteral("ratingsFilterCard"));
    card->setClickable(false);
    card->contentLayout()->setContentsMargins(12, 6, 12, 8);
    card->contentLayout()->setSpacing(4);
    // The position of a pill is itself the value given to the model, here and for the devices
    // below. Reordering the labels changes what each of them selects.
    mConnectivity = new CatalogFilterPills({QStringLiteral("Все"), QStringLiteral("⚡ LTE"), QStringLiteral("Wi-Fi")}, 0,
                                           [this](int index) { mModel->setConnectivity(index); });
    mConnectivity->setObjectName(QStringLiteral("ratingsConnectivityPills"));
    mDevices = new CatalogFilterPills(
        {QStringLiteral("Устройства: Все"), QStringLiteral("∞ Безлимит"), QStringLiteral("С лимитом")}, 0,
        [this](int index) { mModel->setDevices(index); }, 13);
    mDevices->setObjectName(QStringLiteral("ratingsDevicePills"));
    // Starts without chips: they depend on the providers in the catalogue and come from
    // syncFeatureChips().
    mFeatureRow = new KitHorizontalStrip(8);
    mFeatureRow->setObjectName(QStringLiteral("ratingsFeatureRow"));
    mFeatureRow->setFixedHeight(kRatingsFeatureRowHeight);
    card->contentLayout()->addWidget(mConnectivity);
    card->contentLayout()->addWidget(mDevices);
    card->contentLayout()->addWidget(mFeatureRow);
    auto *cardBox = new QWidget;
    auto *cardBoxLayout = new QVBoxLayout(cardBox);
    cardBoxLayout->setContentsMargins(kRatingsSideInset, 12, kRatingsSideInset, 8);
    cardBoxLayout->addWidget(card);
    column->addWidget(cardBox);

    // The active choices.
    mActiveRow = new KitHorizontalStrip(8);
    mActiveRow->setObjectName(QStringLiteral("ratingsActiveRow"));
    mActiveRow->setFixedHeight(kRatingsActiveRowHeight);
    // The inset lies inside the strip and not around it, so the strip itself spans the full width
    // of the screen.
    mActiveRow->setContentMargins(QMargins(kRatingsSideInset, 0, kRatingsSideInset, 0));
    column->addWidget(mActiveRow);
    column->addSpacing(8);
    return top;
}

// Tells the list how to handle each kind of row: create makes a widget, bind fills it for a given
// row, and unbind, where set, hears that it has left. Widgets are used again for other rows, so a
// bind has to set whatever may differ between them.
void RatingsScreen::bindRowKinds() {
    LazyRowKind header;
    header.create = [this]() -> QWidget * {
        // There is one header row, so the list asks for its widget once and keeps it pooled.
        if (mTopHandedOut) {
            // Handing mTop out again would put one widget into two rows, so a further request gets
            // a blank widget and leaves a line in the log.
            qCWarning(lcReviews) << "RatingsScreen: a second header row was asked for";
            return new QWidget;
        }
        mTopHandedOut = true;
        return mTop;
    };
    header.bind = [](QWidget *, int) {};
    header.keepAlive = true; // the search field keeps its focus while the cards scroll
    mList->setRowKind(HeaderRow, std::move(header));

    LazyRowKind loading;
    loading.create = [this] { return new RatingsLoadingBlock([this] { return fillHeight(); }); };
    loading.bind = [](QWidget *, int) {};
    mList->setRowKind(LoadingRow, std::move(loading));

    LazyRowKind empty;
    empty.create = [this] {
        auto *block = new RatingsEmptyBlock([this] { return fillHeight(); });
        // The controller is looked up at the press, since the followed catalogue may have changed
        // by then or be absent, in which case the retry does nothing.
        block->onRetry = [this] {
            if (CatalogController *controller = catalog())
                runGuarded(this, QStringLiteral("CatalogController.refreshCatalog"), controller->refreshCatalog());
        };
        return block;
    };
    empty.bind = [this](QWidget *w, int) {
        // Without a catalogue the text is empty, so the block says that nothing was found and
        // shows no failure.
        static_cast<RatingsEmptyBlock *>(w)->show(catalog() ? catalog()->emptyBecauseOf() : QString());
    };
    empty.unbind = [](QWidget *w) { static_cast<RatingsEmptyBlock *>(w)->leftScreen(); };
    mList->setRowKind(EmptyRow, std::move(empty));

    LazyRowKind card;
    card.create = [] {
        return new ProviderCardRow(QStringLiteral("ratingsCardRow"), QStringLiteral("ratingsProviderCard"), kRatingsSideInset);
    };
    card.bind = [this](QWidget *w, int row) {
        const RatingsRow &item = mRows.at(row);
        // A row whose index no longer fits the result leaves the card as it was and does not read
        // past the end.
        if (item.resultIndex < 0 || item.resultIndex >= mResult.size())
            return;
        const CatalogProvider &provider = mResult.at(item.resultIndex);
        ProviderCard::Fields fields;
        fields.provider = provider;
        // Places count from 1: the provider at index 0 of the filtered and sorted result is shown
        // as number 1.
        fields.rank = item.resultIndex + 1;
        fields.isFavorite = mFavoriteIds.contains(provider.id);
        // The provider is copied into the handler, so a later tap still opens the one the card
        // showed, even if mResult has been replaced since.
        fields.onTap = [this, provider] { openProvider(provider); };
        fields.onFavoriteToggle = [this, id = provider.id] {
            runGuarded(this, QStringLiteral("RatingsScreen.toggleFavorite"), toggleFavorite(id));
        };
        static_cast<ProviderCardRow *>(w)->show(std::move(fields), ratingsCardStamp(mProvidersRevision, item.resultIndex));
    };
    card.estimatedHeight = kRatingsCardEstimate;
    mList->setRowKind(ProviderRow, std::move(card));
}

// With a viewport of 800 and filters of 300 a block gets 500. With a viewport of 400 just 100
// would be left, so it gets the minimum of 160 and the list scrolls.
int RatingsScreen::fillHeight() const {
    const int rest = mList->viewport()->height() - (mTop ? mTop->height() : 0);
    return std::max(kRatingsMinBodyHeight, rest);
}

bool RatingsScreen::eventFilter(QObject *watched, QEvent *event) {
    // The loading and empty blocks fill what the viewport leaves under the filters.
    if (watched == mList && event->type() == QEvent::Resize) {
        for (QWidget *row : mList->boundRowWidgets()) {
            // updateGeometry() has the block's size hint asked again, which leads back to
            // fillHeight(). Rows of other kinds do not depend on the viewport's height and are
            // left alone.
            if (dynamic_cast<RatingsFillBlock *>(row))
                row->updateGeometry();
        }
    }
    // The event is passed on and not consumed, so the list still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void RatingsScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

CatalogController *RatingsScreen::catalog() const { return mCatalogFollower->controller(); }

void RatingsScreen::rebuild() {
    const CatalogProviderList providers = catalog() ? catalog()->providers() : CatalogProviderList();
    // isSharedWith() compares the data block and not the contents, so the test is cheap on a long
    // list. A list that was replaced raises the revision even if its providers are equal.
    // mSeenProviders keeps the old block alive, so a new list cannot turn up at the same address
    // and pass for the old one.
    if (!providers.isSharedWith(mSeenProviders) || providers.size() != mSeenProviders.size()) {
        mSeenProviders = providers;
        ++mProvidersRevision; // every card shows the providers' new data
    }
    // The rows made below point into this result by index, so it must not be replaced without new
    // rows following.
    mResult = mModel->result(providers);
    const RatingsChoices &choices = mModel->choices();

    mSortButton->setText(ratingsSortLabel(choices.sort));
    mSortButton->updateGeometry();
    // While the catalogue loads the badge still counts what it holds.
    mCountBadge->setText(QString::number(mResult.size()));
    mCountBadge->updateGeometry();
    mConnectivity->setSelectedIndex(choices.connectivity);
    mDevices->setSelectedIndex(choices.devices);
    // While the user types, field and model agree and the field is left alone. It is written to
    // when the model's search was changed in another way.
    if (mSearchController->text() != choices.search)
        mSearchController->setText(choices.search);
    // The labels come from all providers and not from the filtered result, so choosing one feature
    // does not make the others disappear.
    syncFeatureChips(catalogDistinctFeatureLabels(providers));
    syncActiveChips();

    std::vector<RatingsRow> rows;
    rows.push_back({HeaderRow, QStringLiteral("header"), -1, 0});
    // Loading comes before the other cases: even if the catalogue already holds providers, the
    // spinner takes the place of the cards until it has finished.
    if (catalog() && catalog()->isLoading()) {
        rows.push_back({LoadingRow, QStringLiteral("loading"), -1, 0});
    } else if (mResult.isEmpty()) {
        // Kind and key stay the same for any empty list, so the hash of the failure is what tells
        // "nothing found" from a failed load, or one failure from another.
        rows.push_back({EmptyRow, QStringLiteral("empty"), -1, qHash(catalog() ? catalog()->emptyBecauseOf() : QString())});
    } else {
        rows.reserve(size_t(mResult.size()) + 1);
        for (int i = 0; i < mResult.size(); ++i) {
            const QString &id = mResult.at(i).id;
            // The key follows the provider, so a card keeps its identity when it moves. The hash
            // covers data, place and heart, so a change in any of them marks the row as different.
            rows.push_back({ProviderRow, QStringLiteral("p:") + id, i,
                            qHashMulti(ratingsCardStamp(mProvidersRevision, i), mFavoriteIds.contains(id))});
        }
    }
    mRows.setItems(std::move(rows));
    mList->layoutNow();
}

void RatingsScreen::syncFeatureChips(const QStringList &labels) {
    // The chips are made anew only when the labels differ. A tap on a chip leads back here from
    // its own click, and with the same labels that chip stays alive and merely changes its look.
    if (labels != mFeatureLabels) {
        mFeatureRow->clear();
        mFeatureChips.clear();
        mFeatureLabels = labels;
        for (const QString &label : labels) {
            auto *chip = new KitTintChip(label, {}, 13, 28);
            chip->setObjectName(QStringLiteral("ratingsFeatureChip"));
            connect(chip, &QAbstractButton::clicked, this, [this, label] { tapFeature(label); });
            mFeatureRow->addWidget(chip);
            mFeatureChips << chip;
        }
    }
    mFeatureRow->setVisible(!labels.isEmpty());
    const std::optional<QString> &chosen = mModel->choices().feature;
    for (KitTintChip *chip : std::as_const(mFeatureChips)) {
        // Matched by text. If the chosen feature is no longer among the labels, no chip is lit,
        // though the model still holds the choice.
        const bool selected = chosen && *chosen == chip->text();
        chip->setLook(selected ? KitTintChip::Look::tinted(KitColor::Accent, 0.15, 0.5)
                               : KitTintChip::Look{KitColor::TextSecondary, KitColor::Surface, 1, KitColor::Border, 1, 400});
    }
}

void RatingsScreen::syncActiveChips() {
    const QList<RatingsActiveChip> chips = mModel->activeChips();
    mActiveRow->setVisible(mModel->hasActiveFilters());
    // The check for the reset chip matters on the first pass: with no filters the empty list
    // equals the still empty mShownActive, yet the strip has to be built once.
    if (chips == mShownActive && mResetChip)
        return;
    mShownActive = chips;
    mActiveRow->clear();
    mActiveChips.clear();
    for (const RatingsActiveChip &active : chips) {
        auto *chip = new KitTintChip(active.label, KitTintChip::Look::tinted(KitColor::Accent, 0.10, 0.22), 11, 28);
        chip->setObjectName(QStringLiteral("ratingsActiveChip"));
        chip->setTrailingGlyph(AppIcon::Close);
        // Deferred: removing the chip rebuilds the row the chip sits in.
        connect(chip, &QAbstractButton::clicked, this, [this, active] {
            afterCurrentFrame(this, [this, active] {
                if (isMounted(this))
                    removeActiveChip(active);
            });
        });
        mActiveRow->addWidget(chip);
        mActiveChips << chip;
    }
    // clear() has emptied the strip, the old reset chip included, so a new one is added last with
    // each new set. Its click is put off for the same reason as those above.
    mResetChip = new KitTintChip(QStringLiteral("Сбросить"), KitTintChip::Look::tinted(KitColor::Error, 0.10, 0.30), 11, 28);
    mResetChip->setObjectName(QStringLiteral("ratingsResetChip"));
    connect(mResetChip, &QAbstractButton::clicked, this, [this] {
        afterCurrentFrame(this, [this] {
            if (isMounted(this))
                resetFilters();
        });
    });
    mActiveRow->addWidget(mResetChip);
}

void RatingsScreen::runWiggle() {
    // Without stop() a call during a running wiggle would change nothing; with it the movement
    // begins again.
    mWiggleAnimation->stop();
    mWiggleAnimation->start();
}

void RatingsScreen::onSearchChanged(const QString &text) {
    mModel->setSearchText(text);
    // The check sees the list of the frame that follows the edit.
    afterCurrentFrame(this, [this] {
        if (!isMounted(this))
            return;
        // Read again in the callback, because the catalogue may have changed in the frame since
        // the edit.
        const CatalogProviderList providers = catalog() ? catalog()->providers() : CatalogProviderList();
        if (mModel->takeFruitlessSearchHaptic(providers))
            runGuarded(this, QStringLiteral("AppHaptics.catalogEmptyBreeze"), AppHaptics::catalogEmptyBreeze());
    });
}

void RatingsScreen::tapFeature(const QString &label) {
    // Taken before the model hears of the tap, since the change replaces mResult. A frame later
    // the old count and the new one decide together whether the list shakes.
    const qsizetype before = mResult.size();
    const bool chosen = mModel->tapFeature(label);
    runGuarded(this, QStringLiteral("AppHaptics.filterPiston"), AppHaptics::filterPiston(chosen));
    afterCurrentFrame(this, [this, before] {
        if (isMounted(this) && RatingsModel::featureTapShakes(before, mResult.size()))
            runWiggle();
    });
}

// Runs a frame after the click, when the chip may safely be removed from its strip. The argument
// is the handler's own copy, so it stays valid while rebuild() replaces mShownActive.
void RatingsScreen::removeActiveChip(const RatingsActiveChip &chip) {
    mModel->removeActiveChip(chip);
    rebuild();
    runGuarded(this, QStringLiteral("AppHaptics.filterPiston"), AppHaptics::filterPiston(false));
    // Even when the result did not change.
    runWiggle();
}

void RatingsScreen::resetFilters() {
    // The number the model hands back is passed on to the haptic; it has to be kept here because
    // the choices are gone after the reset.
    const int tally = mModel->reset();
    mSearchController->clear();
    rebuild();
    runGuarded(this, QStringLiteral("RatingsScreen.resetFilters"), resetThenShake(tally));
}

// Kept apart from resetFilters() so that the filters clear at once and just the shake waits for
// the haptic to end.
QCoro::Task<> RatingsScreen::resetThenShake(int tally) {
    WidgetGuard guard(this);
    co_await AppHaptics::resetFiltersLid(tally);
    guard.check();
    runWiggle();
}

void RatingsScreen::openSortMenu() { runGuarded(this, QStringLiteral("RatingsScreen.sortMenu"), pickSort()); }

QCoro::Task<> RatingsScreen::pickSort() {
    WidgetGuard guard(this);
    // The order at the moment of opening; the builder gets a copy of it to mark the current row.
    const RatingsSort current = mModel->choices().sort;
    ModalContent content = [current] {
        auto *menu = new QWidget;
        menu->setObjectName(QStringLiteral("ratingsSortMenu"));
        auto *column = new QVBoxLayout(menu);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(0);
        for (RatingsSort sort : ratingsSortValues())
            column->addWidget(new RatingsSortMenuRow(sort, sort == current));
        return menu;
    };
    RouteOptions options;
    options.name = QString::fromUtf8(kSortMenuName);
    // The menu opens 36 below the button's top edge (the navigator leaves 4 under the anchor).
    const QRect anchor(mSortButton->mapToGlobal(QPoint(0, 0)), QSize(mSortButton->width(), kSortMenuOffset - 4));
    const std::optional<int> choice = co_await showMenu<int>(this, anchor, std::move(content), std::move(options));
    guard.check();
    // The menu can close without a choice. The index is also held against the list's bounds before
    // it is used.
    if (!choice || *choice < 0 || *choice >= ratingsSortValues().size())
        co_return;
    const RatingsSort chosen = ratingsSortValues().at(*choice);
    co_await AppHaptics::sortMenuItem();
    guard.check();
    // Set after the haptic, and only if the screen is still there; the model's changed signal then
    // brings the new order to the list.
    mModel->setSort(chosen);
}

void RatingsScreen::reloadFav() {
    // The set is replaced as a whole, and rebuild() has to follow because the heart is part of
    // each card row's hash.
    runGuarded(this, QStringLiteral("RatingsScreen.reloadFav"), ratingsFavoriteIds(), [this](QSet<QString> ids) {
        mFavoriteIds = ids;
        rebuild();
    });
}

QCoro::Task<> RatingsScreen::toggleFavorite(QString providerId) {
    // One toggle per provider at a time: a second tap before the store answered would undo the
    // first one unseen.
    if (mTogglingFavorites.contains(providerId))
        co_return;
    // Taken out again once the store has answered, after a success and after a failure. If the
    // screen closes first, the set goes with it.
    mTogglingFavorites.insert(providerId);
    WidgetGuard guard(this);
    // Read before the toggle for the haptic at the end, when mFavoriteIds already holds the new
    // state.
    const bool wasFavorite = mFavoriteIds.contains(providerId);
    std::exception_ptr failure;
    QSet<QString> ids;
    try {
        co_await ratingsToggleFavorite(providerId);
        // Read back from the store and not flipped here, so the hearts show what is really stored.
        ids = co_await ratingsFavoriteIds();
    } catch (...) {
        // Logged here: when the screen has gone meanwhile the guard below ends the task quietly.
        logCaughtFailure(lcReviews(), QStringLiteral("RatingsScreen.toggleFavorite"));
        // Carried out of the handler, because the guard has to be checked before the screen is
        // touched to show the reason.
        failure = std::current_exception();
    }
    guard.check();
    mTogglingFavorites.remove(providerId);
    if (failure) {
        // The heart keeps what the store holds; the user reads why.
        try {
            // Thrown again just to reach the exception as a typed reference. One of another type
            // shows no message; it has already been logged above.
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            showFavoriteToggleFailure(this, e);
        } catch (...) {
        }
        co_return;
    }
    mFavoriteIds = ids;
    rebuild();
    // The negation is the new state: true when the provider has just become a favourite.
    co_await AppHaptics::heartbeatFavorite(!wasFavorite);
}

void RatingsScreen::openProvider(const CatalogProvider &provider) {
    // The provider travels inside a std::any, which gives its value back only for the exact type,
    // so the page has to take out a CatalogProvider.
    RouteTable::open(this, CatalogLinkRoutes::kProviderDetail.name(), std::any(provider));
}

// Covers the rows that are bound now; cards scrolled out of the list's reach are missing.
QList<ProviderCard *> RatingsScreen::builtCards() const {
    QList<ProviderCard *> cards;
    for (QWidget *row : mList->boundRowWidgets()) {
        if (auto *cardRow = dynamic_cast<ProviderCardRow *>(row); cardRow && cardRow->card())
            cards << cardRow->card();
    }
    std::sort(cards.begin(), cards.end(), [this](ProviderCard *a, ProviderCard *b) {
        // Each card lies in a row of its own, so its own y says nothing about the order; both are
        // mapped to the list's coordinates first.
        return a->mapTo(mList, QPoint()).y() < b->mapTo(mList, QPoint()).y();
    });
    return cards;
}

// Row 0 is the header, so the state shows in row 1. The count guards the time when there is no
// such row.
bool RatingsScreen::showsLoading() const { return mRows.count() > 1 && mRows.at(1).kind == LoadingRow; }

bool RatingsScreen::showsEmpty() const { return mRows.count() > 1 && mRows.at(1).kind == EmptyRow; }

#include "moc_ratings_screen.cpp"
