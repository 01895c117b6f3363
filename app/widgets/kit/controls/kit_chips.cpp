/*
 * Small self-painted widgets: chips, a pill and a badge, plus a wrapping layout and a group that
 * arranges chips in it. Colours are resolved through AppPalette::of(this) whenever they are needed
 * instead of being stored, so a theme change calls for a repaint and no new state. sizeHint() and
 * paintEvent() walk the same paddings, gaps and fonts separately, so a change to one must be made
 * in the other. In a group, a click first toggles the chip, then reaches onChipClicked(), which
 * applies the selection rule and emits selectionChanged().
 */
#include "widgets/kit/controls/kit_chips.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/controls/focus_ring.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Metrics in pixels, shared by the size hints and the painting of the chip (first four), the pill
// and the badge.
constexpr int kChipHeight = 32;
constexpr int kChipPad = 12;
constexpr int kChipIcon = 16;
constexpr int kChipGap = 6;
constexpr int kPillHeight = 24;
constexpr int kPillPad = 10;
constexpr int kPillIcon = 14;
constexpr int kBadgeHeight = 18;
constexpr int kBadgeDot = 8;

QFont kitChipFont() { return AppTypography::font(FontRole::Text, 14, 500); }
QFont kitChipCountFont() { return AppTypography::font(FontRole::Text, 13, 600); }
QFont kitPillFont() { return AppTypography::font(FontRole::Text, 12, 600); }
QFont kitBadgeFont() { return AppTypography::font(FontRole::Text, 11, 700); }

} // namespace

// KitChip

KitChip::KitChip(const QString &text, QWidget *parent) : QAbstractButton(parent) {
    setText(text);
    KitFocusRing::ensureInstalled();
    KitFocusRing::setRadius(this, -1);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    repaintOnThemeChange(this);
    repaintOnHover(this);
}

void KitChip::setIconGlyph(uint codePoint) {
    mIcon = codePoint;
    updateGeometry();
    update();
}

// A count of 0 is still drawn, because the tests look at whether the optional holds a value; only
// nullopt removes the number and its space.
void KitChip::setCount(std::optional<int> count) {
    mCount = count;
    updateGeometry();
    update();
}

KitChip::Colors KitChip::colors() const {
    const AppPalette &p = AppPalette::of(this);
    if (isChecked())
        return {p.accentSoft, p.accent, p.accentStrong};
    return {p.surface, p.border, p.textPrimary};
}

QSize KitChip::sizeHint() const {
    // Text advances are fractional and are rounded up so the label is not cut. A 50.3 px label
    // gives 24 + 51 = 75; an icon adds 16 + 6, making 97.
    int w = 2 * kChipPad + int(std::ceil(QFontMetricsF(kitChipFont()).horizontalAdvance(text())));
    if (mIcon)
        w += kChipIcon + kChipGap;
    if (mCount)
        w += kChipGap + int(std::ceil(QFontMetricsF(kitChipCountFont()).horizontalAdvance(QString::number(*mCount))));
    return QSize(w, kChipHeight);
}

void KitChip::paintEvent(QPaintEvent *) {
    const Colors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Set before anything is drawn, so fill, outline, icon and both texts fade together.
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF box = rect();
    const qreal radius = box.height() / 2;
    paintRoundedRect(p, box, radius, c.fill, c.outline, 1);
    // The wash is the label colour at low opacity, so it follows the checked state too. Pressed
    // (12 %) wins over hovered (5 %), and a disabled chip gets neither.
    if (isEnabled() && (isDown() || underMouse()))
        paintRoundedWash(p, box, radius, withOpacity(c.label, isDown() ? 0.12 : 0.05));
    qreal x = kChipPad;
    if (mIcon) {
        AppIcons::paint(p, QRectF(x, (box.height() - kChipIcon) / 2, kChipIcon, kChipIcon), mIcon, c.label);
        x += kChipIcon + kChipGap;
    }
    p.setFont(kitChipFont());
    p.setPen(c.label);
    // The unrounded advance places the count right after the label; the extra pixel in the text
    // rectangle leaves room for the fraction.
    const qreal textWidth = QFontMetricsF(kitChipFont()).horizontalAdvance(text());
    p.drawText(QRectF(x, 0, textWidth + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += textWidth + kChipGap;
    if (mCount) {
        const AppPalette &pal = AppPalette::of(this);
        p.setFont(kitChipCountFont());
        p.setPen(isChecked() ? pal.accentStrong : pal.textSecondary);
        p.drawText(QRectF(x, 0, box.width() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(*mCount));
    }
}

// KitTintChip

namespace {
constexpr int kTintChipPad = 12;
constexpr int kTintChipGlyphGap = 4;
} // namespace

// Builds a look from one colour: fill and border take it at their own opacities, and just the
// label is swapped for the accent case.
KitTintChip::Look KitTintChip::Look::tinted(KitColorRef colour, qreal fillOpacity, qreal borderOpacity, int weight) {
    // A label in the accent tone takes the strong accent: the plain one is too light for text on a light tint.
    const KitColorRef label = colour == KitColorRef(KitColor::Accent) ? KitColorRef(KitColor::AccentStrong) : colour;
    return Look{label, colour, fillOpacity, colour, borderOpacity, weight};
}

KitTintChip::KitTintChip(const QString &label, Look look, qreal fontSize, int height, QWidget *parent)
    : QAbstractButton(parent), mLook(std::move(look)), mFontSize(fontSize), mHeight(height) {
    setText(label);
    KitFocusRing::ensureInstalled();
    setCursor(Qt::PointingHandCursor);
    KitFocusRing::setRadius(this, -1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    repaintOnThemeChange(this);
    repaintOnHover(this);
}

void KitTintChip::setLook(Look look) {
    if (look == mLook)
        return;
    // Weight is the one part of a look that reaches labelFont(), and so the one that can change
    // the width. It has to be compared before mLook is overwritten.
    const bool widthChanges = look.weight != mLook.weight;
    mLook = std::move(look);
    if (widthChanges)
        updateGeometry();
    update();
}

void KitTintChip::setTrailingGlyph(uint codePoint) {
    mTrailing = codePoint;
    updateGeometry();
    update();
}

// The look holds colour references, so the opacities are applied to whatever the current palette
// resolves them to.
KitTintChip::Colors KitTintChip::colors() const {
    const AppPalette &p = AppPalette::of(this);
    return {mLook.label.resolve(p), withOpacity(mLook.fill.resolve(p), mLook.fillOpacity),
            withOpacity(mLook.border.resolve(p), mLook.borderOpacity)};
}

QFont KitTintChip::labelFont() const { return AppTypography::font(FontRole::Text, mFontSize, mLook.weight); }

QSize KitTintChip::sizeHint() const {
    // The trailing glyph's edge is the font size plus 2, as in paintEvent(). At font size 13 it
    // adds 4 + 15 = 19 px to the padding and the label.
    int w = 2 * kTintChipPad + int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(text())));
    if (mTrailing)
        w += kTintChipGlyphGap + int(std::ceil(mFontSize + 2));
    return QSize(w, mHeight);
}

void KitTintChip::paintEvent(QPaintEvent *) {
    const Colors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel is taken off each side, so a 32 px high chip paints a 31 px high box with
    // radius 15.5. Label and glyph are centred on the full height, which has the same middle.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    paintRoundedRect(p, box, radius, c.fill, c.border, 1);
    if (isDown() || underMouse())
        paintRoundedWash(p, box, radius, withOpacity(c.label, isDown() ? 0.12 : 0.05));
    const QFont font = labelFont();
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    p.setFont(font);
    p.setPen(c.label);
    p.drawText(QRectF(kTintChipPad, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (mTrailing) {
        const qreal glyph = mFontSize + 2;
        AppIcons::paint(p, QRectF(kTintChipPad + textWidth + kTintChipGlyphGap, (height() - glyph) / 2, glyph, glyph),
                        mTrailing, c.label);
    }
}

// KitFlowLayout

KitFlowLayout::KitFlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), mHSpacing(hSpacing), mVSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

KitFlowLayout::~KitFlowLayout() {
    // The layout owns its items but not the widgets inside them, which belong to their parent
    // widget. takeAt() returns null once the list is empty, and that ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void KitFlowLayout::addItem(QLayoutItem *item) { mItems.append(item); }

QLayoutItem *KitFlowLayout::takeAt(int index) {
    // QLayout's contract asks for null on a bad index; callers that empty a layout rely on it to
    // stop.
    if (index < 0 || index >= mItems.size())
        return nullptr;
    return mItems.takeAt(index);
}

// A dry run of place(): no item is moved. The zero height does no harm, since place() reads only
// the position and width of the area.
int KitFlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

// The widest and the tallest minimum among the items, plus margins: enough for one item per row.
// The height needed for several rows comes from heightForWidth().
QSize KitFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : mItems)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void KitFlowLayout::setGeometry(const QRect &rect) {
    // The base class records the rectangle that geometry() reports, so it is called before the
    // items are placed.
    QLayout::setGeometry(rect);
    place(rect, true);
}

// Lays items left to right, wrapping when the next one does not fit, and returns the total height
// including margins. With apply false it only measures, so measuring and placing cannot disagree.
// Example without margins, width 100, both spacings 8, items 40, 40 and 30 wide and 32 high: they
// start at x 0 and 48, then the third would end at 126, so it wraps to y 40 and the result is 72.
int KitFlowLayout::place(const QRect &rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem *item : mItems) {
        // Items that report themselves empty, such as hidden widgets, take neither space nor
        // spacing.
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        // An item wider than the row (a nested flow) gets the row's width and its height there.
        if (hint.width() > area.width() && area.width() > 0) {
            hint.setWidth(area.width());
            if (item->hasHeightForWidth())
                hint.setHeight(item->heightForWidth(area.width()));
        }
        // QRect::right() is the last pixel inside, so + 1 gives the true edge and an item that
        // fits exactly stays in the row. The first test keeps a row's first item from wrapping,
        // which would otherwise leave an empty row above an oversized one.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + mVSpacing;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + mHSpacing;
        rowHeight = std::max(rowHeight, hint.height());
    }
    // y already contains the top margin, so only the bottom one is added. Without items the result
    // is the two vertical margins.
    return y + rowHeight - rect.y() + m.bottom();
}

// KitChipGroup

KitChipGroup::KitChipGroup(Selection selection, QWidget *parent) : QWidget(parent), mSelection(selection) {
    // Constructed with the widget as parent, the layout installs itself and is owned by it;
    // addChip() reaches it through layout().
    new KitFlowLayout(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Chips wrap, so the height depends on the width given; the policy tells the surrounding
    // layout so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

KitChip *KitChipGroup::addChip(const QString &label, uint icon, std::optional<int> count) {
    auto *chip = new KitChip(label);
    chip->setSelectable(true);
    chip->setIconGlyph(icon);
    chip->setCount(count);
    // A chip's position in this list is the index used by the selection methods. The pointers are
    // raw, so a chip must not be deleted while the group still uses it.
    mChips.append(chip);
    // The chip was created without a parent; adding it to the layout makes the group its parent
    // and owner.
    layout()->addWidget(chip);
    // Connected to clicked, which setChecked() does not emit, so the changes made by
    // setSelected(), clearSelection() and onChipClicked() itself do not come back here.
    connect(chip, &QAbstractButton::clicked, this, [this, chip] { onChipClicked(chip); });
    return chip;
}

QList<int> KitChipGroup::selectedIndexes() const {
    QList<int> out;
    for (int i = 0; i < mChips.size(); ++i) {
        if (mChips[i]->isChecked())
            out << i;
    }
    return out;
}

// The lowest checked index when several chips are selected, -1 when none is.
int KitChipGroup::selectedIndex() const {
    const QList<int> selected = selectedIndexes();
    return selected.isEmpty() ? -1 : selected.constFirst();
}

// An index out of range is ignored. Deselecting is allowed in Single mode too and may leave
// nothing chosen, unlike a tap by the user.
void KitChipGroup::setSelected(int index, bool selected) {
    if (index < 0 || index >= mChips.size())
        return;
    // The selection is compared as a whole, because selecting in Single mode first unchecks
    // everything. Going from chip 0 to chip 2 compares [0] with [2] and signals once; selecting
    // chip 0 again compares [0] with [0] and stays silent.
    const QList<int> before = selectedIndexes();
    if (selected && mSelection == Selection::Single) {
        for (KitChip *c : std::as_const(mChips))
            c->setChecked(false);
    }
    mChips[index]->setChecked(selected);
    if (selectedIndexes() != before)
        Q_EMIT selectionChanged();
}

void KitChipGroup::clearSelection() {
    const QList<int> before = selectedIndexes();
    for (KitChip *c : std::as_const(mChips))
        c->setChecked(false);
    if (!before.isEmpty())
        Q_EMIT selectionChanged();
}

// isChecked() is the state after the click. Outside Single mode the chips toggle freely and each
// click is announced.
void KitChipGroup::onChipClicked(KitChip *chip) {
    // The chip has toggled itself already.
    if (mSelection == Selection::Single) {
        if (!chip->isChecked()) {
            // A tap on the chosen chip leaves it chosen.
            chip->setChecked(true);
            return;
        }
        for (KitChip *other : std::as_const(mChips)) {
            if (other != chip)
                other->setChecked(false);
        }
    }
    Q_EMIT selectionChanged();
}

// KitPill

KitPill::KitPill(const QString &text, Tone tone, QWidget *parent) : QWidget(parent), mText(text), mTone(tone) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

void KitPill::setText(const QString &text) {
    mText = text;
    updateGeometry();
    update();
}

// The tone affects colours only, so the size hint stays valid and a repaint is enough.
void KitPill::setTone(Tone tone) {
    mTone = tone;
    update();
}

void KitPill::setIconGlyph(uint codePoint) {
    mIcon = codePoint;
    updateGeometry();
    update();
}

// A look takes over font, fill and label colour, and optionally height and radius. The tone is
// kept underneath and applies again after nullopt.
void KitPill::setLook(std::optional<Look> look) {
    mLook = std::move(look);
    updateGeometry();
    update();
}

QFont KitPill::labelFont() const { return mLook ? mLook->font : kitPillFont(); }

QColor KitPill::fillColor() const {
    const AppPalette &p = AppPalette::of(this);
    if (mLook)
        return mLook->fill.resolve(p);
    // A tone without a case here falls through to the neutral fill below; labelColor() is built
    // the same way, so a new tone needs a case in both.
    switch (mTone) {
    case Tone::Neutral:
        return p.surfaceMuted;
    case Tone::Accent:
        return p.accentSoft;
    case Tone::Success:
        return p.successSoft;
    case Tone::Warning:
        return p.warningSoft;
    case Tone::Info:
        return p.infoSoft;
    case Tone::Error:
        return withOpacity(kitColor(p, KitColor::Error), 0.12);
    }
    return p.surfaceMuted;
}

QColor KitPill::labelColor() const {
    const AppPalette &p = AppPalette::of(this);
    if (mLook)
        return mLook->label.resolve(p);
    switch (mTone) {
    case Tone::Neutral:
        return p.textSecondary;
    case Tone::Accent:
        return p.accentStrong;
    case Tone::Success:
        return p.successText;
    case Tone::Warning:
        return p.warningText;
    case Tone::Info:
        return p.infoText;
    case Tone::Error:
        return kitColor(p, KitColor::Error);
    }
    return p.textSecondary;
}

QSize KitPill::sizeHint() const {
    int w = 2 * kPillPad + int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(mText)));
    // The 4 is the gap between icon and text, repeated in paintEvent(); change the two together.
    if (mIcon)
        w += kPillIcon + 4;
    // A look's height counts only when positive; otherwise the pill keeps the standard 24.
    return QSize(w, mLook && mLook->height > 0 ? mLook->height : kPillHeight);
}

void KitPill::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = rect();
    // A look's radius of 0 gives square corners; a negative one, like no look at all, gives fully
    // round ends, 12 for a 24 px high pill.
    paintRoundedRect(p, box, mLook && mLook->radius >= 0 ? mLook->radius : box.height() / 2, fillColor());
    const QColor label = labelColor();
    qreal x = kPillPad;
    if (mIcon) {
        AppIcons::paint(p, QRectF(x, (box.height() - kPillIcon) / 2, kPillIcon, kPillIcon), mIcon, label);
        x += kPillIcon + 4;
    }
    p.setFont(labelFont());
    p.setPen(label);
    // The width left between the paddings, plus one pixel to spare. A 40.4 px text without an icon
    // makes the pill 61 wide and gets 61 - 10 - 10 + 1 = 42.
    p.drawText(QRectF(x, 0, box.width() - x - kPillPad + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, mText);
}

// KitBadge

KitBadge::KitBadge(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Mouse events pass to the widget beneath, so a badge laid over a button does not block clicks
    // on it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
    sync();
}

void KitBadge::setCount(int count) {
    mCount = count;
    sync();
}

void KitBadge::setDot(bool dot) {
    mDot = dot;
    sync();
}

void KitBadge::setAlert(bool alert) {
    mAlert = alert;
    update();
}

// The ring is added around the badge rather than cut out of it, so the size hint grows with it.
void KitBadge::setRing(bool ring) {
    mRing = ring;
    updateGeometry();
    update();
}

void KitBadge::sync() {
    // Visibility follows the content: without a dot, a count of 0 or less hides the badge. A
    // show() or hide() from outside lasts only until the next setCount() or setDot().
    setVisible(mDot || mCount > 0);
    updateGeometry();
    update();
}

QColor KitBadge::fillColor() const {
    const AppPalette &p = AppPalette::of(this);
    // The alert red is a fixed colour, the same in every theme, while the normal fill follows the
    // accent.
    return mAlert ? QColor::fromRgba(kDestructiveRed) : p.accent;
}

// 0 and below give no text, 99 gives "99" and 100 gives "99+", which bounds the badge's width.
QString KitBadge::countText(int count) {
    if (count <= 0)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QSize KitBadge::sizeHint() const {
    const int ring = mRing ? 2 : 0;
    if (mDot)
        return QSize(kBadgeDot + 2 * ring, kBadgeDot + 2 * ring);
    // The minimum width equals the height, so a short number sits in a circle: a 7 px digit gives
    // 17, raised to 18. A 20 px text gives 30, and a ring makes that 34 by 22.
    const int w = std::max(kBadgeHeight, QFontMetrics(kitBadgeFont()).horizontalAdvance(countText(mCount)) + 10);
    return QSize(w + 2 * ring, kBadgeHeight + 2 * ring);
}

// Works from its arguments alone and restores the painter's state, so it can draw inside another
// painting sequence.
void KitBadge::paint(QPainter &p, const QRectF &rect, const QString &text, const QColor &fill, const QColor &label,
                     const QColor &ring, qreal ringWidth) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    if (ring.isValid() && ringWidth > 0) {
        // The ring is the whole shape in the ring colour with a smaller fill on top. For a 22 px
        // square and a ring of 2, the outer radius is 11 and the inner shape is 18 px with radius
        // 9. Without a valid ring colour the fill takes the full rectangle.
        paintRoundedRect(p, rect, radius, ring);
        const QRectF inner = rect.adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth);
        paintRoundedRect(p, inner, std::min(inner.width(), inner.height()) / 2, fill);
    } else {
        paintRoundedRect(p, rect, radius, fill);
    }
    if (!text.isEmpty()) {
        p.setFont(kitBadgeFont());
        p.setPen(label);
        p.drawText(rect, Qt::AlignCenter, text);
    }
    p.restore();
}

void KitBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = AppPalette::of(this);
    // The dot wins over the number: an empty text leaves the bare shape, while mCount is kept for
    // when the dot is turned off.
    paint(p, rect(), mDot ? QString() : countText(mCount), fillColor(), mAlert ? QColor(Qt::white) : pal.onAccent, mRing ? pal.surface : QColor(),
          mRing ? 2 : 0);
}

#include "moc_kit_chips.cpp"
