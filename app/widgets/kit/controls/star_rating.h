#pragma once

#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

struct AppPalette;

// Five stars for a rating from 0 to 5, full, half or empty, as narrow as the stars. Shows only:
// it takes no taps.
class StarRatingRow : public QWidget {
    Q_OBJECT
public:
    enum class Star { Full, Half, Empty };

    explicit StarRatingRow(double rating = 0, int size = 14, int spacing = 2, QWidget *parent = nullptr);

    double rating() const { return mRating; }
    void setRating(double rating);
    int starSize() const { return mSize; }
    void setStarSize(int size);

    QList<Star> stars() const { return starsFor(mRating); }
    // Star i (0..4) is full when rating >= i + 1, half when rating >= i + 0.5, empty otherwise.
    static QList<Star> starsFor(double rating);
    // Gold for full and half stars; the tertiary text at 35 % for empty ones.
    static QColor starColor(Star star, const AppPalette &palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double mRating;
    int mSize;
    int mSpacing;
};
