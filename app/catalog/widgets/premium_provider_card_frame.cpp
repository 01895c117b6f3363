#include "catalog/widgets/premium_provider_card_frame.h"

#include "theme/app_curves.h"
#include "theme/app_motion.h"
#include "widgets/kit/style/kit_painting.h"

#include <QtCore/QHash>
#include <QtCore/QVariantAnimation>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr QRgb kFrameViolet = 0xFFA78BFA;

// The cached frame is drawn at this many breath steps: a step moves the glow's strength by less
// than 0.002, its blur by 0.15 px and the border by 0.01 px, which no eye tells apart.
constexpr int kGlowSteps = 64;

int breathStep(qreal breath) { return std::clamp(int(std::lround(breath * kGlowSteps)), 0, kGlowSteps); }
constexpr QRgb kFrameCyan = 0xFF67E8F9;

QPainterPath frameRoundedPath(const QRectF &rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A soft shadow around box (outside it only: the caller clips the box away), painted as bands
// whose strength falls off like the edge of a Gaussian blur of the given blur radius.
void paintFrameGlow(QPainter &p, const QRectF &box, qreal radius, QColor colour, qreal opacity, qreal blur,
                    qreal spread, QPointF offset) {
    if (opacity <= 0 || blur <= 0)
        return;
    const qreal sigma = blur * 0.57735 + 0.5;
    const qreal reach = 2.5 * sigma;
    const int bands = std::clamp(int(std::ceil(reach)), 3, 16);
    const qreal band = reach / bands;
    const QRectF base = box.translated(offset).adjusted(-spread, -spread, spread, spread);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < bands; ++i) {
        const qreal mid = (i + 0.5) * band;
        const qreal strength = 0.5 * std::erfc(mid / (sigma * M_SQRT2));
        colour.setAlphaF(std::clamp(opacity * strength, 0.0, 1.0));
        p.setPen(QPen(colour, band));
        p.drawRoundedRect(base.adjusted(-mid, -mid, mid, mid), radius + mid, radius + mid);
    }
}

} // namespace

PremiumProviderCardFrame::Look PremiumProviderCardFrame::lookAt(qreal v) {
    return Look{1.5 + 0.65 * v, 0.24 + 0.2 * v, 0.04 + 0.1 * v, 5 + 9 * v, 0.35 * v, 1 + v};
}

QList<QColor> PremiumProviderCardFrame::ringColors(qreal a) {
    const auto at = [](QRgb rgb, qreal opacity) { return withOpacity(QColor::fromRgba(rgb), std::clamp(opacity, 0.0, 1.0)); };
    return {at(kFrameViolet, a),        at(0xFF93C5FD, a * 0.95), at(kFrameCyan, a * 0.9),
            at(0xFFFCD34D, a * 0.85),   at(0xFFF9A8D4, a * 0.95), at(kFrameViolet, a)};
}

PremiumProviderCardFrame::PremiumProviderCardFrame(QWidget *child, QWidget *parent)
    : QWidget(parent), mChild(child), mController(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("premiumProviderCardFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCardInset, kCardInset, kCardInset, kCardInset + kGapBelow);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);

    // 0 → 1 → 0 in one loop: the breath goes out and back, 3 s each way, for ever.
    mController->setStartValue(0.0);
    mController->setKeyValueAt(0.5, 1.0);
    mController->setEndValue(0.0);
    mController->setDuration(2 * kBreathMs);
    mController->setLoopCount(-1);
    connect(mController, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { breathChanged(value.toReal()); });
}

qreal PremiumProviderCardFrame::breath() const { return AppCurves::easeInOut(mValue); }

bool PremiumProviderCardFrame::isBreathing() const { return mController->state() == QAbstractAnimation::Running; }

void PremiumProviderCardFrame::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!mMotionApplied) {
        mMotionApplied = true;
        applyMotionPreference();
    } else if (mPausedWhileHidden) {
        mPausedWhileHidden = false;
        mController->resume();
    }
}

void PremiumProviderCardFrame::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Nobody sees the breath of a hidden card: hold it until the card is shown again.
    if (mController->state() == QAbstractAnimation::Running) {
        mController->pause();
        mPausedWhileHidden = true;
    }
}

void PremiumProviderCardFrame::applyMotionPreference() {
    if (AppMotion::animationsDisabled()) {
        mController->stop();
        breathChanged(kStillValue);
        return;
    }
    if (mController->state() != QAbstractAnimation::Running)
        mController->start();
}

void PremiumProviderCardFrame::breathChanged(qreal value) {
    if (value == mValue)
        return;
    const int before = breathStep(breath());
    mValue = value;
    // Drawn by steps: a tick within the step drawn last changes no pixel.
    if (breathStep(breath()) != before)
        update(borderRegion());
}

QRegion PremiumProviderCardFrame::borderRegion() const {
    // Everything but the card's inner cross: the border, the glows and the card's cut corners,
    // so the card repaints at most those corners.
    QRegion region(rect());
    if (mChild) {
        const QRect card = mChild->geometry();
        const int r = int(std::ceil(kCardCornerRadius));
        region -= QRegion(card.adjusted(r, 0, -r, 0));
        region -= QRegion(card.adjusted(0, r, 0, -r));
    }
    return region;
}

void PremiumProviderCardFrame::paintEvent(QPaintEvent *) {
    if (!mChild)
        return;
    QPainter p(this);
    paintAround(p, rect(), mChild->geometry(), breath(), true);
}

namespace {

// Past the box's rounded corners (and the cyan glow's drop) from the card's edges: between
// these, along each straight edge, the glows are the same at every point.
constexpr int kGlowCornerWidth = 20;
constexpr int kGlowCornerHeight = 24;
constexpr int kGlowMiddle = 2;

void paintGlows(QPainter &p, const QRectF &area, const QRectF &card, const PremiumProviderCardFrame::Look &l) {
    const QRectF box = card.adjusted(-l.borderWidth, -l.borderWidth, l.borderWidth, l.borderWidth);
    QPainterPath outside;
    outside.addRect(area);
    outside.addPath(frameRoundedPath(box, PremiumProviderCardFrame::kCornerRadius));
    outside.setFillRule(Qt::OddEvenFill);
    p.save();
    p.setClipPath(outside);
    paintFrameGlow(p, box, PremiumProviderCardFrame::kCornerRadius, QColor::fromRgba(kFrameViolet), l.glowOpacity,
                   l.glowBlur, l.glowSpread, {});
    paintFrameGlow(p, box, PremiumProviderCardFrame::kCornerRadius, QColor::fromRgba(kFrameCyan), 0.55 * l.glowOpacity,
                   1.15 * l.glowBlur, 0, QPointF(0, l.cyanGlowDrop));
    p.restore();
}

// The glows of one step around a card just large enough for its corners, with the frame's
// margins around it; cut into nine parts they fit a card of any size. Dozens of wide
// antialiased strokes a frame took most of a frame's time with a few premium cards in view.
const QImage &glowTemplate(int step, const QMargins &margins, qreal dpr) {
    static QHash<QString, QImage> templates;
    const QString key = QStringLiteral("%1/%2,%3,%4,%5@%6")
                            .arg(step)
                            .arg(margins.left())
                            .arg(margins.top())
                            .arg(margins.right())
                            .arg(margins.bottom())
                            .arg(dpr);
    auto it = templates.find(key);
    if (it != templates.end())
        return *it;
    const QSize card(2 * kGlowCornerWidth + kGlowMiddle, 2 * kGlowCornerHeight + kGlowMiddle);
    const QSize size = card.grownBy(margins);
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlows(p, QRectF(QPointF(), QSizeF(size)), QRectF(QPointF(margins.left(), margins.top()), QSizeF(card)),
               PremiumProviderCardFrame::lookAt(qreal(step) / kGlowSteps));
    p.end();
    return *templates.insert(key, image);
}

// Edges of the three columns (or rows) of a nine-part draw: the card's corners keep their size,
// the middle stretches.
std::array<int, 4> nineCuts(int start, int cardStart, int cardEnd, int end, int corner) {
    return {start, cardStart + corner, cardEnd - corner, end};
}

} // namespace

void PremiumProviderCardFrame::paintAround(QPainter &p, const QRect &area, const QRect &card, qreal breath, bool cached) {
    const int step = breathStep(breath);
    const Look l = lookAt(cached ? qreal(step) / kGlowSteps : breath);
    p.setRenderHint(QPainter::Antialiasing);

    const QMargins margins(card.left() - area.left(), card.top() - area.top(), area.right() - card.right(),
                           area.bottom() - card.bottom());
    const bool sliceable = card.width() >= 2 * kGlowCornerWidth + kGlowMiddle
                           && card.height() >= 2 * kGlowCornerHeight + kGlowMiddle && margins.left() >= 0
                           && margins.top() >= 0 && margins.right() >= 0 && margins.bottom() >= 0;
    if (cached && sliceable) {
        const QImage &glows = glowTemplate(step, margins, p.device()->devicePixelRatioF());
        const QSize templateSize = glows.deviceIndependentSize().toSize();
        const QRect templateCard(margins.left(), margins.top(), 2 * kGlowCornerWidth + kGlowMiddle,
                                 2 * kGlowCornerHeight + kGlowMiddle);
        const auto fromX = nineCuts(0, templateCard.left(), templateCard.right() + 1, templateSize.width(), kGlowCornerWidth);
        const auto fromY =
            nineCuts(0, templateCard.top(), templateCard.bottom() + 1, templateSize.height(), kGlowCornerHeight);
        const auto toX = nineCuts(area.left(), card.left(), card.right() + 1, area.right() + 1, kGlowCornerWidth);
        const auto toY = nineCuts(area.top(), card.top(), card.bottom() + 1, area.bottom() + 1, kGlowCornerHeight);
        const qreal dpr = glows.devicePixelRatio();
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                if (row == 1 && column == 1)
                    continue; // under the card: no glow there
                const QRectF target(QPointF(toX[column], toY[row]), QPointF(toX[column + 1], toY[row + 1]));
                const QRectF source(QPointF(fromX[column], fromY[row]) * dpr,
                                    QPointF(fromX[column + 1], fromY[row + 1]) * dpr);
                if (!target.isEmpty())
                    p.drawImage(target, glows, source);
            }
        }
    } else {
        paintGlows(p, QRectF(area), QRectF(card), l);
    }

    // The border: the box's inner space around the card (both outlines, filled even-odd).
    const QRectF cardF(card);
    const QRectF box = cardF.adjusted(-l.borderWidth, -l.borderWidth, l.borderWidth, l.borderWidth);
    QPainterPath ring = frameRoundedPath(box, kCornerRadius);
    ring.addPath(frameRoundedPath(cardF, kCardCornerRadius));
    ring.setFillRule(Qt::OddEvenFill);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    const QList<QColor> colours = ringColors(l.ringOpacity);
    for (int i = 0; i < colours.size(); ++i)
        gradient.setColorAt(qreal(i) / (colours.size() - 1), colours[i]);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPath(ring);
}

#include "moc_premium_provider_card_frame.cpp"
