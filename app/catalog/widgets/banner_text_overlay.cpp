/*
 * Lays out and paints the texts of a banner slide and plays their entrance. The overlay rebuilds
 * its text widgets when its size changes: it measures them, stacks the lines up from the bottom
 * edge and, unless animations are off, gives each text a block tied to one shared 0-to-1 run. The
 * blocks turn a value of that run into an opacity and an offset from the text's rest position. A
 * text computes its layout once, in its constructor, so a new width means a new widget; its
 * blurred shadow is made when first painted and kept until the pixel ratio changes.
 */
#include "catalog/widgets/banner_text_overlay.h"

#include "catalog/catalog_banner_typography.h"
#include "theme/app_curves.h"
#include "theme/app_motion.h"
#include "theme/app_typography.h"
#include "widgets/kit/lifetime/frame_callbacks.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The texts' shadow: black at 54 %, 1 px down, blur radius 4 (three box passes of radius 2
// come close to that blur), drawn into a margin around the text box so it is not cut off.
constexpr QRgb kBannerShadowColour = 0x8A000000;
constexpr qreal kBannerShadowDy = 1;
constexpr int kBannerShadowBoxRadius = 2;
// Three passes of radius 2 spread the ink 3 * 2 = 6 px, which is the value of kShadowMargin; a
// larger radius or another pass needs a wider margin as well.
constexpr int kBannerShadowMargin = BannerWordWrapText::kShadowMargin;

// Horizontal then vertical box blur of an image's alpha channel, in place.
void bannerBoxBlurAlpha(QImage &image, int radius) {
    if (radius <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    QList<int> line;
    // Blurs count lines of length pixels each; at(c, i) gives the address of pixel i of line c, so
    // the same code serves rows and columns. The alphas are copied to line first, because the
    // pixels are overwritten while later windows still need the old values.
    auto pass = [&](int count, int length, auto at) {
        line.resize(length);
        for (int c = 0; c < count; ++c) {
            for (int i = 0; i < length; ++i)
                line[i] = qAlpha(*at(c, i));
            int sum = 0;
            // Positions outside the line repeat its end pixel, so the window holds 2 * radius + 1
            // samples even at the edges.
            for (int i = -radius; i <= radius; ++i)
                sum += line[std::clamp(i, 0, length - 1)];
            const int span = 2 * radius + 1;
            for (int i = 0; i < length; ++i) {
                const int a = sum / span;
                *at(c, i) = qRgba(0, 0, 0, a);
                // Slides the window by one pixel instead of summing it anew, so the cost doesn't
                // grow with the radius. With radius 2, alphas 0 0 255 0 0 become 51 in all five
                // places, as each window holds the 255 once and 255 / 5 = 51.
                sum += line[std::min(i + radius + 1, length - 1)] - line[std::max(i - radius, 0)];
            }
        }
    };
    auto rowAt = [&](int y, int x) { return reinterpret_cast<QRgb *>(image.scanLine(y)) + x; };
    auto columnAt = [&](int x, int y) { return reinterpret_cast<QRgb *>(image.scanLine(y)) + x; };
    pass(h, w, rowAt);
    pass(w, h, columnAt);
}

QStringList bannerWords(const QString &text) {
    // Without the Unicode option \s matches ASCII white space, so a no-break space keeps its two
    // words together. Skipping empty parts means that leading, trailing and doubled spaces yield
    // no empty words.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return text.split(whiteSpace, Qt::SkipEmptyParts);
}

} // namespace

QList<QList<int>> bannerWordWrapLines(const QList<qreal> &wordWidths, qreal maxWidth, qreal gap) {
    QList<QList<int>> lines;
    qreal lineWidth = 0;
    for (int i = 0; i < wordWidths.size(); ++i) {
        const qreal w = wordWidths.at(i);
        // A word that fits exactly stays on the line. Widths 30, 40, 50 with maxWidth 80 and gap
        // 2: 30 + 2 + 40 = 72 fits, 72 + 2 + 50 = 124 does not, which gives the lines [0, 1] and
        // [2].
        if (!lines.isEmpty() && !lines.last().isEmpty() && lineWidth + gap + w <= maxWidth) {
            lines.last().append(i);
            lineWidth += gap + w;
        } else {
            lines.append(QList<int>{i});
            lineWidth = w;
        }
    }
    return lines;
}

// --- BannerWordWrapText ---

BannerWordWrapText::BannerWordWrapText(QString text, qreal maxWidth, BannerTextStyle style, bool alignEnd,
                                       bool singleLine, QWidget *parent)
    : QWidget(parent), mText(std::move(text)), mMaxWidth(maxWidth), mStyle(std::move(style)), mAlignEnd(alignEnd),
      mSingleLine(singleLine) {
    setObjectName(QStringLiteral("bannerWordWrapText"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The layout must come before resize(), because sizeHint() is computed from the mSize it sets.
    layOut();
    resize(sizeHint());
}

QStringList BannerWordWrapText::lines() const {
    QStringList out;
    for (const QList<QString> &line : mLines)
        out << line.join(QLatin1Char(' '));
    return out;
}

void BannerWordWrapText::setOpacity(qreal opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == mOpacity)
        return;
    mOpacity = opacity;
    update();
}

QRect BannerWordWrapText::textBox() const {
    // Uses pos(), so during the entrance the box moves along with the sliding text.
    const QSize size = sizeHint();
    if (size.isEmpty())
        return QRect(pos(), QSize(0, 0));
    return QRect(pos() + QPoint(kBannerShadowMargin, kBannerShadowMargin),
                 size - QSize(2 * kBannerShadowMargin, 2 * kBannerShadowMargin));
}

QSize BannerWordWrapText::sizeHint() const {
    if (mSize.isEmpty())
        return QSize(0, 0);
    return QSize(int(std::ceil(mSize.width())) + 2 * kBannerShadowMargin,
                 int(std::ceil(mSize.height())) + 2 * kBannerShadowMargin);
}

void BannerWordWrapText::layOut() {
    mLines.clear();
    mWords.clear();
    mScale = 1;
    mSize = QSizeF();
    const QStringList words = bannerWords(mText);
    // Leaves mSize empty, which makes sizeHint() 0 x 0 and the widget paint nothing. The negated
    // comparison also catches a width that is not a number.
    if (words.isEmpty() || !(mMaxWidth > 0))
        return;
    const QFontMetricsF metrics(mStyle.font);
    // pixelSize() is -1 for a font set in points; the font's height stands in for it then.
    const qreal fontSize = mStyle.font.pixelSize() > 0 ? mStyle.font.pixelSize() : metrics.height();
    // A 20 px font at line height 1.15 gets a 23 px box. With ascent 19 and descent 6 the baseline
    // lies (23 - 25) / 2 + 19 = 18 px below the top of the line; the leading may be negative.
    const qreal lineBox = fontSize * mStyle.lineHeight;
    // Leading split evenly above and below the glyphs.
    const qreal baselineInLine = (lineBox - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
    const QPointF margin(kBannerShadowMargin, kBannerShadowMargin);

    if (mSingleLine || words.size() == 1) {
        const QString line = (mSingleLine ? mText.trimmed() : words.first());
        const qreal natural = metrics.horizontalAdvance(line);
        // A text 200 px wide in a 150 px box gets the scale 0.75, and a line box of 23 px shrinks
        // with it to 17.25 px. A shrunk text fills the width, so alignEnd then shifts it by 0.
        mScale = natural > mMaxWidth ? mMaxWidth / natural : 1.0;
        const qreal x = mAlignEnd ? mMaxWidth - natural * mScale : 0;
        mLines.append(QList<QString>{line});
        // Painted scaled about the text's top-left corner, so the baseline is stored unscaled.
        mWords.append({line, margin + QPointF(x, 0) + QPointF(0, baselineInLine * mScale)});
        mSize = QSizeF(mMaxWidth, lineBox * mScale);
        return;
    }

    QList<qreal> widths;
    for (const QString &word : words)
        widths << metrics.horizontalAdvance(word);
    const QList<QList<int>> lines = bannerWordWrapLines(widths, mMaxWidth, kWordGap);
    qreal top = 0;
    for (const QList<int> &line : lines) {
        qreal lineWidth = 0;
        for (int i : line)
            lineWidth += widths.at(i);
        // A line of n words has n - 1 gaps. The width is needed before placing the words, since an
        // end-aligned line starts at mMaxWidth - lineWidth.
        lineWidth += kWordGap * (line.size() - 1);
        qreal x = mAlignEnd ? mMaxWidth - lineWidth : 0;
        QList<QString> texts;
        for (int i : line) {
            texts << words.at(i);
            mWords.append({words.at(i), margin + QPointF(x, top + baselineInLine)});
            x += widths.at(i) + kWordGap;
        }
        mLines.append(texts);
        top += lineBox + kLineGap;
    }
    // Takes back the gap added after the last line: three lines of 23 px give 72 - 1 = 71 px. The
    // width is the full mMaxWidth even for short lines, which leaves room for end alignment.
    mSize = QSizeF(mMaxWidth, top - kLineGap);
}

void BannerWordWrapText::drawWords(QPainter &p) const {
    for (const PlacedWord &word : mWords) {
        p.save();
        // Moving to the baseline before scaling keeps the stored position in widget pixels, so the
        // scale shrinks the glyphs and not their place.
        p.translate(word.baseline.x(), word.baseline.y());
        p.scale(mScale, mScale);
        p.drawText(QPointF(0, 0), word.text);
        p.restore();
    }
}

const QImage &BannerWordWrapText::shadowImage(qreal dpr) {
    // The pixel ratio is the sole key, as text, style and layout stay fixed after construction.
    if (!mShadow.isNull() && mShadowDpr == dpr)
        return mShadow;
    const QSize size = sizeHint();
    mShadow = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
    mShadow.setDevicePixelRatio(dpr);
    mShadow.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the blur writes to the image's pixels directly.
        QPainter p(&mShadow);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(mStyle.font);
        p.setPen(Qt::black);
        drawWords(p);
    }
    // The radius is in device pixels: at a ratio of 1.5 it is 3, so the blur looks equally wide on
    // denser screens.
    for (int pass = 0; pass < 3; ++pass)
        bannerBoxBlurAlpha(mShadow, int(std::round(kBannerShadowBoxRadius * dpr)));
    mShadowDpr = dpr;
    return mShadow;
}

void BannerWordWrapText::paintEvent(QPaintEvent *) {
    if (mWords.isEmpty() || mOpacity <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The shadow image is opaque black before the blur, and its 54 % (0x8A / 255) is applied here
    // together with the text's opacity. A fade can therefore reuse the kept image.
    p.setOpacity(mOpacity * qAlpha(kBannerShadowColour) / 255.0);
    p.drawImage(QPointF(0, kBannerShadowDy), shadowImage(devicePixelRatioF()));
    p.setOpacity(mOpacity);
    p.setFont(mStyle.font);
    p.setPen(mStyle.color);
    drawWords(p);
}

// --- AdaptiveBannerText ---

namespace {

bool adaptiveBannerSingleLine(const CatalogBannerTextLayer &layer) {
    // The same clamped text must serve here, in styleFor() and as the drawn text, or the line
    // count and font size would be chosen for another length.
    const QString text = CatalogBannerTypography::clampText(layer.role, layer.text);
    return layer.role == QLatin1String("cta") || CatalogBannerTypography::maxLinesFor(layer.role, text.size()) == 1;
}

} // namespace

AdaptiveBannerText::AdaptiveBannerText(const CatalogBannerTextLayer &layer, qreal maxWidth, int textCount,
                                       bool alignEnd, QWidget *parent)
    : BannerWordWrapText(CatalogBannerTypography::clampText(layer.role, layer.text), maxWidth,
                         styleFor(layer, maxWidth, textCount), alignEnd, adaptiveBannerSingleLine(layer), parent),
      mLayer(layer) {
    setObjectName(QStringLiteral("bannerText_") + layer.role);
}

BannerTextStyle AdaptiveBannerText::styleFor(const CatalogBannerTextLayer &layer, qreal maxWidth, int textCount) {
    const QString text = CatalogBannerTypography::clampText(layer.role, layer.text);
    // The size depends on the width and on the number of texts, so a style is right for that one
    // layout.
    const double size = CatalogBannerTypography::fontSizeFor(layer.role, textCount, text, maxWidth);
    BannerTextStyle style;
    style.font = AppTypography::font(FontRole::Text, size, bannerFontWeight(layer.fontWeight));
    style.font.setLetterSpacing(QFont::AbsoluteSpacing, layer.role == QLatin1String("headline") ? -0.2 : 0.0);
    style.color = parseBannerColor(layer.color);
    style.lineHeight = 1.15;
    return style;
}

// --- BannerAnimatedTextBlock ---

BannerAnimatedTextBlock::BannerAnimatedTextBlock(QVariantAnimation *animation, int index, int blockCount,
                                                 BannerWordWrapText *child, bool fromRight)
    : QObject(child), mTiming(BannerTextAnimationSpec::forBlockCount(blockCount)), mIndex(index),
      mBlockCount(blockCount), mChild(child), mFromRight(fromRight) {
    // The block is a child of its text and the context of the connection, so deleting the text
    // removes the block and its connection. Without an animation, apply() has to be called by
    // hand.
    if (animation) {
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { apply(value.toReal()); });
    }
}

// Has to be set before apply(), which would otherwise place the text around (0, 0).
void BannerAnimatedTextBlock::setRestPosition(QPoint position) { mRest = position; }

qreal BannerAnimatedTextBlock::progressAt(qreal t) const {
    const double start = mTiming.intervalStart(mIndex, mBlockCount);
    const double end = mTiming.intervalEnd(mIndex, mBlockCount);
    if (t <= start)
        return 0;
    // The second test keeps an empty interval from dividing by zero. For an interval of 0.2 to
    // 0.7, t = 0.45 passes 0.25 / 0.5 = 0.5 to the curve.
    if (t >= end || end <= start)
        return 1;
    return AppCurves::easeOutCubic((t - start) / (end - start));
}

QPointF BannerAnimatedTextBlock::offsetAt(qreal t) const {
    if (!mChild)
        return {};
    const qreal remaining = 1 - progressAt(t);
    // Width and height are the widget's, shadow margin included. At 200 px wide a text from the
    // right starts 28 px off and has 7 px left at progress 0.75.
    const qreal dx = mFromRight ? 0.14 * mChild->width() : 0;
    const qreal dy = mTiming.slideOffset * mChild->height();
    return QPointF(dx, dy) * remaining;
}

void BannerAnimatedTextBlock::apply(qreal t) {
    if (!mChild)
        return;
    mChild->setOpacity(progressAt(t));
    // Computed from the rest position and not from the current one, so repeated calls don't add
    // up.
    mChild->move(mRest + offsetAt(t).toPoint());
}

// --- BannerTextOverlay ---

namespace {

constexpr qreal kOverlaySideInset = 10;
constexpr qreal kOverlayTopInset = 0.06;
constexpr qreal kOverlayBottomInset = 0.08;
constexpr qreal kOverlayStackGap = 0.02;
constexpr qreal kOverlayCtaShare = 0.36;
constexpr qreal kOverlayCtaGap = 4;

} // namespace

BannerTextOverlay::BannerTextOverlay(QList<CatalogBannerTextLayer> layers, bool isActive, int activeIndex,
                                     QWidget *parent)
    : QWidget(parent), mLayers(std::move(layers)), mArrangement(BannerTextArrangement::fromLayers(mLayers)),
      mActive(isActive), mActiveIndex(activeIndex), mWithoutBlocks(AppMotion::animationsDisabled()),
      mTiming(BannerTextAnimationSpec::forBlockCount(mArrangement.blockCount)), mController(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("bannerTextOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    mController->setStartValue(0.0);
    mController->setEndValue(1.0);
    mController->setDuration(int(mTiming.duration.count()));
    // Each block applies its own curve to its interval; easing the shared run too would distort
    // both.
    mController->setEasingCurve(QEasingCurve::Linear);
    // Starts at 0: every block hidden until the entrance plays.
    mController->setCurrentTime(0);
    // mActive is read when the callback runs, so a setActive() call made before then decides
    // whether the texts enter.
    afterFirstFrame(this, [this] { playIfActive(); });
}

BannerTextOverlay::~BannerTextOverlay() { mController->stop(); }

void BannerTextOverlay::setActive(bool isActive, int activeIndex) {
    // Compared before the members are overwritten. A repeated call with the same active index does
    // nothing, so an entrance under way is not restarted.
    const bool play = isActive && (!mActive || activeIndex != mActiveIndex);
    mActive = isActive;
    mActiveIndex = activeIndex;
    if (play || !isActive)
        playIfActive();
}

QList<AdaptiveBannerText *> BannerTextOverlay::texts() const {
    QList<AdaptiveBannerText *> out;
    if (mBadge)
        out << mBadge;
    out << mStack;
    if (mCta)
        out << mCta;
    return out;
}

void BannerTextOverlay::playIfActive() {
    if (!mActive) {
        mController->stop();
        mController->setCurrentTime(0);
        // Applied directly because valueChanged is not emitted when the run's value was 0 already.
        applyRun(0);
        return;
    }
    // There are no blocks in this mode; rebuildTexts() leaves the texts at full opacity, and the
    // run just jumps to its end.
    if (mWithoutBlocks) {
        mController->stop();
        mController->setCurrentTime(mController->duration());
        applyRun(1);
        return;
    }
    // start() does nothing on a running animation, so stopping first is what makes the entrance
    // begin again from 0.
    mController->stop();
    mController->start();
}

void BannerTextOverlay::applyRun(qreal t) {
    for (BannerAnimatedTextBlock *block : std::as_const(mBlocks))
        block->apply(t);
}

void BannerTextOverlay::resizeEvent(QResizeEvent *) {
    // mBuiltFor starts as an invalid size, so the first resize event builds the texts.
    if (size() != mBuiltFor)
        rebuildTexts();
}

void BannerTextOverlay::rebuildTexts() {
    mBuiltFor = size();
    // texts() reads the members reset below, so the deletion comes first. The pointers in mBlocks
    // dangle from here until they are cleared.
    for (AdaptiveBannerText *text : texts())
        delete text; // its block goes with it
    mBadge = nullptr;
    mStack.clear();
    mCta = nullptr;
    mBlocks.clear();

    const qreal w = width();
    const qreal h = height();
    if (w <= 0 || h <= 0)
        return;
    const int textCount = mArrangement.textCount();
    const qreal inner = std::floor(w - 2 * kOverlaySideInset);
    const int margin = kBannerShadowMargin;
    // Rest positions are those of the text boxes; the widgets carry the shadow margin around them.
    QList<QPair<AdaptiveBannerText *, QPoint>> placed;

    if (mArrangement.badge) {
        mBadge = new AdaptiveBannerText(*mArrangement.badge, w - 2 * kOverlaySideInset, textCount, false, this);
        placed.append({mBadge, QPoint(int(kOverlaySideInset), int(std::round(h * kOverlayTopInset)))});
    }

    const qreal bottom = h - h * kOverlayBottomInset;
    qreal stackWidth = inner;
    if (mArrangement.cta) {
        const qreal ctaWidth = std::floor(inner * kOverlayCtaShare);
        // With a width of 330 the inner width is 310: the call to action gets 111, the stack 310 -
        // 4 - 111 = 195. The former starts at 10 + 195 + 4 = 209 and ends at 320, 10 px from the
        // edge.
        stackWidth = std::floor(inner - kOverlayCtaGap - ctaWidth);
        mCta = new AdaptiveBannerText(*mArrangement.cta, ctaWidth, textCount, true, this);
        const int ctaHeight = mCta->height() - 2 * margin;
        placed.append({mCta, QPoint(int(kOverlaySideInset + stackWidth + kOverlayCtaGap), int(std::round(bottom)) - ctaHeight)});
    }
    qreal stackHeight = 0;
    for (const CatalogBannerTextLayer &layer : mArrangement.stack) {
        auto *text = new AdaptiveBannerText(layer, stackWidth, textCount, false, this);
        if (!mStack.isEmpty())
            stackHeight += h * kOverlayStackGap;
        stackHeight += text->height() - 2 * margin;
        mStack.append(text);
    }
    // The stack's height has to be known first, as it grows up from the bottom inset. At height
    // 200 the bottom is 184 and the gap 4; boxes of 23 and 18 px total 45, so they start at 139
    // and 166 and end at 184.
    qreal y = bottom - stackHeight;
    QList<QPair<AdaptiveBannerText *, QPoint>> stackPlaced;
    for (AdaptiveBannerText *text : std::as_const(mStack)) {
        stackPlaced.append({text, QPoint(int(kOverlaySideInset), int(std::round(y)))});
        y += text->height() - 2 * margin + h * kOverlayStackGap;
    }
    // Block order: badge, stack top to bottom, call to action.
    QList<QPair<AdaptiveBannerText *, QPoint>> ordered;
    // The badge was placed first, so taking it leaves at most the call to action in placed. The
    // resulting order sets each block's index and with it its interval.
    if (mBadge)
        ordered.append(placed.takeFirst());
    ordered.append(stackPlaced);
    ordered.append(placed); // the call to action, if any

    // The new texts pick up the run where it stands, so a resize during the entrance neither
    // restarts it nor reveals texts too early.
    const qreal t = mController->currentValue().toReal();
    int index = 0;
    for (const auto &[text, boxAt] : std::as_const(ordered)) {
        // A box at (10, 12) puts the widget at (4, 6), since its shadow margin of 6 px lies
        // outside the box.
        const QPoint rest = boxAt - QPoint(margin, margin);
        text->move(rest);
        if (mWithoutBlocks) {
            text->setOpacity(1);
        } else {
            auto *block = new BannerAnimatedTextBlock(mController, index, mArrangement.blockCount, text, text == mCta);
            block->setRestPosition(rest);
            block->apply(t);
            mBlocks.append(block);
        }
        // Children added to a visible parent stay hidden until shown. Showing them last means they
        // appear with their opacity and position already set.
        text->show();
        ++index;
    }
}

#include "moc_banner_text_overlay.cpp"
