#pragma once

#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtWidgets/QAbstractButton>

#include <optional>

// A floating action button: a circle (56 unless told) filled with a colour or a left-to-right
// gradient, one glyph in its middle and an optional shadow under it. The widget is larger than
// the circle by the shadow's reach on every side, so the shadow is never cut; only the circle
// takes clicks. Pinned, it keeps the circle at a corner of its parent as the parent is resized
// and raises itself over its siblings each time it is placed.
//   auto *fab = new KitFloatingButton(kPenGlyph, page);
//   fab->setGradientFill(violet, pink);
//   fab->setShadow(KitShadow{glow, 24, -4});
//   fab->pinTo(Qt::BottomRightCorner, 16);
class KitFloatingButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDefaultDiameter = 56;
    static constexpr int kDefaultGlyphSize = 24;

    explicit KitFloatingButton(uint glyph, QWidget *parent = nullptr);

    void setDiameter(int diameter);
    int diameter() const { return mDiameter; }
    // The glyph and its colour (onAccent on the accent unless told).
    void setGlyph(uint codePoint, KitColorRef color = KitColor::OnAccent, int size = kDefaultGlyphSize);
    uint glyph() const { return mGlyph; }
    // A plain fill (the accent unless told), or a gradient across the circle from left to right.
    void setFill(KitColorRef color);
    void setGradientFill(KitColorRef from, KitColorRef to);
    // The colours the circle is filled with now, left and right (the same for a plain fill).
    std::pair<QColor, QColor> fillColors() const;
    void setShadow(std::optional<KitShadow> shadow);

    // Where the circle lies inside the widget.
    QRectF circleRect() const;
    // Keeps the circle margin away from both edges of corner of the parent widget.
    void pinTo(Qt::Corner corner, int margin);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int reach() const;
    void resizeToCircle();
    void place();

    uint mGlyph;
    KitColorRef mGlyphColor = KitColor::OnAccent;
    int mGlyphSize = kDefaultGlyphSize;
    int mDiameter = kDefaultDiameter;
    KitColorRef mFillFrom = KitColor::Accent;
    KitColorRef mFillTo = KitColor::Accent;
    std::optional<KitShadow> mShadow;
    std::optional<Qt::Corner> mCorner;
    int mMargin = 0;
};
