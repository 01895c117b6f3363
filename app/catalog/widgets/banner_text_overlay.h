#pragma once

#include "catalog/banner_text_animation.h"
#include "catalog/banner_text_arrangement.h"
#include "catalog/catalog_banners_payload.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QPainter;
class QVariantAnimation;

// How a banner text is drawn: its font (size, weight, letter spacing), colour and line height
// as a multiple of the size. Every banner text has the same soft dark shadow below it.
struct BannerTextStyle {
    QFont font;
    QColor color = Qt::white;
    qreal lineHeight = 1.15;
};

// Which words of a text go on which line: words in order, gap pixels between two words of a
// line, a new line whenever the next word would pass maxWidth. A word wider than maxWidth gets
// a line of its own and is never broken. Gives the word indices of each line.
QList<QList<int>> bannerWordWrapLines(const QList<qreal> &wordWidths, qreal maxWidth, qreal gap);

// A banner text wrapped by words into a box maxWidth wide. An empty text (or one without words)
// shows nothing. On a single line (singleLine, or a text of one word) the text is scaled down as
// a whole when wider than maxWidth, never up; otherwise the words flow 2 px apart on lines 1 px
// apart. alignEnd puts the text (each line) at the right end.
class BannerWordWrapText : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kWordGap = 2;
    static constexpr qreal kLineGap = 1;
    // Room for the shadow's blur on every side of the text box.
    static constexpr int kShadowMargin = 6;

    BannerWordWrapText(QString text, qreal maxWidth, BannerTextStyle style, bool alignEnd, bool singleLine,
                       QWidget *parent = nullptr);

    QString text() const { return mText; }
    const BannerTextStyle &textStyle() const { return mStyle; }
    bool alignEnd() const { return mAlignEnd; }
    bool singleLine() const { return mSingleLine; }
    // The words of each line as drawn (one line when drawn on a single line).
    QStringList lines() const;
    // The factor a single-line text is drawn at (1 unless it had to shrink).
    qreal scale() const { return mScale; }
    // Where the text's box lies in the parent (the widget without its shadow margin).
    QRect textBox() const;

    // Opacity of the drawing, for the entrance of its block (1 at rest).
    void setOpacity(qreal opacity);
    qreal opacity() const { return mOpacity; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct PlacedWord {
        QString text;
        QPointF baseline; // unscaled, in the widget
    };
    void layOut();
    // The placed words at their scale, in the painter's font and pen.
    void drawWords(QPainter &p) const;
    const QImage &shadowImage(qreal dpr);

    QString mText;
    qreal mMaxWidth;
    BannerTextStyle mStyle;
    bool mAlignEnd;
    bool mSingleLine;
    qreal mOpacity = 1;

    QList<QList<QString>> mLines;
    QList<PlacedWord> mWords;
    qreal mScale = 1;
    QSizeF mSize;
    QImage mShadow;
    qreal mShadowDpr = 0;
};

// One text layer of a banner, sized to fit its width: the role's clamped text, the layer's
// colour (white unless "#RRGGBB"), the role's font size for textCount layers in the stack,
// the layer's weight, letter spacing −0.2 for a headline. Single-line for a call to action
// and for roles that allow one line.
class AdaptiveBannerText : public BannerWordWrapText {
    Q_OBJECT
public:
    AdaptiveBannerText(const CatalogBannerTextLayer &layer, qreal maxWidth, int textCount, bool alignEnd,
                       QWidget *parent = nullptr);

    const CatalogBannerTextLayer &layer() const { return mLayer; }
    QString role() const { return mLayer.role; }

    static BannerTextStyle styleFor(const CatalogBannerTextLayer &layer, qreal maxWidth, int textCount);

private:
    CatalogBannerTextLayer mLayer;
};

// Drives one text's entrance from the overlay's shared 0-to-1 run: inside the block's interval
// (BannerTextAnimationSpec) its progress follows an ease-out cubic curve; the text's opacity is
// that progress and it slides in from slideOffset of its height below (and from 0.14 of its
// width to the right when fromRight) to its place. At 0 the text is hidden.
class BannerAnimatedTextBlock : public QObject {
    Q_OBJECT
public:
    BannerAnimatedTextBlock(QVariantAnimation *animation, int index, int blockCount, BannerWordWrapText *child,
                            bool fromRight = false);

    // The text's place at rest, in its parent.
    void setRestPosition(QPoint position);
    // Applies the run's value t (0..1).
    void apply(qreal t);

    int index() const { return mIndex; }
    bool fromRight() const { return mFromRight; }
    BannerWordWrapText *child() const { return mChild; }
    // The block's own progress (0..1) at the run's value t.
    qreal progressAt(qreal t) const;
    // The offset from the rest position at the run's value t.
    QPointF offsetAt(qreal t) const;

private:
    BannerTextAnimationSpec mTiming;
    int mIndex;
    int mBlockCount;
    QPointer<BannerWordWrapText> mChild;
    bool mFromRight;
    QPoint mRest;
};

// The texts of an "image_with_text" slide over its image, as wide and high as the slide: a
// badge at the top left, the stack of lines (headline, subline, secondary, legal) at the
// bottom left and a call to action at the bottom right, inside insets of 10 px at the sides,
// 6 % of the height at the top and 8 % at the bottom. When the slide is the page shown the
// texts enter one after another (BannerAnimatedTextBlock); otherwise they are hidden. When the
// desktop asks for animations to be turned off they are shown at once, without the entrance.
class BannerTextOverlay : public QWidget {
    Q_OBJECT
public:
    BannerTextOverlay(QList<CatalogBannerTextLayer> layers, bool isActive, int activeIndex, QWidget *parent = nullptr);
    ~BannerTextOverlay() override;

    // New activity for the same layers: an inactive overlay that becomes active, or an active one
    // given another page index, plays the entrance; an inactive one hides its texts.
    void setActive(bool isActive, int activeIndex);

    const BannerTextArrangement &arrangement() const { return mArrangement; }
    // The shared 0-to-1 run of the entrance.
    QVariantAnimation *controller() const { return mController; }
    BannerTextAnimationSpec timing() const { return mTiming; }
    // Whether the texts are drawn without their entrance blocks (animations turned off).
    bool withoutBlocks() const { return mWithoutBlocks; }

    // The text widgets in block order: badge, stack top to bottom, call to action.
    QList<AdaptiveBannerText *> texts() const;
    AdaptiveBannerText *badge() const { return mBadge; }
    QList<AdaptiveBannerText *> stack() const { return mStack; }
    AdaptiveBannerText *cta() const { return mCta; }
    QList<BannerAnimatedTextBlock *> blocks() const { return mBlocks; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildTexts();
    void playIfActive();
    void applyRun(qreal t);

    QList<CatalogBannerTextLayer> mLayers;
    BannerTextArrangement mArrangement;
    bool mActive;
    int mActiveIndex;
    bool mWithoutBlocks;
    BannerTextAnimationSpec mTiming;
    QVariantAnimation *mController;
    QSize mBuiltFor;
    AdaptiveBannerText *mBadge = nullptr;
    QList<AdaptiveBannerText *> mStack;
    AdaptiveBannerText *mCta = nullptr;
    QList<BannerAnimatedTextBlock *> mBlocks;
};
