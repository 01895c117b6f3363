/*
 * Text and glyph widgets that take their look from the theme above them. A style is a function of
 * the palette, called again whenever it is needed. KitLabel pushes the result into QLabel's font,
 * palette and text, so it must restyle on a theme change; the painted widgets resolve theirs in
 * paintEvent and need only a repaint, plus a new layout for KitElidedLabel. KitElidedLabel
 * measures and paints through the same line breaking, which keeps its height and its drawing in
 * step.
 */
#include "widgets/kit/text/kit_text.h"

#include "theme/app_palette.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

KitLabel::KitLabel(const QString &text, KitTextStyle style, QWidget *parent)
    : QLabel(parent), mText(text), mStyle(std::move(style)) {
    // The markup a line height needs has no links: a press goes on to the row under the label.
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Installed before the first restyle, whose setPalette re-enters restyle through this watch;
    // the comparisons there end the recursion.
    new KitThemeWatch(this, [this] { restyle(); });
    restyle();
    // restyle sets the text only when the line height changes, so a style without one would leave
    // the label empty.
    applyText();
}

// The font is captured as it is, while the colour is resolved at each call, which lets one style
// serve every theme.
KitTextStyle KitLabel::style(const QFont &font, KitColorRef color, std::optional<qreal> lineHeight) {
    return [font, color, lineHeight](const AppPalette &p) { return TextStyle{font, lineHeight, color.resolve(p)}; };
}

KitTextStyle KitLabel::style(FontRole role, qreal pixelSize, int weight, KitColor color,
                             std::optional<qreal> lineHeight) {
    const QFont font = AppTypography::font(role, pixelSize, weight);
    return [font, color, lineHeight](const AppPalette &p) { return TextStyle{font, lineHeight, kitColor(p, color)}; };
}

KitTextStyle KitLabel::body() { return style(FontRole::Text, 15, 400, KitColor::TextPrimary); }

// QLabel's setText is not virtual: a text set through a QLabel pointer misses mText and is
// replaced at the next applyText.
void KitLabel::setText(const QString &text) {
    mText = text;
    applyText();
}

void KitLabel::setTextStyle(KitTextStyle style) {
    mStyle = std::move(style);
    restyle();
}

TextStyle KitLabel::resolvedStyle() const {
    return mStyle ? mStyle(AppPalette::of(this)) : TextStyle{font(), std::nullopt, textColor()};
}

// Brings font, colour and line height in line with the style, touching only what differs. An empty
// style leaves the label's present look alone.
void KitLabel::restyle() {
    if (!mStyle)
        return;
    const TextStyle s = mStyle(AppPalette::of(this));
    if (font() != s.font)
        setFont(s.font);
    // Only a real change touches the palette: setting it sends the change event that brought us here.
    if (textColor() != s.color || palette().color(QPalette::Disabled, QPalette::WindowText) != s.color) {
        // A fresh palette sets these two roles only; the others keep following the application's.
        QPalette pal;
        // Without a colour group, setColor covers the disabled state too, so a disabled label
        // keeps the style's colour instead of turning grey.
        pal.setColor(QPalette::WindowText, s.color);
        pal.setColor(QPalette::Text, s.color);
        setPalette(pal);
    }
    // A line height that appears or goes away can switch the label between plain and rich text.
    if (s.lineHeight != mLineHeight) {
        mLineHeight = s.lineHeight;
        applyText();
    }
}

// Wrapping decides whether a line height counts, so the text format is chosen anew.
void KitLabel::setWordWrap(bool on) {
    QLabel::setWordWrap(on);
    applyText();
}

bool KitLabel::event(QEvent *event) {
    // Word wrap set through a QLabel pointer is seen here, before the first show.
    if (event->type() == QEvent::Polish)
        applyText();
    return QLabel::event(event);
}

// Derives QLabel's text and format from mText, the line height and the wrap mode; whatever changes
// one of these must call it. Both branches return early when QLabel already holds the result,
// sparing a needless relayout.
void KitLabel::applyText() {
    // A line height matters only between lines: one line stays plain text.
    const bool lines = wordWrap() || mText.contains(QLatin1Char('\n'));
    if (!mLineHeight || !lines) {
        // The format is compared as well as the text: under QLabel's default automatic format, a
        // text that looks like markup would be rendered as such.
        if (textFormat() == Qt::PlainText && QLabel::text() == mText)
            return;
        setTextFormat(Qt::PlainText);
        QLabel::setText(mText);
        return;
    }
    // Escape first, then insert the breaks; the other way round the <br> tags would themselves be
    // escaped and shown as text.
    QString html = mText.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // A factor of 1.4 becomes 140%. The text goes in with the last arg call, so a "%1" within it
    // is not taken for a placeholder.
    html = QStringLiteral("<div style=\"line-height: %1%;\">%2</div>").arg(qRound(*mLineHeight * 100)).arg(html);
    if (textFormat() == Qt::RichText && QLabel::text() == html)
        return;
    setTextFormat(Qt::RichText);
    QLabel::setText(html);
}

// KitIcon

KitIcon::KitIcon(uint codePoint, int size, KitColorRef color, QWidget *parent)
    : QWidget(parent), mGlyph(codePoint), mSize(size), mColor(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Presses pass to the widget beneath, so an icon inside a button or row does not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
}

// Also leaves Material mode, because the same number is looked up by a different AppIcons function
// there.
void KitIcon::setIcon(uint codePoint) {
    mGlyph = codePoint;
    mMaterial = false;
    update();
}

void KitIcon::setMaterialIcon(uint glyph) {
    mGlyph = glyph;
    mMaterial = true;
    update();
}

void KitIcon::setColor(KitColorRef color) {
    mColor = color;
    update();
}

void KitIcon::setIconSize(int size) {
    mSize = size;
    updateGeometry();
    update();
}

// The padding enlarges the size hint, so the layout is told as well; the glyph keeps its size.
void KitIcon::setBackdrop(KitColor color, qreal opacity, int padding) {
    mBackdrop = color;
    mBackdropOpacity = opacity;
    mPadding = padding;
    updateGeometry();
    update();
}

void KitIcon::clearBackdrop() {
    mBackdrop.reset();
    mPadding = 0;
    updateGeometry();
    update();
}

void KitIcon::setGlyphOpacity(qreal opacity) {
    mGlyphOpacity = opacity;
    update();
}

// Size 24 with padding 8 asks for 40 by 40.
QSize KitIcon::sizeHint() const { return QSize(mSize + 2 * mPadding, mSize + 2 * mPadding); }

void KitIcon::paintGlyph(QPainter &painter, const QRectF &rect, uint glyph, bool material, const QColor &color) {
    if (material)
        AppIcons::paintMaterial(painter, rect, glyph, color);
    else
        AppIcons::paint(painter, rect, glyph, color);
}

void KitIcon::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The largest centred square, in case the layout gives another shape: 60 by 40 yields a side
    // of 40 starting at x = 10.
    const qreal side = std::min(width(), height());
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    if (mBackdrop) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(kitColor(pal, *mBackdrop), mBackdropOpacity));
        p.drawEllipse(box);
    }
    // Glyph 0 means none; checked after the backdrop, so a bare circle can still be shown.
    if (mGlyph == 0)
        return;
    // Takes the padding off again: 40 - 2 * 8 = 24. A widget squeezed below its padding gets 0
    // rather than a negative side.
    const qreal glyphSide = std::max<qreal>(0, side - 2 * mPadding);
    paintGlyph(p, QRectF(box.center().x() - glyphSide / 2, box.center().y() - glyphSide / 2, glyphSide, glyphSide),
               mGlyph, mMaterial, withOpacity(mColor.resolve(pal), mGlyphOpacity));
}

// KitSpinner

KitSpinner::KitSpinner(int size, KitColorRef color, QWidget *parent)
    : QWidget(parent), mSize(size), mColor(color), mTurn(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    mTurn->setStartValue(0.0);
    mTurn->setEndValue(360.0);
    mTurn->setDuration(kTurnMs);
    // Loops until stopped. The end value of 360 degrees looks the same as 0, so the turn has no
    // visible jump.
    mTurn->setLoopCount(-1);
    connect(mTurn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mAngle = v.toReal();
        update();
    });
    repaintOnThemeChange(this);
}

void KitSpinner::setStrokeWidth(qreal width) {
    mStroke = width;
    update();
}

void KitSpinner::setColor(KitColorRef color) {
    mColor = color;
    update();
}

bool KitSpinner::isSpinning() const { return mTurn->state() == QAbstractAnimation::Running; }

// Draws three quarters of a circle and restores the painter's state, so other widgets can call it
// in the middle of their own painting. An angle of 90 starts the arc at -1440 sixteenths, which is
// six o'clock.
void KitSpinner::paintArc(QPainter &painter, const QRectF &rect, qreal angle, const QColor &color, qreal stroke) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half the stroke would fall outside rect: with stroke 4 in a
    // 40 wide rect the path runs from 2 to 38.
    const qreal inset = stroke / 2;
    // Qt counts angles anticlockwise in 1/16 degree; the arc turns clockwise.
    painter.drawArc(rect.adjusted(inset, inset, -inset, -inset), int(-angle * 16), int(270 * 16));
    painter.restore();
}

void KitSpinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const qreal side = std::min(width(), height());
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    // With no stroke set, a side of 24 gives 2.4, and a side of 16 gives 2 rather than 1.6.
    paintArc(p, box, mAngle, mColor.resolve(AppPalette::of(this)), mStroke > 0 ? mStroke : std::max<qreal>(2, side / 10));
}

void KitSpinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    mTurn->start();
}

// Stopping here saves the timer ticks and updates of a spinner nobody sees; the next show starts
// again from the start value.
void KitSpinner::hideEvent(QHideEvent *event) {
    mTurn->stop();
    QWidget::hideEvent(event);
}

// KitElidedLabel

KitElidedLabel::KitElidedLabel(const QString &text, KitTextStyle style, int maxLines, QWidget *parent)
    : QWidget(parent), mText(text), mStyle(std::move(style)), mMaxLines(std::max(1, maxLines)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Only a wrapped text changes height with its width. The flag must agree with
    // hasHeightForWidth, so setMaxLines sets it again.
    policy.setHeightForWidth(mMaxLines > 1);
    setSizePolicy(policy);
    // A theme's style may bring another font or line height, so the watch asks for a new layout
    // and not just a repaint.
    new KitThemeWatch(this, [this] { changed(); });
}

void KitElidedLabel::setText(const QString &text) {
    if (text == mText)
        return;
    mText = text;
    changed();
}

void KitElidedLabel::setTextStyle(KitTextStyle style) {
    mStyle = std::move(style);
    changed();
}

void KitElidedLabel::setMaxLines(int maxLines) {
    mMaxLines = std::max(1, maxLines);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(mMaxLines > 1);
    setSizePolicy(policy);
    changed();
}

TextStyle KitElidedLabel::resolvedStyle() const {
    return mStyle ? mStyle(AppPalette::of(this)) : TextStyle{font(), std::nullopt, AppPalette::of(this).textPrimary};
}

void KitElidedLabel::changed() {
    updateGeometry();
    update();
}

// The distance from one line to the next, never below the font's own height, so lines cannot
// overlap. Pixel size 15 with factor 1.4 gives 21. A font sized in points reports pixel size -1,
// and its own height wins.
qreal KitElidedLabel::lineHeight(const TextStyle &style) const {
    const QFontMetricsF fm(style.font);
    if (style.lineHeight)
        return std::max(fm.height(), style.font.pixelSize() * *style.lineHeight);
    return fm.height();
}

// Breaks the text for a given width without touching the widget's state, so layout queries may ask
// about widths the label does not have.
QStringList KitElidedLabel::linesAt(qreal width) const {
    const TextStyle style = resolvedStyle();
    const QFontMetricsF fm(style.font);
    QString text = mText;
    // Line breaks in the text become spaces, one for one; only the width and maxLines decide where
    // lines end.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.isEmpty())
        return {};
    // With no width there is nothing to wrap against, so even a label of several lines answers
    // with one entry.
    if (mMaxLines == 1 || width <= 0)
        return {fm.elidedText(text, Qt::ElideRight, std::max<qreal>(width, 0))};
    QStringList lines;
    QTextLayout layout(text, style.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line knows how much text it holds.
        line.setLineWidth(width);
        // With two lines allowed, the first pass appends a wrapped line and the second, finding
        // one stored, takes all that remains. elidedText returns it unchanged if it fits.
        if (lines.size() == mMaxLines - 1) {
            // The last line allowed takes the rest of the text, cut to fit.
            lines << fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space at which the line was wrapped, which would otherwise shift
        // centred or right-aligned text.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Judged by the last character shown; an ellipsis that the text itself ends with does not count as
// a cut.
bool KitElidedLabel::isElidedAt(qreal width) const {
    const QStringList lines = linesAt(width);
    return !lines.isEmpty() && lines.constLast().endsWith(QChar(0x2026)) && !mText.endsWith(QChar(0x2026));
}

// An empty text still takes one line, so a row does not collapse while its text is missing. Two
// lines of 21 give 42.
int KitElidedLabel::heightForWidth(int width) const {
    const qsizetype lines = std::max<qsizetype>(1, linesAt(width).size());
    return int(std::ceil(lines * lineHeight(resolvedStyle())));
}

// Asks for the whole text on one line; when the layout grants less width, heightForWidth supplies
// the height for the wrapped text.
QSize KitElidedLabel::sizeHint() const {
    const TextStyle style = resolvedStyle();
    const QFontMetricsF fm(style.font);
    return QSize(int(std::ceil(fm.horizontalAdvance(mText))), int(std::ceil(lineHeight(style))));
}

// Room for the ellipsis alone, so a long name never forces its row to be wide.
QSize KitElidedLabel::minimumSizeHint() const {
    const TextStyle style = resolvedStyle();
    const QFontMetricsF fm(style.font);
    return QSize(int(std::ceil(fm.horizontalAdvance(QChar(0x2026)))), int(std::ceil(lineHeight(style))));
}

void KitElidedLabel::setHorizontalAlignment(Qt::Alignment alignment) {
    // Vertical flags are dropped, as paintEvent adds its own vertical centring to this value.
    mAlignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void KitElidedLabel::paintEvent(QPaintEvent *) {
    const TextStyle style = resolvedStyle();
    const QStringList lines = shownLines();
    if (lines.isEmpty())
        return;
    QPainter p(this);
    p.setFont(style.font);
    p.setPen(style.color);
    const QFontMetricsF fm(style.font);
    const qreal step = lineHeight(style);
    // Spreads the extra line height evenly above and below the glyphs: a step of 21 with a font
    // height of 18 puts the rows at 1.5, 22.5 and so on.
    const qreal lead = (step - fm.height()) / 2;
    for (int i = 0; i < lines.size(); ++i) {
        const QRectF row(0, i * step + lead, width(), fm.height());
        p.drawText(row, mAlignment | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
    }
}

#include "moc_kit_text.cpp"
