/*
 * Builds and paints the small widgets the filter page is made of: captions, chips, check rows, a
 * framed box and the empty message. A tap leaves a chip or row as a signal, and the owner writes
 * the outcome back with setSelected or setValue, neither of which signals a tap again. In a chip
 * that call moves mProgress, at once or through the animation, and paintEvent blends its two looks
 * by it. Colours are read from the palette at paint time, so a theme change needs only a repaint.
 */
#include "catalog/screens/extended_filters_parts.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>

namespace {

constexpr qreal kFilterChipSelectedFillOpacity = 0.14;

// Mixes each channel linearly, alpha included: alpha 1 going to 0.14 is 0.57 at t = 0.5. The clamp
// keeps the result between the two colours.
QColor filterPartsBlend(const QColor &from, const QColor &to, qreal t) {
    t = std::clamp<qreal>(t, 0, 1);
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// Returns a function of the palette instead of a finished style, so the caption's colour comes
// from whichever palette it is called with.
KitTextStyle filterSectionTitleStyle() {
    return [](const AppPalette &p) {
        QFont font = AppTypography::font(FontRole::Text, 10, 700);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        return TextStyle{font, std::nullopt, p.textTertiary};
    };
}

// The magnifier of the empty result, textTertiary at 40 %.
class FilterEmptyGlyph : public QWidget {
public:
    explicit FilterEmptyGlyph(QWidget *parent) : QWidget(parent) {
        setFixedSize(40, 40);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        KitIcon::paintGlyph(p, rect(), AppIcon::Search, false,
                            withOpacity(AppPalette::of(this).textTertiary, 0.4));
    }
};

} // namespace

FilterSectionTitle::FilterSectionTitle(const QString &caption, QWidget *parent)
    : KitLabel(caption.toUpper(), filterSectionTitleStyle(), parent) {}

FilterChipTile::FilterChipTile(const QString &label, bool compact, QWidget *parent)
    : QAbstractButton(parent), mCompact(compact), mChange(new QVariantAnimation(this)) {
    setText(label);
    // Checkable so a screen reader hears its state (and each change); a tap leaves the state to
    // the owner (nextCheckState).
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions: a layout keeps the chip at its sizeHint and does not stretch the
    // pill.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(labelFont());
    mChange->setDuration(kChangeMs);
    // Painting reads mProgress and not the animation, so setSelected can also set it directly when
    // nothing is to be animated.
    connect(mChange, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mProgress = v.toReal();
        update();
    });
    repaintOnThemeChange(this);
}

// Asking for the state the chip already has returns early, so an owner may call this on every
// refresh without restarting a running change.
void FilterChipTile::setSelected(bool selected) {
    if (mSelected == selected)
        return;
    mSelected = selected;
    // The empty nextCheckState stops only the button's own toggling on a click; setChecked still
    // works, which makes this the place where the checked state follows mSelected.
    setChecked(selected);
    mChange->stop();
    const qreal target = selected ? 1.0 : 0.0;
    // A chip that is not on screen, such as one just created, jumps straight to its final look
    // instead of animating when nobody sees it.
    if (!isVisible()) {
        mProgress = target;
        update();
        return;
    }
    // Starts from the look reached so far: a chip deselected at 0.6 runs from 0.6 down to 0 with
    // no jump, still over the full kChangeMs.
    mChange->setStartValue(mProgress);
    mChange->setEndValue(target);
    mChange->start();
}

FilterChipTile::Look FilterChipTile::lookFor(bool selected) const {
    const AppPalette &p = AppPalette::of(this);
    if (selected)
        return {withOpacity(p.accent, kFilterChipSelectedFillOpacity), p.accent, 1, p.accentStrong};
    return {p.surface, p.border, 0.5, p.textSecondary};
}

// Both looks are computed anew on each call, so a theme change in the middle of an animation is
// picked up. Halfway, the outline is 0.5 + (1 - 0.5) * 0.5 = 0.75 px wide.
FilterChipTile::Look FilterChipTile::currentLook() const {
    const Look off = lookFor(false);
    const Look on = lookFor(true);
    return {filterPartsBlend(off.fill, on.fill, mProgress), filterPartsBlend(off.border, on.border, mProgress),
            off.borderWidth + (on.borderWidth - off.borderWidth) * mProgress,
            filterPartsBlend(off.label, on.label, mProgress)};
}

QFont FilterChipTile::labelFont() const { return AppTypography::font(FontRole::Text, mCompact ? 12 : 13, 600); }

// Measured with the same labelFont() that paintEvent draws with; the two must stay in step or the
// label gets clipped. A compact label 40 px wide gives 40 + 2 * 10 + 1 = 61 px.
QSize FilterChipTile::sizeHint() const {
    const QFontMetrics fm(labelFont());
    const int padH = mCompact ? 10 : 14;
    const int padV = mCompact ? 6 : 8;
    return QSize(fm.horizontalAdvance(text()) + 2 * padH + 1, fm.height() + 2 * padV);
}

void FilterChipTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const Look look = currentLook();
    const QRectF box = rect();
    paintRoundedRect(p, box, box.height() / 2, look.fill, look.border, look.borderWidth);
    p.setFont(labelFont());
    p.setPen(look.label);
    p.drawText(box, Qt::AlignCenter, text());
}

CompactCheckboxTile::CompactCheckboxTile(const QString &label, QWidget *parent)
    : Pressable(parent), mCheck(new KitCheckBox),
      mLabel(new KitLabel(label, KitLabel::style(FontRole::Text, 13, 600, KitColor::TextPrimary))) {
    setCursor(Qt::PointingHandCursor);
    mCheck->setObjectName(QStringLiteral("compactCheckbox"));
    mLabel->setObjectName(QStringLiteral("compactCheckboxLabel"));
    // The tile is the keyboard's one stop and is read as the check box.
    mCheck->setFocusPolicy(Qt::NoFocus);
    setAccessibleRole(QAccessible::CheckBox);
    setAccessibleChecked(false);
    // toggled fires for clicks and for setChecked alike, so the state a screen reader hears also
    // follows setValue.
    connect(mCheck, &QAbstractButton::toggled, this, [this](bool on) { setAccessibleChecked(on); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    row->addWidget(mCheck);
    row->addWidget(mLabel, 1);
    // A tap on the row leaves the box as it is and reports the opposite value; the box moves when
    // the owner calls setValue.
    connect(this, &Pressable::clicked, this, [this] { Q_EMIT changed(!value()); });
    // The box has already flipped itself here, so its new state is passed on as it is. Listening
    // to clicked and not toggled keeps setValue from emitting changed and looping back to the
    // owner.
    connect(mCheck, &QAbstractButton::clicked, this, [this](bool checked) { Q_EMIT changed(checked); });
}

bool CompactCheckboxTile::value() const { return mCheck->isChecked(); }

void CompactCheckboxTile::setValue(bool value) {
    if (mCheck->isChecked() != value)
        mCheck->setChecked(value);
}

FilterBox::FilterBox(QWidget *parent) : QWidget(parent) { repaintOnThemeChange(this); }

void FilterBox::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    paintRoundedRect(p, rect(), 10, pal.surface, pal.border, 0.5);
}

FilterEmptyResults::FilterEmptyResults(QWidget *parent)
    : QWidget(parent), mGlyph(new FilterEmptyGlyph(this)),
      mText(new KitLabel(QStringLiteral("По выбранным параметрам ничего не найдено"),
                         KitLabel::style(FontRole::Text, 14, 400, KitColor::TextTertiary))) {
    mText->setObjectName(QStringLiteral("emptyResultsText"));
    mText->setAlignment(Qt::AlignCenter);
    mText->setWordWrap(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    // Equal stretches above and below keep the glyph and text in the middle of whatever height the
    // message is given.
    column->addStretch(1);
    column->addWidget(mGlyph, 0, Qt::AlignHCenter);
    column->addWidget(mText);
    column->addStretch(1);
}

// Repeats the colour FilterEmptyGlyph paints with; change both together.
QColor FilterEmptyResults::glyphColor() const { return withOpacity(AppPalette::of(this).textTertiary, 0.4); }

#include "moc_extended_filters_parts.cpp"
