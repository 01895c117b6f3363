/*
 * Builds the standard page of a provider: an app bar with a favourite heart above one lazy list
 * that holds everything else as rows. Control runs one way: a tap goes to the model or to an
 * action of the base class, the model signals a change, and render() turns its state into a fresh
 * set of rows, each with a kind, a key, an index and a stamp. The list then creates and fills row
 * widgets through the callbacks set in bindKinds(), which read the model and the tariffs and
 * reviews render() stored just before. A second page in the stack takes over when the provider is
 * unavailable.
 */
#include "choosing/screens/provider_detail_standard_screen.h"

#include "catalog/catalog_helpers.h"
#include "catalog/widgets/catalog_rating_summary.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "catalog/widgets/favorite_heart_icon.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "catalog/widgets/tariff_card.h"
#include "choosing/widgets/provider_detail_sections.h"
#include "reviews/widgets/review_card_widget.h"
#include "theme/app_palette.h"
#include "widgets/kit/lists/kit_layouts.h"
#include "widgets/kit/controls/app_chip.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/lists/kit_horizontal_strip.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>

#include <algorithm>

namespace {

constexpr QRgb kStandardHeartRed = 0xFFF87171;
constexpr int kStandardSide = 16;

// The order here is the order of the chips on the page, and StandardTariffsTitle::sync pairs chip
// i with entry i.
const TariffSortMode kStandardSortModes[] = {TariffSortMode::recommended, TariffSortMode::priceLow, TariffSortMode::priceHigh,
                                             TariffSortMode::periodLong, TariffSortMode::devicesMore};

// The heart in the app bar, as one tappable area.
class StandardFavoriteButton : public Pressable {
public:
    explicit StandardFavoriteButton(FavoriteHeartIcon *heart) {
        setObjectName(QStringLiteral("providerDetailFavorite"));
        setAccessibleName(QStringLiteral("В избранное"));
        setAccessibleChecked(false);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 40);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        // The layout makes the heart a child of this button, and render() relies on that to reach
        // the button through mHeart->parentWidget().
        row->addWidget(heart, 0, Qt::AlignCenter);
        // Without this the heart, lying on top, would be the target of the press instead of the
        // button around it.
        heart->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

// Section padding: 16 at the sides, top and bottom as given.
QWidget *standardPadded(QWidget *content, int top, int bottom) {
    // The holder owns the content through its layout, so a row made this way is freed as one
    // widget.
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(kStandardSide, top, kStandardSide, bottom);
    column->setSpacing(0);
    column->addWidget(content);
    return holder;
}

KitLabel *standardHeading(const QString &text, const char *objectName) {
    auto *label = new KitLabel(text, KitLabel::style(FontRole::Display, 18, 700, KitColor::TextPrimary));
    label->setObjectName(QLatin1String(objectName));
    return label;
}

// The header card. It keeps its widgets and shows the page's state again on every change.
class StandardHeaderCard : public KitCard {
public:
    // The name, locations, features and description are taken from the provider as it was opened
    // and stay fixed. Only the avatar, countries, rating and review area are refreshed, by sync().
    explicit StandardHeaderCard(const CatalogProvider &opened) : KitCard(KitCard::Variant::Outlined) {
        setObjectName(QStringLiteral("providerDetailHeaderCard"));
        setCornerRadius(16);
        QVBoxLayout *column = contentLayout();
        column->setSpacing(0);

        mAvatar = new ProviderAvatarTile(ProviderAvatarInputs::forProvider(opened, 56, 14));
        auto *name = new KitLabel(opened.name, KitLabel::style(FontRole::Display, 20, 700, KitColor::TextPrimary));
        name->setObjectName(QStringLiteral("providerDetailName"));
        name->setWordWrap(true);
        auto *locations = new KitLabel(providerDetailLocationsLine(opened),
                                       KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
        locations->setObjectName(QStringLiteral("providerDetailLocations"));
        locations->setWordWrap(true);
        auto *titles = new QVBoxLayout;
        titles->setSpacing(4);
        titles->addWidget(name);
        titles->addWidget(locations);
        auto *top = new QHBoxLayout;
        top->setSpacing(12);
        // The avatar keeps its own width at the top, and the titles get all the rest through their
        // stretch of 1, so a long name wraps beside it.
        top->addWidget(mAvatar, 0, Qt::AlignTop);
        top->addLayout(titles, 1);
        column->addLayout(top);
        // Once it has a parent: shown before, it would open as a window of its own.
        locations->setHidden(locations->plainText().isEmpty());

        if (!opened.features.isEmpty()) {
            auto *features = new KitHorizontalStrip(8);
            features->setObjectName(QStringLiteral("providerDetailFeatures"));
            // These chips only inform: they are never selected and carry an empty callback.
            for (const QString &f : opened.features)
                features->addWidget(new AppChip(f, false, {}, 12));
            column->addSpacing(12);
            column->addWidget(features);
        }

        mCountries = new ProviderCountriesSummaryLine;
        // The gap is a widget and not layout spacing because it has to disappear together with the
        // countries line.
        mCountriesGap = new QWidget;
        mCountriesGap->setFixedHeight(10);
        column->addWidget(mCountriesGap);
        column->addWidget(mCountries);

        column->addSpacing(12);
        mRating = new CatalogRatingSummary({.starSize = 18});
        mRating->setObjectName(QStringLiteral("providerDetailRating"));
        column->addWidget(mRating, 0, Qt::AlignLeft);

        // The spacing is added inside the branch, so a provider without a description leaves no
        // doubled gap above the buttons.
        if (!opened.description.isEmpty()) {
            auto *description = new KitLabel(opened.description, KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary));
            description->setObjectName(QStringLiteral("providerDetailDescription"));
            description->setWordWrap(true);
            column->addSpacing(12);
            column->addWidget(description);
        }

        mHelpPelora = new KitButton(QStringLiteral("Помощь от ThePelora"), KitButton::Variant::Outlined);
        mHelpPelora->setObjectName(QStringLiteral("providerDetailHelpPelora"));
        mHelpProvider = new KitButton(QStringLiteral("Помощь от провайдера"), KitButton::Variant::Filled);
        mHelpProvider->setObjectName(QStringLiteral("providerDetailHelpProvider"));
        for (KitButton *b : {mHelpPelora, mHelpProvider}) {
            b->setButtonSize(KitButton::Size::Small);
            b->setLabelFont(AppTypography::font(FontRole::Text, 11, 600));
            // Ignoring the labels' own widths lets the equal stretches split the row evenly: with
            // 300 pixels inside the card and 8 between the buttons, each gets 146. With a
            // preferred width the longer label would take more.
            b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        }
        auto *help = new QHBoxLayout;
        help->setSpacing(8);
        help->addWidget(mHelpPelora, 1);
        help->addWidget(mHelpProvider, 1);
        column->addSpacing(14);
        column->addLayout(help);

        mReviewSpinner = new KitSpinner(20);
        mReviewSpinner->setObjectName(QStringLiteral("providerDetailReviewProgress"));
        mReviewNote = new KitLabel(QString(), KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
        mReviewNote->setObjectName(QStringLiteral("providerDetailReviewNote"));
        mReviewNote->setWordWrap(true);
        mWriteReview = new KitButton(QStringLiteral("Написать отзыв"), KitButton::Variant::Filled);
        mWriteReview->setObjectName(QStringLiteral("providerDetailWriteReview"));
        // The spinner, the note and the button below share one place: sync() shows at most one of
        // them, and this gap only along with one of them.
        mReviewGap = new QWidget;
        mReviewGap->setFixedHeight(12);
        column->addWidget(mReviewGap);
        column->addWidget(mReviewSpinner, 0, Qt::AlignHCenter);
        column->addWidget(mReviewNote);
        column->addWidget(mWriteReview);
    }

    // Brings the kept widgets up to the model's state. It runs from the header row's bind, so it
    // has to set every changing part each time and not assume what was shown before.
    void sync(const ProviderDetailModel &model) {
        const CatalogProvider live = model.liveProvider();
        ProviderAvatarInputs avatar = ProviderAvatarInputs::forProvider(live, 56, 14);
        // The tile gets new inputs only when the provider or its logo differs, so a change
        // elsewhere, such as a new rating, leaves the picture alone.
        if (avatar.providerId != mAvatar->inputs().providerId || avatar.logoUrl != mAvatar->inputs().logoUrl ||
            avatar.logoVersion != mAvatar->inputs().logoVersion)
            mAvatar->setInputs(avatar);
        mCountries->setProvider(live);
        // isHidden() tells whether the line itself was hidden, while isVisible() would also be
        // false as long as the card is not on screen, and the gap would be lost. It is read after
        // setProvider() so that it reflects the live provider.
        mCountriesGap->setVisible(!mCountries->isHidden());
        const ReviewAggregate rating = model.shownRating();
        // The inputs are a whole new set, so the star size has to be repeated: a field left out
        // here would fall back to its default.
        mRating->setInputs({.rating = rating.average,
                            .reviewCount = rating.count,
                            .starSize = 18,
                            .countLabel = providerReviewCountLabel(rating.count)});
        // The model decides which of the four cases holds: progress shows the spinner, note the
        // text, writeReview the button, and nothing hides all three with their gap.
        const ProviderReviewAction action = model.standardReviewAction();
        using Kind = ProviderReviewAction::Kind;
        mReviewSpinner->setVisible(action.kind == Kind::progress);
        mReviewNote->setVisible(action.kind == Kind::note);
        mReviewNote->setText(action.note);
        mWriteReview->setVisible(action.kind == Kind::writeReview);
        mReviewGap->setVisible(action.kind != Kind::nothing);
    }

    KitButton *helpPelora() const { return mHelpPelora; }
    KitButton *helpProvider() const { return mHelpProvider; }
    KitButton *writeReview() const { return mWriteReview; }

private:
    ProviderAvatarTile *mAvatar;
    ProviderCountriesSummaryLine *mCountries;
    QWidget *mCountriesGap;
    CatalogRatingSummary *mRating;
    KitButton *mHelpPelora;
    KitButton *mHelpProvider;
    QWidget *mReviewGap;
    KitSpinner *mReviewSpinner;
    KitLabel *mReviewNote;
    KitButton *mWriteReview;
};

// "Тарифы" and, for two tariffs or more, a chip per sort order.
class StandardTariffsTitle : public QWidget {
public:
    StandardTariffsTitle() {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(kStandardSide, 20, kStandardSide, 10);
        column->setSpacing(10);
        column->addWidget(standardHeading(QStringLiteral("Тарифы"), "providerDetailTariffsHeading"));
        mChips = new KitHorizontalStrip(8);
        mChips->setObjectName(QStringLiteral("providerDetailSortChips"));
        column->addWidget(mChips);
    }
    void sync(bool showChips, TariffSortMode current, const std::function<void(TariffSortMode)> &choose) {
        // Stored before anything else, because the chips call whatever mChoose holds at the time
        // of the tap. Kept chips thus use the newest callback without being built again.
        mChoose = choose;
        mChips->setVisible(showChips);
        if (!showChips) {
            // With the strip emptied, the next call that shows chips finds mChipOf empty and
            // builds them afresh.
            mChips->clear();
            mChipOf.clear();
            return;
        }
        // The chips are kept and only their choice changes: a chip chosen from the keyboard
        // keeps the focus (built anew, the focus went nowhere).
        if (mChipOf.isEmpty() || std::any_of(mChipOf.cbegin(), mChipOf.cend(), [](const auto &c) { return !c; })) {
            // Reached at the first showing, or when a pointer has gone null because its chip was
            // deleted. The whole set is built again, not just the missing chip, so that positions
            // in mChipOf keep matching kStandardSortModes.
            mChips->clear();
            mChipOf.clear();
            for (TariffSortMode mode : kStandardSortModes) {
                // Tapping the chosen order's chip does nothing; the keyboard still reaches it.
                auto *chip = new AppChip(tariffSortModeLabel(mode), mode == current, [this, mode] {
                    if (mChoose)
                        mChoose(mode);
                }, 12);
                chip->setChoice(true);
                chip->setObjectName(QStringLiteral("providerDetailSortChip"));
                mChips->addWidget(chip);
                mChipOf << chip;
            }
        }
        // Runs for new and kept chips alike. With priceHigh as the current mode, i = 2 is the one
        // match, so the third chip is selected and the other four are cleared.
        for (qsizetype i = 0; i < mChipOf.size(); ++i)
            mChipOf[i]->setSelected(kStandardSortModes[i] == current);
    }

private:
    KitHorizontalStrip *mChips;
    QList<QPointer<AppChip>> mChipOf; // by sort order, as kStandardSortModes
    std::function<void(TariffSortMode)> mChoose;
};

// "Отзывы" and, without reviews, the invitation to be first.
class StandardReviewsTitle : public QWidget {
public:
    // Holds the heading alone. The invitation to be first is a row of its own, NoReviewsRow, so
    // this widget has nothing to fill in when it is bound.
    StandardReviewsTitle() {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(kStandardSide, 20, kStandardSide, 10);
        column->addWidget(standardHeading(QStringLiteral("Отзывы"), "providerDetailReviewsHeading"));
    }
};

} // namespace

// mRows is told how to read a row's kind and key. The stack has to exist before the first
// render(), which switches it, and the row kinds have to be set before render() puts rows into
// mRows.
ProviderDetailStandardScreen::ProviderDetailStandardScreen(CatalogProvider provider, QWidget *parent)
    : ProviderDetailPageBase(std::move(provider), parent),
      mRows([](const Row &r) { return r.kind; }, [](const Row &r) { return r.key; }) {
    setObjectName(QStringLiteral("ProviderDetailStandardScreen"));
    // paintEvent() takes the background from the palette, so a theme switch has to repaint the
    // page.
    repaintOnThemeChange(this);
    const CatalogProvider &opened = model().openedProvider();
    mUnavailable = new ProviderUnavailableView(opened.name);

    mContent = new QWidget;
    mAppBar = new KitPageBar(opened.name);
    mAppBar->setObjectName(QStringLiteral("providerDetailAppBar"));
    // Starts as not favourite; the render() at the end of the constructor sets the real state.
    mHeart = new FavoriteHeartIcon(false, 22, QColor::fromRgba(kStandardHeartRed), KitColor::TextPrimary);
    auto *favorite = new StandardFavoriteButton(mHeart);
    connect(favorite, &Pressable::clicked, this, [this] { toggleFavorite(); });
    mAppBar->addAction(favorite);

    mList = new LazyList;
    mList->setObjectName(QStringLiteral("providerDetailList"));
    // Leaves the viewport unfilled so that the background painted by the page shows between the
    // rows.
    mList->viewport()->setAutoFillBackground(false);
    mList->setContentPadding(QMargins(0, 12, 0, 24));
    bindKinds();
    mList->setModel(&mRows);

    auto *column = new QVBoxLayout(mContent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mAppBar);
    column->addWidget(catalogAppBarBottomBorder());
    column->addWidget(mList, 1);

    mStack = new QStackedLayout(this);
    mStack->setContentsMargins(0, 0, 0, 0);
    mStack->addWidget(mContent);
    mStack->addWidget(mUnavailable);

    connect(&model(), &ProviderDetailModel::changed, this, &ProviderDetailStandardScreen::render);
    // The connection covers later changes only, so the first state is rendered by hand.
    render();
}

// The list reads the rows while it is torn down: it goes first.
ProviderDetailStandardScreen::~ProviderDetailStandardScreen() { delete mList; }

bool ProviderDetailStandardScreen::showsUnavailable() const { return mStack->currentWidget() == mUnavailable; }

void ProviderDetailStandardScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

// Tells the list how to make each kind of row (create) and how to fill it for a given row (bind).
// The bind callbacks read the model, mTariffs and mShownReviews when they run, not when they are
// set here, so those must match the rows in mRows at that time.
void ProviderDetailStandardScreen::bindKinds() {
    LazyRowKind header;
    header.create = [this]() -> QWidget * {
        auto *card = new StandardHeaderCard(model().openedProvider());
        // The buttons are connected when the card is created and not in bind, which can run many
        // times for one card: connecting there would make one tap act several times. The haptic
        // follows the button's weight, secondary for the outlined one and primary for the filled
        // one.
        connect(card->helpPelora(), &QAbstractButton::clicked, this, [this] { askPelora(TapHaptic::secondary); });
        connect(card->helpProvider(), &QAbstractButton::clicked, this, [this] { askProvider(TapHaptic::primary); });
        connect(card->writeReview(), &QAbstractButton::clicked, this, [this] { writeReview(); });
        return standardPadded(card, 0, 0);
    };
    header.bind = [this](QWidget *w, int) { w->findChild<StandardHeaderCard *>()->sync(model()); };
    mList->setRowKind(HeaderRow, std::move(header));

    LazyRowKind title;
    title.create = [] { return new StandardTariffsTitle; };
    title.bind = [this](QWidget *w, int) {
        static_cast<StandardTariffsTitle *>(w)->sync(model().showsSortChips(), model().sortMode(),
                                                     [this](TariffSortMode mode) { model().chooseSortMode(mode); });
    };
    mList->setRowKind(TariffsTitleRow, std::move(title));

    LazyRowKind tariff;
    // Creates only an empty padded holder; the card takes its tariff in its constructor, so bind
    // makes a new one each time.
    tariff.create = [] {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(kStandardSide, 0, kStandardSide, 0);
        return holder;
    };
    tariff.bind = [this](QWidget *w, int row) {
        QLayout *column = w->layout();
        // A holder that is bound again still has its former card, which must go first or both
        // would stand in the row.
        deleteLayoutWidgets(column);
        // The row carries a position in mTariffs. value() gives a default tariff for a position
        // out of range, where at() would not tolerate it.
        const CatalogTariff t = mTariffs.value(mRows.at(row).index);
        // The tap handler keeps its own copy of the tariff, so it opens what the card shows even
        // after render() has replaced mTariffs.
        column->addWidget(new TariffCard(t, [this, t] { openTariff(t); }));
    };
    tariff.estimatedHeight = 150;
    mList->setRowKind(TariffRow, std::move(tariff));

    LazyRowKind none;
    none.create = [] { return standardPadded(new NoActiveTariffsPlaceholder, 0, 0); };
    none.bind = [](QWidget *, int) {};
    mList->setRowKind(NoTariffsRow, std::move(none));

    LazyRowKind similar;
    similar.create = [] {
        // The section hides itself without similar providers; the list shows its rows.
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new SimilarProvidersSection);
        return holder;
    };
    similar.bind = [this](QWidget *w, int) {
        // The holder is the row's widget, so the section is looked up inside it.
        w->findChild<SimilarProvidersSection *>()->setInputs(model().liveProvider(), model().catalogProviders(),
                                                             [this](const CatalogProvider &p) { openSimilar(p); });
    };
    mList->setRowKind(SimilarRow, std::move(similar));

    LazyRowKind reviewsTitle;
    reviewsTitle.create = [] { return new StandardReviewsTitle; };
    reviewsTitle.bind = [](QWidget *, int) {};
    mList->setRowKind(ReviewsTitleRow, std::move(reviewsTitle));

    LazyRowKind noReviews;
    noReviews.create = [] {
        auto *label = new KitLabel(QStringLiteral("Пока нет отзывов — будьте первым."),
                                   KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary));
        label->setObjectName(QStringLiteral("providerDetailNoReviews"));
        label->setWordWrap(true);
        return standardPadded(label, 0, 0);
    };
    noReviews.bind = [](QWidget *, int) {};
    mList->setRowKind(NoReviewsRow, std::move(noReviews));

    LazyRowKind reviewsFailed;
    reviewsFailed.create = [this] { return reviewsFailureView(this, [this] { retryReviews(); }); };
    // The cast rests on create returning the failure view itself. Wrapping it in a padded holder,
    // as other rows do, would make this cast wrong.
    reviewsFailed.bind = [this](QWidget *w, int) { setReviewsFailure(static_cast<KitStateView *>(w), model().reviewsFailure()); };
    mList->setRowKind(ReviewsFailedRow, std::move(reviewsFailed));

    LazyRowKind review;
    review.create = [] {
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        // The bottom margin of 10 is the space between reviews, as each card is a row of its own.
        column->setContentsMargins(kStandardSide, 0, kStandardSide, 10);
        return holder;
    };
    review.bind = [this](QWidget *w, int row) {
        QLayout *column = w->layout();
        // As with tariffs, the former card is removed before a new one is made for the review at
        // the row's index.
        deleteLayoutWidgets(column);
        column->addWidget(new ReviewCardWidget(mShownReviews.value(mRows.at(row).index)));
    };
    review.estimatedHeight = 140;
    mList->setRowKind(ReviewRow, std::move(review));
}

// Shows the model's present state, at the start and after each change signal. For an unavailable
// provider it only switches the stack and leaves the rows as they were; they are brought up to
// date by the next call that finds the provider available.
void ProviderDetailStandardScreen::render() {
    const ProviderDetailModel &m = model();
    if (m.isProviderUnavailable()) {
        mStack->setCurrentWidget(mUnavailable);
        return;
    }
    mStack->setCurrentWidget(mContent);
    // The heart sits in the app bar outside the list, so it is set directly and needs no stamp.
    mHeart->setFavorite(m.isFavorite());
    if (auto *button = qobject_cast<Pressable *>(mHeart->parentWidget()))
        button->setAccessibleChecked(m.isFavorite());

    // Kept as members because the bind callbacks look rows up in them by index, also after this
    // method has returned. They are replaced together with the rows below.
    mTariffs = m.sortedTariffs();
    mShownReviews = m.shownReviews();
    const CatalogProvider live = m.liveProvider();
    const ReviewAggregate rating = m.shownRating();
    const ProviderReviewAction action = m.standardReviewAction();
    // A stamp per row says what it shows: a row is bound again only when that changed.
    const quint64 headerStamp = qHash(live.id) ^ qHash(providerCatalogCountriesSummary(live)) ^
                                qHash(QString::number(rating.average) + u'/' + QString::number(rating.count)) ^
                                (quint64(action.kind) << 40) ^ qHash(action.note) ^ qHash(live.logoUrl.value_or(QString()));
    // The ids are joined in display order, with a separator that keeps different lists apart: "ab"
    // and "c" give "ab|c", while "a" and "bc" give "a|bc".
    QStringList ids;
    for (const CatalogTariff &t : mTariffs)
        ids << t.tariffId;
    // One stamp is shared by all tariff rows, so another set of ids, another order or another sort
    // mode has each of them bound again.
    const quint64 tariffsStamp = qHash(ids.join(u'|')) ^ quint64(mTariffs.size()) ^ (quint64(m.sortMode()) << 48);
    // Each catalogue entry adds its id, price label and geo to the similar row's stamp, so a new
    // price on another provider refreshes that section too.
    QStringList catalogIds;
    for (const CatalogProvider &p : m.catalogProviders())
        catalogIds << p.id + u':' + p.priceFromLabel + u':' + p.geo;

    std::vector<Row> rows;
    // The order of the pushes is the order on the page, from the header down to the reviews.
    rows.push_back({HeaderRow, QStringLiteral("header"), 0, headerStamp});
    // The chips' visibility sits above the low eight bits, which hold the sort mode. For a mode
    // with the value 2 the stamp is 258 with chips and 2 without, so a change of either one alone
    // gives a new stamp.
    rows.push_back({TariffsTitleRow, QStringLiteral("tariffs"), 0,
                    (quint64(m.showsSortChips()) << 8) | quint64(m.sortMode())});
    if (mTariffs.isEmpty()) {
        rows.push_back({NoTariffsRow, QStringLiteral("no-tariffs"), 0, 0});
    } else {
        // The key holds the position as well as the id: "abc" at position 2 becomes
        // "tariff:2:abc". Keys thus stay distinct even if an id occurs twice, and a tariff that
        // moves gets a new key.
        for (int i = 0; i < mTariffs.size(); ++i)
            rows.push_back({TariffRow, QStringLiteral("tariff:%1:%2").arg(i).arg(mTariffs[i].tariffId), i, tariffsStamp});
    }
    rows.push_back({SimilarRow, QStringLiteral("similar"), 0, qHash(catalogIds.join(u'|')) ^ qHash(live.geo + live.priceFromLabel)});
    rows.push_back({ReviewsTitleRow, QStringLiteral("reviews"), 0, 0});
    // A failure takes the place of the reviews only when there are none to show; reviews already
    // at hand stay on the page. An empty list without a failure means the provider has no reviews
    // to show, and the invitation appears.
    if (mShownReviews.isEmpty() && !m.reviewsFailure().isEmpty()) {
        rows.push_back({ReviewsFailedRow, QStringLiteral("reviews-failed"), 0, quint64(qHash(m.reviewsFailure()))});
    } else if (mShownReviews.isEmpty()) {
        rows.push_back({NoReviewsRow, QStringLiteral("no-reviews"), 0, 0});
    } else {
        for (int i = 0; i < mShownReviews.size(); ++i) {
            const ProviderReview &r = mShownReviews[i];
            // The key is made as for tariffs, but the stamp belongs to this review alone, so an
            // edited comment does not rebind its neighbours. The rating is scaled before the cast
            // cuts its fraction: 4.5 counts as 450 and not as 4.
            rows.push_back({ReviewRow, QStringLiteral("review:%1:%2").arg(i).arg(r.id), i,
                            qHash(r.comment) ^ qHash(r.author) ^ quint64(r.rating * 100)});
        }
    }
    // The scroll position is read before the rows are replaced, so that the page can be put back
    // where the reader left it.
    const int offset = mList->verticalScrollBar()->value();
    mRows.setItems(std::move(rows));
    // The layout has to come before the offset is restored: a scroll bar clamps to its range,
    // which must already fit the new rows. If the page got shorter, say with an offset of 900 and
    // a new maximum of 600, it ends at 600.
    mList->layoutNow();
    if (mList->verticalScrollBar()->value() != offset)
        mList->verticalScrollBar()->setValue(offset);
}

// Opens the other provider on top of this page, in the standard look again, as the screen is built
// directly and not through providerDetailBodyFor.
void ProviderDetailStandardScreen::openSimilar(const CatalogProvider &provider) {
    Navigator *nav = Navigator::maybeOf(this);
    // Checked before the new screen is built: without a navigator nothing would take it over.
    if (!nav)
        return;
    RouteOptions options;
    options.name = QStringLiteral("/provider-detail");
    runGuarded(nav, QStringLiteral("ProviderDetailStandardScreen.push"), nav->push(new ProviderDetailStandardScreen(provider), options));
}

#include "moc_provider_detail_standard_screen.cpp"
