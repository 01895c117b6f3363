#pragma once

#include "widgets/kit/style/kit_theme.h"

#include <QtWidgets/QWidget>

class QVariantAnimation;

// The favourite heart: an outline heart in the inactive colour, or a filled heart in the active
// colour that springs in (elastic) when it becomes a favourite. It takes no taps: callers put it
// inside their own button. The colours are resolved from the theme when painting.
class FavoriteHeartIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpringMs = 420;

    FavoriteHeartIcon(bool isFavorite, int size, KitColorRef activeColor, KitColorRef inactiveColor,
                      QWidget *parent = nullptr);

    bool isFavorite() const { return mFavorite; }
    // false → true runs the spring from the start; true → false drops it at once.
    void setFavorite(bool favorite);
    void setIconSize(int size);
    void setColors(KitColorRef activeColor, KitColorRef inactiveColor);

    // The spring's progress (0..1) and the filled heart's scale now.
    qreal progress() const { return mProgress; }
    qreal currentScale() const { return scaleAt(mProgress); }
    QVariantAnimation *springAnimation() const { return mSpring; }
    // The colour the heart is painted in now.
    QColor currentColor() const;

    // 0.72 + 0.28 × elasticOut(t) with period 0.4, kept within 0.85..1.28.
    static qreal scaleAt(qreal t);

    QSize sizeHint() const override { return QSize(mSize, mSize); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mFavorite;
    int mSize;
    KitColorRef mActive;
    KitColorRef mInactive;
    qreal mProgress;
    QVariantAnimation *mSpring;
};
