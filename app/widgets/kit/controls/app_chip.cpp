/*
 * Draws a selectable pill with one label and runs its action on a tap. Style::of turns the palette
 * and the selection into colours and a font weight; measuring, eliding and painting all go through
 * it, so they agree on the text's width. Having an action at construction decides whether the chip
 * reacts to input at all. A tap never changes the selection here: the owner does that through
 * setSelected.
 */
#include "widgets/kit/controls/app_chip.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "widgets/kit/controls/focus_ring.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

AppChip::Style AppChip::Style::of(const AppPalette &palette, bool selected) {
    if (selected)
        return {palette.accentSoft, palette.accent, palette.accentStrong, 600};
    return {palette.surface, palette.border, palette.textSecondary, 400};
}

QFont AppChip::Style::font(qreal fontSize) const { return AppTypography::font(FontRole::Text, fontSize, weight); }

AppChip::AppChip(const QString &label, bool selected, std::function<void()> onTap, qreal fontSize, QWidget *parent)
    : QAbstractButton(parent), mSelected(selected), mOnTap(std::move(onTap)), mFontSize(fontSize) {
    setText(label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
    if (mOnTap) {
        setCursor(Qt::PointingHandCursor);
        KitFocusRing::ensureInstalled();
        setAttribute(Qt::WA_Hover);
        repaintOnHover(this);
        setCheckable(true);
        setChecked(mSelected);
        connect(this, &QAbstractButton::clicked, this, &AppChip::tapped);
    } else {
        // A plain box: whatever lies under it gets the presses.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
}

void AppChip::setSelected(bool selected) {
    if (mSelected == selected)
        return;
    mSelected = selected;
    if (isCheckable())
        setChecked(selected);
    updateGeometry(); // the weight changes the text's width
    update();
}

AppChip::Style AppChip::style() const { return Style::of(AppPalette::of(this), mSelected); }

QString AppChip::shownText() const {
    const QFontMetricsF metrics(style().font(mFontSize));
    // Clamped at 0 for a chip narrower than its padding: at width 20, 20 - 28 would be -8.
    return metrics.elidedText(text(), Qt::ElideRight, std::max<qreal>(0, width() - 2 * kPadH));
}

QSize AppChip::sizeHint() const {
    const QFontMetricsF metrics(style().font(mFontSize));
    // Rounded up, so a lost fraction of a pixel cannot elide the label at its hinted width. A text
    // of 41.2 gives 42 + 28 = 70 wide; font size 13 gives 13 + 20 = 33 high.
    const int textWidth = int(std::ceil(metrics.horizontalAdvance(text())));
    // Line height 1: the line is as tall as the font size.
    return QSize(textWidth + 2 * kPadH, int(std::ceil(mFontSize)) + 2 * kPadV);
}

QSize AppChip::minimumSizeHint() const {
    const QFontMetricsF metrics(style().font(mFontSize));
    const int ellipsis = int(std::ceil(metrics.horizontalAdvance(QString(QChar(0x2026)))));
    // Room for the ellipsis alone, but never more than sizeHint, which is smaller when the label
    // is narrower than an ellipsis.
    return QSize(std::min(sizeHint().width(), ellipsis + 2 * kPadH), sizeHint().height());
}

void AppChip::paintEvent(QPaintEvent *) {
    const Style s = style();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = rect();
    // Capped at half the height, so a low chip gets round ends: at height 33 the radius is 16.5,
    // not 20.
    const qreal radius = std::min(kRadius, box.height() / 2);
    paintRoundedRect(p, box, radius, s.fill, s.border, kBorder);
    if (isTappable() && (isDown() || underMouse()))
        paintRoundedWash(p, box, radius, withOpacity(s.text, isDown() ? 0.12 : 0.05));
    p.setFont(s.font(mFontSize));
    p.setPen(s.text);
    p.drawText(box.adjusted(kPadH, 0, -kPadH, 0), Qt::AlignCenter, shownText());
}

namespace {
AppChip::TapFeedback &chipTapFeedback() {
    // One feedback shared by all chips, built on first use, so it can be set before any chip
    // exists.
    static AppChip::TapFeedback feedback;
    return feedback;
}
} // namespace

void AppChip::setTapFeedback(TapFeedback feedback) { chipTapFeedback() = std::move(feedback); }

void AppChip::tapped() {
    if (mChoice && mSelected)
        return;
    if (const TapFeedback &feedback = chipTapFeedback())
        runGuarded(this, QStringLiteral("AppHaptics.chipSquishTap"), feedback());
    // A copy: the action may rebuild the row this chip sits in.
    if (const std::function<void()> action = mOnTap)
        action();
}

#include "moc_app_chip.cpp"
