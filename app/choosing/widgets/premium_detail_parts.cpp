/*
 * Draws the small pieces of the premium pages: an icon glyph, a letter circle, a star row and a
 * round button. Each widget keeps the values it was built with and paints them itself, at a fixed
 * size that layouts do not stretch. The glyph, the letter circle and the stars let presses through
 * to what lies under them, so they can sit inside a larger tappable widget.
 */
#include "choosing/widgets/premium_detail_parts.h"
#include "widgets/kit/style/app_icon.h"

#include "choosing/widgets/provider_detail_design.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/app_icons.h"

#include <QtGui/QPainter>

#include <cmath>

namespace PD = ProviderDetailDesign;

PremiumGlyph::PremiumGlyph(uint codePoint, qreal size, const QColor &color, QWidget *parent)
    : QWidget(parent), mGlyph(codePoint), mSize(size), mColor(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PremiumGlyph::setRotation(qreal degrees) {
    mRotation = degrees;
    update();
}

QSize PremiumGlyph::sizeHint() const {
    // Rounded up so that a fractional size is not cut at the edge: 13.5 gives a 14-point widget.
    const int edge = int(std::ceil(mSize));
    return QSize(edge, edge);
}

void PremiumGlyph::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, mSize, mSize);
    // The origin moves to the box's centre and back, as a plain rotate would swing the glyph
    // around the widget's top left corner.
    if (mRotation != 0) {
        p.translate(box.center());
        p.rotate(mRotation);
        p.translate(-box.center());
    }
    AppIcons::paint(p, box, mGlyph, mColor);
}

PremiumLetterAvatar::PremiumLetterAvatar(const QString &letter, QWidget *parent) : QWidget(parent), mLetter(letter) {
    setObjectName(QStringLiteral("premiumLetterAvatar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(44, 44);
}

void PremiumLetterAvatar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2-point pen straddles the outline, so a 1-point inset keeps the whole ring inside the 44
    // points.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(PD::white(0.1), 2));
    p.setBrush(PD::brandGradient(circle));
    p.drawEllipse(circle);
    p.setPen(Qt::white);
    p.setFont(AppFonts::font(FontRole::Text, 16, 700));
    p.drawText(rect(), Qt::AlignCenter, mLetter);
}

namespace {
constexpr int kPremiumStar = 12;
constexpr int kPremiumStarGap = 2;
} // namespace

PremiumStarsRow::PremiumStarsRow(int gold, QWidget *parent) : QWidget(parent), mGold(gold) {
    setObjectName(QStringLiteral("premiumStarsRow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PremiumStarsRow::sizeHint() const { return QSize(5 * kPremiumStar + 4 * kPremiumStarGap, kPremiumStar); }

void PremiumStarsRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 5; ++i) {
        const QRectF box(i * (kPremiumStar + kPremiumStarGap), 0, kPremiumStar, kPremiumStar);
        // A count of 0 or less leaves the row without gold, and 5 or more fills it, so the count
        // needs no clamping.
        AppIcons::paint(p, box, AppIcon::Star, i < mGold ? QColor::fromRgba(PD::kStarGold) : PD::white(0.2));
    }
}

PremiumGlassIconButton::PremiumGlassIconButton(uint glyph, const QString &tooltip, QWidget *child, QWidget *parent)
    : QAbstractButton(parent), mGlyph(glyph), mChild(child) {
    setFixedSize(kEdge, kEdge);
    setCursor(Qt::PointingHandCursor);
    if (!tooltip.isEmpty())
        setToolTip(tooltip);
    if (mChild) {
        // The button becomes the child's parent and so its owner. Presses pass through the child,
        // so a tap on it still counts as a tap on the button.
        mChild->setParent(this);
        mChild->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

bool PremiumGlassIconButton::hitButton(const QPoint &pos) const {
    // Only the circle takes presses: the corner (0, 0) is about 28 from the centre, beyond the
    // radius of 20.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= kEdge / 2.0;
}

void PremiumGlassIconButton::resizeEvent(QResizeEvent *) {
    if (mChild) {
        const QSize s = mChild->sizeHint();
        mChild->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
    }
}

void PremiumGlassIconButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(PD::white(0.1), 1));
    p.setBrush(isDown() ? PD::white(0.18) : PD::white(0.1));
    p.drawEllipse(circle);
    if (!mChild && mGlyph)
        AppIcons::paint(p, QRectF(10, 10, 20, 20), mGlyph, Qt::white);
}

#include "moc_premium_detail_parts.cpp"
