/*
 * Shows the catalogue's filters and, below them, the providers that match. Control goes round in
 * one direction: a control calls CatalogFilterModel, its changed signal runs refresh, and refresh
 * computes a new view and writes it back to the controls, the tag and country choices and the
 * results. Cards are kept by provider id in mCards, so filtering only reorders and hides them,
 * while a changed catalogue discards them. Favourites are read asynchronously from the local store
 * into mFavoriteIds and pushed onto the cards whenever UserLocalDataHub reports a change.
 */
#include "catalog/screens/extended_filters_screen.h"
#include "catalog/widgets/favorite_toggle_failure.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_controller.h"
#include "catalog/favorites_store.h"
#include "catalog/screens/extended_filters_parts.h"
#include "catalog/widgets/catalog_scope_follower.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "catalog/widgets/multi_select_dropdown.h"
#include "catalog/widgets/provider_card.h"
#include "catalog/catalog_link_routes.h"
#include "haptics/app_haptics.h"
#include "sync/user_local_data_hub.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "widgets/kit/lists/kit_layouts.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <any>
#include <exception>

namespace {
constexpr int kFiltersSectionGap = 16;
constexpr int kFiltersTitleGap = 8;
constexpr int kFiltersCountryPanelHeight = 280;

// Each runs on a store of its own, so nothing the task touches goes with the screen.
QCoro::Task<QSet<QString>> filtersFavoriteIds() {
    FavoritesStore store;
    co_return co_await store.getProviderIds();
}

// Takes the id by value: the coroutine frame then holds its own copy across the co_await, where a
// reference could outlive the caller's string.
QCoro::Task<> filtersToggleFavorite(QString providerId) {
    FavoritesStore store;
    co_await store.toggleProvider(std::move(providerId));
}

// A caption and its controls.
QWidget *filtersSection(const QString &caption, QWidget *controls, const char *objectName) {
    // Created without a parent, like the other pieces built here; adding it to a layout that
    // belongs to a widget hands it over to that widget.
    auto *section = new QWidget;
    section->setObjectName(QString::fromLatin1(objectName));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kFiltersTitleGap);
    column->addWidget(new FilterSectionTitle(caption));
    column->addWidget(controls);
    return section;
}

// Returns the box to place in a section and hands its layout back through flow, because chips are
// added to the layout, not to the box.
QWidget *filtersFlow(KitFlowLayout **flow) {
    auto *box = new QWidget;
    *flow = new KitFlowLayout(box, 8, 8);
    (*flow)->setContentsMargins(0, 0, 0, 0);
    return box;
}

// A wrapping row of one-choice chips, one per value: each labelled and named for a screen reader
// by the given functions, kept in chips, and telling choose its value when tapped.
template <typename Value, typename Label, typename Name, typename Choose>
QWidget *choiceChips(const QList<Value> &values, Label label, Name name, const char *objectName,
                     QList<FilterChipTile *> &chips, Choose choose) {
    KitFlowLayout *flow = nullptr;
    QWidget *box = filtersFlow(&flow);
    for (const Value value : values) {
        auto *chip = new FilterChipTile(label(value), true);
        chip->setObjectName(QString::fromLatin1(objectName));
        chip->setAccessibleName(name(value));
        flow->addWidget(chip);
        // Chips are appended in the order of values. syncControls depends on this: it matches chip
        // i with choice i of the same list.
        chips << chip;
        // The lambda holds copies of choose and value, so it stays valid after this function
        // returns. It only tells the model; the chip lights up when refresh comes back with the
        // new state.
        QObject::connect(chip, &QAbstractButton::clicked, chip, [choose, value] { choose(value); });
    }
    return box;
}

} // namespace

ExtendedFiltersScreen::ExtendedFiltersScreen(QWidget *parent)
    : QWidget(parent), mModel(new CatalogFilterModel(this)) {
    setObjectName(QStringLiteral("ExtendedFiltersScreen"));
    repaintOnThemeChange(this);

    mReset = new KitButton(QStringLiteral("Сбросить"), KitButton::Variant::Text);
    mReset->setObjectName(QStringLiteral("filtersResetButton"));
    mReset->setLabelColor(KitColor::TextSecondary);
    mReset->setLabelFont(AppTypography::font(FontRole::Text, 14, 600));
    // Reset touches no control directly: the model's change runs refresh, which brings each of
    // them back in line with the state.
    connect(mReset, &QAbstractButton::clicked, mModel, &CatalogFilterModel::reset);

    mHeader = new CatalogTabHeader(QStringLiteral("Фильтры"), QString());
    mHeader->setObjectName(QStringLiteral("filtersHeader"));
    mHeader->setIncludeTopInset(true);
    mHeader->setShowBottomBorder(true);
    mHeader->setTrailing(mReset);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("filtersContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Creates the controls that syncControls and the other sync methods write to without null
    // checks, so it has to run before the first refresh below.
    column->addWidget(buildFilterBlock());

    mResultsBox = new QWidget;
    mResultsBox->setObjectName(QStringLiteral("filtersResults"));
    mResultsColumn = new QVBoxLayout(mResultsBox);
    mResultsColumn->setContentsMargins(16, 0, 16, 6);
    mResultsColumn->setSpacing(6);
    column->addWidget(mResultsBox);

    mEmpty = new FilterEmptyResults;
    mEmpty->setObjectName(QStringLiteral("filtersEmptyResults"));
    // Takes the height left under the filters, which centres the message there. Either this or
    // mResultsBox is visible, as showResults decides.
    column->addWidget(mEmpty, 1);
    column->addStretch(0);

    // The screen paints the page colour itself.
    mScroll = kitVerticalScroll(content, QStringLiteral("filtersScroll"));

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(mHeader);
    page->addWidget(mScroll, 1);

    connect(mModel, &CatalogFilterModel::changed, this, &ExtendedFiltersScreen::refresh);
    connect(&UserLocalDataHub::instance(), &ObservableBase::changed, this, &ExtendedFiltersScreen::reloadFavorites);

    // Must exist before refresh, which gets its providers through catalog() and so through this
    // follower.
    mCatalogFollower = new CatalogScopeFollower(this, [this] { onCatalogChanged(); });
    refresh();
    // The cards built by the refresh above start with no favourites known; applyFavorites marks
    // them once the store has answered.
    reloadFavorites();
}

ExtendedFiltersScreen::~ExtendedFiltersScreen() = default;

QWidget *ExtendedFiltersScreen::buildFilterBlock() {
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("filtersBlock"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(16, 8, 16, 6);
    column->setSpacing(kFiltersSectionGap);
    // The order of these calls is the order of the sections on the page.
    column->addWidget(buildNameSection());
    column->addWidget(buildCategorySection());
    column->addWidget(buildTopSection());
    column->addWidget(buildRatingSection());
    column->addWidget(buildReviewSection());
    column->addWidget(buildTagSection());
    column->addWidget(buildPriceSection());
    column->addWidget(buildCountrySection());
    column->addWidget(buildFoundLine());
    return block;
}

QWidget *ExtendedFiltersScreen::buildNameSection() {
    mName = new KitTextField;
    mName->setObjectName(QStringLiteral("filtersNameField"));
    mName->setLabelMode(KitTextField::LabelMode::Top);
    mName->setPlaceholder(QStringLiteral("Часть имени провайдера…"));
    mName->lineEdit()->setAccessibleName(QStringLiteral("Название провайдера"));
    mName->setLeadingIcon(AppIcon::Search, 18);
    mName->setFrameLook({.fill = KitColor::Surface, .radius = 10, .outline = 0.5, .focusedOutline = 1, .dense = true});
    mName->lineEdit()->setFont(AppTypography::font(FontRole::Text, 14));
    // Typing goes to the model on each change of text, and the refresh that follows compares
    // before writing, so the field is not overwritten with what it already shows.
    connect(mName, &KitFieldBase::textChanged, mModel, &CatalogFilterModel::setName);
    return filtersSection(QStringLiteral("Название"), mName, "filtersNameSection");

}

QWidget *ExtendedFiltersScreen::buildCategorySection() {
    auto *tiers = new QWidget;
    auto *tierRow = new QHBoxLayout(tiers);
    tierRow->setContentsMargins(0, 0, 0, 0);
    tierRow->setSpacing(8);
    mLteChip = new FilterChipTile(QStringLiteral("⚡ LTE"), false);
    mLteChip->setObjectName(QStringLiteral("filtersLteChip"));
    mWifiChip = new FilterChipTile(QStringLiteral("Wi-Fi"), false);
    mWifiChip->setObjectName(QStringLiteral("filtersWifiChip"));
    tierRow->addWidget(mLteChip);
    tierRow->addWidget(mWifiChip);
    tierRow->addStretch(1);
    // The chip does not select itself; syncControls asks hasTier for each tier separately and sets
    // both chips from the answers.
    connect(mLteChip, &QAbstractButton::clicked, mModel,
            [this] { mModel->toggleTier(ProviderCatalogTier::alwaysOnline); });
    connect(mWifiChip, &QAbstractButton::clicked, mModel, [this] { mModel->toggleTier(ProviderCatalogTier::standard); });
    return filtersSection(QStringLiteral("Категория"), tiers, "filtersCategorySection");

}

QWidget *ExtendedFiltersScreen::buildTopSection() {
    auto *box = new FilterBox;
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(0);
    mTopOnly = new CompactCheckboxTile(QStringLiteral("Топ"));
    mTopOnly->setObjectName(QStringLiteral("filtersTopOnlyRow"));
    mUnlimited = new CompactCheckboxTile(QStringLiteral("Без лимит"));
    mUnlimited->setObjectName(QStringLiteral("filtersUnlimitedRow"));
    auto *divider = new KitDivider;
    divider->setColor(KitColor::Border, 0.6);
    boxColumn->addWidget(mTopOnly);
    boxColumn->addWidget(divider);
    boxColumn->addWidget(mUnlimited);
    // changed carries the wanted value, not a request to flip, so it can go straight to the
    // model's setter. The setValue in syncControls does not emit it, which ends the round trip.
    connect(mTopOnly, &CompactCheckboxTile::changed, mModel, &CatalogFilterModel::setTopOnly);
    connect(mUnlimited, &CompactCheckboxTile::changed, mModel, &CatalogFilterModel::setUnlimitedOnly);
    return filtersSection(QStringLiteral("Топ и без лимита"), box, "filtersTopSection");

}

QWidget *ExtendedFiltersScreen::buildRatingSection() {
    // mRatingChips is filled here in the order of catalogFilterRatingChoices(); syncControls walks
    // that same list by index.
    QWidget *ratings = choiceChips(catalogFilterRatingChoices(), catalogFilterRatingChipLabel, catalogFilterRatingChipName,
                                   "filtersRatingChip", mRatingChips, [this](double value) { mModel->setMinRating(value); });
    return filtersSection(QStringLiteral("Мин. рейтинг"), ratings, "filtersRatingSection");
}

QWidget *ExtendedFiltersScreen::buildReviewSection() {
    QWidget *reviews = choiceChips(catalogFilterReviewChoices(), catalogFilterReviewChipLabel, catalogFilterReviewChipName,
                                   "filtersReviewChip", mReviewChips, [this](qint64 value) { mModel->setMinReviews(value); });
    return filtersSection(QStringLiteral("Мин. отзывов"), reviews, "filtersReviewSection");
}

// The chips follow the catalogue (syncTags).
QWidget *ExtendedFiltersScreen::buildTagSection() {
    auto *tags = new QWidget;
    auto *tagColumn = new QVBoxLayout(tags);
    tagColumn->setContentsMargins(0, 0, 0, 0);
    tagColumn->setSpacing(0);
    // The chips' box and the note below it share the section, and syncTags shows one of the two
    // depending on whether there are tags.
    mTagBox = filtersFlow(&mTagFlow);
    mTagBox->setObjectName(QStringLiteral("filtersTagChips"));
    mNoTags = new KitLabel(QStringLiteral("Пока ни у одного провайдера не указаны теги в профиле."),
                           KitLabel::style(FontRole::Text, 12, 400, KitColor::TextTertiary));
    mNoTags->setObjectName(QStringLiteral("filtersNoTagsNote"));
    mNoTags->setWordWrap(true);
    tagColumn->addWidget(mTagBox);
    tagColumn->addWidget(mNoTags);
    return filtersSection(QStringLiteral("Теги"), tags, "filtersTagSection");

}

QWidget *ExtendedFiltersScreen::buildPriceSection() {
    auto *price = new QWidget;
    auto *priceColumn = new QVBoxLayout(price);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->setSpacing(8);
    auto *switchRow = new QHBoxLayout;
    switchRow->setSpacing(8);
    mPriceSwitch = new KitSwitch;
    mPriceSwitch->setObjectName(QStringLiteral("filtersPriceSwitch"));
    mPriceSwitch->setAccessibleName(QStringLiteral("Цена «от»"));
    mPriceSwitch->setOnColors(KitColor::Accent, KitColor::Accent, 0.35);
    auto *switchBox = new QWidget;
    switchBox->setFixedWidth(48);
    auto *switchBoxRow = new QHBoxLayout(switchBox);
    switchBoxRow->setContentsMargins(0, 0, 0, 0);
    switchBoxRow->addWidget(mPriceSwitch, 0, Qt::AlignCenter);
    mPriceLabel = new KitLabel(QString(), KitLabel::style(FontRole::Text, 13, 500, KitColor::TextSecondary));
    mPriceLabel->setObjectName(QStringLiteral("filtersPriceSwitchLabel"));
    switchRow->addWidget(switchBox);
    switchRow->addWidget(mPriceLabel, 1);
    // Uses clicked, which a tap emits and setChecked does not, so syncControls can correct the
    // switch without calling the model again.
    connect(mPriceSwitch, &QAbstractButton::clicked, mModel, [this](bool on) { mModel->setPriceLimitOn(on); });
    // The row stays built while the limit is off; syncControls just hides it, and its chips keep
    // following the state.
    mPriceRow = choiceChips(catalogFilterPriceChoices(), catalogFilterPriceChipLabel, catalogFilterPriceChipName,
                            "filtersPriceChip", mPriceChips, [this](qint64 value) { mModel->setMaxPriceRub(value); });
    mPriceRow->setObjectName(QStringLiteral("filtersPriceChips"));
    priceColumn->addLayout(switchRow);
    priceColumn->addWidget(mPriceRow);
    return filtersSection(QStringLiteral("Цена «от»"), price, "filtersPriceSection");

}

// Shown only while the catalogue names some countries (syncCountries).
QWidget *ExtendedFiltersScreen::buildCountrySection() {
    mCountries = new MultiSelectDropdown;
    mCountries->setObjectName(QStringLiteral("filtersCountryDropdown"));
    mCountries->setPlaceholder(QStringLiteral("Страны провайдеров"));
    mCountries->setAllLabel(QStringLiteral("Все страны"));
    mCountries->setMaxListHeight(kFiltersCountryPanelHeight);
    // The dropdown hands over the whole chosen set, which replaces the model's one instead of
    // being merged into it.
    mCountries->setOnChanged([this](const QSet<QString> &chosen) { mModel->setSelectedCountries(chosen); });
    mCountrySection = filtersSection(QStringLiteral("Страны"), mCountries, "filtersCountrySection");
    return mCountrySection;

}

// "Найдено: " and the count, under a line.
QWidget *ExtendedFiltersScreen::buildFoundLine() {
    auto *found = new QWidget;
    auto *foundColumn = new QVBoxLayout(found);
    foundColumn->setContentsMargins(0, 0, 0, 0);
    foundColumn->setSpacing(10);
    auto *line = new KitDivider;
    line->setColor(KitColor::Border, 0.4);
    auto *foundRow = new QHBoxLayout;
    foundRow->setSpacing(0);
    auto *foundCaption = new KitLabel(QStringLiteral("Найдено: "),
                                      KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
    // Starts empty; refresh fills in the number of results.
    mFoundCount = new KitLabel(QString(), KitLabel::style(FontRole::Text, 13, 700, KitColor::TextPrimary));
    mFoundCount->setObjectName(QStringLiteral("filtersFoundCount"));
    foundRow->addWidget(foundCaption);
    foundRow->addWidget(mFoundCount);
    foundRow->addStretch(1);
    foundColumn->addWidget(line);
    foundColumn->addLayout(foundRow);
    return found;
}

// Any tier other than alwaysOnline answers with the Wi-Fi chip.
FilterChipTile *ExtendedFiltersScreen::tierChip(ProviderCatalogTier tier) const {
    return tier == ProviderCatalogTier::alwaysOnline ? mLteChip : mWifiChip;
}

// Reads the layout and not mCards, which also holds cards the filters have hidden. The result is
// therefore just the matching cards, in the order shown.
QList<ProviderCard *> ExtendedFiltersScreen::resultCards() const {
    QList<ProviderCard *> cards;
    for (int i = 0; i < mResultsColumn->count(); ++i) {
        if (auto *card = qobject_cast<ProviderCard *>(mResultsColumn->itemAt(i)->widget()))
            cards << card;
    }
    return cards;
}

void ExtendedFiltersScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

CatalogController *ExtendedFiltersScreen::catalog() const { return mCatalogFollower->controller(); }

void ExtendedFiltersScreen::onCatalogChanged() {
    // Cards show the records they were built with: a new catalogue gets new cards.
    for (ProviderCard *card : std::as_const(mCards)) {
        mResultsColumn->removeWidget(card);
        // Deletion waits for the event loop, so the card is hidden now; otherwise it would stay
        // painted at its old place until then. The delay also lets a handler of the card that is
        // still running finish.
        card->hide();
        card->deleteLater();
    }
    mCards.clear();
    // Builds new cards for the current matches from the new records, with their hearts set from
    // the mFavoriteIds already loaded.
    refresh();
}

void ExtendedFiltersScreen::refresh() {
    // With no controller above the screen the list is empty, so the page still works and shows the
    // empty message. mView is kept as a member because showResults reads it after the sync calls.
    mView = mModel->view(catalog() ? catalog()->providers() : CatalogProviderList());
    syncControls();
    syncTags(mView.tags);
    syncCountries(mView.countries);
    mFoundCount->setText(QString::number(mView.results.size()));
    showResults();
}

// Writes the model's state into the controls. The model is the only source here: nothing is read
// from a control except to skip a write that would change nothing.
void ExtendedFiltersScreen::syncControls() {
    const CatalogFilterState &state = mModel->state();
    // Nothing to reset: "Сбросить" is disabled (and heard so); the keyboard that pressed it goes
    // on from the first filter.
    const bool canReset = !(state == CatalogFilterState{});
    // Has to come before setEnabled(false): Qt moves the focus off a focused widget as it gets
    // disabled, and by then the choice of where to go is lost.
    if (!canReset && mReset->hasFocus())
        mName->setFocus(Qt::OtherFocusReason);
    mReset->setEnabled(canReset);
    // Writing the same text again would move the cursor to the end while the user is typing in the
    // middle of a name.
    if (mName->text() != state.name)
        mName->setText(state.name);
    mLteChip->setSelected(mModel->hasTier(ProviderCatalogTier::alwaysOnline));
    mWifiChip->setSelected(mModel->hasTier(ProviderCatalogTier::standard));
    mTopOnly->setValue(state.topOnly);
    mUnlimited->setValue(state.unlimitedOnly);
    // The comparison is exact, also for these doubles: a chip lights up only when the state holds
    // the very value of its choice. A value outside the list leaves all of them unselected.
    for (qsizetype i = 0; i < mRatingChips.size(); ++i)
        mRatingChips[i]->setSelected(catalogFilterRatingChoices().at(i) == state.minRating);
    for (qsizetype i = 0; i < mReviewChips.size(); ++i)
        mReviewChips[i]->setSelected(catalogFilterReviewChoices().at(i) == state.minReviews);
    if (mPriceSwitch->isChecked() != state.priceLimitOn)
        mPriceSwitch->setChecked(state.priceLimitOn);
    mPriceLabel->setText(state.priceLimitOn ? QStringLiteral("Не дороже выбранного")
                                            : QStringLiteral("Без ограничения"));
    // Hidden chips are still updated below, so the row has the right one selected when the limit
    // is switched on again.
    mPriceRow->setVisible(state.priceLimitOn);
    for (qsizetype i = 0; i < mPriceChips.size(); ++i)
        mPriceChips[i]->setSelected(catalogFilterPriceChoices().at(i) == state.maxPriceRub);
}

void ExtendedFiltersScreen::syncTags(const QStringList &tags) {
    // Chips are rebuilt only for a different list. Otherwise the same widgets stay, which keeps
    // the keyboard focus on a tapped chip and lets its change of look animate.
    if (tags != mShownTags) {
        for (FilterChipTile *chip : std::as_const(mTagChips)) {
            mTagFlow->removeWidget(chip);
            chip->hide();
            // Not deleted directly, because a refresh can be started by a tap on one of these
            // chips, whose clicked signal may still be running.
            chip->deleteLater();
        }
        mTagChips.clear();
        mShownTags = tags;
        if (!tags.isEmpty()) {
            auto *all = new FilterChipTile(QStringLiteral("Все"), true);
            all->setObjectName(QStringLiteral("filtersTagChip"));
            connect(all, &QAbstractButton::clicked, mModel, &CatalogFilterModel::clearTag);
            mTagFlow->addWidget(all);
            mTagChips << all;
            for (const QString &tag : tags) {
                auto *chip = new FilterChipTile(tag, true);
                chip->setObjectName(QStringLiteral("filtersTagChip"));
                // tag is captured by value, since the list it comes from can be replaced while the
                // chip lives on.
                connect(chip, &QAbstractButton::clicked, mModel, [this, tag] { mModel->tapTag(tag); });
                mTagFlow->addWidget(chip);
                mTagChips << chip;
            }
        }
    }
    mTagBox->setVisible(!tags.isEmpty());
    mNoTags->setVisible(tags.isEmpty());
    // Without tags there is no "Все" chip either, and first() on an empty list is not allowed.
    if (mTagChips.isEmpty())
        return;
    const std::optional<QString> &chosen = mModel->state().tag;
    mTagChips.first()->setSelected(mModel->noTagChosen());
    // Chip 0 is "Все", so tag i sits at i + 1: with tags A and B and B chosen, i = 1 selects
    // mTagChips[2]. An empty optional equals no tag, which leaves them all off.
    for (qsizetype i = 0; i < tags.size(); ++i)
        mTagChips[i + 1]->setSelected(chosen == tags.at(i));
}

void ExtendedFiltersScreen::syncCountries(const QStringList &countries) {
    mCountrySection->setVisible(!countries.isEmpty());
    // Options go in before the selection, so the check below compares against what the dropdown
    // holds once it has its new list. Both checks skip writes that would change nothing.
    if (mCountries->options() != countries)
        mCountries->setOptions(countries);
    if (mCountries->selected() != mModel->state().selectedCountries)
        mCountries->setSelected(mModel->state().selectedCountries);
}

// Empties the layout and adds the matches again in the view's order. With cards A, B and C and
// results C, A, the layout becomes C, A, and B is hidden but stays in mCards for the next filter
// that lets it through.
void ExtendedFiltersScreen::showResults() {
    while (QLayoutItem *item = mResultsColumn->takeAt(0))
        delete item; // the layout's hold on the card only; the cards stay in mCards
    QSet<ProviderCard *> shown;
    for (const CatalogProvider &provider : std::as_const(mView.results)) {
        ProviderCard *card = cardFor(provider);
        mResultsColumn->addWidget(card);
        shown.insert(card);
    }
    // Taking a card out of the layout does not hide it, so those left out must be hidden here or
    // they would stay over the others at their old position.
    for (ProviderCard *card : std::as_const(mCards))
        card->setVisible(shown.contains(card));
    const bool none = mView.results.isEmpty();
    mResultsBox->setVisible(!none);
    mEmpty->setVisible(none);
}

ProviderCard *ExtendedFiltersScreen::cardFor(const CatalogProvider &provider) {
    // value() gives a null pointer for an id not yet in the map, which leads on to building the
    // card. A card found here keeps the record it was built with; onCatalogChanged is what clears
    // outdated ones.
    if (ProviderCard *card = mCards.value(provider.id))
        return card;
    ProviderCard::Fields fields;
    fields.provider = provider;
    // Holds its own copy of the record, because mView.results is replaced on each refresh while
    // the card stays.
    fields.onTap = [this, provider] { openProvider(provider); };
    fields.isFavorite = mFavoriteIds.contains(provider.id);
    fields.onFavoriteToggle = [this, id = provider.id] {
        // Nothing is left to do on success, since toggleFavorite updates the cards itself; an
        // exception it rethrows ends up in the failure handler.
        runGuarded(this, QStringLiteral("ExtendedFiltersScreen.toggleFavorite"), toggleFavorite(id), [] {},
                   [this](const std::exception &e) { showFavoriteToggleFailure(this, e); });
    };
    fields.showLteBadge = true;
    // Parented to the results box from the start, so it is never a window of its own before
    // showResults adds it to the layout.
    auto *card = new ProviderCard(std::move(fields), mResultsBox);
    mCards.insert(provider.id, card);
    return card;
}

void ExtendedFiltersScreen::reloadFavorites() {
    runGuarded(this, QStringLiteral("ExtendedFiltersScreen.reloadFavorites"), filtersFavoriteIds(),
               [this](QSet<QString> ids) { applyFavorites(ids); });
}

// Replaces the whole set and updates hidden cards too, so a card is right when a later filter
// shows it again. Cards built afterwards read mFavoriteIds in cardFor.
void ExtendedFiltersScreen::applyFavorites(const QSet<QString> &ids) {
    mFavoriteIds = ids;
    for (auto it = mCards.cbegin(); it != mCards.cend(); ++it)
        it.value()->setFavorite(ids.contains(it.key()));
}

QCoro::Task<> ExtendedFiltersScreen::toggleFavorite(QString providerId) {
    // One toggle per provider at a time: a second tap before the store answered would undo the
    // first one unseen.
    if (mTogglingFavorites.contains(providerId))
        co_return;
    mTogglingFavorites.insert(providerId);
    WidgetGuard guard(this);
    // Read before the first co_await: a reload triggered by UserLocalDataHub may replace
    // mFavoriteIds while this task is suspended, and the old state would be lost.
    const bool wasFavorite = mFavoriteIds.contains(providerId);
    std::exception_ptr failure;
    QSet<QString> ids;
    try {
        co_await filtersToggleFavorite(providerId);
        // The set is read back from the store rather than flipped locally, so the cards show what
        // was actually saved.
        ids = co_await filtersFavoriteIds();
    } catch (...) {
        // The exception is held back so that the id leaves mTogglingFavorites on failure as well;
        // otherwise that provider's heart would ignore further taps.
        failure = std::current_exception();
    }
    // The screen may have been closed while the store was working, so this stands before the first
    // use of a member after the awaits.
    guard.check();
    mTogglingFavorites.remove(providerId);
    if (failure)
        std::rethrow_exception(failure);
    applyFavorites(ids);
    // Passes the state after the tap: true when the provider has just become a favourite. It runs
    // as a task of its own, so the toggle does not wait for the vibration.
    runGuarded(this, QStringLiteral("AppHaptics.heartbeatFavorite"), AppHaptics::heartbeatFavorite(!wasFavorite));
}

void ExtendedFiltersScreen::openProvider(const CatalogProvider &provider) {
    // The record itself travels in the std::any as a copy, so the route does not depend on this
    // screen's lists.
    RouteTable::open(this, CatalogLinkRoutes::kProviderDetail.name(), std::any(provider));
}

#include "moc_extended_filters_screen.cpp"
