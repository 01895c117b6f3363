/*
 * Turns provider data into the card's texts and paints the small parts that show them. The list
 * functions pair each text with its glyph, and the parts receive their content through their
 * constructors and keep it unchanged. A part repeats its font and spacing in sizeHint and in
 * paintEvent, so those numbers must be changed together. Colours are looked up while painting,
 * which is why a theme change needs only a repaint. The parts let mouse events through to the
 * widget under them.
 */
#include "catalog/widgets/provider_card_parts.h"
#include "catalog/widgets/provider_card_painting.h"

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

// --- Texts ---

QString formatProviderCardReviewCount(qint64 count) {
    // The larger limit is tested first, since 1,500,000 would pass the thousands test too; here it
    // becomes "1.5M". The limits look at the exact count, before any rounding.
    if (count >= 1'000'000)
        return QString::number(double(count) / 1'000'000.0, 'f', 1) + u'M';
    if (count >= 1'000)
        return QString::number(double(count) / 1'000.0, 'f', 1) + u'K';
    return QString::number(count);
}

// QString::number ignores the user's locale, so the separator stays a point even where a comma is
// usual.
QString providerCardRatingText(double rating) { return QString::number(rating, 'f', 1); }

QList<ProviderCardBadge> providerCardBadges(const CatalogProvider &provider) {
    QList<ProviderCardBadge> badges;
    // Without a default branch, a tier added to the enum gets no trust badge until it has its own
    // case here.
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
    // At most one of these two follows the trust badge, so the list holds from zero to two
    // entries. Other badge values add nothing.
    if (provider.badge == ProviderBadge::top)
        badges.append({providerBadgeLabel(provider.badge), AppIcon::TopBadge, CatalogCardGradients::kGoldOrange});
    else if (provider.badge == ProviderBadge::pro)
        badges.append({providerBadgeLabel(provider.badge), AppIcon::Sparkles, CatalogCardGradients::kPurplePink});
    return badges;
}

QList<ProviderCardStat> providerCardStats(const CatalogProvider &provider) {
    // The price label is used as it comes and must not carry a period of its own: "199 ₽" becomes
    // "199 ₽/мес".
    return {
        {AppIcon::Bolt, QStringLiteral("Тарифов"), QString::number(provider.tariffCount)},
        {AppIcon::Payments, QStringLiteral("От"), provider.priceFromLabel + QStringLiteral("/мес")},
        {AppIcon::DevicesPair, QStringLiteral("Устройств"), providerDevicesCatalogLabel(provider)},
    };
}

// --- Parts ---

ProviderCardPart::ProviderCardPart(bool premium, QWidget *parent) : QWidget(parent), mPremium(premium) {
    // With a fixed policy a layout gives the part exactly its sizeHint, the size the painting code
    // counts on.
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
    // The letters become a path so that a gradient can fill them. addText takes the baseline, so y
    // = ascent puts the top of the text line at the widget's top edge.
    text.addText(0, fm.ascent(), font, mText);
    // The fade spans the widget's height, not the outline of the letters, so it looks the same for
    // each rank.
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
    // The line is never lower than the 10 px glyph, even if the font is.
    const qreal line = std::max<qreal>(10, providerCardLineHeight(font));
    // Left padding, glyph, gap, label, right padding: a label 40 px wide gives 6 + 10 + 3 + 40 + 6
    // = 65.
    return QSize(6 + 10 + 3 + providerCardTextWidth(font, mBadge.label) + 6, int(std::ceil(3 + line + 3)));
}

void ProviderCardGradientBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    p.fillPath(providerCardRounded(box, 6), mBadge.gradient.across(box));
    const QRectF inner = box.adjusted(6, 3, -6, -3);
    // Half the glyph's height is taken off the centre line, so glyph and label share one vertical
    // middle.
    AppIcons::paint(p, QRectF(inner.left(), inner.center().y() - 5, 10, 10), mBadge.glyph, Qt::white);
    // The 13 is the 10 px glyph plus the 3 px gap counted in sizeHint.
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
    // A rating text 19 px wide gives 8 + 11 + 4 + 19 + 8 = 50. A text line of 15 px gives a height
    // of 21.
    return QSize(8 + 11 + 4 + providerCardTextWidth(font, mText) + 8, int(std::ceil(3 + line + 3)));
}

void ProviderCardRatingPill::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // Half the height makes the ends full semicircles, with 20 as the upper limit: a pill 21 px
    // high gets a radius of 10.5.
    p.fillPath(providerCardRounded(box, std::min<qreal>(20, box.height() / 2)),
               CatalogCardGradients::kGoldOrange.across(box));
    const QRectF inner = box.adjusted(8, 3, -8, -3);
    AppIcons::paint(p, QRectF(inner.left(), inner.center().y() - 5.5, 11, 11), AppIcon::Star, Qt::white);
    // The text starts after the 11 px star and the 4 px gap.
    providerCardDrawText(p, inner.adjusted(15, 0, 0, 0), providerCardFont(12, 700), Qt::white, mText);
}

ProviderCardHighlightChip::ProviderCardHighlightChip(const QString &label, bool premium, QWidget *parent)
    : ProviderCardPart(premium, parent), mLabel(label) {
    setObjectName(QStringLiteral("providerCardHighlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ProviderCardHighlightChip::sizeHint() const {
    const QFont font = providerCardFont(10, 600);
    // The label is not shortened when painted, so the chip has to be given this full width. A long
    // highlight makes a long chip.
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

// Only the height matters to a layout, because the Ignored horizontal policy makes it disregard
// the 80. With text lines of 12 and 15 px the height is 8 + 12 + 4 + 15 + 8 = 47.
QSize ProviderCardStatBox::sizeHint() const {
    const qreal first = std::max<qreal>(10, providerCardLineHeight(providerCardFont(10, 400)));
    const qreal second = providerCardLineHeight(providerCardFont(12, 600));
    return QSize(80, int(std::ceil(8 + first + 4 + second + 8)));
}

// The 26 px hold the two paddings and the glyph, with no room for text. The height equals the one
// in sizeHint, since the two lines cannot shrink.
QSize ProviderCardStatBox::minimumSizeHint() const { return QSize(8 + 10 + 8, sizeHint().height()); }

void ProviderCardStatBox::paintEvent(QPaintEvent *) {
    const CatalogProviderCardStyle s = style();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedRect(p, rect(), 12, s.statBoxFill(), s.statBorder(), 0.5);

    const QFont labelFont = providerCardFont(10, 400);
    const QFont valueFont = providerCardFont(12, 600);
    const QRectF inner = QRectF(rect()).adjusted(8, 8, -8, -8);
    // The same minimum as in sizeHint; if the two differed, the value line would no longer end at
    // the bottom padding.
    const qreal first = std::max<qreal>(10, providerCardLineHeight(labelFont));
    const QRectF firstLine(inner.left(), inner.top(), inner.width(), first);
    AppIcons::paint(p, QRectF(firstLine.left(), firstLine.center().y() - 5, 10, 10), mStat.glyph, s.statBoxGlyph());
    // The label gives up 14 px to the glyph and its 4 px gap, while the value below uses the whole
    // inner width. In a box 100 px wide the label is cut at 70 px and the value at 84.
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

// Measures the same static text() that paintEvent draws, so a changed wording resizes the badge by
// itself.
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
    // The 18 is the 12 px glyph plus the 6 px gap from sizeHint.
    providerCardDrawText(p, inner.adjusted(18, 0, 0, 0), providerCardFont(11, 600), Qt::white, text());
}

#include "moc_provider_card_parts.cpp"
