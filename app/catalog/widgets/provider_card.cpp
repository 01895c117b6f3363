/*
 * Builds a provider's card once, as a tree of child widgets made from the fields, and afterwards
 * updates only its action column. The favourite button follows setFavorite; the compare button
 * follows a comparison looked up from the card's place in the widget tree, which is looked up
 * again when the card is shown or gets another parent. Taps leave through the callbacks in the
 * fields or go into that comparison. The action column has to exist before the first lookup, since
 * each lookup ends by refreshing its buttons.
 */
#include "catalog/widgets/provider_card.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_helpers.h"
#include "catalog/widgets/favorite_heart_icon.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "catalog/provider_comparison.h"
#include "catalog/widgets/premium_provider_card_frame.h"
#include "haptics/app_haptics.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace {
constexpr QRgb kCardHeartPink = 0xFFEC4899;
} // namespace

// --- Body ---

ProviderCardBody::ProviderCardBody(bool premium, QWidget *parent)
    : KitTapSurface(true, parent), mPremium(premium), mContent(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("providerCardBody"));
    mContent->setContentsMargins(14, 14, 14, 14);
    mContent->setSpacing(0);
}

void ProviderCardBody::paintEvent(QPaintEvent *) {
    const CatalogProviderCardStyle s = style();
    const CatalogCardDecoration d = s.cardDecoration();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The glass card has no backdrop blur here: its translucent fill over the page stands in.
    paintRoundedRect(p, rect(), d.radius, d.fill, d.border, d.borderWidth);
    // Laid over the fill but under the content: Qt paints child widgets after their parent, so the
    // press layer does not cover the text or the buttons.
    paintPressLayer(p, rect(), d.radius, s.palette.textPrimary);
}

// --- Card ---

ProviderCard::ProviderCard(Fields fields, QWidget *parent) : QWidget(parent), mFields(std::move(fields)) {
    setObjectName(QStringLiteral("providerCard"));
    // From here on only mFields may be read: the fields argument was moved from in the initialiser
    // list.
    const bool premium = isPremium();
    // Made without a parent: the layout it is added to further down, the frame's or the card's
    // own, gives it one, and with it an owner.
    mBody = new ProviderCardBody(premium);
    QVBoxLayout *content = mBody->contentLayout();
    content->addWidget(buildTopRow());
    content->addSpacing(12);
    content->addWidget(buildStats());
    // Both must hold: the caller asks for the badge and the provider passes the LTE filter. The
    // spacing sits inside the branch, so a card without the badge keeps no gap for it.
    if (mFields.showLteBadge && providerMatchesLteFilter(mFields.provider)) {
        content->addSpacing(10);
        content->addWidget(new ProviderCardLteBadge(premium), 0, Qt::AlignLeft);
    }
    connect(mBody, &Pressable::clicked, this, &ProviderCard::cardTapped);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    if (premium) {
        // The frame's own layout already leaves 10 px below the body, so a bottom margin here
        // would add to that gap.
        layout->setContentsMargins(0, 0, 0, 0);
        mFrame = new PremiumProviderCardFrame(mBody);
        layout->addWidget(mFrame);
    } else {
        layout->setContentsMargins(0, 0, 0, kGapBelow);
        layout->addWidget(mBody);
    }
    // Must come after buildTopRow: it ends in refreshComparison, which writes to mCompare and
    // mActions, and those are null until buildActionColumn has run.
    bindComparison();
}

QWidget *ProviderCard::buildTopRow() {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The rank is optional; without one the avatar moves to the left edge, as the 4 px spacing
    // goes with the badge.
    if (mFields.rank) {
        layout->addWidget(new ProviderCardRankBadge(*mFields.rank, isPremium()), 0, Qt::AlignTop);
        layout->addSpacing(4);
    }
    const CatalogProvider &provider = mFields.provider;
    ProviderAvatarInputs avatar;
    avatar.providerId = provider.id;
    avatar.initials = provider.initials;
    avatar.logoUrl = provider.logoUrl;
    avatar.logoVersion = provider.logoVersion;
    avatar.size = 52;
    avatar.cornerRadius = 14;
    auto *tile = new ProviderAvatarTile(avatar);
    tile->setObjectName(QStringLiteral("providerCardAvatar"));
    // A press on the logo passes through the tile to the plain row, which ignores it, and so
    // reaches the body as a tap on the card.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(tile, 0, Qt::AlignTop);
    layout->addSpacing(12);
    // The only stretch in the row: the text takes the width that the badge, avatar and buttons
    // leave over, and gets more of it when the action column is hidden.
    layout->addWidget(buildTextColumn(), 1, Qt::AlignTop);
    layout->addWidget(buildActionColumn(), 0, Qt::AlignTop);
    return row;
}

QWidget *ProviderCard::buildTextColumn() {
    const CatalogProvider &provider = mFields.provider;
    const bool premium = isPremium();
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("providerCardText"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *name = new KitElidedLabel(provider.name, KitLabel::style(FontRole::Text, 16, 700, KitColor::TextPrimary), 1);
    name->setObjectName(QStringLiteral("providerCardName"));
    layout->addWidget(name);

    const QList<ProviderCardBadge> badges = providerCardBadges(provider);
    // The gap above the badges is added together with them, so a provider without badges leaves no
    // empty space. The highlights further down work the same way.
    if (!badges.isEmpty()) {
        auto *badgeRow = new QWidget;
        badgeRow->setObjectName(QStringLiteral("providerCardBadges"));
        auto *flow = new KitFlowLayout(badgeRow, 6, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const ProviderCardBadge &badge : badges)
            flow->addWidget(new ProviderCardGradientBadge(badge, premium));
        layout->addSpacing(6);
        layout->addWidget(badgeRow);
    }

    auto *locations = new KitElidedLabel(providerCardLocationsLine(provider),
                                         KitLabel::style(FontRole::Text, 12, 400, KitColor::TextSecondary), 2);
    locations->setObjectName(QStringLiteral("providerCardLocations"));
    // Read aloud, "и ещё 1" says what more there is.
    locations->setAccessibleName(providerCardLocationsSpoken(provider));
    layout->addSpacing(4);
    layout->addWidget(locations);

    // A layout without a widget of its own: the pill and the count become children of the column
    // when addLayout takes the row in.
    auto *ratingRow = new QHBoxLayout;
    ratingRow->setContentsMargins(0, 0, 0, 0);
    ratingRow->setSpacing(8);
    ratingRow->addWidget(new ProviderCardRatingPill(provider.rating, premium));
    auto *count = new KitLabel(formatProviderCardReviewCount(provider.reviewCount),
                               KitLabel::style(FontRole::Text, 12, 400, KitColor::TextTertiary));
    count->setObjectName(QStringLiteral("providerCardReviewCount"));
    // The painted pill and the bare count beside it are read as one phrase: "Рейтинг 4,8, 4 отзыва".
    count->setAccessibleName(providerCardRatingSpoken(provider.rating, provider.reviewCount));
    ratingRow->addWidget(count);
    // Takes up the spare width, so the pill and the count stay together at the left.
    ratingRow->addStretch(1);
    layout->addSpacing(6);
    layout->addLayout(ratingRow);

    if (!mFields.highlights.isEmpty()) {
        auto *chips = new QWidget;
        chips->setObjectName(QStringLiteral("providerCardHighlights"));
        auto *flow = new KitFlowLayout(chips, 6, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        // The first ones win: with a limit of 2, five highlights show the first two. A limit above
        // the count shows them all, as mid stops at the end of the list.
        for (const QString &highlight : mFields.highlights.mid(0, mFields.highlightLimit))
            flow->addWidget(new ProviderCardHighlightChip(highlight, premium));
        layout->addSpacing(6);
        layout->addWidget(chips);
    }
    return column;
}

// Keeps the column, both buttons and the heart in members, because setFavorite and
// refreshComparison change them later. The compare button gets no glyph, tooltip or visibility
// here: refreshComparison sets these from the comparison found.
QWidget *ProviderCard::buildActionColumn() {
    mActions = new QWidget;
    mActions->setObjectName(QStringLiteral("providerCardActions"));
    auto *layout = new QVBoxLayout(mActions);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    mCompare = new ProviderCardActionButton(isPremium());
    mCompare->setObjectName(QStringLiteral("providerCardCompare"));
    // Heard as on once the provider is compared: a press then does nothing more.
    mCompare->setCheckable(true);
    connect(mCompare, &QAbstractButton::clicked, this, &ProviderCard::compareTapped);
    layout->addWidget(mCompare);

    mFavorite = new ProviderCardActionButton(isPremium());
    mFavorite->setObjectName(QStringLiteral("providerCardFavorite"));
    mHeart = new FavoriteHeartIcon(mFields.isFavorite, 16, QColor::fromRgba(kCardHeartPink), KitColor::TextTertiary);
    mHeart->setObjectName(QStringLiteral("providerCardFavoriteHeart"));
    mFavorite->setIconWidget(mHeart);
    // The tooltip names what a press will do, not the present state, so a favourite offers its
    // removal. setFavorite repeats the same two texts and has to stay in step with them.
    mFavorite->setToolTip(mFields.isFavorite ? QStringLiteral("Убрать из избранного") : QStringLiteral("В избранное"));
    connect(mFavorite, &QAbstractButton::clicked, this, &ProviderCard::favoriteTapped);
    layout->addWidget(mFavorite);
    // Once it has a parent: shown before, it would open as a window of its own.
    mFavorite->setHidden(!mFields.onFavoriteToggle);
    layout->addStretch(1);
    return mActions;
}

QWidget *ProviderCard::buildStats() {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("providerCardStats"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Each box gets the same stretch, so the row's spare width is shared evenly, however many
    // stats the provider yields.
    for (const ProviderCardStat &stat : providerCardStats(mFields.provider))
        layout->addWidget(new ProviderCardStatBox(stat, isPremium()), 1);
    return row;
}

// Takes a state decided elsewhere and shows it; it does not call onFavoriteToggle, so a caller may
// use it from within that callback without starting a loop.
void ProviderCard::setFavorite(bool favorite) {
    // Compared before the field is overwritten: setting the same state again must not be
    // announced.
    const bool changed = mFields.isFavorite != favorite;
    mFields.isFavorite = favorite;
    mHeart->setFavorite(favorite);
    const QString name = favorite ? QStringLiteral("Убрать из избранного") : QStringLiteral("В избранное");
    mFavorite->setToolTip(name);
    // Orca drops a name change: who pressed it hears what it does now.
    if (changed && mFavorite->hasFocus())
        ScreenReader::announce(mFavorite, name);
}

// One text for the button's spoken description and for the announcement after a refused press.
QString ProviderCard::comparisonFullText() { return QStringLiteral("Сравнение заполнено: не больше трёх провайдеров"); }

bool ProviderCard::isCompared() const {
    // Without a comparison nothing counts as compared, so callers need no check of their own.
    return mComparison && mComparison->isProviderInComparison(mFields.provider.id);
}

bool ProviderCard::event(QEvent *event) {
    // Placed under another parent or shown: the comparison above may be another one now.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindComparison();
    // The event is only watched here and still takes its usual course. Qt sends ParentChange to
    // the moved widget alone, so when an ancestor moves instead, the next Show is what brings the
    // lookup.
    return QWidget::event(event);
}

void ProviderCard::bindComparison() {
    ProviderComparison *found = ProviderComparison::maybeOf(this);
    // The same comparison keeps its connection: connecting once more would run refreshComparison
    // twice for each change. The refresh is still due, as the card may have been out of sight
    // meanwhile.
    if (found == mComparison) {
        refreshComparison();
        return;
    }
    // The former comparison has to let go first, or its changes would go on refreshing this card.
    // On the first binding there is no connection yet and this does nothing.
    disconnect(mComparisonConnection);
    mComparison = found;
    if (found)
        mComparisonConnection = connect(found, &ProviderComparison::changed, this, &ProviderCard::refreshComparison);
    // Also needed when none was found: it hides the compare button.
    refreshComparison();
}

// Works out the button's whole state afresh from the comparison instead of tracking changes, so it
// can run at any time after the buttons are built, and repeated runs give the same result.
void ProviderCard::refreshComparison() {
    const bool present = mComparison;
    const bool compared = isCompared();
    mCompare->setHidden(!present);
    mCompare->setChecked(compared);
    mCompare->setGlyph(compared ? AppIcon::CheckCircle : AppIcon::Compare);
    mCompare->setToolTip(compared ? QStringLiteral("В сравнении") : QStringLiteral("Добавить в сравнение"));
    // A full comparison takes no more: said where the button is, not in a message.
    mCompare->setAccessibleDescription(present && !compared && mComparison->isFull() ? comparisonFullText() : QString());
    mCompare->setHighlighted(compared, CatalogCardGradients::kPurplePink);
    // With neither button to show, the whole column goes, and the layout gives its width to the
    // text. The favourite button's own visibility was settled when it was built.
    mActions->setHidden(!present && !mFields.onFavoriteToggle);
}

// The callback comes last, so nothing here touches the card once it has returned. A card without
// one still starts the haptic.
void ProviderCard::cardTapped() {
    runGuarded(this, QStringLiteral("AppHaptics.providerCardOpen"), AppHaptics::providerCardOpen());
    if (mFields.onTap)
        mFields.onTap();
}

void ProviderCard::compareTapped() {
    // The card offers no removal; a full comparison refuses the provider without a word.
    if (!mComparison || isCompared())
        return;
    // The button's look is not set here: it follows through refreshComparison when the comparison
    // signals a change. A refusal is spoken only if the comparison is full and the button has the
    // focus.
    if (mComparison->addProvider(mFields.provider))
        runGuarded(this, QStringLiteral("AppHaptics.heartbeatFavorite"), AppHaptics::heartbeatFavorite(true));
    else if (mComparison->isFull() && mCompare->hasFocus())
        ScreenReader::announce(mCompare, comparisonFullText());
}

// Only passes the wish on: the heart and the tooltip stay as they are until setFavorite is called
// with the new state.
void ProviderCard::favoriteTapped() {
    if (mFields.onFavoriteToggle)
        mFields.onFavoriteToggle();
}

#include "moc_provider_card.cpp"
