/*
 * Lays several differently styled runs out as one wrapped paragraph and paints it. Each query and
 * each paint builds a fresh QTextLayout through layoutAt, so the line list, the heights, the size
 * hint and the drawing follow the same rules and nothing is cached. Styles are resolved during
 * that pass too, which is why a change of runs or theme needs just a new geometry request and a
 * repaint.
 */
#include "widgets/kit/text/kit_text_runs.h"

#include "theme/app_palette.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <cmath>

KitTextRuns::KitTextRuns(QList<Run> runs, std::optional<qreal> lineHeight, QWidget *parent)
    : QWidget(parent), mRuns(std::move(runs)), mLineHeight(lineHeight) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    new KitThemeWatch(this, [this] {
        updateGeometry();
        update();
    });
}

KitTextRuns::~KitTextRuns() = default;

void KitTextRuns::setRuns(QList<Run> runs) {
    mRuns = std::move(runs);
    updateGeometry();
    update();
}

QString KitTextRuns::text() const {
    QString all;
    for (const Run &r : mRuns)
        all += r.text;
    return all;
}

// A run without a style function falls back to the widget's own font and window text colour, with
// no line height. The index must be within the list.
TextStyle KitTextRuns::resolvedStyle(int index) const {
    const Run &run = mRuns.at(index);
    return run.style ? run.style(AppPalette::of(this)) : TextStyle{font(), std::nullopt, palette().color(QPalette::WindowText)};
}

qreal KitTextRuns::layoutAt(QTextLayout &layout, qreal width) const {
    QList<QTextLayout::FormatRange> formats;
    QString all;
    qreal largest = 0;
    QFont base;
    for (int i = 0; i < mRuns.size(); ++i) {
        const TextStyle style = resolvedStyle(i);
        QTextLayout::FormatRange range;
        // Ranges count characters of the joined text: runs "ab" and "cde" give start 0, length 2
        // and start 2, length 3. The start is therefore taken before the run's text is appended.
        range.start = int(all.size());
        range.length = int(mRuns[i].text.size());
        range.format.setFont(style.font);
        range.format.setForeground(style.color);
        formats << range;
        all += mRuns[i].text;
        // The comparison is strict, so among equally large runs the first one supplies the base
        // font.
        if (style.font.pixelSize() > largest) {
            largest = style.font.pixelSize();
            base = style.font;
        }
    }
    layout.setText(all);
    layout.setFont(base);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(1, width));
        // The multiple is a minimum, never a squeeze. With a largest size of 20 and a multiple of
        // 1.5, a 24 high line takes 30 and moves down 3, while a 34 high line keeps 34 and does
        // not move.
        const qreal height = mLineHeight ? std::max(line.height(), largest * *mLineHeight) : line.height();
        // Centre the glyphs in a taller line, as a line height does.
        line.setPosition(QPointF(0, y + (height - line.height()) / 2));
        y += height;
    }
    layout.endLayout();
    return y;
}

QStringList KitTextRuns::linesAt(qreal width) const {
    QTextLayout layout;
    layoutAt(layout, width);
    QStringList lines;
    const QString all = layout.text();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Trimming drops the space a line was broken at.
        lines << all.mid(line.textStart(), line.textLength()).trimmed();
    }
    return lines;
}

int KitTextRuns::heightForWidth(int width) const {
    QTextLayout layout;
    return int(std::ceil(layoutAt(layout, width)));
}

QSize KitTextRuns::sizeHint() const {
    QTextLayout layout;
    // The width is large enough that ordinary text does not wrap, so the hint is the unwrapped
    // size.
    const qreal height = layoutAt(layout, 1e6);
    qreal width = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        width = std::max(width, layout.lineAt(i).naturalTextWidth());
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

// A minimum width of 0 lets a parent layout narrow the text; the height is the one needed at the
// current width.
QSize KitTextRuns::minimumSizeHint() const { return QSize(0, heightForWidth(std::max(1, width()))); }

void KitTextRuns::paintEvent(QPaintEvent *) {
    QTextLayout layout;
    layoutAt(layout, width());
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    layout.draw(&p, QPointF(0, 0));
}

#include "moc_kit_text_runs.cpp"
