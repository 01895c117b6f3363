#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

// Small painted pieces of the premium pages, in fixed colours on the black page.

// One glyph of the icon font at a size, in a fixed colour; takes no presses.
class PremiumGlyph : public QWidget {
    Q_OBJECT
public:
    PremiumGlyph(uint codePoint, qreal size, const QColor &color, QWidget *parent = nullptr);
    uint glyph() const { return mGlyph; }
    void setRotation(qreal degrees);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint mGlyph;
    qreal mSize;
    QColor mColor;
    qreal mRotation = 0;
};

// The author's letter (bold 16, white) on a 44-point brand-gradient circle with a thin white ring.
class PremiumLetterAvatar : public QWidget {
    Q_OBJECT
public:
    explicit PremiumLetterAvatar(const QString &letter, QWidget *parent = nullptr);
    QString letter() const { return mLetter; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mLetter;
};

// Five star glyphs of 12 points, the first `gold` of them gold, the rest white at 20 %.
class PremiumStarsRow : public QWidget {
    Q_OBJECT
public:
    explicit PremiumStarsRow(int gold, QWidget *parent = nullptr);
    int gold() const { return mGold; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int mGold;
};

// A round 40-point glass button: white at 10 % with a thin white ring, holding a white 20-point
// glyph or a widget of its own (the favourite heart). The tooltip is set when given.
class PremiumGlassIconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kEdge = 40;

    PremiumGlassIconButton(uint glyph, const QString &tooltip, QWidget *child = nullptr, QWidget *parent = nullptr);
    QWidget *content() const { return mChild; }
    QSize sizeHint() const override { return QSize(kEdge, kEdge); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    uint mGlyph;
    QWidget *mChild;
};
