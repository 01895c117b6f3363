/*
 * Builds the provider hero: a row of round buttons above a card with the avatar, facts, price bar,
 * features, description and countries. The constructor makes the parts, places them in the card
 * and ends with sync, which fills them from mInputs; setInputs swaps mInputs and runs sync again.
 * Taps on help, share, favourite, choose and the description's toggle leave through callbacks in
 * mInputs. The description's expanded state belongs to the owner and comes back through setInputs,
 * while the features block keeps its own. Heights depend on the width, so changed content ends in
 * updateGeometry.
 */
#include "choosing/widgets/provider_detail_hero.h"
#include "widgets/kit/style/app_icon.h"

#include "utils/russian_plural.h"
#include "catalog/catalog_helpers.h"
#include "catalog/widgets/favorite_heart_icon.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "catalog/widgets/provider_countries_sheet.h"
#include "choosing/provider_detail_model.h"
#include "choosing/widgets/premium_detail_cards.h"
#include "choosing/widgets/premium_detail_parts.h"
#include "choosing/widgets/provider_detail_design.h"
#include "haptics/app_haptics.h"
#include "reviews/widgets/provider_trust_badge.h"
#include "widgets/kit/lists/kit_layouts.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/text/kit_text_runs.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace PD = ProviderDetailDesign;

namespace {
constexpr QRgb kHeroHeartPink = 0xFFEC4899;
constexpr int kHeroAvatar = 80;
constexpr int kHeroAvatarBorder = 2;
constexpr int kHeroBadgeCircle = 28;
constexpr int kHeroBadgeOverlap = 4;

// A gap is a widget and not layout spacing, so that sync can hide it together with the block it
// stands before. It lets presses through.
QWidget *heroGap(int height) {
    auto *gap = new QWidget;
    gap->setFixedHeight(height);
    gap->setAttribute(Qt::WA_TransparentForMouseEvents);
    return gap;
}

// The gold badge over the avatar's lower right corner: a widget of its own above the avatar,
// which would otherwise paint over a badge its frame drew.
class ProviderHeroAvatarBadge : public QWidget {
public:
    explicit ProviderHeroAvatarBadge(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("providerHeroAvatarBadge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kHeroBadgeCircle, kHeroBadgeCircle);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(PD::goldGradient(circle));
        p.drawEllipse(circle);
        // The 14-point glyph is centred in the 28-point circle by stepping back half its size, 7,
        // from the centre.
        AppIcons::paint(p, QRectF(circle.center() - QPointF(7, 7), QSizeF(14, 14)), AppIcon::TopBadge, Qt::white);
    }
};

// The avatar in its violet frame with the gold badge over its lower right corner. Its glow
// reaches past this widget's edges, so the card under it paints that (glowRect).
class ProviderHeroAvatarFrame : public QWidget {
public:
    // 80 for the avatar and 2 on each side for the border: 84.
    static constexpr int kFrame = kHeroAvatar + 2 * kHeroAvatarBorder;
    static constexpr qreal kGlowBlur = 16;

    explicit ProviderHeroAvatarFrame(ProviderAvatarTile *avatar) {
        setObjectName(QStringLiteral("providerHeroAvatar"));
        // The widget is 4 points larger than the frame, 88, to make room for the badge. The
        // badge's 28 points then cover 60 to 88 on both axes and stick out past the frame's 84 by
        // 4.
        setFixedSize(kFrame + kHeroBadgeOverlap, kFrame + kHeroBadgeOverlap);
        avatar->setParent(this);
        avatar->setGeometry(kHeroAvatarBorder, kHeroAvatarBorder, kHeroAvatar, kHeroAvatar);
        auto *badge = new ProviderHeroAvatarBadge(this);
        badge->move(width() - kHeroBadgeCircle, height() - kHeroBadgeCircle);
        badge->raise();
    }

    // The frame's box in widget's coordinates, which the glow surrounds.
    QRectF glowBoxIn(const QWidget *widget) const {
        // mapTo needs widget to be an ancestor of this frame, as the card is. The box leaves out
        // the 4 points kept for the badge, so the glow is centred on the frame.
        return QRectF(QPointF(mapTo(widget, QPoint(0, 0))), QSizeF(kFrame, kFrame));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, kFrame, kFrame);
        QPainterPath ring;
        // A 2-point pen centred on a path inset by 1 covers exactly the border band from 0 to 2
        // that the avatar leaves free. The radius of 19 along the pen's middle gives 20 on the
        // outside and 18 on the inside.
        ring.addRoundedRect(box.adjusted(1, 1, -1, -1), 19, 19);
        p.setPen(QPen(PD::brand(0.5), kHeroAvatarBorder));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ring);
    }
};

// The rating's ink on the gold pill: dark, as white on the gold reads at 2.5:1.
const QColor kHeroRatingInk(0x1C, 0x12, 0x00);

// The rating on a gold pill: the star and the rating with one decimal.
class ProviderHeroRatingPill : public QWidget {
public:
    // The hero makes the label and goes on setting its text through its own pointer; here it only
    // gets its place in the row, and the pill as its parent.
    explicit ProviderHeroRatingPill(KitLabel *text) {
        setObjectName(QStringLiteral("providerHeroRatingPill"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 10, 4);
        row->setSpacing(4);
        row->addWidget(new PremiumGlyph(AppIcon::Star, 14, kHeroRatingInk));
        row->addWidget(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Half the height gives round ends at usual sizes: a 24-point pill gets a radius of 12.
        // The limit of 20 matters only above a height of 40.
        shape.addRoundedRect(rect(), std::min(20.0, height() / 2.0), std::min(20.0, height() / 2.0));
        p.fillPath(shape, PD::goldGradient(rect()));
    }
};

// The white "Выбрать" pill of the price bar.
class ProviderHeroChooseButton : public QAbstractButton {
public:
    ProviderHeroChooseButton() {
        setObjectName(QStringLiteral("providerHeroChoose"));
        setText(QStringLiteral("Выбрать"));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Leaves 20 points at each side of the text and 10 above and below. Both this and paintEvent
    // take the font from font14, so the measured width is the drawn one.
    QSize sizeHint() const override {
        const QFontMetricsF fm(font14());
        return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 40)), int(std::ceil(fm.height() + 20)));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = std::min(24.0, height() / 2.0);
        paintRoundedRect(p, rect(), r, isDown() ? QColor(0xF0, 0xF0, 0xF0) : QColor(Qt::white));
        p.setPen(PD::brand());
        p.setFont(font14());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static QFont font14() { return AppFonts::font(FontRole::Text, 14, 700); }
};

// The price bar: "Тарифы от", the price-from text and "в месяц" on the brand gradient, with the
// choose button at the right.
class ProviderHeroPriceBar : public QWidget {
public:
    // The price label and the button are the hero's own parts, handed in so that sync can keep
    // updating them. Their captions never change and are made here.
    ProviderHeroPriceBar(KitLabel *price, QAbstractButton *choose) {
        setObjectName(QStringLiteral("providerHeroPriceBar"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        // Small captions in full white: at 80 % they read at 3.4:1 on the gradient's pink end.
        auto *from = new KitLabel(QStringLiteral("Тарифы от"), PD::textStyle(FontRole::Text, 12, 400, PD::white()));
        from->setObjectName(QStringLiteral("providerHeroPriceFrom"));
        auto *month = new KitLabel(QStringLiteral("в месяц"), PD::textStyle(FontRole::Text, 12, 400, PD::white()));
        month->setObjectName(QStringLiteral("providerHeroPriceMonth"));
        texts->addWidget(from);
        texts->addWidget(price);
        texts->addWidget(month);
        // The stretch gives the texts all the spare width, which pushes the button to the right
        // edge.
        row->addLayout(texts, 1);
        row->addWidget(choose, 0, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(rect(), 16, 16);
        p.fillPath(shape, PD::brandGradient(rect()));
    }
};

// The frosted card that holds the hero's body, and the avatar's glow around the avatar's frame.
class ProviderHeroCard : public QWidget {
public:
    ProviderHeroCard() { setObjectName(QStringLiteral("providerHeroCard")); }

    // The frame must sit inside this card, since paintEvent maps its box into the card's
    // coordinates. The pointer is guarded, so it turns null if the frame is destroyed first.
    void setAvatarFrame(ProviderHeroAvatarFrame *frame) { mAvatarFrame = frame; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // No backdrop blur, as on the catalogue's glass cards: the translucent fill stands in.
        paintRoundedRect(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 32, withOpacity(QColor::fromRgba(PD::kCardFill), 0.75),
                         PD::white(0.1), 1);
        // The glow is painted after the translucent fill, which would otherwise dim it, and still
        // lies behind the avatar, as child widgets paint after their parent. A hidden frame gets
        // no glow.
        if (mAvatarFrame && mAvatarFrame->isVisible())
            paintSoftShadow(p, mAvatarFrame->glowBoxIn(this), 20, PD::brand(0.2), QPointF(), ProviderHeroAvatarFrame::kGlowBlur);
    }

private:
    QPointer<ProviderHeroAvatarFrame> mAvatarFrame;
};

// The gradient ends, transparent, at the circle's edge: a glow has no rim.
void paintHeroGlowBlob(QPainter &p, const QRectF &circle, const QList<QColor> &colors) {
    QRadialGradient g(circle.center(), circle.width() / 2);
    // The colours are spread evenly from the centre to the edge: three land at 0, 0.5 and 1. A
    // single colour goes to 0, which avoids a division by zero. The list must not be empty, as a
    // QGradient without stops runs from black to white.
    for (int i = 0; i < colors.size(); ++i)
        g.setColorAt(colors.size() == 1 ? 0 : qreal(i) / (colors.size() - 1), colors[i]);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(circle);
}

} // namespace

// --- Stat and feature chips ---

ProviderHeroStatChip::ProviderHeroStatChip(uint glyph, const QString &label, QWidget *parent)
    : QWidget(parent), mGlyph(glyph), mLabel(label) {
    setObjectName(QStringLiteral("providerHeroStatChip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProviderHeroStatChip::sizeHint() const {
    // The width adds up as 10 of padding, a 10-point glyph, a gap of 4, the label and 10 of
    // padding. The first three make the 24 at which paintEvent starts the text, so change both
    // together, and the font with them.
    const QFontMetricsF fm(AppFonts::font(FontRole::Text, 11, 400));
    return QSize(int(std::ceil(10 + 10 + 4 + fm.horizontalAdvance(mLabel) + 10)), int(std::ceil(fm.height() + 10)));
}

void ProviderHeroStatChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedRect(p, rect(), std::min(20.0, height() / 2.0), PD::white(0.1));
    AppIcons::paint(p, QRectF(10, (height() - 10) / 2.0, 10, 10), mGlyph, PD::white(0.9));
    p.setPen(PD::white(0.9));
    p.setFont(AppFonts::font(FontRole::Text, 11, 400));
    p.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, mLabel);
}

ProviderHeroFeatureChip::ProviderHeroFeatureChip(const QString &label, QWidget *parent) : QWidget(parent), mLabel(label) {
    setObjectName(QStringLiteral("providerHeroFeatureChip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProviderHeroFeatureChip::sizeHint() const {
    // Same scheme as the stat chip with wider steps: 12, 10 and 6 make the 28 at which paintEvent
    // starts the label. Rounding up keeps the last letter whole: a label of 40.3 gives 80.3, so
    // 81.
    const QFontMetricsF fm(AppFonts::font(FontRole::Text, 12, 400));
    return QSize(int(std::ceil(12 + 10 + 6 + fm.horizontalAdvance(mLabel) + 12)), int(std::ceil(fm.height() + 12)));
}

void ProviderHeroFeatureChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-point inset centres the 1-point border on the outer row of pixels, which keeps it
    // sharp and inside the widget.
    paintRoundedRect(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), std::min(20.0, height() / 2.0), PD::white(0.05),
                     PD::white(0.1), 1);
    AppIcons::paint(p, QRectF(12, (height() - 10) / 2.0, 10, 10), AppIcon::Sparkles, PD::brand(0.9));
    p.setPen(PD::white(0.9));
    p.setFont(AppFonts::font(FontRole::Text, 12, 400));
    p.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, mLabel);
}

// --- Toggle ---

ProviderHeroToggle::ProviderHeroToggle(QString collapsedLabel, QString expandedLabel, QWidget *parent)
    : Pressable(parent), mCollapsed(std::move(collapsedLabel)), mExpanded(std::move(expandedLabel)),
      mLabel(new KitLabel(mCollapsed, PD::textStyle(FontRole::Text, 12, 600, PD::brandText()))),
      mChevron(new PremiumGlyph(AppIcon::ChevronDown, 14, PD::brandText())), mTurn(new QVariantAnimation(this)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The label lets presses through, as the chevron does by itself, so the whole row acts as one
    // control.
    mLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(mLabel);
    row->addWidget(mChevron);
    mTurn->setDuration(kTurnMs);
    connect(mTurn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { mChevron->setRotation(v.toReal()); });
    // Set here because setExpanded returns early for the state the toggle starts in, and the
    // collapsed state would otherwise not be announced.
    setAccessibleExpanded(false);
}

void ProviderHeroToggle::setExpanded(bool expanded) {
    // Owners pass their current state on every update, so an unchanged one must return at once and
    // leave a running turn alone.
    if (expanded == mIsExpanded)
        return;
    mIsExpanded = expanded;
    mLabel->setText(expanded ? mExpanded : mCollapsed);
    setAccessibleExpanded(expanded);
    mTurn->stop();
    mTurn->setStartValue(chevronTurn());
    mTurn->setEndValue(expanded ? 180.0 : 0.0);
    mTurn->start();
}

QString ProviderHeroToggle::text() const { return mLabel->plainText(); }

qreal ProviderHeroToggle::chevronTurn() const {
    // While the chevron turns this is the animated angle; at rest it follows from the state, 180
    // for expanded and 0 for collapsed.
    return mTurn->state() == QAbstractAnimation::Running ? mTurn->currentValue().toReal() : (mIsExpanded ? 180.0 : 0.0);
}

// --- Features ---

namespace {
constexpr int kChipGap = 8; // across and between rows
} // namespace

ProviderHeroFeaturesChips::ProviderHeroFeaturesChips(const QStringList &features, QWidget *parent)
    : QWidget(parent), mClip(new QWidget(this)), mChips(new QWidget(mClip)),
      mToggle(new ProviderHeroToggle(QStringLiteral("Все фишки"), QStringLiteral("Свернуть фишки"), this)) {
    // The chips lie at full height in mChips, and mClip, its parent, is only as high as the part
    // to show, so Qt cuts off the rest. The toggle is a child of this widget and not of mClip, so
    // it is never cut.
    setObjectName(QStringLiteral("providerHeroFeatures"));
    mClip->setObjectName(QStringLiteral("providerHeroFeaturesClip"));
    mToggle->setObjectName(QStringLiteral("providerHeroFeaturesToggle"));
    mFlow = new KitFlowLayout(mChips, kChipGap, kChipGap);
    mFlow->setContentsMargins(0, 0, 0, 0);
    // The height is fixed to what heightForWidth answers: the parent layout asks for it with the
    // width it is about to give.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The block flips its own flag, unlike the description. place arranges the children at once,
    // and updateGeometry then asks the parent layout for the new height.
    connect(mToggle, &Pressable::clicked, this, [this] {
        mExpanded = !mExpanded;
        mToggle->setExpanded(mExpanded);
        place();
        updateGeometry();
    });
    // Comes last, as it needs the flow layout and the toggle to exist.
    setFeatures(features);
}

void ProviderHeroFeaturesChips::setFeatures(const QStringList &features) {
    // The expanded flag is kept, so a new list stays open if the old one was. The chips are
    // rebuilt before place, which measures them through the flow layout.
    mFeatures = features;
    rebuildChips();
    place();
    updateGeometry();
}

void ProviderHeroFeaturesChips::rebuildChips() {
    deleteLayoutWidgets(mFlow);
    for (const QString &f : mFeatures)
        mFlow->addWidget(new ProviderHeroFeatureChip(f));
}

int ProviderHeroFeaturesChips::blockHeightAt(int width) const { return mFlow->heightForWidth(std::max(1, width)); }

int ProviderHeroFeaturesChips::shownBlockHeightAt(int width) const {
    const int full = blockHeightAt(width);
    // The clip factor is the share of the full height to show; rounding up avoids losing part of a
    // point.
    const int cut = int(std::ceil(full * featureChipsClipFactor(full > kOneRowHeight, mExpanded, full)));
    if (cut >= full)
        return full;
    // The cut moves up to the end of the last row above it, so that chips lower than the
    // design's never show the top of the next row. The chips share one style: one row pitch.
    const int chip = mFlow->count() > 0 ? mFlow->itemAt(0)->sizeHint().height() : 0;
    // With chips 27 high the pitch is 35. A cut at 80 holds (80 + 8) / 35 = 2 whole rows, so it
    // moves up to 70, where the third row would begin. A cut at 62, the exact end of the second
    // row, stays at 62.
    const int pitch = chip + kChipGap;
    const int rows = chip > 0 ? (cut + kChipGap) / pitch : 0;
    // When not even one row fits, or there are no chips, the cut stays as it is, since moving it
    // up would leave nothing to see.
    return rows > 0 ? std::min(cut, rows * pitch) : cut;
}

int ProviderHeroFeaturesChips::heightForWidth(int width) const {
    // Must add up to what place lays out: the shown chips, a gap of 8 and the toggle. With 70 of
    // chips and a toggle of 16 that is 94.
    const int shown = shownBlockHeightAt(width);
    return overflowsAt(width) ? shown + 8 + mToggle->sizeHint().height() : shown;
}

QSize ProviderHeroFeaturesChips::sizeHint() const {
    // A widget without a width yet is measured at 300, so that the hint still has a usable height.
    const int w = width() > 0 ? width() : 300;
    return QSize(w, heightForWidth(w));
}

// No minimum width is asked for: the chips wrap, so the block must not keep the card from getting
// narrower.
QSize ProviderHeroFeaturesChips::minimumSizeHint() const { return QSize(0, 0); }

void ProviderHeroFeaturesChips::resizeEvent(QResizeEvent *) {
    place();
    // A new width may wrap the chips into more rows (and bring the toggle): ask for the room.
    if (height() != heightForWidth(width()))
        updateGeometry();
}

void ProviderHeroFeaturesChips::place() {
    const int w = std::max(1, width());
    const int full = blockHeightAt(w);
    const int shown = shownBlockHeightAt(w);
    // The chips always get their full height, whatever is shown, so opening the block only changes
    // the clip and does not move them.
    mChips->setGeometry(0, 0, w, full);
    mClip->setGeometry(0, 0, w, shown);
    // Judged by the full height and not by the shown one, so the toggle stays when the block is
    // open and can close it again.
    const bool overflow = full > kOneRowHeight;
    mToggle->setVisible(overflow);
    if (overflow)
        mToggle->setGeometry(QRect(QPoint(0, shown + 8), mToggle->sizeHint()));
}

// --- Description ---

ProviderHeroDescription::ProviderHeroDescription(QWidget *parent)
    : QWidget(parent),
      mCollapsedText(new KitElidedLabel(QString(), PD::textStyle(FontRole::Text, 14, 400, PD::white(0.6), 1.5), 1)),
      mFullText(new KitLabel(QString(), PD::textStyle(FontRole::Text, 14, 400, PD::white(0.6), 1.5))),
      mToggle(new ProviderHeroToggle(QStringLiteral("Подробнее"), QStringLiteral("Свернуть"))) {
    // Two labels hold the same text, one cut to a single line and one wrapping, and sync shows one
    // of them at a time.
    setObjectName(QStringLiteral("providerHeroDescription"));
    mCollapsedText->setObjectName(QStringLiteral("providerHeroDescriptionLine"));
    mFullText->setObjectName(QStringLiteral("providerHeroDescriptionText"));
    mFullText->setWordWrap(true);
    mToggle->setObjectName(QStringLiteral("providerHeroDescriptionToggle"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(mCollapsedText);
    column->addWidget(mFullText);
    column->addWidget(mToggle, 0, Qt::AlignLeft);
    // The tap does not change the state here. It tells the owner, whose new state arrives through
    // setInputs; without a callback the tap does nothing.
    connect(mToggle, &Pressable::clicked, this, [this] {
        if (mOnToggle)
            mOnToggle();
    });
    sync();
}

void ProviderHeroDescription::setInputs(const QString &text, bool expanded, std::function<void()> onToggle) {
    mText = text;
    // The toggle's own text does not say what it opens, so a screen reader gets the subject as
    // well.
    mToggle->setAccessibleDescription(QStringLiteral("Описание провайдера"));
    mExpanded = expanded;
    mOnToggle = std::move(onToggle);
    mCollapsedText->setText(text);
    mFullText->setText(text);
    sync();
}

bool ProviderHeroDescription::fitsOneLineAt(int width) const {
    // A line break needs a second line however short the text is, and the advance alone would not
    // show that.
    if (mText.contains(u'\n'))
        return false;
    // The font must match the one both labels are built with, or the toggle would appear for a
    // text that fits, or be missing for one that is cut.
    const QFontMetricsF fm(AppFonts::font(FontRole::Text, 14, 400));
    return fm.horizontalAdvance(mText) <= width;
}

// isHidden reads the widget's own flag, so the answer holds before the page is on screen, when
// isVisible is still false.
bool ProviderHeroDescription::showsToggle() const { return !mToggle->isHidden(); }

void ProviderHeroDescription::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The width decides whether the text fits one line, so a resize can bring the toggle or remove
    // it.
    sync();
}

void ProviderHeroDescription::sync() {
    const bool fits = fitsOneLineAt(width());
    // A text that fits shows whole, whatever the expanded flag says.
    const bool full = fits || mExpanded;
    // True when the full label or the toggle is not in the state it should be in. Visibility is
    // touched only then, because sync also runs from resizeEvent and each change asks for a new
    // layout. A long text shows the cut line or the full text, with the toggle in both cases; a
    // short one shows in full without it.
    if (mFullText->isHidden() == full || mToggle->isHidden() != fits) {
        mCollapsedText->setVisible(!full);
        mFullText->setVisible(full);
        mToggle->setVisible(!fits);
    }
    mToggle->setExpanded(mExpanded);
}

// --- Hero ---

ProviderDetailHero::ProviderDetailHero(Inputs inputs, QWidget *parent) : QWidget(parent), mInputs(std::move(inputs)) {
    setObjectName(QStringLiteral("providerDetailHero"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The order matters: buildCardParts creates the card and its parts, buildCountriesLine the
    // line below them, and buildCard puts them all into layouts.
    buildCardParts();
    buildCountriesLine();
    buildCard();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addLayout(buildButtonRow());
    column->addSpacing(20);
    auto *cardRow = new QHBoxLayout;
    // With the column's margin of 16 this sets the card 32 points from the page's sides, while the
    // buttons stay at 16.
    cardRow->setContentsMargins(16, 0, 16, 12);
    cardRow->addWidget(mCard);
    column->addLayout(cardRow);

    // Comes after buildButtonRow, as sync also sets the heart and the favourite button's tooltip.
    sync();
}

// Back on the left; help, share and the favourite heart on the right.
QHBoxLayout *ProviderDetailHero::buildButtonRow() {
    mBack = new PremiumGlassIconButton(AppIcon::Back, QString());
    mBack->setObjectName(QStringLiteral("providerHeroBack"));
    // This button has no tooltip, so the spoken name is the only text that describes it.
    mBack->setAccessibleName(QStringLiteral("Назад"));
    mHelp = new PremiumGlassIconButton(AppIcon::Chat, QStringLiteral("Помощь"));
    mHelp->setObjectName(QStringLiteral("providerHeroHelp"));
    mShare = new PremiumGlassIconButton(AppIcon::Share, QStringLiteral("Поделиться"));
    mShare->setObjectName(QStringLiteral("providerHeroShare"));
    mHeart = new FavoriteHeartIcon(mInputs.isFavorite, 18, QColor::fromRgba(kHeroHeartPink), QColor(Qt::white));
    // The heart replaces the glyph, hence the 0. The tooltip is left empty because sync sets it by
    // the favourite state.
    mFavorite = new PremiumGlassIconButton(0, QString(), mHeart);
    mFavorite->setObjectName(QStringLiteral("providerHeroFavorite"));
    connect(mBack, &QAbstractButton::clicked, this, [this] {
        // Does nothing outside a navigator or on its first page, where there is nothing to go back
        // to.
        Navigator *nav = Navigator::maybeOf(this);
        if (nav && nav->canPop())
            Navigator::finish(this);
    });
    // This and the handlers below look up the callback at the moment of the tap, so setInputs can
    // replace it without connecting again.
    connect(mHelp, &QAbstractButton::clicked, this, [this] {
        if (mInputs.onHelp)
            mInputs.onHelp();
    });
    connect(mShare, &QAbstractButton::clicked, this, [this] {
        if (mInputs.onShare)
            mInputs.onShare();
    });
    connect(mFavorite, &QAbstractButton::clicked, this, [this] {
        if (mInputs.onToggleFavorite)
            mInputs.onToggleFavorite();
    });

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addWidget(mBack);
    buttons->addStretch(1);
    buttons->addWidget(mHelp);
    buttons->addWidget(mShare);
    buttons->addWidget(mFavorite);
    return buttons;
}

// The texts and marks of the card, filled in by sync.
void ProviderDetailHero::buildCardParts() {
    mCard = new ProviderHeroCard;
    mAvatar = new ProviderAvatarTile(ProviderAvatarInputs::forProvider(mInputs.provider, kHeroAvatar, 18));
    mName = new KitElidedLabel(QString(), PD::textStyle(FontRole::Display, 24, 700, Qt::white, 1.15), 2);
    mName->setObjectName(QStringLiteral("providerHeroName"));
    mTop = new PremiumCornerBadge(QStringLiteral("TOP"), PD::kGoldStart, PD::kGoldEnd);
    mTop->setObjectName(QStringLiteral("providerHeroTop"));
    // Starts without a tier; sync sets the real one and hides the badge and its gap when there is
    // none.
    mTrust = new ProviderTrustBadge(ProviderTrustTier::none, false);
    mTrust->setObjectName(QStringLiteral("providerHeroTrust"));
    mTrustGap = heroGap(8);
    mRatingText = new KitLabel(QString(), PD::textStyle(FontRole::Display, 13, 700, kHeroRatingInk));
    mRatingText->setObjectName(QStringLiteral("providerHeroRating"));
    mCountText = new KitLabel(QString(), PD::textStyle(FontRole::Text, 12, 400, PD::white(0.6)));
    mCountText->setObjectName(QStringLiteral("providerHeroReviewCount"));
    mStats = new QWidget;
    new KitFlowLayout(mStats, 8, 6);
    mStats->layout()->setContentsMargins(0, 0, 0, 0);
    mPriceText = new KitLabel(QString(), PD::textStyle(FontRole::Display, 30, 800, Qt::white));
    mPriceText->setObjectName(QStringLiteral("providerHeroPrice"));
    mChoose = new ProviderHeroChooseButton;
    connect(mChoose, &QAbstractButton::clicked, this, [this] {
        if (mInputs.onChooseTariff)
            mInputs.onChooseTariff();
    });
    mFeaturesGap = heroGap(16);
    mFeatures = new ProviderHeroFeaturesChips({});
    mDescriptionGap = heroGap(16);
    mDescription = new ProviderHeroDescription;
}

// The countries line: a globe, the summary and a chevron; a tap opens the list.
void ProviderDetailHero::buildCountriesLine() {
    mCountriesGap = heroGap(12);
    mCountries = new Pressable;
    mCountries->setObjectName(QStringLiteral("providerHeroCountries"));
    mCountries->setCursor(Qt::PointingHandCursor);
    mCountriesText = new KitTextRuns({}, 1.35);
    mCountriesText->setObjectName(QStringLiteral("providerHeroCountriesText"));
    auto *countriesRow = new QHBoxLayout(mCountries);
    countriesRow->setContentsMargins(0, 0, 0, 0);
    countriesRow->setSpacing(6);
    // The globe stays level with the first line when the countries wrap, while the chevron is
    // centred on the whole text.
    countriesRow->addWidget(new PremiumGlyph(AppIcon::Globe, 14, PD::white(0.5)), 0, Qt::AlignTop);
    countriesRow->addWidget(mCountriesText, 1);
    countriesRow->addWidget(new PremiumGlyph(AppIcon::ChevronRight, 14, PD::white(0.5)), 0, Qt::AlignVCenter);
    connect(mCountries, &Pressable::clicked, this, &ProviderDetailHero::openCountries);

}

// Name with the TOP mark, the trust badge, the rating and the stats, beside the avatar.
QVBoxLayout *ProviderDetailHero::buildFacts() {
    auto *nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(8);
    nameRow->addWidget(mName);
    nameRow->addWidget(mTop, 0, Qt::AlignTop);
    // The stretch takes the spare width, so the TOP mark follows the name closely and is not
    // pushed to the card's edge.
    nameRow->addStretch(1);
    auto *ratingRow = new QHBoxLayout;
    ratingRow->setContentsMargins(0, 0, 0, 0);
    ratingRow->setSpacing(8);
    ratingRow->addWidget(new ProviderHeroRatingPill(mRatingText));
    ratingRow->addWidget(mCountText);
    ratingRow->addStretch(1);
    auto *facts = new QVBoxLayout;
    facts->setContentsMargins(0, 0, 0, 0);
    facts->setSpacing(0);
    facts->addLayout(nameRow);
    // The gap is hidden with the trust badge. Without a badge only the fixed 8 points remain
    // between the name and the rating, not two gaps in a row.
    facts->addWidget(mTrustGap);
    facts->addWidget(mTrust, 0, Qt::AlignLeft);
    facts->addSpacing(8);
    facts->addLayout(ratingRow);
    facts->addSpacing(8);
    facts->addWidget(mStats);
    return facts;
}

void ProviderDetailHero::buildCard() {
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(16);
    // The frame becomes the avatar's parent, while mAvatar goes on pointing to it for sync.
    auto *avatarFrame = new ProviderHeroAvatarFrame(mAvatar);
    // The cast holds because buildCardParts creates mCard as a ProviderHeroCard.
    static_cast<ProviderHeroCard *>(mCard)->setAvatarFrame(avatarFrame);
    top->addWidget(avatarFrame, 0, Qt::AlignTop);
    top->addLayout(buildFacts(), 1);

    auto *body = new QVBoxLayout(mCard);
    body->setContentsMargins(24, 24, 24, 24);
    // No automatic spacing: the distances come from fixed steps and gap widgets, so a hidden block
    // leaves no empty band behind.
    body->setSpacing(0);
    body->addLayout(top);
    body->addSpacing(20);
    body->addWidget(new ProviderHeroPriceBar(mPriceText, mChoose));
    body->addWidget(mFeaturesGap);
    body->addWidget(mFeatures);
    body->addWidget(mDescriptionGap);
    body->addWidget(mDescription);
    body->addWidget(mCountriesGap);
    body->addWidget(mCountries);
}

void ProviderDetailHero::setInputs(Inputs inputs) {
    mInputs = std::move(inputs);
    sync();
}

void ProviderDetailHero::sync() {
    const CatalogProvider &p = mInputs.provider;
    mHeart->setFavorite(mInputs.isFavorite);
    mFavorite->setToolTip(mInputs.isFavorite ? QStringLiteral("Убрать из избранного") : QStringLiteral("В избранное"));

    ProviderAvatarInputs avatar = ProviderAvatarInputs::forProvider(p, kHeroAvatar, 18);
    avatar.foregroundColor = QColor(Qt::white);
    if (avatar.providerId != mAvatar->inputs().providerId || avatar.logoUrl != mAvatar->inputs().logoUrl ||
        avatar.logoVersion != mAvatar->inputs().logoVersion || avatar.initials != mAvatar->inputs().initials)
        mAvatar->setInputs(avatar);
    mName->setText(p.name);
    mTop->setVisible(p.badge == ProviderBadge::top);
    mTrust->setTier(p.trustTier);
    mTrust->setVisible(p.trustTier != ProviderTrustTier::none);
    mTrustGap->setVisible(p.trustTier != ProviderTrustTier::none);
    // One decimal is always shown, so 4 reads "4.0" and 4.86 reads "4.9".
    mRatingText->setText(QString::number(mInputs.rating, 'f', 1));
    // A count shortened to "1.5K" keeps "отзывов"; a whole number agrees with it.
    mCountText->setText(formatReviewCount(mInputs.reviewCount)
                        + (mInputs.reviewCount < 1000 ? QLatin1Char(' ')
                                                            + russianPlural(mInputs.reviewCount, QStringLiteral("отзыв"),
                                                                            QStringLiteral("отзыва"), QStringLiteral("отзывов"))
                                                      : QStringLiteral(" отзывов")));

    const QString tariffs =
        russianCount(p.tariffCount, QStringLiteral("тариф"), QStringLiteral("тарифа"), QStringLiteral("тарифов"));
    // The two chips are made and replaced as a pair, so testing the first for null covers both,
    // and adding them in turn keeps the tariffs in front. Unchanged labels leave them in place.
    // Deleting a chip also takes it out of the layout.
    if (!mTariffsChip || mTariffsChip->label() != tariffs || mDevicesChip->label() != p.devicesLabel) {
        delete mTariffsChip;
        delete mDevicesChip;
        mTariffsChip = new ProviderHeroStatChip(AppIcon::DevicesPair, tariffs);
        mDevicesChip = new ProviderHeroStatChip(AppIcon::Devices, p.devicesLabel);
        mStats->layout()->addWidget(mTariffsChip);
        mStats->layout()->addWidget(mDevicesChip);
    }
    // The bar's caption says "Тарифы от" already.
    mPriceText->setText(priceWithRoubleSign(withoutPricePrefix(QStringLiteral("от"), p.priceFromLabel)));
    // Heard with what it chooses from, as the bar beside it shows.
    mChoose->setAccessibleName(QStringLiteral("Выбрать тариф %1, от %2 в месяц").arg(p.name, mPriceText->plainText()));

    const bool hasFeatures = !p.features.isEmpty();
    mFeaturesGap->setVisible(hasFeatures);
    mFeatures->setVisible(hasFeatures);
    // Compared first, as setFeatures deletes and rebuilds the chips even for an equal list.
    if (mFeatures->features() != p.features)
        mFeatures->setFeatures(p.features);

    const bool hasDescription = !p.description.isEmpty();
    mDescriptionGap->setVisible(hasDescription);
    mDescription->setVisible(hasDescription);
    // The callback finds the owner's handler in mInputs when it is called, so it follows later
    // setInputs calls.
    mDescription->setInputs(p.description, mInputs.descriptionExpanded, [this] {
        if (mInputs.onToggleDescription)
            mInputs.onToggleDescription();
    });

    const ProviderHeroCountries countries = providerHeroCountries(p);
    // An empty line means there is nothing to list, so the whole row goes, together with its gap
    // and its tap.
    const bool hasCountries = !countries.line.isEmpty();
    mCountriesGap->setVisible(hasCountries);
    mCountries->setVisible(hasCountries);
    QList<KitTextRuns::Run> runs{
        {QStringLiteral("Доступно: ") + countries.line, PD::textStyle(FontRole::Text, 12, 400, PD::white(0.6))}};
    // The hint is a run of its own so that it can stand out in the brand colour; a tap on the line
    // opens the list with or without it.
    if (countries.showAllHint)
        runs << KitTextRuns::Run{QStringLiteral(" (смотреть все)"), PD::textStyle(FontRole::Text, 12, 600, PD::brandText())};
    mCountriesText->setRuns(runs);
    // Texts, chips and hidden blocks may have changed the height, so the parent layout has to ask
    // again.
    updateGeometry();
}

void ProviderDetailHero::openCountries() {
    // The provider is copied because the sheet opens from a callback handed over with the haptic,
    // and setInputs may replace mInputs before that runs.
    const CatalogProvider provider = mInputs.provider;
    runGuarded(this, QStringLiteral("AppHaptics.uiSecondaryTap"), AppHaptics::uiSecondaryTap(), [this, provider] {
        runGuarded(this, QStringLiteral("showProviderCountriesSheet"), showProviderCountriesSheet(this, provider));
    });
}

// The column layout adds up its margins and the heights of the wrapped texts and chips at this
// width.
int ProviderDetailHero::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void ProviderDetailHero::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The upper circle starts 200 points left of the right edge and 120 above the top: on a width
    // of 390 it spans 190 to 470 across and ends 160 down.
    p.setRenderHint(QPainter::Antialiasing);
    // Two soft glows behind everything, past the page's top and side edges; the lower one stays
    // above the hero's bottom edge, where the tab bar would cut it in a straight line.
    paintHeroGlowBlob(p, QRectF(width() + 80 - 280, -120, 280, 280),
                      {PD::brand(0.3), withOpacity(QColor::fromRgba(PD::kBrandEnd), 0.15), Qt::transparent});
    // Starts 80 points beyond the left edge and touches the bottom edge exactly, as its top is its
    // own diameter, 260, above it. The last colour is transparent, so nothing is visible where it
    // touches.
    paintHeroGlowBlob(p, QRectF(-80, height() - 260, 260, 260),
                      {QColor::fromRgba(0x472563EB), QColor::fromRgba(0x1F0891B2), Qt::transparent});
}

#include "moc_provider_detail_hero.cpp"
