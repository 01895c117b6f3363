#include "catalog/widgets/provider_card.h"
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

QFont providerCardFont(qreal pixelSize, int weight) { return AppFonts::font(FontRole::Text, pixelSize, weight); }

qreal providerCardLineHeight(const QFont &font) { return QFontMetricsF(font).height(); }

int providerCardTextWidth(const QFont &font, const QString &text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QPainterPath providerCardRounded(const QRectF &rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Draws text in rect, vertically centred, from its left edge.
void providerCardDrawText(QPainter &p, const QRectF &rect, const QFont &font, const QColor &colour, const QString &text,
                          Qt::Alignment align = Qt::AlignLeft) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(rect, int(align | Qt::AlignVCenter | Qt::TextSingleLine), text);
}

} // namespace

// --- Texts ---

QString formatProviderCardReviewCount(qint64 count) {
    if (count >= 1'000'000)
        return QString::number(double(count) / 1'000'000.0, 'f', 1) + u'M';
    if (count >= 1'000)
        return QString::number(double(count) / 1'000.0, 'f', 1) + u'K';
    return QString::number(count);
}

QString providerCardRatingText(double rating) { return QString::number(rating, 'f', 1); }

QList<ProviderCardBadge> providerCardBadges(const CatalogProvider &provider) {
    QList<ProviderCardBadge> badges;
    switch (provider.trustTier) {
    case ProviderTrustTier::none:
        break;
    case ProviderTrustTier::verified:
        badges.append({providerTrustTierLabel(provider.trustTier), AppIcon::Shield, CatalogCardGradients::kBlueCyan});
        break;
    case ProviderTrustTier::verifiedPlus:
        badges.append({providerTrustTierLabel(provider.trustTier), AppIcon::Shield, CatalogCardGradients::kVioletPink});
        break;
    case ProviderTrustTier::partnerElite:
        badges.append({providerTrustTierLabel(provider.trustTier), AppIcon::Shield, CatalogCardGradients::kAmber});
        break;
    }
    if (provider.badge == ProviderBadge::top)
        badges.append({providerBadgeLabel(provider.badge), AppIcon::TopBadge, CatalogCardGradients::kGoldOrange});
    else if (provider.badge == ProviderBadge::pro)
        badges.append({providerBadgeLabel(provider.badge), AppIcon::Sparkles, CatalogCardGradients::kPurplePink});
    return badges;
}

QList<ProviderCardStat> providerCardStats(const CatalogProvider &provider) {
    return {
        {AppIcon::Bolt, QStringLiteral("Тарифов"), QString::number(provider.tariffCount)},
        {AppIcon::Payments, QStringLiteral("От"), provider.priceFromLabel + QStringLiteral("/мес")},
        {AppIcon::DevicesPair, QStringLiteral("Устройств"), providerDevicesCatalogLabel(provider)},
    };
}

// --- Parts ---

ProviderCardPart::ProviderCardPart(bool premium, QWidget *parent) : QWidget(parent), mPremium(premium) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

ProviderCardRankBadge::ProviderCardRankBadge(int rank, bool premium, QWidget *parent)
    : ProviderCardPart(premium, parent), mText(u'#' + QString::number(rank)) {
    setObjectName(QStringLiteral("providerCardRank"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ProviderCardRankBadge::sizeHint() const {
    const QFont font = providerCardFont(17, 800);
    // 28 wide; a rank too long for that widens it rather than lose digits.
    return QSize(std::max(28, providerCardTextWidth(font, mText)), int(std::ceil(providerCardLineHeight(font))));
}

void ProviderCardRankBadge::paintEvent(QPaintEvent *) {
    const CatalogProviderCardStyle s = style();
    const QFont font = providerCardFont(17, 800);
    const QFontMetricsF fm(font);
    QPainterPath text;
    text.addText(0, fm.ascent(), font, mText);
    QLinearGradient fade(0, 0, 0, height());
    fade.setColorAt(0, s.rankTextStart());
    fade.setColorAt(1, s.rankTextEnd());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(text, fade);
}

ProviderCardGradientBadge::ProviderCardGradientBadge(ProviderCardBadge badge, bool premium, QWidget *parent)
    : ProviderCardPart(premium, parent), mBadge(std::move(badge)) {
    setObjectName(QStringLiteral("providerCardBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ProviderCardGradientBadge::sizeHint() const {
    const QFont font = providerCardFont(10, 700);
    const qreal line = std::max<qreal>(10, providerCardLineHeight(font));
    return QSize(6 + 10 + 3 + providerCardTextWidth(font, mBadge.label) + 6, int(std::ceil(3 + line + 3)));
}

void ProviderCardGradientBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    p.fillPath(providerCardRounded(box, 6), mBadge.gradient.across(box));
    const QRectF inner = box.adjusted(6, 3, -6, -3);
    AppIcons::paint(p, QRectF(inner.left(), inner.center().y() - 5, 10, 10), mBadge.glyph, Qt::white);
    providerCardDrawText(p, inner.adjusted(13, 0, 0, 0), providerCardFont(10, 700), Qt::white, mBadge.label);
}

ProviderCardRatingPill::ProviderCardRatingPill(double rating, bool premium, QWidget *parent)
    : ProviderCardPart(premium, parent), mText(providerCardRatingText(rating)) {
    setObjectName(QStringLiteral("providerCardRatingPill"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ProviderCardRatingPill::sizeHint() const {
    const QFont font = providerCardFont(12, 700);
    const qreal line = std::max<qreal>(11, providerCardLineHeight(font));
    return QSize(8 + 11 + 4 + providerCardTextWidth(font, mText) + 8, int(std::ceil(3 + line + 3)));
}

void ProviderCardRatingPill::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    p.fillPath(providerCardRounded(box, std::min<qreal>(20, box.height() / 2)),
               CatalogCardGradients::kGoldOrange.across(box));
    const QRectF inner = box.adjusted(8, 3, -8, -3);
    AppIcons::paint(p, QRectF(inner.left(), inner.center().y() - 5.5, 11, 11), AppIcon::Star, Qt::white);
    providerCardDrawText(p, inner.adjusted(15, 0, 0, 0), providerCardFont(12, 700), Qt::white, mText);
}

ProviderCardHighlightChip::ProviderCardHighlightChip(const QString &label, bool premium, QWidget *parent)
    : ProviderCardPart(premium, parent), mLabel(label) {
    setObjectName(QStringLiteral("providerCardHighlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ProviderCardHighlightChip::sizeHint() const {
    const QFont font = providerCardFont(10, 600);
    return QSize(8 + providerCardTextWidth(font, mLabel) + 8, int(std::ceil(3 + providerCardLineHeight(font) + 3)));
}

void ProviderCardHighlightChip::paintEvent(QPaintEvent *) {
    const CatalogProviderCardStyle s = style();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedRect(p, rect(), 6, s.highlightFill(), s.highlightBorder(), 1);
    providerCardDrawText(p, QRectF(rect()).adjusted(8, 3, -8, -3), providerCardFont(10, 600), s.highlightChipText(),
                         mLabel);
}

ProviderCardStatBox::ProviderCardStatBox(ProviderCardStat stat, bool premium, QWidget *parent)
    : ProviderCardPart(premium, parent), mStat(std::move(stat)) {
    setObjectName(QStringLiteral("providerCardStat"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The three boxes share the row's width equally, whatever their texts.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize ProviderCardStatBox::sizeHint() const {
    const qreal first = std::max<qreal>(10, providerCardLineHeight(providerCardFont(10, 400)));
    const qreal second = providerCardLineHeight(providerCardFont(12, 600));
    return QSize(80, int(std::ceil(8 + first + 4 + second + 8)));
}

QSize ProviderCardStatBox::minimumSizeHint() const { return QSize(8 + 10 + 8, sizeHint().height()); }

void ProviderCardStatBox::paintEvent(QPaintEvent *) {
    const CatalogProviderCardStyle s = style();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedRect(p, rect(), 12, s.statBoxFill(), s.statBorder(), 0.5);

    const QFont labelFont = providerCardFont(10, 400);
    const QFont valueFont = providerCardFont(12, 600);
    const QRectF inner = QRectF(rect()).adjusted(8, 8, -8, -8);
    const qreal first = std::max<qreal>(10, providerCardLineHeight(labelFont));
    const QRectF firstLine(inner.left(), inner.top(), inner.width(), first);
    AppIcons::paint(p, QRectF(firstLine.left(), firstLine.center().y() - 5, 10, 10), mStat.glyph, s.statBoxGlyph());
    const QRectF labelRect = firstLine.adjusted(14, 0, 0, 0);
    providerCardDrawText(p, labelRect, labelFont, s.palette.textTertiary,
                         QFontMetricsF(labelFont).elidedText(mStat.label, Qt::ElideRight, labelRect.width()));
    const QRectF valueRect(inner.left(), firstLine.bottom() + 4, inner.width(), providerCardLineHeight(valueFont));
    providerCardDrawText(p, valueRect, valueFont, s.palette.textPrimary,
                         QFontMetricsF(valueFont).elidedText(mStat.value, Qt::ElideRight, valueRect.width()));
}

ProviderCardLteBadge::ProviderCardLteBadge(bool premium, QWidget *parent) : ProviderCardPart(premium, parent) {
    setObjectName(QStringLiteral("providerCardLte"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ProviderCardLteBadge::sizeHint() const {
    const QFont font = providerCardFont(11, 600);
    const qreal line = std::max<qreal>(12, providerCardLineHeight(font));
    return QSize(10 + 12 + 6 + providerCardTextWidth(font, text()) + 10, int(std::ceil(5 + line + 5)));
}

void ProviderCardLteBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    p.fillPath(providerCardRounded(box, 8), CatalogCardGradients::kBlueCyan.across(box));
    const QRectF inner = box.adjusted(10, 5, -10, -5);
    AppIcons::paint(p, QRectF(inner.left(), inner.center().y() - 6, 12, 12), AppIcon::SignalBars, Qt::white);
    providerCardDrawText(p, inner.adjusted(18, 0, 0, 0), providerCardFont(11, 600), Qt::white, text());
}

// --- Action button ---

ProviderCardActionButton::ProviderCardActionButton(bool premium, QWidget *parent)
    : QAbstractButton(parent), mPremium(premium) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    repaintOnThemeChange(this);
    repaintOnHover(this);
}

void ProviderCardActionButton::setGlyph(uint glyph) {
    mGlyph = glyph;
    update();
}

void ProviderCardActionButton::setIconWidget(QWidget *icon) {
    delete mIconWidget;
    mIconWidget = icon;
    if (icon) {
        icon->setParent(this);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->show();
        placeIconWidget();
    }
    update();
}

void ProviderCardActionButton::setHighlighted(bool highlighted, CatalogCardGradient gradient) {
    mHighlighted = highlighted;
    mGradient = gradient;
    update();
}

void ProviderCardActionButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    placeIconWidget();
}

void ProviderCardActionButton::placeIconWidget() {
    if (!mIconWidget)
        return;
    const QSize size = mIconWidget->sizeHint();
    mIconWidget->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool ProviderCardActionButton::hitButton(const QPoint &pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= width() / 2.0;
}

void ProviderCardActionButton::paintEvent(QPaintEvent *) {
    const CatalogProviderCardStyle s = style();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const qreal radius = circle.width() / 2;
    if (mHighlighted)
        p.fillPath(providerCardRounded(circle, radius), mGradient.across(circle));
    else
        paintRoundedRect(p, circle, radius, s.actionButtonFill(), s.actionButtonBorder(), 0.5);
    if (isEnabled() && (isDown() || underMouse()))
        paintRoundedWash(p, circle, radius, withOpacity(s.palette.textPrimary, isDown() ? 0.08 : 0.04));
    if (!mIconWidget && mGlyph) {
        const QRectF icon(circle.center().x() - 8, circle.center().y() - 8, 16, 16);
        AppIcons::paint(p, icon, mGlyph, mHighlighted ? QColor(Qt::white) : s.palette.textTertiary);
    }
}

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
    paintPressLayer(p, rect(), d.radius, s.palette.textPrimary);
}

// --- Card ---

ProviderCard::ProviderCard(Fields fields, QWidget *parent) : QWidget(parent), mFields(std::move(fields)) {
    setObjectName(QStringLiteral("providerCard"));
    const bool premium = isPremium();
    mBody = new ProviderCardBody(premium);
    QVBoxLayout *content = mBody->contentLayout();
    content->addWidget(buildTopRow());
    content->addSpacing(12);
    content->addWidget(buildStats());
    if (mFields.showLteBadge && providerMatchesLteFilter(mFields.provider)) {
        content->addSpacing(10);
        content->addWidget(new ProviderCardLteBadge(premium), 0, Qt::AlignLeft);
    }
    connect(mBody, &Pressable::clicked, this, &ProviderCard::cardTapped);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    if (premium) {
        layout->setContentsMargins(0, 0, 0, 0);
        mFrame = new PremiumProviderCardFrame(mBody);
        layout->addWidget(mFrame);
    } else {
        layout->setContentsMargins(0, 0, 0, kGapBelow);
        layout->addWidget(mBody);
    }
    bindComparison();
}

QWidget *ProviderCard::buildTopRow() {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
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
    avatar.backgroundColor = QColor::fromRgba(provider.avatarBackground);
    auto *tile = new ProviderAvatarTile(avatar);
    tile->setObjectName(QStringLiteral("providerCardAvatar"));
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(tile, 0, Qt::AlignTop);
    layout->addSpacing(12);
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
    ratingRow->addStretch(1);
    layout->addSpacing(6);
    layout->addLayout(ratingRow);

    if (!mFields.highlights.isEmpty()) {
        auto *chips = new QWidget;
        chips->setObjectName(QStringLiteral("providerCardHighlights"));
        auto *flow = new KitFlowLayout(chips, 6, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString &highlight : mFields.highlights.mid(0, mFields.highlightLimit))
            flow->addWidget(new ProviderCardHighlightChip(highlight, premium));
        layout->addSpacing(6);
        layout->addWidget(chips);
    }
    return column;
}

QWidget *ProviderCard::buildActionColumn() {
    mActions = new QWidget;
    mActions->setObjectName(QStringLiteral("providerCardActions"));
    auto *layout = new QVBoxLayout(mActions);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    mCompare = new ProviderCardActionButton(isPremium());
    mCompare->setObjectName(QStringLiteral("providerCardCompare"));
    connect(mCompare, &QAbstractButton::clicked, this, &ProviderCard::compareTapped);
    layout->addWidget(mCompare);

    mFavorite = new ProviderCardActionButton(isPremium());
    mFavorite->setObjectName(QStringLiteral("providerCardFavorite"));
    mHeart = new FavoriteHeartIcon(mFields.isFavorite, 16, QColor::fromRgba(kCardHeartPink), KitColor::TextTertiary);
    mHeart->setObjectName(QStringLiteral("providerCardFavoriteHeart"));
    mFavorite->setIconWidget(mHeart);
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
    for (const ProviderCardStat &stat : providerCardStats(mFields.provider))
        layout->addWidget(new ProviderCardStatBox(stat, isPremium()), 1);
    return row;
}

void ProviderCard::setFavorite(bool favorite) {
    mFields.isFavorite = favorite;
    mHeart->setFavorite(favorite);
    mFavorite->setToolTip(favorite ? QStringLiteral("Убрать из избранного") : QStringLiteral("В избранное"));
}

bool ProviderCard::isCompared() const {
    return mComparison && mComparison->isProviderInComparison(mFields.provider.id);
}

bool ProviderCard::event(QEvent *event) {
    // Placed under another parent or shown: the comparison above may be another one now.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindComparison();
    return QWidget::event(event);
}

void ProviderCard::bindComparison() {
    ProviderComparison *found = ProviderComparison::maybeOf(this);
    if (found == mComparison) {
        refreshComparison();
        return;
    }
    disconnect(mComparisonConnection);
    mComparison = found;
    if (found)
        mComparisonConnection = connect(found, &ProviderComparison::changed, this, &ProviderCard::refreshComparison);
    refreshComparison();
}

void ProviderCard::refreshComparison() {
    const bool present = mComparison;
    const bool compared = isCompared();
    mCompare->setHidden(!present);
    mCompare->setGlyph(compared ? AppIcon::CheckCircle : AppIcon::Compare);
    mCompare->setToolTip(compared ? QStringLiteral("В сравнении") : QStringLiteral("Добавить в сравнение"));
    mCompare->setHighlighted(compared, CatalogCardGradients::kPurplePink);
    mActions->setHidden(!present && !mFields.onFavoriteToggle);
}

void ProviderCard::cardTapped() {
    runGuarded(this, QStringLiteral("AppHaptics.providerCardOpen"), AppHaptics::providerCardOpen());
    if (mFields.onTap)
        mFields.onTap();
}

void ProviderCard::compareTapped() {
    // The card offers no removal; a full comparison refuses the provider without a word.
    if (!mComparison || isCompared())
        return;
    if (mComparison->addProvider(mFields.provider))
        runGuarded(this, QStringLiteral("AppHaptics.heartbeatFavorite"), AppHaptics::heartbeatFavorite(true));
}

void ProviderCard::favoriteTapped() {
    if (mFields.onFavoriteToggle)
        mFields.onFavoriteToggle();
}
