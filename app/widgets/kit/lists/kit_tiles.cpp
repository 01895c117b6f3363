/*
 * Builds the tappable surfaces of a list, a card and a row, and the line that separates rows. The
 * shared base decides whether the surface reacts to the pointer and paints the hover or press
 * wash; the card and the row paint their own fill first and then call it. State changes only store
 * a value and ask for a repaint, and colours are read from the palette while painting, so a theme
 * change needs no more than a repaint. In a row, every trailing part goes in through one replace
 * step, which keeps the stored kind and the accessible role in line with the widget.
 */
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {
// Opacities of the wash. They do not add up: a pressed surface under the pointer gets 0.08, not
// 0.12.
constexpr qreal kTileHover = 0.04;
constexpr qreal kTilePress = 0.08;

} // namespace

// KitTapSurface

KitTapSurface::KitTapSurface(bool clickable, QWidget *parent) : Pressable(parent), mClickable(clickable) {
    if (!clickable) {
        unsetCursor();
        setFocusPolicy(Qt::NoFocus);
    }
    connect(this, &Pressable::pressedChanged, this, [this] { update(); });
    repaintOnThemeChange(this);
}

void KitTapSurface::setClickable(bool clickable) {
    mClickable = clickable;
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // TabFocus without ClickFocus: the keyboard can stop here, while a mouse click leaves the
    // focus where it was.
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
    update();
}

void KitTapSurface::paintPressLayer(QPainter &p, const QRectF &box, qreal radius, const QColor &colour) const {
    if (mClickable && isEnabled() && (isPressed() || underMouse()))
        paintRoundedWash(p, box, radius, withOpacity(colour, isPressed() ? kTilePress : kTileHover));
}

void KitTapSurface::mousePressEvent(QMouseEvent *event) {
    // Returning before the base handler keeps a pressed state from starting, and the ignored event
    // travels on to the parent widget.
    if (!mClickable) {
        event->ignore();
        return;
    }
    Pressable::mousePressEvent(event);
}

void KitTapSurface::enterEvent(QEnterEvent *event) {
    // underMouse() is read in the later paint, so entering and leaving each have to ask for one.
    if (mClickable)
        update();
    Pressable::enterEvent(event);
}

void KitTapSurface::leaveEvent(QEvent *event) {
    if (mClickable)
        update();
    Pressable::leaveEvent(event);
}

// KitCard

KitCard::KitCard(Variant variant, QWidget *parent)
    : KitTapSurface(false, parent), mVariant(variant), mContent(new QVBoxLayout(this)) {
    mContent->setContentsMargins(16, 16, 16, 16);
    mContent->setSpacing(8);
}

void KitCard::setVariant(Variant variant) {
    mVariant = variant;
    update();
}

void KitCard::setCornerRadius(qreal radius) {
    mRadius = radius;
    KitFocusRing::setRadius(this, radius);
    update();
}

QColor KitCard::fillColor() const {
    const AppPalette &p = AppPalette::of(this);
    switch (mVariant) {
    case Variant::Outlined:
        return p.surface;
    case Variant::Filled:
        return p.surfaceMuted;
    case Variant::Tinted:
        return withOpacity(p.accent, 0.12);
    }
    // Reached only by a value outside the enum; with no default case the compiler can warn when a
    // new variant is not handled.
    return p.surface;
}

QColor KitCard::outlineColor() const {
    return mVariant == Variant::Outlined ? AppPalette::of(this).border : QColor();
}

void KitCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRectF box = rect();
    paintRoundedRect(p, box, mRadius, fillColor(), outlineColor(), 1);
    // Comes after the fill, which would otherwise cover the wash. A card starts out not clickable,
    // so this draws nothing until setClickable(true).
    paintPressLayer(p, box, mRadius, AppPalette::of(this).textPrimary);
}

// KitListTile

KitListTile::KitListTile(const QString &title, const QString &subtitle, QWidget *parent)
    : KitTapSurface(true, parent), mRow(new QHBoxLayout(this)),
      mTitle(new KitLabel(title, KitLabel::style(FontRole::Text, 15, 500, KitColor::TextPrimary))),
      mSubtitle(new KitLabel(subtitle, KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary))) {
    mTitle->setObjectName(QStringLiteral("kitTileTitle"));
    mSubtitle->setObjectName(QStringLiteral("kitTileSubtitle"));
    mSubtitle->setWordWrap(true);
    auto *text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(mTitle);
    text->addWidget(mSubtitle);
    mRow->setContentsMargins(16, 12, 16, 12);
    mRow->setSpacing(12);
    // mRow is already the tile's layout, so this makes the tile the parent of both labels. Stretch
    // 1 gives the text the spare width and pushes the trailing part to the far end.
    mRow->addLayout(text, 1);
    // Only once it has a parent: shown without one, it would open as a window of its own.
    mSubtitle->setHidden(subtitle.isEmpty());
    setMinimumHeight(48);
    // The height follows the content and is not stretched: with 12 px above and below, content up
    // to 24 px gives the minimum of 48, and 40 px gives 64.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The switch is looked up at each click, so replacing it needs no new connection. Being
    // connected first, this runs before the handlers a screen adds, which therefore see the switch
    // already flipped.
    connect(this, &Pressable::clicked, this, [this] {
        if (KitSwitch *s = trailingSwitch(); s && s->isEnabled())
            s->click();
    });
}

QString KitListTile::title() const { return mTitle->plainText(); }

void KitListTile::setTitle(const QString &title) { mTitle->setText(title); }

QString KitListTile::subtitle() const { return mSubtitle->plainText(); }

void KitListTile::setSubtitle(const QString &subtitle) {
    mSubtitle->setText(subtitle);
    mSubtitle->setVisible(!subtitle.isEmpty());
}

void KitListTile::setLeadingIcon(uint codePoint, KitColor color) {
    auto *icon = new KitIcon(codePoint, 22, color);
    icon->setObjectName(QStringLiteral("kitTileLeadingIcon"));
    setLeadingWidget(icon);
}

void KitListTile::setLeadingWidget(QWidget *widget) {
    // The old widget is deleted at once, which also takes it out of the row; pointers from
    // leadingWidget() end here. Null just empties the place.
    delete mLeading;
    mLeading = widget;
    if (widget)
        mRow->insertWidget(0, widget, 0, Qt::AlignVCenter);
}

void KitListTile::replaceTrailing(QWidget *widget, Trailing kind) {
    delete mTrailing;
    // mTrailingKind still describes the part just deleted. If that was a switch, the row stops
    // being read as a check box.
    if (mTrailingKind == Trailing::Switch) {
        setAccessibleRole(QAccessible::Button);
        setAccessibleChecked(std::nullopt);
    }
    mTrailing = widget;
    // A null widget is stored as None whatever kind was asked for, so setTrailingWidget(nullptr)
    // equals clearTrailing().
    mTrailingKind = widget ? kind : Trailing::None;
    if (widget)
        mRow->addWidget(widget, 0, Qt::AlignVCenter);
}

void KitListTile::setTrailingChevron() {
    auto *chevron = new KitIcon(AppIcon::ChevronRight, 20, KitColor::TextTertiary);
    chevron->setObjectName(QStringLiteral("kitTileChevron"));
    replaceTrailing(chevron, Trailing::Chevron);
}

KitSwitch *KitListTile::setTrailingSwitch(bool checked) {
    auto *s = new KitSwitch;
    s->setObjectName(QStringLiteral("kitTileSwitch"));
    s->setChecked(checked);
    // The row is the one keyboard stop and is read as the switch (a check box named by the title).
    s->setFocusPolicy(Qt::NoFocus);
    replaceTrailing(s, Trailing::Switch);
    // Must follow replaceTrailing, which sets the role back to Button when one switch replaces
    // another.
    setAccessibleRole(QAccessible::CheckBox);
    setAccessibleChecked(checked);
    // Follows the switch however it is flipped: by a tap on the row, on the switch itself or from
    // code.
    connect(s, &QAbstractButton::toggled, this, [this](bool on) { setAccessibleChecked(on); });
    return s;
}

void KitListTile::setTrailingText(const QString &text) {
    auto *label = new KitLabel(text, KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary));
    label->setObjectName(QStringLiteral("kitTileTrailingText"));
    replaceTrailing(label, Trailing::Text);
}

void KitListTile::setTrailingWidget(QWidget *widget) { replaceTrailing(widget, Trailing::Widget); }

void KitListTile::clearTrailing() { replaceTrailing(nullptr, Trailing::None); }

KitSwitch *KitListTile::trailingSwitch() const {
    // The cast holds because only setTrailingSwitch stores this kind. A KitSwitch passed to
    // setTrailingWidget counts as Widget, so a tap on the row does not flip it.
    return mTrailingKind == Trailing::Switch ? static_cast<KitSwitch *>(mTrailing) : nullptr;
}

void KitListTile::setVariant(Variant variant) {
    mVariant = variant;
    update();
}

void KitListTile::setOutlineWidth(qreal width) {
    mOutlineWidth = width;
    update();
}

void KitListTile::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    const QRectF box = rect();
    // A Plain row has no fill of its own and shows what lies behind it, with only the wash on top.
    if (mVariant == Variant::Card)
        paintRoundedRect(p, box, 12, pal.surface, pal.border, mOutlineWidth);
    paintPressLayer(p, box, 12, pal.textPrimary);
}

// KitDivider

KitDivider::KitDivider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent), mOrientation(orientation) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    // Presses on the line reach the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
}

void KitDivider::setInset(int leading) {
    mInset = leading;
    update();
}

void KitDivider::setColor(KitColorRef color, qreal opacity) {
    mColor = color;
    mOpacity = opacity;
    update();
}

// Resolved at each call, since mColor holds a role and not a fixed colour.
QColor KitDivider::lineColor() const { return withOpacity(mColor.resolve(AppPalette::of(this)), mOpacity); }

QSize KitDivider::sizeHint() const { return QSize(1, 1); }

void KitDivider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QRect line = rect();
    if (mOrientation == Qt::Horizontal) {
        // The leading end is the right one in right-to-left layouts. With a width of 300 and an
        // inset of 56 the line covers x 56 to 299, or 0 to 243 when mirrored.
        if (layoutDirection() == Qt::RightToLeft)
            line.setRight(line.right() - mInset);
        else
            line.setLeft(line.left() + mInset);
    } else {
        // A vertical line is shortened at its top in both layout directions.
        line.setTop(line.top() + mInset);
    }
    p.fillRect(line, lineColor());
}

#include "moc_kit_tiles.cpp"
