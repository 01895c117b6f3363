/*
 * Paints a selectable pill whose colours switch at once while its underline moves gradually.
 * setSelected starts the animation, each animation step stores its value in mLine and asks for a
 * repaint, and paintEvent draws the line from mLine alone. Selection is held in mSelected, apart
 * from the button's own checked flag, which a click toggles by itself.
 */
#include "reviews/widgets/review_tag_chip.h"

#include "theme/app_palette.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

#include <algorithm>

namespace {

const QColor kReviewChipRed(0xF8, 0x71, 0x71);

QColor reviewChipAlpha(QColor c, qreal a) {
    c.setAlphaF(a);
    return c;
}

QFont reviewChipFont() { return AppFonts::font(FontRole::Text, 13, 500); }

} // namespace

// mLine starts at its final value, so a chip created selected shows the full underline without
// animating.
ReviewTagChip::ReviewTagChip(const QString &label, bool positive, bool selected, QWidget *parent)
    : QAbstractButton(parent), mPositive(positive), mSelected(selected), mLine(selected ? 1.0 : 0.0),
      mLineAnimation(new QVariantAnimation(this)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // An option picked or not: a screen reader hears it checked.
    setCheckable(true);
    setChecked(selected);
    mLineAnimation->setDuration(kLineMs);
    connect(mLineAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mLine = std::clamp(v.toReal(), 0.0, 1.0);
        update();
    });
    repaintOnThemeChange(this);
}

void ReviewTagChip::setSelected(bool selected) {
    // Comes before the early return on purpose: a click has already flipped the checked flag, and
    // this puts it back in line with the page's decision even when mSelected does not change.
    setChecked(selected);
    if (mSelected == selected)
        return;
    mSelected = selected;
    mLineAnimation->stop();
    mLineAnimation->setStartValue(mLine);
    mLineAnimation->setEndValue(selected ? 1.0 : 0.0);
    // Starting from the current mLine avoids a jump on a quick reversal, and scaling the time
    // keeps the speed constant: from 0.4 to 1 takes 150 * 0.6 = 90 ms.
    mLineAnimation->setDuration(int(kLineMs * std::abs((selected ? 1.0 : 0.0) - mLine)));
    mLineAnimation->start();
    update();
}

QSize ReviewTagChip::sizeHint() const {
    const QFontMetrics fm(reviewChipFont());
    // Room above for the 2-point lift and the shadow below.
    return {fm.horizontalAdvance(text()) + 28, fm.height() + 16 + 6};
}

void ReviewTagChip::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal lift = mSelected ? 2 : 0;
    // Takes back the 6 that sizeHint adds to the height, 3 above and 3 below. Lifted by 2, a
    // selected pill still has 1 left above it.
    const QRectF pill = QRectF(rect()).adjusted(1, 3, -1, -3).translated(0, -lift);

    QColor fill = palette.surface;
    QColor outline = palette.border;
    QColor label = palette.textSecondary;
    if (mSelected) {
        const QColor tone = mPositive ? palette.success : kReviewChipRed;
        fill = mPositive ? palette.successSoft : reviewChipAlpha(kReviewChipRed, 0.18);
        outline = tone;
        label = mPositive ? palette.successText : kReviewChipRed;
        // Drawn before the pill, which then covers the shadow's middle.
        paintSoftShadow(p, pill, pill.height() / 2, reviewChipAlpha(tone, mPositive ? 0.22 : 0.20), QPointF(0, 3), 10);
    }
    paintRoundedRect(p, pill, pill.height() / 2, fill, outline, 0.5);

    if (mLine > 0) {
        const QColor lineColor = mPositive ? palette.success : kReviewChipRed;
        p.fillRect(QRectF(pill.left(), pill.bottom() - 2, pill.width() * mLine, 2), lineColor);
    }
    p.setPen(label);
    p.setFont(reviewChipFont());
    p.drawText(pill, Qt::AlignCenter, text());
}

#include "moc_review_tag_chip.cpp"
