/*
 * Draws and drives the kit's push button, switch, check box, segmented control and icon button.
 * Each one resolves its colours from the current palette while painting, so a theme change needs
 * just a repaint. The setters store a value and ask for a repaint, and for a new layout pass where
 * the size may change. The button, switch and segmented control also own an animation whose
 * valueChanged writes the drawn angle or position and repaints. Keyboard focus is shown through
 * KitFocusRing, which each constructor installs; the segmented control paints its ring itself.
 */
#include "widgets/kit/controls/kit_buttons.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kButtonIconSize = 18;
constexpr int kButtonIconGap = 8;
constexpr int kButtonSpinnerSize = 20;
// Opacities of the wash that KitButton and KitIconButton lay over themselves in their own label or
// glyph colour, so it suits light and dark fills.
constexpr qreal kHoverOverlay = 0.06;
constexpr qreal kPressOverlay = 0.12;

// The tick inside a checked box.
QPainterPath kitTickPath(const QRectF &box) {
    // The points are fractions of the box, so the tick scales with it: in a box 18 wide it runs
    // from (3.96, 9.36) down to (7.56, 12.96) and up to (14.04, 5.4).
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
    path.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
    return path;
}

// The keys a loading KitButton swallows, on press and on release alike, so that neither half of a
// key click gets through.
bool activatesButton(const QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

} // namespace

// KitButton

KitButton::KitButton(const QString &text, Variant variant, QWidget *parent)
    : QAbstractButton(parent), mVariant(variant), mIconSize(kButtonIconSize), mSpin(new QVariantAnimation(this)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    KitFocusRing::ensureInstalled();
    // The height stays at the preset one of sizeHint(); the width may be stretched by the layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // A full turn repeated without end: 360 degrees draws the same arc as 0, so the loop has no
    // visible seam.
    mSpin->setStartValue(0.0);
    mSpin->setEndValue(360.0);
    mSpin->setDuration(KitSpinner::kTurnMs);
    mSpin->setLoopCount(-1);
    connect(mSpin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mSpinAngle = v.toReal();
        update();
    });
    repaintOnThemeChange(this);
    repaintOnHover(this);
}

void KitButton::setVariant(Variant variant) {
    mVariant = variant;
    // The variant changes the padding, the height and the label font, so the size hint has to be
    // asked for again.
    updateGeometry();
    update();
}

void KitButton::setButtonSize(Size size) {
    mSize = size;
    updateGeometry();
    update();
}

void KitButton::setIconGlyph(uint codePoint) {
    mIcon = codePoint;
    // Adding or removing a glyph changes the width, as sizeHint() counts the icon and its gap.
    updateGeometry();
    update();
}

void KitButton::setIconSize(int size) {
    mIconSize = size;
    updateGeometry();
    update();
}

// Empty goes back to the colour of the variant or fill. A colour does not affect the size, so a
// repaint is enough.
void KitButton::setLabelColor(std::optional<KitColor> color) {
    mLabelColor = color;
    update();
}

void KitButton::setLabelFont(std::optional<QFont> font) {
    // The label is measured in this font, so the width follows it; the height stays that of the
    // preset.
    mLabelFont = std::move(font);
    updateGeometry();
    update();
}

void KitButton::setCornerRadius(std::optional<qreal> radius) {
    mRadius = radius;
    update();
}

// The reference is resolved in colors() at each paint, so a fill taken from the palette follows
// the theme.
void KitButton::setFillColor(std::optional<KitColorRef> fill) {
    mFill = std::move(fill);
    update();
}

void KitButton::setLoading(bool loading) {
    // Without this a repeated call would go through the cursor and spinner updates again for
    // nothing.
    if (mLoading == loading)
        return;
    mLoading = loading;
    // A press under way is dropped, or the button would still be down when loading ends.
    if (loading)
        setDown(false);
    setCursor(loading ? Qt::ArrowCursor : Qt::PointingHandCursor);
    syncSpinner();
    update();
}

// The spinner turns only while the button is both loading and visible. setLoading(), showEvent()
// and hideEvent() each call this, so a hidden button costs no timer ticks and one shown again
// while loading resumes.
void KitButton::syncSpinner() {
    if (mLoading && isVisible())
        mSpin->start();
    else
        mSpin->stop();
}

// Settles the colours in three steps, each overriding the one before: the variant, then a fill set
// by the caller, then a label colour set by the caller. paintEvent() uses the label colour for the
// text, the icon, the spinner and the hover wash.
KitButton::Colors KitButton::colors() const {
    const AppPalette &p = AppPalette::of(this);
    const bool enabled = isEnabled();
    const QColor red = QColor::fromRgba(kDestructiveRed);
    const QColor white(Qt::white);
    Colors c;
    switch (mVariant) {
    case Variant::Filled:
        c.fill = enabled ? p.accent : p.accentSoft;
        c.label = enabled ? p.onAccent : withOpacity(p.accent, 0.5);
        break;
    case Variant::Tonal:
        c.fill = enabled ? p.accentSoft : p.surfaceMuted;
        c.label = enabled ? p.accentStrong : p.textTertiary;
        break;
    case Variant::Outlined:
        c.outline = p.border;
        c.label = enabled ? p.textPrimary : p.textTertiary;
        break;
    case Variant::Text:
        c.label = enabled ? p.accentStrong : p.textTertiary;
        break;
    case Variant::Destructive:
        c.fill = enabled ? red : withOpacity(red, 0.4);
        c.label = enabled ? white : withOpacity(white, 0.8);
        break;
    }
    if (mFill) {
        const QColor fill = mFill->resolve(p);
        c.fill = enabled ? fill : withOpacity(fill, 0.4);
        // A fill set by the caller replaces the variant's look as a whole, so the border of
        // Outlined goes too.
        c.outline = QColor();
        // White reads on the darker fills callers give; on the bright accent only the dark label does.
        const QColor label = fill == p.accent ? p.onAccent : white;
        c.label = enabled ? label : withOpacity(label, 0.8);
    }
    // A disabled button keeps its faded label, whatever colour was set.
    if (enabled && mLabelColor)
        c.label = kitColor(p, *mLabelColor);
    return c;
}

QFont KitButton::labelFont() const {
    if (mLabelFont)
        return *mLabelFont;
    // Text buttons are one size smaller than the others: 15, 14 and 13 for Large, Regular and
    // Small against 16, 15 and 14. sizeHint() and paintEvent() both take the font from here, so
    // measured and drawn widths agree.
    const int size = mSize == Size::Large ? 16 : mSize == Size::Small ? 14 : 15;
    switch (mVariant) {
    case Variant::Outlined:
        return AppTypography::font(FontRole::Text, size, 500);
    case Variant::Text:
        return AppTypography::font(FontRole::Text, size - 1, 500);
    default:
        return AppTypography::font(FontRole::Text, size, 600);
    }
}

qreal KitButton::cornerRadius() const {
    if (mRadius)
        return *mRadius;
    return mSize == Size::Large ? 14 : mSize == Size::Small ? 10 : 12;
}

// Also the least width in sizeHint(), so a button with a short label or just an icon does not get
// narrower than it is high.
int KitButton::presetHeight() const {
    const bool text = mVariant == Variant::Text;
    switch (mSize) {
    case Size::Large:
        return text ? 48 : 54;
    case Size::Small:
        return text ? 32 : 36;
    case Size::Regular:
        break;
    }
    return text ? 40 : 48;
}

int KitButton::horizontalPadding() const {
    if (mVariant == Variant::Text)
        return 8;
    return mSize == Size::Large ? 20 : mSize == Size::Small ? 12 : 16;
}

QSize KitButton::sizeHint() const {
    // The label decides the width also while the spinner stands in for it.
    int w = int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(text()))) + 2 * horizontalPadding();
    if (mIcon)
        w += mIconSize + (text().isEmpty() ? 0 : kButtonIconGap);
    return QSize(std::max(w, presetHeight()), presetHeight());
}

// The same as the hint, so a layout that honours it does not squeeze the label into an ellipsis.
QSize KitButton::minimumSizeHint() const { return sizeHint(); }

void KitButton::paintEvent(QPaintEvent *) {
    const Colors c = colors();
    const QRectF box = rect();
    // A radius above half the height is cut to a pill: 30 on a button 48 high becomes 24.
    const qreal radius = std::min(cornerRadius(), box.height() / 2);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    paintRoundedRect(p, box, radius, c.fill, c.outline, 1);

    // Painted after the fill and before the label, so it tints the surface and leaves the text
    // clear. Pressed wins over hovered.
    if (isEnabled() && !mLoading && (isDown() || underMouse()))
        paintRoundedWash(p, box, radius, withOpacity(c.label, isDown() ? kPressOverlay : kHoverOverlay));

    // The spinner takes the place of both icon and label. The button keeps its width, since
    // sizeHint() does not look at the loading state.
    if (mLoading) {
        const QRectF spinner(box.center().x() - kButtonSpinnerSize / 2.0, box.center().y() - kButtonSpinnerSize / 2.0,
                             kButtonSpinnerSize, kButtonSpinnerSize);
        KitSpinner::paintArc(p, spinner, mSpinAngle, c.label, 2.2);
        return;
    }

    const QFont font = labelFont();
    const QFontMetricsF fm(font);
    const qreal textWidth = std::min<qreal>(fm.horizontalAdvance(text()), box.width() - 2 * horizontalPadding());
    const qreal iconWidth = mIcon ? mIconSize + (text().isEmpty() ? 0 : kButtonIconGap) : 0;
    // Icon and label are centred as one group. In a button 119 wide with a label of 61 and an icon
    // of 18 + 8, x is 59.5 - 43.5 = 16, and the label starts at 42.
    qreal x = box.center().x() - (textWidth + iconWidth) / 2;
    if (mIcon) {
        AppIcons::paint(p, QRectF(x, box.center().y() - mIconSize / 2.0, mIconSize, mIconSize), mIcon,
                        c.label);
        x += iconWidth;
    }
    p.setFont(font);
    p.setPen(c.label);
    p.drawText(QRectF(x, box.top(), textWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(text(), Qt::ElideRight, textWidth));
}

// A position that does not hit cannot press the button, so clicks do nothing while it is loading,
// though it stays enabled and keeps the focus.
bool KitButton::hitButton(const QPoint &pos) const { return !mLoading && rect().contains(pos); }

void KitButton::keyPressEvent(QKeyEvent *event) {
    if (mLoading && activatesButton(event)) {
        // Accepted although nothing happens, so the key does not travel on to a parent that would
        // act on it.
        event->accept();
        return;
    }
    // Enter activates a focused button as Space does.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        // Shows the button pressed for a moment before it clicks, as a mouse click would.
        // Auto-repeats do not reach this branch, so a held Enter does not click again and again.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void KitButton::keyReleaseEvent(QKeyEvent *event) {
    // Loading may begin between press and release; the release is then swallowed here and makes no
    // click.
    if (mLoading && activatesButton(event)) {
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void KitButton::showEvent(QShowEvent *event) {
    QAbstractButton::showEvent(event);
    syncSpinner();
}

void KitButton::hideEvent(QHideEvent *event) {
    QAbstractButton::hideEvent(event);
    syncSpinner();
}

// KitSwitch

KitSwitch::KitSwitch(QWidget *parent) : QAbstractButton(parent), mSlide(new QVariantAnimation(this)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    KitFocusRing::ensureInstalled();
    // A negative radius makes the ring a pill, half the widget's height, to match the round track.
    KitFocusRing::setRadius(this, -1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mSlide->setDuration(kSlideMs);
    mSlide->setEasingCurve(QEasingCurve::OutCubic);
    connect(mSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mPosition = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // Stopped first, so that a slide still running cannot overwrite the position set below.
        mSlide->stop();
        // Nobody sees a hidden switch slide, so it takes its end position at once and is right
        // when first shown.
        if (!isVisible()) {
            mPosition = on ? 1 : 0;
            update();
            return;
        }
        // Starts from where the thumb is drawn now: toggled back at 0.6, it slides from 0.6 to 0
        // without a jump.
        mSlide->setStartValue(mPosition);
        mSlide->setEndValue(on ? 1.0 : 0.0);
        mSlide->start();
    });
    repaintOnThemeChange(this);
}

namespace {
// Mixes each channel in a straight line, alpha included: from alpha 0.4 to 0.8, t = 0.5 gives 0.6.
// t is clamped because a value outside 0 to 1 could push a channel out of range.
QColor kitSwitchBlend(const QColor &off, const QColor &on, qreal t) {
    t = std::clamp<qreal>(t, 0, 1);
    return QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t, off.greenF() + (on.greenF() - off.greenF()) * t,
                            off.blueF() + (on.blueF() - off.blueF()) * t,
                            off.alphaF() + (on.alphaF() - off.alphaF()) * t);
}
} // namespace

// Sets the colours of the on state; the off state keeps its white thumb and faded grey track. The
// references are resolved when painting, so they follow the theme.
void KitSwitch::setOnColors(KitColorRef thumb, KitColorRef track, qreal trackOpacity) {
    mOnThumb = thumb;
    mOnTrack = track;
    mOnTrackOpacity = trackOpacity;
    update();
}

QColor KitSwitch::trackColor() const {
    const AppPalette &p = AppPalette::of(this);
    // Blended by the animated position and not by the checked state, so the colour changes along
    // with the slide.
    return kitSwitchBlend(withOpacity(p.textTertiary, 0.4), withOpacity(mOnTrack.resolve(p), mOnTrackOpacity),
                          mPosition);
}

QColor KitSwitch::thumbColor() const {
    return kitSwitchBlend(Qt::white, mOnThumb.resolve(AppPalette::of(this)), mPosition);
}

void KitSwitch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QSize hint = sizeHint();
    // The track keeps its hinted size and is centred if the widget is given more room.
    const QRectF track((width() - hint.width()) / 2.0, (height() - hint.height()) / 2.0, hint.width(), hint.height());
    paintRoundedRect(p, track, track.height() / 2, trackColor());
    constexpr qreal inset = 3;
    // The thumb fills the track's height less the inset on both sides. On a track 44 by 24 it
    // would be 18 wide and travel 44 - 6 - 18 = 20, from 3 to 23 off the left edge.
    const qreal d = track.height() - 2 * inset;
    const qreal x = track.left() + inset + (track.width() - 2 * inset - d) * std::clamp<qreal>(mPosition, 0, 1);
    p.setPen(Qt::NoPen);
    // A faint shadow one pixel lower, drawn first so that the thumb covers all but its lower edge.
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawEllipse(QRectF(x, track.top() + inset + 1, d, d));
    p.setBrush(thumbColor());
    p.drawEllipse(QRectF(x, track.top() + inset, d, d));
}

// KitCheckBox

namespace {
constexpr int kCheckBoxSide = 18;
constexpr int kCheckBoxGap = 10;
} // namespace

KitCheckBox::KitCheckBox(const QString &text, QWidget *parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    KitFocusRing::ensureInstalled();
    // Set on the widget because both sizeHint() and paintEvent() read font(); a caller's setFont()
    // changes the two together.
    setFont(AppTypography::font(FontRole::Text, 15));
    repaintOnThemeChange(this);
}

QColor KitCheckBox::boxColor() const {
    return isChecked() ? AppPalette::of(this).accent : QColor(Qt::transparent);
}

QSize KitCheckBox::sizeHint() const {
    const QFontMetrics fm(font());
    // The gap counts only with a label: a text 50 wide gives 18 + 10 + 50 = 78, no text gives 18.
    const int textWidth = text().isEmpty() ? 0 : kCheckBoxGap + fm.horizontalAdvance(text());
    return QSize(kCheckBoxSide + textWidth, std::max(24, fm.height()));
}

void KitCheckBox::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // At the left edge, centred in the height: 3 from the top when the widget is 24 high.
    const QRectF box(0, (height() - kCheckBoxSide) / 2.0, kCheckBoxSide, kCheckBoxSide);
    if (isChecked()) {
        paintRoundedRect(p, box, 4, isEnabled() ? pal.accent : pal.accentSoft);
        QPen tick(Qt::white, 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        p.drawPath(kitTickPath(box));
    } else {
        paintRoundedRect(p, box, 4, QColor(), isEnabled() ? pal.border : pal.divider, 2);
    }
    if (text().isEmpty())
        return;
    p.setPen(isEnabled() ? pal.textPrimary : pal.textTertiary);
    p.setFont(font());
    p.drawText(QRectF(kCheckBoxSide + kCheckBoxGap, 0, width() - kCheckBoxSide - kCheckBoxGap, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}

// KitSegmentedControl

namespace {
constexpr int kSegmentHeight = 36;
constexpr qreal kSegmentInset = 3;
} // namespace

KitSegmentedControl::KitSegmentedControl(QWidget *parent) : QWidget(parent), mSlide(new QVariantAnimation(this)) {
    // The whole control is one Tab stop; the arrow keys move between its segments.
    setFocusPolicy(Qt::StrongFocus);
    KitFocusRing::ensureInstalled();
    // The ring goes around the track in paintEvent(), so no overlay is laid on top. The watch
    // still repaints this widget when the ring comes or goes.
    KitFocusRing::setPaintedByWidget(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFont(AppTypography::font(FontRole::Text, 14, 500));
    mSlide->setDuration(kSlideMs);
    mSlide->setEasingCurve(QEasingCurve::OutCubic);
    connect(mSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mIndicator = v.toReal();
        update();
    });
    repaintOnThemeChange(this);
}

// The value is the segment's own index, as count() is read before the append: the first segment
// gets 0.
int KitSegmentedControl::addSegment(const QString &label) { return addVariantSegment(label, QVariant(count())); }

int KitSegmentedControl::addVariantSegment(const QString &label, const QVariant &value) {
    mSegments.append(Segment{label, value});
    updateGeometry();
    update();
    return count() - 1;
}

QString KitSegmentedControl::label(int index) const {
    return index >= 0 && index < count() ? mSegments[index].label : QString();
}

// An index of -1 clears the selection; others out of range, and the current one, are ignored
// without a signal.
void KitSegmentedControl::setCurrentIndex(int index) {
    if (index < -1 || index >= count() || index == mCurrent)
        return;
    const int previous = mCurrent;
    mCurrent = index;
    mSlide->stop();
    // With nothing to slide from or to, or nobody to see it, the indicator jumps. A cleared
    // selection parks it at 0, where paintEvent() does not draw it.
    if (previous < 0 || index < 0 || !isVisible()) {
        mIndicator = std::max(index, 0);
    } else {
        // Starts from the drawn place, so a new choice in mid-slide goes on from there.
        mSlide->setStartValue(mIndicator);
        mSlide->setEndValue(qreal(index));
        mSlide->start();
    }
    update();
    // Emitted last, so a slot that asks for the current index gets the new one.
    Q_EMIT currentIndexChanged(index);
}

// Selects the first segment with an equal value. True means that one was found, even if it was
// current already and nothing changed.
bool KitSegmentedControl::selectVariant(const QVariant &value) {
    for (int i = 0; i < count(); ++i) {
        if (mSegments[i].value == value) {
            setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

QRect KitSegmentedControl::segmentRect(int index) const {
    if (index < 0 || index >= count())
        return {};
    const qreal w = qreal(width()) / count();
    // Both edges are rounded down from the exact ones, so neighbours meet without gap or overlap:
    // 100 split in three gives edges 0, 33, 66 and 100, and the last segment takes the spare
    // pixel.
    return QRect(int(index * w), 0, int((index + 1) * w) - int(index * w), height());
}

int KitSegmentedControl::indexAt(const QPoint &pos) const {
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(pos))
            return i;
    }
    return -1;
}

QSize KitSegmentedControl::sizeHint() const {
    // Measured in the heavier weight of the selected label, so no label needs more room once it is
    // chosen.
    const QFontMetrics fm(AppTypography::font(FontRole::Text, 14, 600));
    int widest = 0;
    for (const Segment &s : mSegments)
        widest = std::max(widest, fm.horizontalAdvance(s.label));
    // Segments share one width, that of the widest label plus 24: three with a widest label of 50
    // give 3 * 74 = 222. An empty control counts as one segment.
    return QSize(std::max(1, count()) * (widest + 24), kSegmentHeight);
}

// Far below the label widths; paintEvent() elides labels that do not fit.
QSize KitSegmentedControl::minimumSizeHint() const { return QSize(count() * 32, kSegmentHeight); }

// The path for mouse and keys. activated() is emitted even when the segment was current already,
// while currentIndexChanged() comes first and only on a change; setting the index from code emits
// no activated().
void KitSegmentedControl::userSelect(int index) {
    if (index < 0)
        return;
    setCurrentIndex(index);
    Q_EMIT activated(index);
}

void KitSegmentedControl::mousePressEvent(QMouseEvent *event) {
    // Remembers the segment under the press, for the release to compare with. Other buttons and
    // misses leave -1, and the event is then ignored and passes to the parent.
    mPressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
    event->setAccepted(mPressed >= 0);
}

void KitSegmentedControl::mouseReleaseEvent(QMouseEvent *event) {
    const int index = indexAt(event->position().toPoint());
    // A press that slides off to another segment before the release chooses nothing.
    const bool tap = event->button() == Qt::LeftButton && index >= 0 && index == mPressed;
    mPressed = -1;
    if (tap)
        userSelect(index);
}

void KitSegmentedControl::keyPressEvent(QKeyEvent *event) {
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0 || count() == 0) {
        // Keys with no use here go to the base class, so the parent can still handle them.
        QWidget::keyPressEvent(event);
        return;
    }
    const int dir = layoutDirection() == Qt::RightToLeft ? -step : step;
    // Stops at the ends and does not wrap: a step past the last of three clamps 3 to 2, which
    // emits activated() but no change. With no selection (-1) either arrow lands on the first
    // segment.
    userSelect(std::clamp(mCurrent + dir, 0, count() - 1));
}

void KitSegmentedControl::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF track = rect();
    paintRoundedRect(p, track, 10, pal.border);
    if (mCurrent >= 0 && count() > 0) {
        const qreal w = track.width() / count();
        // mIndicator is fractional during a slide: at 1.5 with segments 100 wide the indicator
        // starts at 153 and is 94 wide.
        const QRectF indicator(mIndicator * w + kSegmentInset, kSegmentInset, w - 2 * kSegmentInset,
                               track.height() - 2 * kSegmentInset);
        paintRoundedRect(p, indicator, 8, pal.surface);
    }
    const QFont regular = font();
    QFont selected = regular;
    selected.setWeight(QFont::DemiBold);
    for (int i = 0; i < count(); ++i) {
        const bool on = i == mCurrent;
        p.setFont(on ? selected : regular);
        p.setPen(on ? pal.textPrimary : pal.textSecondary);
        // Keeps the text 6 clear of each side, and the label is elided to what remains.
        const QRect r = segmentRect(i).adjusted(6, 0, -6, 0);
        p.drawText(r, Qt::AlignCenter, QFontMetrics(p.font()).elidedText(mSegments[i].label, Qt::ElideRight, r.width()));
    }
    // Painted last so that the segments do not cover it, with the same radius as the track.
    if (KitFocusRing::visibleOn(this))
        KitFocusRing::paint(p, track, 10, this);
}

// KitIconButton

KitIconButton::KitIconButton(uint codePoint, KitColorRef color, QWidget *parent)
    : QAbstractButton(parent), mGlyph(codePoint), mColor(color) {
    setCursor(Qt::PointingHandCursor);
    KitFocusRing::ensureInstalled();
    KitFocusRing::setRadius(this, -1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tab reaches the button, but a click leaves the focus where it was, for example in the field
    // beside it.
    setFocusPolicy(Qt::TabFocus);
    repaintOnThemeChange(this);
    repaintOnHover(this);
}

void KitIconButton::setIconGlyph(uint codePoint) {
    mGlyph = codePoint;
    // The glyph and the flag for its icon set change together; setMaterialIcon() sets the flag
    // again.
    mMaterial = false;
    update();
}

void KitIconButton::setMaterialIcon(uint glyph) {
    mGlyph = glyph;
    mMaterial = true;
    update();
}

void KitIconButton::setColor(KitColorRef color) {
    mColor = color;
    update();
}

void KitIconButton::setMetrics(int edge, int glyph) {
    mEdge = edge;
    mGlyphSize = glyph;
    updateGeometry();
    update();
}

// Either part may be left empty. A negative radius means fully round, both for the frame in
// paintEvent() and for the focus ring.
void KitIconButton::setFrame(std::optional<KitColorRef> fill, std::optional<KitColorRef> outline, qreal radius) {
    mFrameFill = std::move(fill);
    mFrameOutline = std::move(outline);
    mFrameRadius = radius;
    KitFocusRing::setRadius(this, radius);
    update();
}

// Without a frame fill this is an invalid colour, as is the outline's counterpart below.
QColor KitIconButton::frameFillColor() const { return mFrameFill ? mFrameFill->resolve(AppPalette::of(this)) : QColor(); }

QColor KitIconButton::frameOutlineColor() const {
    return mFrameOutline ? mFrameOutline->resolve(AppPalette::of(this)) : QColor();
}

void KitIconButton::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The disabled grey replaces the button's own colour, for the glyph as for the wash.
    const QColor colour = isEnabled() ? mColor.resolve(pal) : pal.textTertiary;
    const QRectF box(rect());
    const qreal radius = mFrameRadius < 0 ? std::min(box.width(), box.height()) / 2 : mFrameRadius;
    if (mFrameFill || mFrameOutline)
        paintRoundedRect(p, box, radius, frameFillColor(), frameOutlineColor(), mFrameOutline ? 1 : 0);
    // Focus gets the hover wash as well, however it arrived; the ring is a separate mark that
    // shows in keyboard mode.
    if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(colour, isDown() ? kPressOverlay : kHoverOverlay));
        // The wash follows the frame's corners; without a frame it is an ellipse filling the
        // widget.
        if (mFrameFill || mFrameOutline)
            p.drawRoundedRect(box, radius, radius);
        else
            p.drawEllipse(box);
    }
    // Centred by its own size: a glyph of 20 in a button 40 wide starts at 10.
    const QRectF glyph(width() / 2.0 - mGlyphSize / 2.0, height() / 2.0 - mGlyphSize / 2.0, mGlyphSize, mGlyphSize);
    KitIcon::paintGlyph(p, glyph, mGlyph, mMaterial, colour);
}

#include "moc_kit_buttons.cpp"
