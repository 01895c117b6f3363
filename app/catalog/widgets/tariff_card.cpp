/*
 * Builds and paints one tariff card from a CatalogTariff that the card keeps as its own copy. The
 * constructor stacks header, price row, optional details and rating inside the box, gives the box
 * to the lift and the lift to the card's layout. The content is built once, so a changed tariff
 * needs a new card. The small widgets measure themselves in sizeHint and use the same fonts and
 * offsets again in paintEvent, so both must change together. The card itself paints just the
 * shadow beneath the lift, and an activation of the lift ends in tapped().
 */
#include "catalog/widgets/tariff_card.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/widgets/catalog_rating_summary.h"
#include "catalog/widgets/lte_badge_chip.h"
#include "haptics/app_haptics.h"
#include "theme/app_palette.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace {
// Labels beyond this count are summed up in one overflow pill: five labels give three chips and
// "+2".
constexpr int kTariffBadgesShown = 3;

QFont tariffCardFont(qreal pixelSize, int weight) { return AppFonts::font(FontRole::Text, pixelSize, weight); }

// The alpha byte inside rgb is replaced, not multiplied: 0xFF64748B with 0.15 is that colour at 15
// % opacity.
QColor tariffCardAlpha(QRgb rgb, qreal alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(alpha);
    return c;
}

// Shared by the box's painting and TariffCard::borderColor(), so the accessor reports the colour
// that is really drawn. The accent is copied before its alpha is halved, which leaves the palette
// untouched.
QColor tariffCardBorderColor(const AppPalette &p, bool popular) {
    if (!popular)
        return p.border;
    QColor c = p.accent;
    c.setAlphaF(0.5);
    return c;
}

qreal tariffCardBorderWidth(bool popular) { return popular ? 1.5 : 0.5; }

// The card's box: surface fill, corner radius 12, the outline the tariff asks for.
class TariffCardBoxSurface : public QWidget {
public:
    explicit TariffCardBoxSurface(bool popular) : mPopular(popular) {
        setObjectName(QStringLiteral("tariffCardBox"));
        // The palette is looked up again on each paint, so a repaint is enough to follow a theme
        // change.
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &p = AppPalette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRoundedRect(painter, rect(), 12, p.surface, tariffCardBorderColor(p, mPopular),
                         tariffCardBorderWidth(mPopular));
    }

private:
    bool mPopular;
};

} // namespace

// Works in two passes: first the keys are collected without empties and repeats, then they are
// turned into labels. A popular tariff with the badges "popular", "", "x", "x" ends up with the
// keys "popular" and "x". Without the isPopular flag, a "popular" badge keeps the place it has in
// the list. Repeats are found by exact key, so keys that differ in case both stay.
QStringList tariffCardBadgeLabels(const CatalogTariff &tariff) {
    QStringList keys;
    if (tariff.isPopular)
        keys << QStringLiteral("popular");
    for (const QString &key : tariff.badges) {
        if (key.isEmpty() || keys.contains(key))
            continue;
        keys << key;
    }
    QStringList labels;
    for (const QString &key : keys) {
        // An empty result means the key has no label of its own, and the key then stands in for
        // it.
        const QString known = tariffBadgeLabel(key);
        const QString label = known.isEmpty() ? key : known;
        if (!label.trimmed().isEmpty())
            labels << label;
    }
    return labels;
}

// --- Badge chips ---

TariffCardBadgeChip::TariffCardBadgeChip(const QString &label, bool isOverflow, QWidget *parent)
    : QWidget(parent), mLabel(label), mOverflow(isOverflow) {
    setObjectName(isOverflow ? QStringLiteral("tariffCardBadgeOverflow") : QStringLiteral("tariffCardBadge"));
    // Mouse events pass through to what lies beneath, as if the pill were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor TariffCardBadgeChip::fillColor() const {
    return mOverflow ? tariffCardAlpha(0xFF64748B, 0.15) : tariffCardAlpha(0xFF3B82F6, 0.2);
}

QColor TariffCardBadgeChip::borderColor() const {
    return mOverflow ? tariffCardAlpha(0xFF64748B, 0.25) : tariffCardAlpha(0xFF3B82F6, 0.3);
}

QColor TariffCardBadgeChip::textColor() const {
    // The light tones read on a dark card only; a light card takes the same hues darker.
    if (AppPalette::of(this).background.lightnessF() >= 0.5)
        return QColor::fromRgba(mOverflow ? 0xFF475569 : 0xFF1D4ED8);
    return QColor::fromRgba(mOverflow ? 0xFF94A3B8 : 0xFF60A5FA);
}

// Adds 8 px at each side and 2 px above and below, the insets paintEvent draws with. The line
// counts as at least 12 px (10 * 1.2), so a pill is never less than 16 px high. Rounding up keeps
// fractional text widths from being clipped.
QSize TariffCardBadgeChip::sizeHint() const {
    const QFont font = tariffCardFont(10, 700);
    const qreal line = std::max<qreal>(QFontMetricsF(font).height(), 10 * 1.2);
    return QSize(int(std::ceil(8 + QFontMetricsF(font).horizontalAdvance(mLabel) + 8)), int(std::ceil(2 + line + 2)));
}

void TariffCardBadgeChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // Half the height gives fully round ends: a 16 px pill gets radius 8. The limit of 20 matters
    // only above 40 px of height.
    paintRoundedRect(p, box, std::min<qreal>(20, box.height() / 2), fillColor(), borderColor(), 1);
    p.setFont(tariffCardFont(10, 700));
    p.setPen(textColor());
    p.drawText(box.adjusted(8, 2, -8, -2), int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), mLabel);
}

TariffCardBadgeWrap::TariffCardBadgeWrap(const QStringList &labels, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tariffCardBadges"));
    auto *flow = new KitFlowLayout(this, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    // mid() copes with a list shorter than three, so a short or empty list needs no case of its
    // own.
    for (const QString &label : labels.mid(0, kTariffBadgesShown))
        flow->addWidget(new TariffCardBadgeChip(label, false));
    if (labels.size() > kTariffBadgesShown)
        flow->addWidget(new TariffCardBadgeChip(u'+' + QString::number(labels.size() - kTariffBadgesShown), true));
}

// Sums the chips' widths and puts one gap fewer than there are chips between them: 40, 50 and 30
// px give 120 + 2 * 6 = 132. The 6 repeats the spacing given to the flow layout in the
// constructor. The max keeps the width at 0 when there are no chips.
QSize TariffCardBadgeWrap::sizeHint() const {
    int width = 0;
    int height = 0;
    // Only direct children are measured, so a chip placed inside another container would be missed
    // here.
    const QList<TariffCardBadgeChip *> chips = findChildren<TariffCardBadgeChip *>(Qt::FindDirectChildrenOnly);
    for (const TariffCardBadgeChip *chip : chips) {
        width += chip->sizeHint().width();
        height = std::max(height, chip->sizeHint().height());
    }
    return QSize(width + 6 * std::max<int>(0, int(chips.size()) - 1), height);
}

// --- Price row ---

TariffCardPriceRow::TariffCardPriceRow(const QString &price, const QString &period, QWidget *parent)
    : QWidget(parent), mPrice(price), mPeriod(period) {
    setObjectName(QStringLiteral("tariffCardPrice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

// Both texts stand on the baseline set by the price's ascent, so the height is that ascent plus
// the deeper of the two descents. Adding up two line heights would leave empty space.
QSize TariffCardPriceRow::sizeHint() const {
    const QFontMetricsF price(tariffCardFont(22, 700));
    const QFontMetricsF period(tariffCardFont(11, 400));
    const qreal width = price.horizontalAdvance(mPrice) + 4 + period.horizontalAdvance(mPeriod);
    const qreal height = price.ascent() + std::max(price.descent(), period.descent());
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void TariffCardPriceRow::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    const QFont priceFont = tariffCardFont(22, 700);
    const QFont periodFont = tariffCardFont(11, 400);
    const QFontMetricsF price(priceFont);
    const qreal baseline = price.ascent();
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(priceFont);
    p.setPen(palette.textPrimary);
    p.drawText(QPointF(0, baseline), mPrice);
    p.setFont(periodFont);
    p.setPen(palette.textTertiary);
    // The period starts 4 px after the end of the price, the gap that sizeHint reserves. The
    // advance must come from the price font, not from the smaller font now set on the painter.
    p.drawText(QPointF(price.horizontalAdvance(mPrice) + 4, baseline), mPeriod);
}

// --- Details ---

TariffCardDetailItem::TariffCardDetailItem(uint glyph, const QString &text, QWidget *parent)
    : QWidget(parent), mGlyph(glyph), mText(text) {
    setObjectName(QStringLiteral("tariffCardSpec"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

// Text that fits comes back unchanged. sizeHint and paintEvent both go through here with the same
// font, so the width reserved is that of the text drawn.
QString TariffCardDetailItem::shownText() const {
    return QFontMetricsF(tariffCardFont(12, 400)).elidedText(mText, Qt::ElideRight, kMaxTextWidth);
}

QSize TariffCardDetailItem::sizeHint() const {
    const QFontMetricsF fm(tariffCardFont(12, 400));
    // With the glyph (12) and the gap (6) in front, the widget asks for at most 12 + 6 + 200 = 218
    // px.
    const qreal text = std::min<qreal>(kMaxTextWidth, fm.horizontalAdvance(shownText()));
    return QSize(int(std::ceil(12 + 6 + text)), int(std::ceil(std::max<qreal>(12, fm.height()))));
}

void TariffCardDetailItem::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph is centred in the actual height: in a row 15 px high it starts at 1.5.
    AppIcons::paint(p, QRectF(0, (height() - 12) / 2.0, 12, 12), mGlyph, palette.accent);
    p.setFont(tariffCardFont(12, 400));
    p.setPen(palette.textSecondary);
    // The text begins at 18, the glyph's 12 px plus the 6 px gap from sizeHint.
    p.drawText(QRectF(18, 0, width() - 18, height()), int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
               shownText());
}

// --- Card ---

TariffCard::TariffCard(CatalogTariff tariff, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), mTariff(std::move(tariff)), mOnTap(std::move(onTap)) {
    setObjectName(QStringLiteral("tariffCard"));
    // The shadow is painted by the card itself in the palette's accent, so the card must repaint
    // along with its box.
    repaintOnThemeChange(this);

    mBox = new TariffCardBoxSurface(mTariff.isPopular);
    auto *content = new QVBoxLayout(mBox);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(0);
    content->addWidget(buildHeader());
    content->addSpacing(8);
    content->addWidget(new TariffCardPriceRow(mTariff.price, mTariff.pricePeriodLabel));
    // Null means that there is no detail to show. The 10 px gap is then left out too, and only the
    // 8 px gap separates price and rating.
    if (QWidget *details = buildDetails()) {
        content->addSpacing(10);
        content->addWidget(details);
    }
    content->addSpacing(8);
    auto *summary = new CatalogRatingSummary({mTariff.rating, mTariff.reviewCount, 12, true, std::nullopt});
    summary->setObjectName(QStringLiteral("tariffCardRating"));
    content->addWidget(summary, 0, Qt::AlignLeft);

    // The lift is read to a screen reader by the pressables' reader, which no pressable of this
    // card installs.
    installPressableAccessibility();
    // The callback holds a bare pointer to the card. This is sound because the layout below makes
    // the lift a child of the card, which deletes it along with itself.
    mLift = new PhysicsTariffCardLift(mBox, [this] { tapped(); });
    mLift->setObjectName(QStringLiteral("tariffCardLift"));
    KitFocusRing::ensureInstalled();
    // Read after the name: what the painted rows show.
    QStringList said{(mTariff.price + u' ' + mTariff.pricePeriodLabel).trimmed()};
    // Blank texts are skipped by the same test as in buildDetails, so the description matches the
    // visible rows, in the same order. It takes the full texts, not the ones cut to 200 px.
    for (const QString *text : {&mTariff.devices, &mTariff.traffic, &mTariff.bandwidth, &mTariff.subscription})
        if (!text->trimmed().isEmpty())
            said << text->trimmed();
    mLift->setAccessibleDescription(said.join(QStringLiteral(", ")));
    auto *layout = new QVBoxLayout(this);
    // The gap is a margin inside the card, not spacing in the parent's layout, because a widget
    // cannot paint outside its own rectangle and the shadow needs this strip.
    layout->setContentsMargins(0, 0, 0, kGapBelow);
    layout->setSpacing(0);
    layout->addWidget(mLift);
}

// Returns a widget without a parent; the constructor must add it to the box's layout, which takes
// it over.
QWidget *TariffCard::buildHeader() {
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    auto *name = new KitElidedLabel(mTariff.name, KitLabel::style(FontRole::Text, 14, 600, KitColor::TextPrimary), 2);
    name->setObjectName(QStringLiteral("tariffCardName"));
    left->addWidget(name);
    const QStringList labels = tariffCardBadgeLabels(mTariff);
    // The marks row and the 6 px above it exist only when there is something to mark, so a plain
    // tariff has just its name here.
    if (mTariff.isLte || !labels.isEmpty()) {
        auto *marks = new QWidget;
        marks->setObjectName(QStringLiteral("tariffCardMarks"));
        auto *flow = new KitFlowLayout(marks, 6, 2);
        flow->setContentsMargins(0, 0, 0, 0);
        if (mTariff.isLte) {
            auto *lte = new LteBadgeChip(true);
            lte->setObjectName(QStringLiteral("tariffCardLte"));
            flow->addWidget(lte);
        }
        // The whole badge wrap is one item of this flow, next to the LTE badge; its chips are
        // arranged by the flow layout of its own.
        if (!labels.isEmpty())
            flow->addWidget(new TariffCardBadgeWrap(labels));
        left->addSpacing(6);
        left->addWidget(marks);
    }
    // The stretch gives the name column all the spare width and keeps the chevron at the right
    // edge.
    row->addLayout(left, 1);

    auto *chevron = new KitIcon(AppIcon::ChevronRight, 16, KitColor::TextTertiary);
    chevron->setObjectName(QStringLiteral("tariffCardChevron"));
    row->addWidget(chevron, 0, Qt::AlignTop);
    return header;
}

// Collects the items first and creates the container only when at least one text is not blank, so
// the constructor can tell "no details" by null. The table holds pointers into mTariff, which
// avoids copying the strings. Trimming serves only the test; the item gets the text as it is.
QWidget *TariffCard::buildDetails() {
    const std::pair<const QString *, uint> items[] = {
        {&mTariff.devices, AppIcon::Shield},
        {&mTariff.traffic, AppIcon::Globe},
        {&mTariff.bandwidth, AppIcon::Bolt},
        {&mTariff.subscription, AppIcon::Calendar},
    };
    QList<QWidget *> shown;
    for (const auto &[text, glyph] : items) {
        if (!text->trimmed().isEmpty())
            shown << new TariffCardDetailItem(glyph, *text);
    }
    if (shown.isEmpty())
        return nullptr;
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("tariffCardDetails"));
    auto *flow = new KitFlowLayout(details, 8, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (QWidget *item : shown)
        flow->addWidget(item);
    return details;
}

QColor TariffCard::borderColor() const { return tariffCardBorderColor(AppPalette::of(this), mTariff.isPopular); }

qreal TariffCard::borderWidth() const { return tariffCardBorderWidth(mTariff.isPopular); }

// A default-constructed QColor is invalid, and paintEvent takes that as the sign to draw no
// shadow.
QColor TariffCard::shadowColor() const {
    if (!mTariff.isPopular)
        return {};
    QColor c = AppPalette::of(this).accent;
    c.setAlphaF(0.1);
    return c;
}

void TariffCard::paintEvent(QPaintEvent *) {
    const QColor shadow = shadowColor();
    if (!shadow.isValid())
        return;
    // Under the lifted box; what shows of it falls into the gap below the card.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The lift is a direct child, so its geometry is already in the card's coordinates and needs
    // no mapping.
    paintSoftShadow(p, QRectF(mLift->geometry()), 12, shadow, QPointF(0, 4), 16);
}

// The haptic is started but not awaited, so opening the tariff does not depend on when the haptic
// finishes.
void TariffCard::tapped() {
    runGuarded(this, QStringLiteral("AppHaptics.tariffCardOpen"), AppHaptics::tariffCardOpen());
    // Calling an empty std::function throws, so a card without a callback stops after the haptic.
    if (mOnTap)
        mOnTap();
}

#include "moc_tariff_card.cpp"
