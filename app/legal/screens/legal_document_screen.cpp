/*
 * Shows one legal document on a page that switches between a loading, an error and a content view.
 * The constructor builds all three at once and starts LegalCatalog::load; its result goes to
 * showDocument(), a failure to showError(). The builders also set the members that showDocument()
 * fills, so they have to run before the load is started. Meta lines become chips in a card above
 * the Markdown text, and the bar at the foot opens the same document's web address.
 */
#include "legal/screens/legal_document_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "legal/screens/legal_markdown_view.h"
#include "widgets/kit/lists/settings_tiles.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QtMath>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>

namespace {
constexpr qreal kLegalChipLineHeight = 1.3;

// One meta line on surface with a faint border: the text in Text 12, textTertiary, wrapping
// when the line is wider than the card.
class LegalMetaChip : public QWidget {
public:
    static constexpr int kPadX = 10;
    static constexpr int kPadY = 5;

    explicit LegalMetaChip(const QString &text) : mText(text) {
        setObjectName(QStringLiteral("legalMetaChip"));
        setAccessibleName(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        repaintOnThemeChange(this);
    }

    QString text() const { return mText; }

    QSize sizeHint() const override {
        // Rounding up and the spare pixel leave the layout slightly more than the measured width,
        // so a rounding difference does not wrap the text at its own hint: an advance of 100.4
        // gives 101 + 20 + 1 = 122, of which the text gets 102.
        const QFontMetricsF metrics(chipFont());
        return QSize(qCeil(metrics.horizontalAdvance(mText)) + 2 * kPadX + 1, heightFor(1));
    }
    QSize minimumSizeHint() const override { return QSize(2 * kPadX + 1, heightFor(1)); }
    bool hasHeightForWidth() const override { return true; }
    // Takes its line count from the same layoutLines() as paintEvent, with the same padding
    // removed, so the height reserved fits the lines drawn.
    int heightForWidth(int width) const override { return heightFor(int(layoutLines(width - 2 * kPadX).size())); }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = AppPalette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedRect(p, rect(), 8, pal.surface, withOpacity(pal.border, 0.5), 1);
        p.setPen(pal.textTertiary);
        p.setFont(chipFont());
        const qreal line = lineHeight();
        const QFontMetricsF metrics(chipFont());
        // Half of what the line height has over the font's own height, which centres the text in
        // its line; negative for a taller font. drawText takes the baseline, hence the ascent
        // added to y below.
        const qreal lead = (line - metrics.height()) / 2;
        qreal y = kPadY;
        for (const QString &text : layoutLines(width() - 2 * kPadX)) {
            p.drawText(QPointF(kPadX, y + lead + metrics.ascent()), text);
            y += line;
        }
    }

private:
    static QFont chipFont() { return AppTypography::font(FontRole::Text, 12); }
    static qreal lineHeight() { return 12 * kLegalChipLineHeight; }
    // The sum is rounded up once, not per line: one line is 15.6, so 16 + 10 = 26, and two are
    // 31.2, so 32 + 10 = 42. No lines count as one.
    static int heightFor(int lines) { return qCeil(std::max(lines, 1) * lineHeight()) + 2 * kPadY; }

    // The text broken into lines at width.
    QStringList layoutLines(int width) const {
        QTextLayout layout(mText, chipFont());
        QTextOption option;
        // Breaks inside a word when it alone is wider than the chip, so a long address or name is
        // not cut off at the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides how much text the line takes, so it must be set before textStart()
            // and textLength() are read and before the next createLine(). The minimum of 1 covers
            // a chip narrower than its padding.
            line.setLineWidth(std::max(width, 1));
            lines << mText.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return lines;
    }

    QString mText;
};

// The card of a document's meta lines: surfaceMuted with a border at 70 %, corners 12, the
// chips wrapping 8 apart.
class LegalMetaCard : public QWidget {
public:
    explicit LegalMetaCard(const LegalDocMeta &meta) {
        setObjectName(QStringLiteral("legalMetaCard"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The card grows taller as the chips wrap into more rows, so its height has to be asked
        // for at a given width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        repaintOnThemeChange(this);
        auto *flow = new KitFlowLayout(this, 8, 8);
        flow->setContentsMargins(14, 12, 14, 12);
        for (const QString &line : meta.chips())
            flow->addWidget(new LegalMetaChip(line));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = AppPalette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedRect(p, rect(), 12, pal.surfaceMuted, withOpacity(pal.border, 0.7), 1);
    }
};

// The bar under the document: on surface with a hairline in border at 50 % along its top.
class LegalWebBar : public QWidget {
public:
    LegalWebBar() {
        setObjectName(QStringLiteral("legalWebBar"));
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = AppPalette::of(this);
        QPainter p(this);
        p.fillRect(rect(), pal.surface);
        p.fillRect(QRect(0, 0, width(), 1), withOpacity(pal.border, 0.5));
    }
};

// Clears the margins and spacing a layout otherwise takes from the style, so views sit edge to
// edge unless a caller sets margins of its own. The layout belongs to owner.
QVBoxLayout *legalColumn(QWidget *owner) {
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

LegalDocumentScreen::LegalDocumentScreen(LegalDocumentKind kind, QWidget *parent)
    : QWidget(parent), mKind(kind), mBar(new KitPageBar(LegalCatalog::title(kind))), mBody(new QStackedWidget) {
    setObjectName(QStringLiteral("legalDocumentScreen"));
    repaintOnThemeChange(this);
    auto *page = legalColumn(this);
    page->addWidget(mBar);
    // Each builder sets its member (mLoading, mError, mContent) as well as returning the widget,
    // so setCurrentWidget() below relies on these calls.
    mBody->addWidget(buildLoading());
    mBody->addWidget(buildError());
    mBody->addWidget(buildContent());
    mBody->setCurrentWidget(mLoading);
    page->addWidget(mBody, 1);

    // load() waits for the event loop before reading, so the loading view is in place first. The
    // error callback ignores the exception: every failure shows the same text.
    runGuarded(
        this, QStringLiteral("LegalDocumentScreen.load"), LegalCatalog::load(kind),
        [this](const LegalPreparedDocument &document) { showDocument(document); },
        [this](const std::exception &) { showError(); });
}

QCoro::Task<> LegalDocumentScreen::open(QWidget *context, LegalDocumentKind kind) {
    RouteOptions options;
    options.name = kRouteName;
    co_await Navigator::of(context).push(new LegalDocumentScreen(kind), options);
}

QString LegalDocumentScreen::webButtonLabel() { return QStringLiteral("Веб-версия на ") + LegalCatalog::webHost(); }

QWidget *LegalDocumentScreen::buildLoading() {
    mLoading = new QWidget;
    mLoading->setObjectName(QStringLiteral("legalDocumentLoading"));
    auto *column = legalColumn(mLoading);
    column->addWidget(new KitSpinner(28), 0, Qt::AlignCenter);
    return mLoading;
}

QWidget *LegalDocumentScreen::buildError() {
    mError = new QWidget;
    auto *column = legalColumn(mError);
    column->setContentsMargins(24, 24, 24, 24);
    auto *text = new KitLabel(kErrorText, KitLabel::style(FontRole::Text, 15, 400, KitColor::TextSecondary));
    text->setObjectName(QStringLiteral("legalDocumentError"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text, 0, Qt::AlignCenter);
    return mError;
}

QWidget *LegalDocumentScreen::buildContent() {
    mContent = new QWidget;
    auto *content = legalColumn(mContent);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("legalDocumentScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width, so the text wraps to it; with the horizontal
    // bar switched off, anything wider could not be reached by a scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    mColumn = legalColumn(inner);
    mColumn->setContentsMargins(20, 12, 20, 16);
    mMarkdown = new LegalMarkdownView;
    // A Tab stop (its links take the keyboard): read by the document's title, its text after.
    mMarkdown->setAccessibleName(LegalCatalog::title(mKind));
    mColumn->addWidget(mMarkdown);
    // Takes the height left over by a short document, keeping its text at the top.
    mColumn->addStretch(1);
    scroll->setWidget(inner);
    inner->setAutoFillBackground(false); // setWidget turned it on; the page paints the background
    content->addWidget(scroll, 1);

    auto *bar = new LegalWebBar;
    auto *row = new QHBoxLayout(bar);
    // The top margin includes the hairline's pixel, which leaves 4 clear on both sides of the
    // button.
    row->setContentsMargins(8, 5, 8, 4);
    mWebButton = new KitButton(webButtonLabel(), KitButton::Variant::Text);
    mWebButton->setObjectName(QStringLiteral("legalWebButton"));
    mWebButton->setIconGlyph(AppIcon::Globe);
    mWebButton->setIconSize(16);
    mWebButton->setLabelColor(KitColor::TextTertiary);
    mWebButton->setLabelFont(AppTypography::font(FontRole::Text, 12));
    mWebButton->setCursor(Qt::PointingHandCursor);
    connect(mWebButton, &QAbstractButton::clicked, this, &LegalDocumentScreen::openWebVersion);
    row->addWidget(mWebButton, 0, Qt::AlignCenter);
    content->addWidget(bar);
    return mContent;
}

void LegalDocumentScreen::showDocument(const LegalPreparedDocument &document) {
    if (document.meta.hasAny()) {
        // Inserted ahead of the Markdown view already in the column, giving card, 20 of space,
        // text, stretch. Without meta lines neither is added, so no gap is left at the top. This
        // counts on one call per screen: a second would insert another card.
        mColumn->insertWidget(0, new LegalMetaCard(document.meta));
        mColumn->insertSpacing(1, 20);
    }
    mMarkdown->setMarkdownText(document.body);
    mBody->setCurrentWidget(mContent);
}

void LegalDocumentScreen::showError() { mBody->setCurrentWidget(mError); }

void LegalDocumentScreen::openWebVersion() {
    runGuarded(this, QStringLiteral("LegalDocumentScreen.webVersion"),
               launchPeloraPage(LegalCatalog::webUrl(mKind).toString()));
}

// Paints the background for the whole page; the scroll area's viewport and inner widget are left
// unfilled so that it shows behind the text.
void LegalDocumentScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_legal_document_screen.cpp"
