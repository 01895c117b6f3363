/*
 * Builds and paints the blocks of a premium tariff page: the header, price hero, parameter,
 * inclusion and location cards, provider summary, bottom bar and background glow. The cards read
 * their tariff, provider or list in the constructor and create their child widgets there; after
 * that paintEvent draws only the background behind those children. The small pills, chips and
 * badges have no children: sizeHint measures the text and paintEvent repeats the same offsets, so
 * the two must change together. Share, buy and ask taps leave through callbacks handed to the
 * constructors, while back goes to the Navigator. Prices in the hero and in the parameter card
 * both come from premiumTariffPrice.
 */
#include "choosing/widgets/tariff_premium_sections.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_helpers.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "choosing/tariff_detail_model.h"
#include "choosing/widgets/premium_detail_parts.h"
#include "choosing/widgets/provider_detail_design.h"
#include "reviews/widgets/provider_trust_badge.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>

#include <cmath>

namespace PD = ProviderDetailDesign;

namespace {

// Colours are 0xAARRGGBB and are read with QColor::fromRgba, which keeps the alpha byte; a value
// written without the leading FF would paint fully transparent.
constexpr QRgb kPremTariffBlueStart = 0xFF3B82F6;
constexpr QRgb kPremTariffBlueEnd = 0xFF06B6D4;
constexpr QRgb kPremTariffRedStart = 0xFFEF4444;
constexpr QRgb kPremTariffRedEnd = 0xFFEC4899;
constexpr QRgb kPremTariffTick = 0xFF4ADE80;
constexpr QRgb kPremTariffSummaryStart = 0xFF581C87;
constexpr QRgb kPremTariffSummaryEnd = 0xFF831843;

// A frosted card: fill (a colour or a gradient) in the rounded box, a 1-pixel white border at 10 %.
void premTariffPaintGlass(QPainter &p, const QRectF &box, qreal radius, const QBrush &fill,
                          const QColor &border = PD::white(0.1)) {
    // The render hint, pen and brush stay set on the painter after the call, so a caller that
    // draws more must set its own pen first, as TariffMiniBadge does before its text.
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its outline, so the box shrinks by half its width to keep the whole
    // border inside. In a box 100 wide the left stroke is centred at 0.5 and covers 0 to 1, the
    // right one at 99.5 and covers 99 to 100; without the inset half of each would be cut off by
    // the widget's edge.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(inner, radius, radius);
}

// All text styles here go through this helper: white at a given opacity, whatever the palette. The
// line height is passed on only when a caller gives one.
KitTextStyle premTariffStyle(FontRole role, qreal size, int weight, qreal whiteOpacity,
                             std::optional<qreal> lineHeight = std::nullopt) {
    return PD::textStyle(role, size, weight, PD::white(whiteOpacity), lineHeight);
}

// A style is a function of the palette, so the strike-out cannot be set once on a font. The
// wrapper keeps the base style by value, resolves it for the palette it is given and then changes
// the result; the copy also keeps it valid after this function returns.
KitTextStyle premTariffStruck(qreal size, qreal whiteOpacity) {
    const KitTextStyle base = premTariffStyle(FontRole::Text, size, 400, whiteOpacity);
    return [base](const AppPalette &palette) {
        TextStyle style = base(palette);
        style.font.setStrikeOut(true);
        return style;
    };
}

// Works like premTariffStruck, with extra space between letters. The spacing is absolute, in
// pixels, so it does not grow with the font size.
KitTextStyle premTariffSpaced(qreal size, int weight, qreal whiteOpacity, qreal spacing) {
    const KitTextStyle base = premTariffStyle(FontRole::Text, size, weight, whiteOpacity);
    return [base, spacing](const AppPalette &palette) {
        TextStyle style = base(palette);
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        return style;
    };
}

// The label has no parent yet; the layout it is added to gives it one, and with it an owner. The
// object name is read as Latin-1, so it must stay plain ASCII.
KitLabel *premTariffLabel(const QString &text, KitTextStyle style, const char *objectName) {
    auto *label = new KitLabel(text, std::move(style));
    label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

// Passing the owner to the constructor installs the layout on it, so widgets added to the column
// become the owner's children and are deleted with it. A widget can hold one such layout, so call
// this once per owner.
QVBoxLayout *premTariffColumn(QWidget *owner, const QMargins &margins, int spacing) {
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    return column;
}

// One inclusion row, with a hairline under it unless it is the last one.
class PremTariffIncludedRow : public QWidget {
public:
    // The row keeps the divider flag for painting; the text goes straight into the label. The
    // class declares no signals or slots and no Q_OBJECT, so it needs no moc pass, and the object
    // name is what tells its rows from other widgets.
    PremTariffIncludedRow(const QString &text, bool divider) : mDivider(divider) {
        setObjectName(QStringLiteral("tariffIncludedRow"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(10);
        // Top alignment keeps the tick beside the first line when the text wraps onto more lines.
        row->addWidget(new PremiumGlyph(AppIcon::Check, 16, QColor::fromRgba(kPremTariffTick)), 0, Qt::AlignTop);
        auto *label = premTariffLabel(text, premTariffStyle(FontRole::Text, 14, 400, 0.9, 1.35), "tariffIncludedText");
        // Wrapping together with the stretch of 1 below lets the text take the width left by the
        // tick and grow downwards instead of widening the card.
        label->setWordWrap(true);
        row->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!mDivider)
            return;
        QPainter p(this);
        // The line lies on the row's last pixel row, inside the 12-pixel bottom margin, so it
        // never touches the text.
        p.fillRect(QRectF(0, height() - 1, width(), 1), PD::white(0.1));
    }

private:
    bool mDivider;
};

} // namespace

// --- TariffGradientPill

TariffGradientPill::TariffGradientPill(const QString &text, QRgb from, QRgb to, uint glyph, QWidget *parent)
    : QWidget(parent), mText(text), mFrom(from), mTo(to), mGlyph(glyph) {
    // Clicks pass through to the widget beneath, so a pill laid over something tappable does not
    // swallow the tap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TariffGradientPill::sizeHint() const {
    const QFontMetrics metrics(AppFonts::font(FontRole::Text, 11, 700));
    // The glyph takes 11 pixels plus a gap of 4, the same 15 that paintEvent adds to x. For a text
    // 40 wide the pill is 8 + 40 + 8 = 56, or 71 with a glyph; a glyph of 0 means none.
    const int glyph = mGlyph ? 11 + 4 : 0;
    return QSize(8 + glyph + metrics.horizontalAdvance(mText) + 8, metrics.height() + 6);
}

void TariffGradientPill::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, QColor::fromRgba(mFrom));
    fill.setColorAt(1, QColor::fromRgba(mTo));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 8, 8);
    // The text starts at 8 without a glyph and at 23 with one. It must be measured and drawn in
    // the same font (11, bold), or the right padding would no longer match the left.
    qreal x = 8;
    if (mGlyph) {
        AppIcons::paint(p, QRectF(x, (height() - 11) / 2.0, 11, 11), mGlyph, Qt::white);
        x += 15;
    }
    p.setPen(Qt::white);
    p.setFont(AppFonts::font(FontRole::Text, 11, 700));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, mText);
}

// --- TariffGradientText

TariffGradientText::TariffGradientText(const QString &text, const QFont &font, QWidget *parent)
    : QWidget(parent), mText(text), mFont(font) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TariffGradientText::sizeHint() const {
    const QFontMetrics metrics(mFont);
    // The spare pixel matches the 1 that paintEvent subtracts, so at the hinted width the text
    // starts exactly at x = 0.
    return QSize(metrics.horizontalAdvance(mText) + 1, metrics.height());
}

void TariffGradientText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QFontMetrics metrics(mFont);
    // The text becomes an outline so that a gradient can fill it. It is set against the right
    // edge: with a width of 120 and an advance of 99 it starts at 20. addText takes the baseline,
    // not the top, hence the ascent as y.
    path.addText(width() - metrics.horizontalAdvance(mText) - 1, metrics.ascent(), mFont, mText);
    // The gradient spans the outline's own bounds, so the full colour range falls on the letters
    // even when the widget is wider than the text.
    p.fillPath(path, PD::brandTextGradient(path.boundingRect()));
}

// --- TariffPremiumHeader

TariffPremiumHeader::TariffPremiumHeader(const QString &title, std::function<void()> onShare, QWidget *parent)
    : QWidget(parent), mTitle(new KitElidedLabel(title, premTariffStyle(FontRole::Text, 14, 700, 1))) {
    setObjectName(QStringLiteral("tariffPremiumHeader"));
    mTitle->setObjectName(QStringLiteral("tariffPremiumTitle"));
    mTitle->setHorizontalAlignment(Qt::AlignHCenter);
    auto *back = new PremiumGlassIconButton(AppIcon::Back, QStringLiteral("Назад"));
    back->setObjectName(QStringLiteral("tariffBackButton"));
    auto *share = new PremiumGlassIconButton(AppIcon::Share, QStringLiteral("Поделиться"));
    share->setObjectName(QStringLiteral("tariffShareButton"));
    // Only a page with a route beneath it closes; the first route stays.
    connect(back, &QAbstractButton::clicked, this, [this] { Navigator::finish(this); });
    // The callback is moved into the lambda, which owns it for as long as the connection lasts. An
    // empty one is allowed: the button still shows, and a tap does nothing.
    connect(share, &QAbstractButton::clicked, this, [onShare = std::move(onShare)] {
        if (onShare)
            onShare();
    });
    auto *row = new QHBoxLayout(this);
    // The bottom margin is one pixel larger than the top one: paintEvent puts the hairline on that
    // last row, and the buttons stay centred in the 8-pixel padding above it.
    row->setContentsMargins(12, 8, 12, 9);
    row->setSpacing(12);
    row->addWidget(back);
    // Only the title stretches, so it takes the room between the two buttons and they stay at the
    // edges.
    row->addWidget(mTitle, 1, Qt::AlignVCenter);
    row->addWidget(share);
}

QString TariffPremiumHeader::title() const { return mTitle->text(); }

void TariffPremiumHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), withOpacity(Qt::black, 0.95));
    p.fillRect(QRectF(0, height() - 1, width(), 1), PD::white(0.1));
}

// --- TariffPriceHero

TariffPriceHero::TariffPriceHero(const CatalogTariff &tariff, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tariffPriceHero"));
    const PremiumTariffPrice price = premiumTariffPrice(tariff);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    // The former price is optional; without one no label is created, and the current price moves
    // up to the top of the column rather than leaving a gap.
    if (price.heroFormer)
        column->addWidget(premTariffLabel(*price.heroFormer, premTariffStruck(14, 0.6), "tariffHeroFormer"));
    column->addWidget(premTariffLabel(price.heroPrice, premTariffStyle(FontRole::Display, 36, 800, 1), "tariffHeroPrice"));
    column->addWidget(premTariffLabel(tariffPeriodCaption(tariff), premTariffStyle(FontRole::Text, 13, 500, 0.8), "tariffHeroPeriod"));
    row->addLayout(column, 1);
    if (tariff.isLte) {
        auto *lte = new TariffGradientPill(QStringLiteral("LTE"), kPremTariffBlueStart, kPremTariffBlueEnd);
        lte->setObjectName(QStringLiteral("tariffHeroLte"));
        row->addWidget(lte, 0, Qt::AlignBottom);
    }
}

void TariffPriceHero::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The gradient is built over the same rectangle as the card, so it runs its full range at any
    // size the layout gives.
    premTariffPaintGlass(p, rect(), 20, PD::brandGradient(rect()));
}

// --- TariffParamBox

TariffParamBox::TariffParamBox(uint glyph, const QString &label, const QString &value, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tariffParamBox"));
    auto *column = premTariffColumn(this, QMargins(12, 10, 12, 10), 6);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new PremiumGlyph(glyph, 12, PD::brand()));
    // The upper-casing is done here, so callers pass the label in ordinary spelling. The label
    // takes the stretch, which keeps the glyph at the left.
    head->addWidget(premTariffLabel(label.toUpper(), premTariffSpaced(10, 500, 0.6, 0.3), "tariffParamLabel"), 1);
    column->addLayout(head);
    auto *text = new KitElidedLabel(value, premTariffStyle(FontRole::Text, 13, 600, 1), 2);
    text->setObjectName(QStringLiteral("tariffParamValue"));
    column->addWidget(text);
}

void TariffParamBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // A darker fill and a border of half the usual opacity set the box apart from the lighter
    // parameter card it sits on.
    premTariffPaintGlass(p, rect(), 12, withOpacity(Qt::black, 0.4), PD::white(0.05));
}

// --- TariffParamsCard

TariffParamsCard::TariffParamsCard(const CatalogTariff &tariff, double rating, qint64 reviewCount, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tariffParamsCard"));
    const PremiumTariffPrice price = premiumTariffPrice(tariff);
    auto *column = premTariffColumn(this, QMargins(18, 18, 18, 18), 16);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *left = new QVBoxLayout;
    left->setSpacing(8);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto *name = new KitElidedLabel(tariff.name, premTariffStyle(FontRole::Display, 20, 700, 1), 2);
    name->setObjectName(QStringLiteral("tariffName"));
    nameRow->addWidget(name, 1);
    // The discount pill depends on its own label, not on the discounted flag that picks the price
    // style below; the two are checked separately.
    if (price.discountLabel) {
        auto *pill = new TariffGradientPill(*price.discountLabel, kPremTariffRedStart, kPremTariffRedEnd);
        pill->setObjectName(QStringLiteral("tariffDiscountPill"));
        nameRow->addWidget(pill, 0, Qt::AlignTop);
    }
    left->addLayout(nameRow);
    if (tariff.isLte) {
        auto *lte = new TariffGradientPill(QStringLiteral("LTE"), kPremTariffBlueStart, kPremTariffBlueEnd);
        lte->setObjectName(QStringLiteral("tariffLtePill"));
        left->addWidget(lte, 0, Qt::AlignLeft);
    }
    auto *ratingPill = new TariffGradientPill(premiumTariffRatingText(rating, reviewCount), PD::kGoldStart, PD::kGoldEnd,
                                              AppIcon::Star);
    // The rating pill is added whatever the rating and count are; the wording for a tariff without
    // reviews is up to premiumTariffRatingText.
    ratingPill->setObjectName(QStringLiteral("tariffRatingPill"));
    left->addWidget(ratingPill, 0, Qt::AlignLeft);
    top->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    // A discounted price is drawn as gradient text with the struck former price under it if there
    // is one; otherwise the price is a plain white label. Both variants carry the object name
    // tariffCardPrice but differ in type, so a lookup by name must not assume a KitLabel.
    if (price.discounted) {
        auto *pay = new TariffGradientText(price.cardPrice, AppFonts::font(FontRole::Display, 24, 800));
        pay->setObjectName(QStringLiteral("tariffCardPrice"));
        right->addWidget(pay, 0, Qt::AlignRight);
        if (price.cardFormer) {
            auto *former = premTariffLabel(*price.cardFormer, premTariffStruck(13, 0.5), "tariffCardFormer");
            // The label aligns its text inside itself, while the layout flag below aligns the
            // label inside the column; both are set so the figures end on the same right edge.
            former->setAlignment(Qt::AlignRight);
            right->addWidget(former, 0, Qt::AlignRight);
        }
    } else {
        auto *pay = premTariffLabel(price.cardPrice, premTariffStyle(FontRole::Display, 24, 800, 1), "tariffCardPrice");
        pay->setAlignment(Qt::AlignRight);
        right->addWidget(pay, 0, Qt::AlignRight);
    }
    auto *period = premTariffLabel(tariff.pricePeriodLabel, premTariffStyle(FontRole::Text, 12, 400, 0.6), "tariffPeriod");
    period->setAlignment(Qt::AlignRight);
    right->addWidget(period, 0, Qt::AlignRight);
    // The stretch takes up spare height, so the prices stay at the top when the name and pills on
    // the left make the row taller.
    right->addStretch(1);
    top->addLayout(right);
    column->addLayout(top);

    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addWidget(new TariffParamBox(AppIcon::DevicesPair, QStringLiteral("Устройства"), tariff.devices), 0, 0);
    grid->addWidget(new TariffParamBox(AppIcon::DataUsage, QStringLiteral("Трафик"), tariff.traffic), 0, 1);
    grid->addWidget(new TariffParamBox(AppIcon::DateRange, QStringLiteral("Период плана"), tariff.subscription), 1, 0);
    grid->addWidget(new TariffParamBox(AppIcon::SignalBars, QStringLiteral("Ширина канала"), tariff.bandwidth), 1, 1);
    // Equal stretch keeps both columns the same width even when one value is much longer than its
    // neighbour.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
}

void TariffParamsCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QLinearGradient fill(rect().topLeft(), rect().bottomRight());
    fill.setColorAt(0, PD::white(0.1));
    fill.setColorAt(1, PD::white(0.05));
    premTariffPaintGlass(p, rect(), 20, fill);
}

// --- TariffIncludedCard

TariffIncludedCard::TariffIncludedCard(const QStringList &items, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tariffIncludedCard"));
    // There are no side margins, so the dividers run from edge to edge of the card; each row
    // brings its own 16-pixel padding.
    auto *column = premTariffColumn(this, QMargins(0, 4, 0, 4), 0);
    // A row gets a divider only when another follows: of three items, rows 0 and 1 have one and
    // row 2 does not, and a single item has none.
    for (qsizetype i = 0; i < items.size(); ++i)
        column->addWidget(new PremTariffIncludedRow(items[i], i + 1 < items.size()));
    // With no rows the margins alone would give 4 + 4 = 8 pixels, so the minimum keeps a visible
    // strip of card.
    if (items.isEmpty())
        setMinimumHeight(16);
}

void TariffIncludedCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    premTariffPaintGlass(p, rect(), 16, PD::white(0.05));
}

// --- TariffLocationChip

TariffLocationChip::TariffLocationChip(const QString &label, bool highlighted, QWidget *parent)
    : QWidget(parent), mLabel(label), mHighlighted(highlighted) {
    setObjectName(QStringLiteral("tariffLocationChip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TariffLocationChip::sizeHint() const {
    const QFontMetrics metrics(AppFonts::font(FontRole::Text, 12, 500));
    // Padding, globe and gap add up to 12 + 10 + 5 = 27, the x at which paintEvent starts the
    // label; changing one of them means changing both places.
    return QSize(12 + 10 + 5 + metrics.horizontalAdvance(mLabel) + 12, metrics.height() + 14);
}

void TariffLocationChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the border of the plain look inside the widget; the highlighted
    // look has no border and uses the same box.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (mHighlighted) {
        p.setPen(Qt::NoPen);
        p.setBrush(PD::brandGradient(box));
    } else {
        p.setPen(QPen(PD::white(0.1), 1));
        p.setBrush(PD::white(0.1));
    }
    // Qt limits a corner radius to half the side, so 20 gives fully rounded ends for any chip up
    // to about 40 high.
    p.drawRoundedRect(box, 20, 20);
    AppIcons::paint(p, QRectF(12, (height() - 10) / 2.0, 10, 10), AppIcon::Globe,
                    mHighlighted ? QColor(Qt::white) : PD::white(0.6));
    p.setPen(mHighlighted ? QColor(Qt::white) : PD::white(0.9));
    p.setFont(AppFonts::font(FontRole::Text, 12, 500));
    p.drawText(QRectF(27, 0, width() - 27, height()), Qt::AlignVCenter | Qt::AlignLeft, mLabel);
}

// --- TariffLocationsCard

TariffLocationsCard::TariffLocationsCard(const QStringList &locations, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tariffLocationsCard"));
    auto *column = premTariffColumn(this, QMargins(16, 16, 16, 16), 0);
    // An empty list shows a note in place of chips and returns early, so no flow layout is
    // created.
    if (locations.isEmpty()) {
        auto *note = premTariffLabel(QStringLiteral("Список локаций уточняется у провайдера."),
                                     premTariffStyle(FontRole::Text, 13, 400, 0.5), "tariffLocationsEmpty");
        note->setWordWrap(true);
        column->addWidget(note);
        return;
    }
    auto *chips = new QWidget;
    auto *flow = new KitFlowLayout(chips, 8, 8);
    // The first location in the list is the highlighted one, so the order the caller passes
    // decides which chip stands out.
    for (qsizetype i = 0; i < locations.size(); ++i)
        flow->addWidget(new TariffLocationChip(locations[i], i == 0));
    column->addWidget(chips);
}

void TariffLocationsCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    premTariffPaintGlass(p, rect(), 16, PD::white(0.05));
}

// --- TariffMiniBadge

TariffMiniBadge::TariffMiniBadge(uint glyph, const QString &text, QWidget *parent)
    : QWidget(parent), mGlyph(glyph), mText(text) {
    setObjectName(QStringLiteral("tariffMiniBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TariffMiniBadge::sizeHint() const {
    const QFontMetrics metrics(AppFonts::font(FontRole::Text, 11, 500));
    // The text begins after 8 + 10 + 4 = 22 pixels, the offset used in paintEvent, and a further 8
    // closes the badge on the right.
    return QSize(8 + 10 + 4 + metrics.horizontalAdvance(mText) + 8, metrics.height() + 8);
}

void TariffMiniBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    premTariffPaintGlass(p, rect(), 8, PD::white(0.1));
    AppIcons::paint(p, QRectF(8, (height() - 10) / 2.0, 10, 10), mGlyph, PD::white(0.6));
    p.setPen(PD::white(0.9));
    p.setFont(AppFonts::font(FontRole::Text, 11, 500));
    p.drawText(QRectF(22, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft, mText);
}

// --- TariffProviderSummaryCard

TariffProviderSummaryCard::TariffProviderSummaryCard(const CatalogProvider &provider, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tariffProviderSummary"));
    auto *column = premTariffColumn(this, QMargins(16, 16, 16, 16), 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    ProviderAvatarInputs avatar = ProviderAvatarInputs::forProvider(provider, 48, 14);
    // Overrides the foreground colour chosen by forProvider. It has to happen before the tile is
    // created from these inputs on the next line.
    avatar.foregroundColor = QColor(Qt::white);
    row->addWidget(new ProviderAvatarTile(avatar));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new KitElidedLabel(provider.name, premTariffStyle(FontRole::Display, 15, 600, 1));
    name->setObjectName(QStringLiteral("tariffProviderName"));
    texts->addWidget(name);
    texts->addWidget(premTariffLabel(premiumTrustLine(provider.trustTier), premTariffStyle(FontRole::Text, 12, 400, 0.6),
                                     "tariffTrustLine"));
    row->addLayout(texts, 1);
    column->addLayout(row);

    auto *badges = new QWidget;
    auto *flow = new KitFlowLayout(badges, 8, 8);
    // A provider without a tier gets no trust badge, though the trust line above is still shown
    // with the wording for that tier.
    if (provider.trustTier != ProviderTrustTier::none) {
        auto *trust = new ProviderTrustBadge(provider.trustTier, true);
        trust->setObjectName(QStringLiteral("tariffTrustBadge"));
        flow->addWidget(trust);
    }
    if (provider.badge == ProviderBadge::top)
        flow->addWidget(new TariffMiniBadge(AppIcon::TopBadge, QStringLiteral("TOP-100")));
    flow->addWidget(new TariffMiniBadge(AppIcon::Shield, QStringLiteral("Проверен")));
    column->addWidget(badges);
}

void TariffProviderSummaryCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QLinearGradient fill(rect().topLeft(), rect().bottomRight());
    fill.setColorAt(0, QColor::fromRgba(kPremTariffSummaryStart));
    fill.setColorAt(1, QColor::fromRgba(kPremTariffSummaryEnd));
    // The border is tinted with the brand colour here instead of the default faint white.
    premTariffPaintGlass(p, rect(), 16, fill, PD::brand(0.35));
}

// --- TariffPremiumButton

TariffPremiumButton::TariffPremiumButton(Look look, uint glyph, const QString &label, QWidget *parent)
    : QAbstractButton(parent), mLook(look), mGlyph(glyph), mSpinner(new KitSpinner(20, Qt::white, this)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A child is shown together with its parent unless it was hidden explicitly; without this the
    // ring would turn on a button that is not busy.
    mSpinner->hide();
}

void TariffPremiumButton::setBusy(bool busy) {
    // Repeated calls with the same state end here, so callers may report the state as often as
    // they like without causing repaints.
    if (mBusy == busy)
        return;
    mBusy = busy;
    mSpinner->setVisible(busy);
    // The ring is a child widget and shows itself, but the glyph and label are painted by the
    // button, so it must repaint for them to go or come back.
    update();
}

QSize TariffPremiumButton::sizeHint() const {
    const QFontMetrics metrics(AppFonts::font(FontRole::Text, 16, 700));
    // Both looks are measured in the larger font of the gradient look, so the hint is also wide
    // enough for the glass one. Of the extra 80 pixels the gradient look spends 18 + 8 on glyph
    // and gap, which leaves 27 on each side.
    return QSize(metrics.horizontalAdvance(text()) + 80, mLook == Look::Gradient ? 52 : 46);
}

// The width may shrink to 120 whatever the label, so a long label does not force the page wider;
// the height stays that of the look.
QSize TariffPremiumButton::minimumSizeHint() const { return QSize(120, sizeHint().height()); }

QRectF TariffPremiumButton::face() const { return QRectF(rect()); }

bool TariffPremiumButton::hitButton(const QPoint &pos) const {
    // While a purchase runs the ring shows and taps are ignored.
    return !mBusy && rect().contains(pos);
}

void TariffPremiumButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = face();
    if (mLook == Look::Gradient) {
        p.setPen(Qt::NoPen);
        p.setBrush(PD::brandGradient(box));
        p.drawRoundedRect(box, 16, 16);
    } else {
        premTariffPaintGlass(p, box, 14, PD::white(0.1));
    }
    if (isDown())
        paintRoundedWash(p, box, mLook == Look::Gradient ? 16 : 14, PD::white(0.08));
    // The ring is centred again on every paint, so it follows the button's size without a resize
    // handler.
    mSpinner->move((width() - mSpinner->width()) / 2, (height() - mSpinner->height()) / 2);
    // Only the face is drawn while busy; the ring takes the place of the glyph and label.
    if (mBusy)
        return;
    const QFont font = AppFonts::font(FontRole::Text, mLook == Look::Gradient ? 16 : 15, mLook == Look::Gradient ? 700 : 600);
    const qreal glyph = mLook == Look::Gradient ? 18 : 16;
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const qreal total = glyph + 8 + textWidth;
    // Glyph, gap and label are centred as one group. On a gradient button 320 wide with a label 60
    // wide the total is 18 + 8 + 60 = 86, so the glyph starts at 117 and the label at 143.
    const qreal x = (width() - total) / 2;
    AppIcons::paint(p, QRectF(x, (height() - glyph) / 2, glyph, glyph), mGlyph, Qt::white);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(QRectF(x + glyph + 8, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- TariffPremiumBottomBar

TariffPremiumBottomBar::TariffPremiumBottomBar(std::function<void()> onBuy, std::function<void()> onAsk, QWidget *parent)
    : QWidget(parent), mBuy(new TariffPremiumButton(TariffPremiumButton::Look::Gradient, AppIcon::Sparkles,
                                                    QStringLiteral("Купить"))),
      mAsk(new TariffPremiumButton(TariffPremiumButton::Look::Glass, AppIcon::Chat,
                                   QStringLiteral("Спросить провайдера"))) {
    setObjectName(QStringLiteral("tariffPremiumBottomBar"));
    mBuy->setObjectName(QStringLiteral("tariffBuyButton"));
    mAsk->setObjectName(QStringLiteral("tariffAskButton"));
    connect(mBuy, &QAbstractButton::clicked, this, [onBuy = std::move(onBuy)] {
        if (onBuy)
            onBuy();
    });
    connect(mAsk, &QAbstractButton::clicked, this, [onAsk = std::move(onAsk)] {
        if (onAsk)
            onAsk();
    });
    // Room above the buy button for its glow.
    auto *column = premTariffColumn(this, QMargins(16, 20, 16, 16), 10);
    column->addWidget(mBuy);
    column->addWidget(mAsk);
}

// Only the buy button turns busy; the ask button keeps working meanwhile.
void TariffPremiumBottomBar::setBusy(bool busy) { mBuy->setBusy(busy); }

void TariffPremiumBottomBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), withOpacity(Qt::black, 0.95));
    p.fillRect(QRectF(0, 0, width(), 1), PD::white(0.1));
    p.setRenderHint(QPainter::Antialiasing);
    // The bar paints the glow because a widget cannot draw outside its own rectangle. Children are
    // painted after their parent, so the button covers the middle and only the halo shows. The
    // geometry is already in the bar's coordinates, and the radius of 16 matches the button's
    // corners.
    PD::paintAccentGlow(p, QRectF(mBuy->geometry()), 16, 0.45);
}

// --- TariffGlowBlob

TariffGlowBlob::TariffGlowBlob(int size, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tariffGlowBlob"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(size, size);
}

void TariffGlowBlob::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The radius is half the width, so the colour has faded to nothing exactly at the ellipse's
    // edge and no rim shows. QRectF gives the true centre: for a size of 200 that is 100, while
    // the integer QRect would give 99.
    QRadialGradient glow(QRectF(rect()).center(), width() / 2.0);
    glow.setColorAt(0, PD::brand(0.22));
    glow.setColorAt(0.5, withOpacity(QColor::fromRgba(PD::kBrandEnd), 0.08));
    glow.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(rect());
}

#include "moc_tariff_premium_sections.cpp"
