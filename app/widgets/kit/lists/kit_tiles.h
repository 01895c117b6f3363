#pragma once

#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/controls/pressable.h"

#include <QtCore/QPointer>

class KitIcon;
class KitLabel;
class KitSwitch;
class QBoxLayout;
class QHBoxLayout;
class QPainter;
class QVBoxLayout;

// What cards and list rows share: while clickable the surface shows a hover and a press wash
// and the pointing cursor, and emits clicked; otherwise presses go on to the parent and it
// shows neither. Repaints with the theme.
class KitTapSurface : public Pressable {
    Q_OBJECT
public:
    void setClickable(bool clickable);
    bool isClickable() const { return mClickable; }

protected:
    KitTapSurface(bool clickable, QWidget *parent);

    // The hover or press wash over box, in colour, while it applies.
    void paintPressLayer(QPainter &p, const QRectF &box, qreal radius, const QColor &colour) const;

    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool mClickable;
};

// A card: a rounded surface (corners 12) that holds a column of content (16 inside, 8 apart).
//   Outlined  surface fill, 1 px border outline
//   Filled    surfaceMuted fill, no outline (inset boxes)
//   Tinted    accent at 12 % (highlighted entries)
// A clickable card shows a press and emits clicked.
class KitCard : public KitTapSurface {
    Q_OBJECT
public:
    enum class Variant { Outlined, Filled, Tinted };

    explicit KitCard(Variant variant = Variant::Outlined, QWidget *parent = nullptr);

    Variant variant() const { return mVariant; }
    void setVariant(Variant variant);
    QVBoxLayout *contentLayout() const { return mContent; }
    void setCornerRadius(qreal radius);

    QColor fillColor() const;
    QColor outlineColor() const; // invalid: none

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Variant mVariant;
    qreal mRadius = 12;
    QVBoxLayout *mContent;
};

// A row of a list: a leading icon or widget, the title with an optional subtitle under it, and
// a trailing part (chevron, switch, value text or any widget). Clickable by default: a press
// shows, a tap emits clicked; with a trailing switch a tap on the row flips the switch.
//   auto *tile = new KitListTile(u"Тёмная тема"_s);
//   tile->setLeadingIcon(AppIcon::Sliders);
//   KitSwitch *dark = tile->setTrailingSwitch(true);
class KitListTile : public KitTapSurface {
    Q_OBJECT
public:
    enum class Variant { Plain, Card };
    enum class Trailing { None, Chevron, Switch, Text, Widget };

    explicit KitListTile(const QString &title = {}, const QString &subtitle = {}, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);
    QString subtitle() const;
    // An empty subtitle hides its line.
    void setSubtitle(const QString &subtitle);
    KitLabel *titleLabel() const { return mTitle; }
    KitLabel *subtitleLabel() const { return mSubtitle; }

    // A glyph of the design's icon font in color (22 px), or any widget (an avatar).
    void setLeadingIcon(uint codePoint, KitColor color = KitColor::Accent);
    void setLeadingWidget(QWidget *widget);
    QWidget *leadingWidget() const { return mLeading; }

    void setTrailingChevron();
    KitSwitch *setTrailingSwitch(bool checked = false);
    void setTrailingText(const QString &text);
    void setTrailingWidget(QWidget *widget);
    void clearTrailing();
    Trailing trailingKind() const { return mTrailingKind; }
    QWidget *trailingWidget() const { return mTrailing; }
    KitSwitch *trailingSwitch() const;

    Variant variant() const { return mVariant; }
    void setVariant(Variant variant);
    // Width of the Card variant's outline (1 unless told; 0.5 draws a hairline).
    void setOutlineWidth(qreal width);
    qreal outlineWidth() const { return mOutlineWidth; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void replaceTrailing(QWidget *widget, Trailing kind);

    QHBoxLayout *mRow;
    QWidget *mLeading = nullptr;
    KitLabel *mTitle;
    KitLabel *mSubtitle;
    QWidget *mTrailing = nullptr;
    Trailing mTrailingKind = Trailing::None;
    Variant mVariant = Variant::Plain;
    qreal mOutlineWidth = 1;
};

// A hairline between rows or blocks (1 px), in the divider colour unless told otherwise.
// inset leaves room at the leading end (where the rows' text starts).
class KitDivider : public QWidget {
    Q_OBJECT
public:
    explicit KitDivider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    void setInset(int leading);
    // The colour role and its opacity (1: as the palette has it).
    void setColor(KitColorRef color, qreal opacity = 1);
    QColor lineColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation mOrientation;
    int mInset = 0;
    KitColorRef mColor = KitColor::Divider;
    qreal mOpacity = 1;
};
