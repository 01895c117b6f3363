/*
 * Imports Markdown into a text edit's document, replaces the imported formats with its own sizes
 * and palette colours, and keeps the widget as tall as the result. A new text and a theme change
 * take the same path: restyle() imports the stored source again, styles the tables, then each
 * block, and ends by fitting the height. The height is fitted again after a resize and when the
 * layout reports a new size. Quote boxes are not part of the document: the styling leaves margins
 * for them and paintEvent() draws them beneath the text, so both must use the same constants.
 */
#include "legal/screens/legal_markdown_view.h"

#include "theme/app_palette.h"
#include "theme/app_theme_scope.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtCore/QtMath>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextLayout>
#include <QtGui/QTextList>
#include <QtGui/QTextTable>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

#include <vector>

namespace {

// Sizes of the document's style sheet, in logical pixels.
constexpr qreal kMdMargin = 16;        // around the whole text
constexpr int kMdListIndent = 22;
constexpr qreal kMdBlockSpacing = 10;
constexpr qreal kMdParagraphAfter = 12;
constexpr qreal kMdListItemAfter = 4;
constexpr qreal kMdQuoteEdge = 3;
constexpr qreal kMdQuotePadX = 14;
constexpr qreal kMdQuotePadY = 12;
constexpr qreal kMdQuoteRadius = 10;
constexpr qreal kMdTableCellPad = 10;

struct LegalMdColors {
    QColor textPrimary;
    QColor textSecondary;
    QColor textTertiary;
    QColor link;
    QColor border;
};

// One kind of text: face, size, weight, line height (a multiple of the size) and colour.
struct LegalMdRun {
    QFont font;
    qreal lineHeight;
    QColor color;
};

// Turns the multiple into pixels: size 15 with 1.55 gives a line height of 23.25.
LegalMdRun legalMdRun(FontRole role, qreal size, int weight, qreal lineHeight, const QColor &color) {
    return {AppTypography::font(role, size, weight), size * lineHeight, color};
}

// A block without the property reads as 0 and is no quote; a nested quote, at level 2, counts like
// one at level 1.
bool isLegalMdQuote(const QTextBlock &block) {
    return block.blockFormat().property(QTextFormat::BlockQuoteLevel).toInt() > 0;
}

struct LegalMdFragment {
    int position;
    int length;
    QTextCharFormat format;
};

// The block's text in run, keeping what the Markdown marked inside it: emphasis, strong text
// (not in headings and header cells, whose weight is their own) and links.
void styleLegalMdFragments(QTextDocument *doc, const QTextBlock &block, const LegalMdRun &run, bool plainBody,
                           const LegalMdColors &c) {
    std::vector<LegalMdFragment> fragments;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat marked = fragment.charFormat();
        // Starts empty, so of the imported format only what is copied below survives.
        QTextCharFormat format;
        format.setFont(run.font);
        format.setForeground(run.color);
        // The colour set last wins: in body text, italic and strong together end in textPrimary,
        // and a link ends in the link colour.
        if (marked.fontItalic()) {
            format.setFontItalic(true);
            format.setForeground(c.textSecondary);
        }
        if (plainBody && marked.fontWeight() >= QFont::DemiBold) {
            format.setFontWeight(600);
            format.setForeground(c.textPrimary);
        }
        if (marked.fontStrikeOut())
            format.setFontStrikeOut(true);
        if (marked.isAnchor()) {
            format.setAnchor(true);
            format.setAnchorHref(marked.anchorHref());
            format.setForeground(c.link);
            format.setFontUnderline(true);
            format.setUnderlineColor(withOpacity(c.link, 0.55));
        }
        fragments.push_back({fragment.position(), fragment.length(), format});
    }
    // Applied after the walk: a new format may merge or split the fragments being walked.
    for (const LegalMdFragment &f : fragments) {
        QTextCursor cursor(doc);
        cursor.setPosition(f.position);
        cursor.setPosition(f.position + f.length, QTextCursor::KeepAnchor);
        // Replaces the format instead of merging it. The text keeps its length, so the positions
        // gathered above stay valid.
        cursor.setCharFormat(f.format);
    }
}

// Tables are child frames of the frame they stand in, so the walk goes down through every child
// and also reaches a table inside another frame or cell.
void styleLegalMdTables(QTextFrame *frame, const LegalMdColors &c) {
    const QList<QTextFrame *> children = frame->childFrames();
    for (QTextFrame *child : children) {
        if (auto *table = qobject_cast<QTextTable *>(child)) {
            QTextTableFormat format = table->format();
            format.setBorder(1);
            format.setBorderBrush(c.border);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderCollapse(true);
            format.setCellSpacing(0);
            format.setCellPadding(kMdTableCellPad);
            format.setMargin(0);
            format.setBottomMargin(kMdBlockSpacing);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            table->setFormat(format);
            const int rows = table->rows();
            const int columns = table->columns();
            const QColor rowLine = withOpacity(c.border, 0.6);
            const QColor columnLine = withOpacity(c.border, 0.35);
            for (int r = 0; r < rows; ++r) {
                for (int col = 0; col < columns; ++col) {
                    QTextTableCell cell = table->cellAt(r, col);
                    if (!cell.isValid() || cell.row() != r || cell.column() != col)
                        continue; // a spanned position of another cell
                    QTextTableCellFormat cf = cell.format().toTableCellFormat();
                    cf.setPadding(kMdTableCellPad);
                    cf.setBorder(1);
                    cf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                    // The outer edge takes the full border colour, inner lines a fainter one.
                    // Spans count: in a table of 3 rows, a cell at row 1 spanning 2 gives 1 + 2 >=
                    // 3 and so closes the table at the bottom.
                    cf.setTopBorderBrush(r == 0 ? c.border : rowLine);
                    cf.setBottomBorderBrush(r + cell.rowSpan() >= rows ? c.border : rowLine);
                    cf.setLeftBorderBrush(col == 0 ? c.border : columnLine);
                    cf.setRightBorderBrush(col + cell.columnSpan() >= columns ? c.border : columnLine);
                    cell.setFormat(cf);
                }
            }
        }
        styleLegalMdTables(child, c);
    }
}

void styleLegalMdDocument(QTextDocument *doc, const LegalMdColors &c) {
    doc->setDocumentMargin(kMdMargin);
    doc->setIndentWidth(kMdListIndent);
    styleLegalMdTables(doc->rootFrame(), c);

    const LegalMdRun paragraph = legalMdRun(FontRole::Text, 15, 400, 1.55, c.textSecondary);
    const LegalMdRun quote = legalMdRun(FontRole::Text, 15, 400, 1.5, c.textPrimary);
    const LegalMdRun h1 = legalMdRun(FontRole::Display, 22, 700, 1.25, c.textPrimary);
    const LegalMdRun h2 = legalMdRun(FontRole::Display, 18, 700, 1.3, c.textPrimary);
    const LegalMdRun h3 = legalMdRun(FontRole::Display, 15, 600, 1.35, c.link);
    const LegalMdRun headerCell = legalMdRun(FontRole::Text, 12, 600, 1.3, c.textTertiary);
    const LegalMdRun bodyCell = legalMdRun(FontRole::Text, 13, 400, 1.4, c.textSecondary);
    const QFont bulletFont = AppTypography::font(FontRole::Text, 15);

    // Visits the blocks inside table cells too. Only formats change here, never text, so stepping
    // on with next() stays valid.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        const int heading = format.headingLevel();
        QTextTable *table = cursor.currentTable();
        QTextList *list = block.textList();
        const bool quoted = isLegalMdQuote(block);
        const QTextBlock previous = block.previous();
        const QTextBlock next = block.next();

        LegalMdRun run = paragraph;
        qreal before = 0;
        qreal after = kMdParagraphAfter;
        qreal left = 0;
        qreal right = 0;
        bool plainBody = true;
        // The first match wins: a heading in a cell is styled as a cell, a heading in a quote as a
        // heading, and a quoted list item as quote text.
        if (table) {
            const bool header = table->cellAt(cursor.position()).row() == 0;
            run = header ? headerCell : bodyCell;
            plainBody = !header;
            after = 0;
        } else if (heading == 1) {
            run = h1;
            after = kMdBlockSpacing;
            plainBody = false;
        } else if (heading == 2) {
            run = h2;
            before = 28;
            after = 10;
            plainBody = false;
        } else if (heading >= 3) {
            run = h3;
            before = 18;
            after = 6;
            plainBody = false;
        } else if (quoted) {
            run = quote;
            // 3 + 14 = 17 pixels: the text clears the accent edge that paintQuoteBoxes() draws at
            // the document margin.
            left = kMdQuoteEdge + kMdQuotePadX;
            right = kMdQuotePadX;
            const bool first = !previous.isValid() || !isLegalMdQuote(previous);
            const bool last = !next.isValid() || !isLegalMdQuote(next);
            // The box reaches 12 pixels beyond the text, and 10 more separate it from its
            // neighbours. A quote of three paragraphs gets 22, 0, 0 above and 12, 12, 22 below.
            before = first ? kMdQuotePadY + kMdBlockSpacing : 0;
            after = last ? kMdQuotePadY + kMdBlockSpacing : kMdParagraphAfter;
        } else if (list) {
            // The small gap of 4 needs a next block in the same list object; otherwise 12 follows,
            // as after a paragraph.
            const bool lastItem = !next.isValid() || next.textList() != list;
            after = lastItem ? kMdParagraphAfter : kMdListItemAfter;
        }
        format.setTopMargin(before);
        format.setBottomMargin(after);
        // Other blocks keep the side margins of the import, as format was read from the block.
        if (quoted && !table && heading == 0) {
            format.setLeftMargin(left);
            format.setRightMargin(right);
        }
        // A fixed height keeps the line pitch even where a line mixes fonts; a taller glyph does
        // not push the lines apart.
        format.setLineHeight(run.lineHeight, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(format);

        // The block's own character format draws its list bullet and sizes an empty line.
        QTextCharFormat blockChar;
        blockChar.setFont(list ? bulletFont : run.font);
        blockChar.setForeground(list ? c.link : run.color);
        cursor.setBlockCharFormat(blockChar);

        styleLegalMdFragments(doc, block, run, plainBody, c);
    }
}

// The text lines of block in document coordinates: its top and bottom.
std::pair<qreal, qreal> legalMdBlockLines(const QTextBlock &block) {
    const QTextLayout *layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return {0, 0};
    // Line positions are relative to their layout, so its own position is added. Block margins
    // stay out of the result.
    const QPointF origin = layout->position();
    const QTextLine first = layout->lineAt(0);
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    return {origin.y() + first.y(), origin.y() + last.y() + last.height()};
}

} // namespace

LegalMarkdownView::LegalMarkdownView(QWidget *parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("legalMarkdownView"));
    setReadOnly(true);
    // Selectable, but links do nothing: the web version has its own bar.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // fitHeight() alone decides the height, so the surrounding layout may stretch only the width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    new KitThemeWatch(this, [this] { restyle(); });
    restyle();
}

void LegalMarkdownView::setMarkdownText(const QString &markdown) {
    // The source is kept because restyle() imports it anew on each theme change.
    mMarkdown = markdown;
    restyle();
}

QColor LegalMarkdownView::linkColor() const {
    // The accent tone that reads at 4.5:1 on the page in either theme.
    return AppPalette::of(this).accentStrong;
}

void LegalMarkdownView::restyle() {
    // A nested call returns at once, so it cannot replace the document that the outer call is
    // still styling.
    if (mRestyling)
        return;
    mRestyling = true;
    const AppPalette &palette = AppPalette::of(this);
    const LegalMdColors colors{palette.textPrimary, palette.textSecondary, palette.textTertiary, linkColor(),
                               palette.border};

    QPalette own = this->palette();
    own.setColor(QPalette::Base, Qt::transparent);
    own.setColor(QPalette::Text, colors.link); // whatever the document draws without a colour of its own
    own.setColor(QPalette::Highlight, withOpacity(palette.accent, 0.25));
    own.setColor(QPalette::HighlightedText, palette.textPrimary);
    setPalette(own);

    // A fresh import: the formats of the last theme do not linger.
    document()->setMarkdown(mMarkdown, QTextDocument::MarkdownDialectGitHub);
    styleLegalMdDocument(document(), colors);
    mRestyling = false;
    // Sizes reported during the styling are passing ones; this call settles the height on the
    // finished document.
    fitHeight();
    viewport()->update();
}

// Rounded up: 120.2 becomes 121, as a lower value would cut into the last line.
int LegalMarkdownView::documentHeight() const { return qCeil(document()->size().height()); }

void LegalMarkdownView::fitHeight() {
    const int height = documentHeight() + 2 * frameWidth();
    // Setting the height causes a resize, which comes back here; the test ends that round once the
    // height is right. The minimum is compared as well, since a layout may have given the right
    // height without it being fixed.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

QSize LegalMarkdownView::sizeHint() const { return QSize(QTextEdit::sizeHint().width(), documentHeight()); }

QSize LegalMarkdownView::minimumSizeHint() const { return QSize(0, documentHeight()); }

// A narrower view wraps into more lines and grows taller, so the height is read only after the
// base class has run.
void LegalMarkdownView::resizeEvent(QResizeEvent *event) {
    QTextEdit::resizeEvent(event); // lays the text out at the new width
    fitHeight();
}

void LegalMarkdownView::wheelEvent(QWheelEvent *event) {
    // The page scrolls, not the text.
    event->ignore();
}

void LegalMarkdownView::paintEvent(QPaintEvent *event) {
    {
        // The inner scope ends this painter before the base class opens its own on the same
        // viewport; a widget takes one active painter at a time.
        QPainter painter(viewport());
        paintQuoteBoxes(painter);
    }
    QTextEdit::paintEvent(event);
}

void LegalMarkdownView::paintQuoteBoxes(QPainter &painter) const {
    const AppPalette &palette = AppPalette::of(this);
    const QColor fill = withOpacity(palette.infoSoft, 0.35);
    const qreal width = document()->textWidth();
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-scroll);
    QTextBlock block = document()->begin();
    while (block.isValid()) {
        // A box never starts at a table cell, even a quoted one.
        if (!isLegalMdQuote(block) || QTextCursor(block).currentTable()) {
            block = block.next();
            continue;
        }
        const qreal top = legalMdBlockLines(block).first;
        qreal bottom = legalMdBlockLines(block).second;
        block = block.next();
        // Adjacent quoted blocks share one box, whose bottom moves to the last line of each in
        // turn.
        while (block.isValid() && isLegalMdQuote(block)) {
            bottom = legalMdBlockLines(block).second;
            block = block.next();
        }
        // Lines from 100 to 160 give a box from 88 to 172, and a document width of 400 a box from
        // 16 to 384.
        const QRectF box(kMdMargin, top - kMdQuotePadY, width - 2 * kMdMargin, bottom - top + 2 * kMdQuotePadY);
        painter.fillPath(roundedRectPath(box, 0, kMdQuoteRadius, kMdQuoteRadius, 0), fill);
        painter.fillRect(QRectF(box.left(), box.top(), kMdQuoteEdge, box.height()), palette.accent);
    }
}

#include "moc_legal_markdown_view.cpp"
