#include "catalog/widgets/premium_provider_card_frame.h"

#include "theme/app_curves.h"
#include "theme/app_motion.h"
#include "widgets/kit/kit_painting.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb kFrameViolet = 0xFFA78BFA;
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
    mValue = value;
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
    const Look l = look();
    const QRectF card = QRectF(mChild->geometry());
    const QRectF box = card.adjusted(-l.borderWidth, -l.borderWidth, l.borderWidth, l.borderWidth);
    const QPainterPath boxPath = frameRoundedPath(box, kCornerRadius);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Glows under the frame, outside its box.
    p.save();
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    p.setClipPath(outside.subtracted(boxPath));
    paintFrameGlow(p, box, kCornerRadius, QColor::fromRgba(kFrameViolet), l.glowOpacity, l.glowBlur, l.glowSpread, {});
    paintFrameGlow(p, box, kCornerRadius, QColor::fromRgba(kFrameCyan), 0.55 * l.glowOpacity, 1.15 * l.glowBlur, 0,
                   QPointF(0, l.cyanGlowDrop));
    p.restore();

    // The border: the box's inner space around the card.
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    const QList<QColor> colours = ringColors(l.ringOpacity);
    for (int i = 0; i < colours.size(); ++i)
        gradient.setColorAt(qreal(i) / (colours.size() - 1), colours[i]);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPath(boxPath.subtracted(frameRoundedPath(card, kCardCornerRadius)));
}
