/*
 * Builds and paints three dark cards: a tariff tile, a similar-provider tile and a review card.
 * Each constructor takes its data by value, moves it into a member and lays out the labels from
 * that member; paintEvent then draws just the background, and the child widgets paint on top of
 * it. The two tiles are single press targets: their children let mouse events through, so clicked
 * comes from the tile itself. The tariff tile hands its callback to runGuarded along with a
 * haptic, while the similar-provider tile calls its own directly.
 */
#include "choosing/widgets/premium_detail_cards.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_helpers.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "choosing/provider_detail_model.h"
#include "choosing/widgets/premium_detail_parts.h"
#include "choosing/widgets/provider_detail_design.h"
#include "haptics/app_haptics.h"
#include "utils/app_clock.h"
#include "utils/price_digits.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace PD = ProviderDetailDesign;

namespace {
// These are ARGB values read with QColor::fromRgba, which honours the top byte: without the
// leading FF the colour would be transparent.
constexpr QRgb kPremiumIncludedGreen = 0xFF4ADE80;
constexpr QRgb kPopularTileFrom = 0xFF581C87;
constexpr QRgb kPopularTileTo = 0xFF831843;

// The tile's price: with a discount the current price on the brand gradient and the former one
// struck through on the same baseline; otherwise the price text in white.
class PremiumTilePrice : public QWidget {
public:
    // An empty former price is what selects the plain white look, so pass one only when there is a
    // discount to show. The Ignored policy lets the layout set the width whatever the hint says;
    // the height stays at the hint.
    PremiumTilePrice(QString price, QString former) : mPrice(std::move(price)), mFormer(std::move(former)) {
        setObjectName(QStringLiteral("premiumTilePrice"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The height is rounded up so that a fractional font height does not clip the descenders.
        // The 100 is nominal, as the horizontal policy ignores it.
        return QSize(100, int(std::ceil(QFontMetricsF(priceFont()).height())));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont big = priceFont();
        const QFontMetricsF fm(big);
        // drawText and addText place text by its baseline, so the ascent puts the top of the line
        // at the widget's top edge.
        const qreal baseline = fm.ascent();
        if (mFormer.isEmpty()) {
            p.setFont(big);
            p.setPen(Qt::white);
            p.drawText(QPointF(0, baseline), fm.elidedText(mPrice, Qt::ElideRight, width()));
            return;
        }
        // The price becomes a path so that it can be filled with a gradient.
        QPainterPath path;
        path.addText(QPointF(0, baseline), big, mPrice);
        const qreal priceWidth = fm.horizontalAdvance(mPrice);
        // The gradient's box is as wide as the price text, not the widget, so a short price gets
        // the same colour run as a long one.
        p.fillPath(path, PD::brandTextGradient(QRectF(0, 0, priceWidth, height())));
        const QFont small = AppFonts::font(FontRole::Text, 12, 400);
        QFont struck = small;
        struck.setStrikeOut(true);
        p.setFont(struck);
        p.setPen(PD::white(0.7));
        // Starts 6 after the end of the current price: a price 70 wide puts the former one at 76.
        // Sharing the baseline lines up the 12 and 24 sizes at the foot.
        p.drawText(QPointF(priceWidth + 6, baseline), mFormer);
    }

private:
    static QFont priceFont() { return AppFonts::font(FontRole::Display, 24, 800); }
    QString mPrice;
    QString mFormer;
};

// The "Выбрать" bar at the bottom of the tile: part of the tile, not a button of its own.
class PremiumChooseBar : public QWidget {
public:
    // Takes no clicks itself; the press goes to the tile underneath, which runs the tap.
    explicit PremiumChooseBar(bool popular) : mPopular(popular) {
        setObjectName(QStringLiteral("premiumChooseBar"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(36);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so the 1 px pen centred on the outline stays inside the
        // widget: at 36 high the box runs from 0.5 to 35.5 and the stroke covers 0 to 36.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        // The popular bar is the gradient alone; the other one needs an outline to stand out from
        // the dark card.
        if (mPopular) {
            p.fillPath(shape, PD::brandGradient(box));
        } else {
            p.fillPath(shape, QColor::fromRgba(0xFF1E1E2A));
            p.setPen(QPen(PD::white(0.1), 1));
            p.drawPath(shape);
        }
        p.setPen(Qt::white);
        p.setFont(AppFonts::font(FontRole::Text, 11, 700));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Выбрать"));
    }

private:
    bool mPopular;
};

// Makes a glyph with text beside it, gap apart. The text takes all the remaining width, so an
// elided label has room to measure against. The line comes back without a parent: the caller must
// add it to a layout, which then gives it an owner.
QWidget *premiumTileLine(uint glyph, qreal glyphSize, const QColor &glyphColor, QWidget *text, int gap) {
    auto *line = new QWidget;
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    row->addWidget(new PremiumGlyph(glyph, glyphSize, glyphColor), 0, Qt::AlignVCenter);
    row->addWidget(text, 1);
    return line;
}

} // namespace

// --- Corner badge ---

PremiumCornerBadge::PremiumCornerBadge(const QString &label, QRgb from, QRgb to, QWidget *parent)
    : QWidget(parent), mLabel(label), mFrom(from), mTo(to) {
    setObjectName(QStringLiteral("premiumCornerBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Leaves 6 at each side of the label and 2 above and below. The font must stay the same as in
// paintEvent, or the text no longer matches the measured box.
QSize PremiumCornerBadge::sizeHint() const {
    const QFontMetricsF fm(AppFonts::font(FontRole::Text, 10, 800));
    return QSize(int(std::ceil(fm.horizontalAdvance(mLabel) + 12)), int(std::ceil(fm.height() + 4)));
}

void PremiumCornerBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Runs straight from left to right over the full width, so mFrom is at the left edge and mTo
    // at the right.
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, QColor::fromRgba(mFrom));
    g.setColorAt(1, QColor::fromRgba(mTo));
    QPainterPath shape;
    shape.addRoundedRect(rect(), 8, 8);
    p.fillPath(shape, g);
    p.setPen(Qt::white);
    p.setFont(AppFonts::font(FontRole::Text, 10, 800));
    p.drawText(rect(), Qt::AlignCenter, mLabel);
}

// --- Tariff tile ---

RedesignTariffGridCard::RedesignTariffGridCard(CatalogTariff tariff, std::function<void()> onTap, QWidget *parent)
    : Pressable(parent), mTariff(std::move(tariff)), mOnTap(std::move(onTap)) {
    // From here on only mTariff holds the data, since the parameter has been moved from.
    setObjectName(QStringLiteral("redesignTariffGridCard"));
    setFixedHeight(kHeight);
    const PremiumTariffTileValues v = premiumTariffTileValues(mTariff);
    // Kept because paintEvent picks the tile's fill and border by it long after v is gone.
    mPopular = v.popular;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);

    auto *badges = new QHBoxLayout;
    badges->setContentsMargins(0, 0, 0, 0);
    badges->setSpacing(6);
    if (v.popular)
        badges->addWidget(new PremiumCornerBadge(QStringLiteral("ХИТ"), PD::kGoldStart, PD::kGoldEnd));
    // Only %1 is a placeholder and the last percent sign stays as text: a discountPercent of 20
    // gives "-20%".
    if (mTariff.hasDiscount)
        badges->addWidget(new PremiumCornerBadge(QStringLiteral("-%1%").arg(mTariff.discountPercent), 0xFFEF4444, 0xFFEC4899));
    badges->addStretch(1);
    // Adding the row to the column also makes the tile the parent of its badges, which badgeLabels
    // needs below. The row is added even without badges.
    column->addLayout(badges);

    column->addSpacing(8);
    auto *name = new KitElidedLabel(mTariff.name, PD::textStyle(FontRole::Display, 16, 700, Qt::white));
    name->setObjectName(QStringLiteral("premiumTileName"));
    column->addWidget(name);

    // The gap belongs to the line, so a tariff without devices text leaves no double space under
    // the name.
    if (!v.devices.isEmpty()) {
        column->addSpacing(6);
        auto *devices = new KitElidedLabel(v.devices, PD::textStyle(FontRole::Text, 11, 600, PD::brandText(v.popular)));
        devices->setObjectName(QStringLiteral("premiumTileDevices"));
        column->addWidget(premiumTileLine(AppIcon::Devices, 12, PD::brandText(v.popular), devices, 4));
    }

    column->addSpacing(10);
    column->addWidget(new PremiumTilePrice(v.priceText, v.formerPriceText));
    // White at 85 %: at half it read at 3.6:1 on the highlighted tile's tint.
    auto *period = new KitLabel(tariffPeriodCaption(mTariff), PD::textStyle(FontRole::Text, 10, 400, PD::white(0.85)));
    period->setObjectName(QStringLiteral("premiumTilePeriod"));
    column->addWidget(period);

    if (!v.listed.isEmpty())
        column->addSpacing(10);
    for (const QString &entry : v.listed) {
        auto *text = new KitElidedLabel(entry, PD::textStyle(FontRole::Text, 10, 400, PD::white(0.7), 1.25));
        text->setObjectName(QStringLiteral("premiumTileIncluded"));
        column->addWidget(premiumTileLine(AppIcon::Check, 10, QColor::fromRgba(kPremiumIncludedGreen), text, 6));
        column->addSpacing(4);
    }
    if (v.extra > 0) {
        auto *extra = new KitLabel(QStringLiteral("+%1 еще").arg(v.extra), PD::textStyle(FontRole::Text, 10, 600, PD::brandText(v.popular)));
        extra->setObjectName(QStringLiteral("premiumTileExtra"));
        column->addWidget(extra);
    }
    // The tile's height is fixed, so this stretch takes up whatever the optional lines leave and
    // holds the choose bar at the bottom; the spacing after it keeps at least 10 between them.
    column->addStretch(1);
    column->addSpacing(10);
    column->addWidget(new PremiumChooseBar(v.popular));

    // Must come after the last child is added: findChildren goes through the whole tree as it
    // stands now, including labels nested in the glyph lines. A child that took the mouse would
    // keep the press from the tile.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &Pressable::clicked, this, &RedesignTariffGridCard::tapped);

    // The badges and the price are painted: the tile says them itself, in the order shown.
    QStringList said{mTariff.name};
    said << badgeLabels();
    // With a price of "300" and a former price of "450" this reads "300 вместо 450", because a
    // strike-through cannot be heard.
    QString price = v.priceText;
    if (!v.formerPriceText.isEmpty())
        price += QStringLiteral(" вместо ") + v.formerPriceText;
    said << price << period->plainText();
    // A null QString equals an empty one, so this drops every blank part; otherwise the joined
    // name would hold two commas in a row.
    said.removeAll(QString());
    setAccessibleName(said.join(QStringLiteral(", ")));
    // The secondary details go into the description, which leaves the accessible name short:
    // devices, the listed entries, then the count of the rest.
    QStringList more;
    if (!v.devices.isEmpty())
        more << v.devices;
    more << v.listed;
    if (v.extra > 0)
        more << QStringLiteral("+%1 еще").arg(v.extra);
    setAccessibleDescription(more.join(QStringLiteral(", ")));
}

std::optional<qint64> RedesignTariffGridCard::priceRub(const QString &price) { return priceDigitsValue(price); }

// Reads the labels from the badge widgets themselves, so what is spoken follows what was added. It
// gives an empty list if called before the badges are in the tile.
QStringList RedesignTariffGridCard::badgeLabels() const {
    QStringList labels;
    for (auto *badge : findChildren<PremiumCornerBadge *>())
        labels << badge->label();
    return labels;
}

// The callback goes through runGuarded with this tile as its widget instead of being called here.
// An empty mOnTap is allowed: the tap then gives just the haptic.
void RedesignTariffGridCard::tapped() {
    runGuarded(this, QStringLiteral("AppHaptics.uiSecondaryTap"), AppHaptics::uiSecondaryTap(), [this] {
        if (mOnTap)
            mOnTap();
    });
}

void RedesignTariffGridCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 16, 16);
    if (mPopular) {
        // Runs corner to corner, from the top left to the bottom right.
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, QColor::fromRgba(kPopularTileFrom));
        g.setColorAt(1, QColor::fromRgba(kPopularTileTo));
        p.fillPath(shape, g);
        p.setPen(QPen(PD::brand(0.5), 1));
    } else {
        p.fillPath(shape, QColor::fromRgba(PD::kCardFill));
        p.setPen(QPen(PD::white(0.1), 1));
    }
    // Strokes the border only: the painter has no brush set, so the fill beneath is kept.
    p.drawPath(shape);
    // Painted last, so the wash lightens the border as well as the fill.
    if (isPressed())
        p.fillPath(shape, PD::white(0.06));
}

// --- Similar-provider tile ---

RedesignSimilarProviderTile::RedesignSimilarProviderTile(CatalogProvider provider, std::function<void()> onTap,
                                                         QWidget *parent)
    : Pressable(parent), mProvider(std::move(provider)) {
    setObjectName(QStringLiteral("redesignSimilarProviderTile"));
    setFixedSize(kEdge, kEdge);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    // Built from mProvider, not from the parameter, which was moved from in the initialiser list.
    ProviderAvatarInputs avatar = ProviderAvatarInputs::forProvider(mProvider, 40, 12);
    avatar.foregroundColor = QColor(Qt::white);
    top->addWidget(new ProviderAvatarTile(avatar));
    top->addStretch(1);
    top->addWidget(new PremiumGlyph(AppIcon::ChevronRight, 16, PD::white(0.5)), 0, Qt::AlignTop);
    column->addLayout(top);
    // Takes the spare height of the fixed square, so the avatar row stays at the top and the name,
    // rating and price sit at the bottom.
    column->addStretch(1);

    auto *name = new KitElidedLabel(mProvider.name, PD::textStyle(FontRole::Display, 13, 600, Qt::white), 2);
    name->setObjectName(QStringLiteral("similarTileName"));
    column->addWidget(name);
    column->addSpacing(6);
    // One decimal at all times, so a rating of 4 is shown as "4.0".
    auto *rating = new KitLabel(QString::number(mProvider.rating, 'f', 1), PD::textStyle(FontRole::Text, 11, 600, Qt::white));
    rating->setObjectName(QStringLiteral("similarTileRating"));
    auto *ratingLine = premiumTileLine(AppIcon::Star, 11, QColor::fromRgba(PD::kStarGold), rating, 3);
    column->addWidget(ratingLine);
    column->addSpacing(4);
    auto *price = new KitElidedLabel(withPricePrefix(QStringLiteral("от "), priceWithRoubleSign(mProvider.priceFromLabel)) + QStringLiteral("/мес"),
                                     PD::textStyle(FontRole::Text, 11, 600, PD::brandText()));
    price->setObjectName(QStringLiteral("similarTilePrice"));
    column->addWidget(price);

    // Runs once the tile is fully built, for the same reason as in the tariff tile: the avatar,
    // chevron and labels must not take the press.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The callback lives in the connection, not in a member, and goes away with the tile. An empty
    // one makes the tap do nothing.
    connect(this, &Pressable::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

void RedesignSimilarProviderTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedRect(p, box, 16, QColor::fromRgba(PD::kCardFill), PD::white(0.1), 1);
    if (isPressed())
        paintRoundedWash(p, box, 16, PD::white(0.06));
}

// --- Review card ---

ProviderDetailReviewCard::ProviderDetailReviewCard(ProviderReview review, QWidget *parent)
    : QWidget(parent), mReview(std::move(review)) {
    setObjectName(QStringLiteral("providerDetailReviewCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    // The avatar shows the author's first character in upper case, so "anna" gives "A"; an empty
    // name gives a question mark instead of a blank circle.
    auto *avatar = new PremiumLetterAvatar(mReview.author.isEmpty() ? QStringLiteral("?") : mReview.author.left(1).toUpper());
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *author = new KitElidedLabel(mReview.author, PD::textStyle(FontRole::Text, 14, 600, Qt::white));
    author->setObjectName(QStringLiteral("reviewCardAuthor"));
    column->addWidget(author);
    column->addSpacing(6);
    auto *meta = new QHBoxLayout;
    meta->setContentsMargins(0, 0, 0, 0);
    meta->setSpacing(8);
    // goldStars and dateText read mReview, which the initialiser list has already filled, so
    // calling them from the constructor works.
    auto *stars = new PremiumStarsRow(goldStars());
    meta->addWidget(stars);
    auto *date = new KitLabel(dateText(), PD::textStyle(FontRole::Text, 12, 400, PD::white(0.5)));
    date->setObjectName(QStringLiteral("reviewCardDate"));
    meta->addWidget(date);
    // Keeps the stars and the date together at the left when the card is wide.
    meta->addStretch(1);
    column->addLayout(meta);
    column->addSpacing(10);
    auto *comment = new KitLabel(mReview.comment, PD::textStyle(FontRole::Text, 14, 400, PD::white(0.8)));
    comment->setObjectName(QStringLiteral("reviewCardComment"));
    // The comment is wrapped, not cut, so a long review makes the card taller; the card sets no
    // fixed height.
    comment->setWordWrap(true);
    column->addWidget(comment);
    // The stretch gives the text column all the width beside the avatar, and that is the width the
    // comment wraps to.
    row->addLayout(column, 1);
}

// Measured against AppClock's current time. The constructor puts the result in a label, so the
// wording does not move on by itself while the card stays open.
QString ProviderDetailReviewCard::dateText() const {
    return providerReviewRelativeDate(mReview.createdAt, QDateTime::fromMSecsSinceEpoch(AppClock::nowMs()));
}

int ProviderDetailReviewCard::goldStars() const { return premiumReviewGoldStars(mReview.rating); }

void ProviderDetailReviewCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Frosted as the catalogue's glass cards are: a translucent fill over the black page stands
    // in for the backdrop blur.
    paintRoundedRect(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, PD::white(0.05), PD::white(0.1), 1);
}

#include "moc_premium_detail_cards.cpp"
