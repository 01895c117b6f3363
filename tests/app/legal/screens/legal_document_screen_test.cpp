/*
 * Opens legal documents in their page and reads the result back from the widgets and the text
 * document. Most tests write a markdown asset into a temporary folder; others use the shipped
 * texts. The helpers flatten a QTextDocument into headings and paragraphs and find the colour of a
 * piece of text. A page test prepares its assets, shows the navigator, opens the document, waits
 * for loaded(), checks, leaves the page and only then awaits the open task. The last test skips
 * the page and checks what the catalogue prepares for each kind.
 */
#include "app/legal/screens/legal_test_support.h"

#include "fakes/recording_haptics.h"
#include "fakes/recording_url_launcher.h"
#include "fakes/virtual_clock.h"
#include "legal/screens/legal_document_screen.h"
#include "legal/screens/legal_markdown_view.h"
#include "theme/app_palette.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace {

// Packs the awkward inputs into one text: two spaces inside the title, the operator line ahead of
// version and date, a bare file name, a contents list, a paragraph broken over two lines, a bullet
// with no space after its dash and a blank line between two bullets. The expectations below depend
// on each of these, so a change here must be carried over to them.
const QString kLegalSampleDocument = QStringLiteral(
    "# Политика  конфиденциальности\n"
    "Оператор: ООО Тест\n"
    "Версия 3\n"
    "Дата: 01.02.2026\n"
    "privacy.html\n"
    "\n"
    "Содержание\n"
    "- Раздел один\n"
    "\n"
    "## Раздел один\n"
    "Первая строка\n"
    "вторая строка со **строгим** и [ссылкой](https://example.com/x).\n"
    "\n"
    "### Подраздел\n"
    "\n"
    "-пункт один\n"
    "\n"
    "- пункт два\n"
    "\n"
    "> Цитата\n");

// What a document page shows, read off its widgets.
struct ShownLegalDocument {
    QStringList chips;
    QStringList headings; // "2 Раздел один"
    QStringList paragraphs;
    // Borrowed from the page's markdown view, so it must not be used after the page has closed.
    QTextDocument *document = nullptr;
};

// Returns the first block that contains the text. When there is none the block is invalid and has
// no fragments, so legalForegroundAt() gives an invalid colour and a comparison with a palette
// colour fails.
QTextBlock legalBlockWith(QTextDocument *doc, const QString &text) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.text().contains(text))
            return b;
    }
    return {};
}

// A fragment is a run of characters with one format, so bold text and links stand in fragments of
// their own and their colour can be read apart from the words around them. A search text that
// spans two formats is not found.
QColor legalForegroundAt(const QTextBlock &block, const QString &text) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().text().contains(text))
            return it.fragment().charFormat().foreground().color();
    }
    return {};
}

class LegalDocumentScreenTest : public LegalScreensTest {
protected:
    LegalDocumentScreen *screen() const { return qobject_cast<LegalDocumentScreen *>(top()); }
    // isVisibleTo() looks at the widget relative to the page, so the answer does not hang on the
    // window being on screen. A widget that does not exist counts as not shown.
    bool shownInTop(const char *name) const {
        QWidget *w = findInTop(name);
        return w && w->isVisibleTo(top());
    }
    // True for either outcome, so a failed load ends the wait at once instead of running it to its
    // limit. A test still has to check which of the two it got.
    bool loaded() const { return shownInTop("legalMarkdownView") || shownInTop("legalDocumentError"); }

    // Needs the markdown view to exist, because its document is read without a null check: call it
    // only after loaded() and not in the error state.
    ShownLegalDocument shown() const {
        ShownLegalDocument out;
        for (QWidget *chip : top()->findChildren<QWidget *>(QStringLiteral("legalMetaChip")))
            out.chips << chip->accessibleName();
        out.document = findInTop<LegalMarkdownView>("legalMarkdownView")->document();
        for (QTextBlock b = out.document->begin(); b.isValid(); b = b.next()) {
            // Body text has heading level 0, so list items and quotes land among the paragraphs. A
            // level 2 heading becomes "2 Раздел один".
            if (b.blockFormat().headingLevel() > 0)
                out.headings << QStringLiteral("%1 %2").arg(b.blockFormat().headingLevel()).arg(b.text());
            else
                out.paragraphs << b.text();
        }
        return out;
    }
};

} // namespace

TEST_F(LegalDocumentScreenTest, ShowsAProgressIndicatorThenTheMetaChipsAndTheStyledBody) {
    // Each round builds a host of its own, so the colours are compared with the palette of the
    // theme under test.
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        useOwnAssets();
        writeAsset(LegalDocumentKind::privacy, kLegalSampleDocument);
        show(mode);
        const AppPalette &palette = host->palette();
        const QColor link = palette.accentStrong;

        auto opened = LegalDocumentScreen::open(page, LegalDocumentKind::privacy);
        ASSERT_NE(screen(), nullptr);
        EXPECT_EQ(nav->currentRoute().name, LegalDocumentScreen::kRouteName);
        EXPECT_EQ(findInTop<KitPageBar>("kitPageBar")->title(), QStringLiteral("Политика конфиденциальности"));
        // Read before the event loop gets another turn, while the document is still loading.
        EXPECT_TRUE(shownInTop("legalDocumentLoading"));
        EXPECT_FALSE(shownInTop("legalMarkdownView"));
        ASSERT_TRUE(waitUntil([&] { return loaded(); }));
        EXPECT_FALSE(shownInTop("legalDocumentLoading"));
        EXPECT_FALSE(shownInTop("legalDocumentError"));

        const ShownLegalDocument doc = shown();
        // The chips come in the order version, date, operator, although the sample names the
        // operator first.
        EXPECT_EQ(doc.chips, (QStringList{QStringLiteral("Версия 3"), QStringLiteral("Дата: 01.02.2026"),
                                          QStringLiteral("Оператор: ООО Тест")}));
        EXPECT_EQ(doc.headings, (QStringList{QStringLiteral("2 Раздел один"), QStringLiteral("3 Подраздел")}));
        // The title, the meta lines, the file name and the contents are gone; a line break
        // inside a paragraph joins with a space.
        EXPECT_EQ(doc.paragraphs.join(QLatin1Char('|')),
                  QStringLiteral("Первая строка вторая строка со строгим и ссылкой.|пункт один|пункт два|Цитата"));

        // One paragraph carries three colours: plain words take the secondary text colour, bold
        // ones the primary and the link the accent.
        const QTextBlock body = legalBlockWith(doc.document, QStringLiteral("Первая строка"));
        EXPECT_EQ(legalForegroundAt(body, QStringLiteral("Первая")), palette.textSecondary);
        EXPECT_EQ(legalForegroundAt(body, QStringLiteral("строгим")), palette.textPrimary);
        EXPECT_EQ(legalForegroundAt(body, QStringLiteral("ссылкой")), link);
        EXPECT_EQ(legalForegroundAt(legalBlockWith(doc.document, QStringLiteral("Раздел один")), QStringLiteral("Раздел")),
                  palette.textPrimary);
        EXPECT_EQ(legalForegroundAt(legalBlockWith(doc.document, QStringLiteral("Подраздел")), QStringLiteral("Подраздел")),
                  link);
        // One tight list whose bullets take the link colour.
        const QTextBlock first = legalBlockWith(doc.document, QStringLiteral("пункт один"));
        const QTextBlock second = legalBlockWith(doc.document, QStringLiteral("пункт два"));
        // Checked first because two blocks outside a list would both give null and pass the
        // equality below.
        ASSERT_NE(first.textList(), nullptr);
        // Equal pointers mean one QTextList. The blank line between the two items in the sample
        // must not split them into two lists.
        EXPECT_EQ(first.textList(), second.textList());
        // Qt draws a bullet with the block's character format and the words with the fragment's,
        // which is why the two can differ in colour.
        EXPECT_EQ(first.charFormat().foreground().color(), link);
        EXPECT_EQ(legalForegroundAt(first, QStringLiteral("пункт")), palette.textSecondary);
        EXPECT_EQ(legalForegroundAt(legalBlockWith(doc.document, QStringLiteral("Цитата")), QStringLiteral("Цитата")),
                  palette.textPrimary);
        EXPECT_EQ(findInTop<LegalMarkdownView>("legalMarkdownView")->linkColor(), link);

        tap(findInTop("kitPageBarBack"));
        runTask(std::move(opened));
        EXPECT_EQ(top(), page);
        // Comes last in the round: top() reads the navigator, which lives inside this host.
        host.reset();
    }
}

TEST_F(LegalDocumentScreenTest, TheBodyRestylesWhenTheThemeChanges) {
    useOwnAssets();
    writeAsset(LegalDocumentKind::privacy, kLegalSampleDocument);
    show(ThemeMode::Light);
    auto opened = LegalDocumentScreen::open(page, LegalDocumentKind::privacy);
    ASSERT_TRUE(waitUntil([&] { return loaded(); }));
    runTask(host->scope.setThemeMode(ThemeMode::Dark));
    const AppPalette &dark = AppPalette::dark();
    // Each poll fetches the document and the block afresh, so nothing is kept from before the
    // theme change. The link's colour serves as the sign that the restyle is through.
    ASSERT_TRUE(waitUntil([&] {
        const QTextBlock body = legalBlockWith(shown().document, QStringLiteral("Первая строка"));
        return legalForegroundAt(body, QStringLiteral("ссылкой")) == dark.accentStrong;
    }));
    const QTextBlock body = legalBlockWith(shown().document, QStringLiteral("Первая строка"));
    EXPECT_EQ(legalForegroundAt(body, QStringLiteral("Первая")), dark.textSecondary);
    // The restyle changes colours only; the structure read from the document stays as it was.
    EXPECT_EQ(shown().headings, (QStringList{QStringLiteral("2 Раздел один"), QStringLiteral("3 Подраздел")}));
    nav->pop();
    runTask(std::move(opened));
}

TEST_F(LegalDocumentScreenTest, ADocumentWithoutMetaLinesHasNoCard) {
    useOwnAssets();
    writeAsset(LegalDocumentKind::refund, QStringLiteral("# Платежи и возвраты\n\nОплату принимает провайдер.\n"));
    show();
    auto opened = LegalDocumentScreen::open(page, LegalDocumentKind::refund);
    ASSERT_TRUE(waitUntil([&] { return loaded(); }));
    // The search ignores visibility, so null means that no card was created, not that one is
    // hidden.
    EXPECT_EQ(findInTop("legalMetaCard"), nullptr);
    EXPECT_EQ(shown().paragraphs, QStringList{QStringLiteral("Оплату принимает провайдер.")});
    nav->pop();
    runTask(std::move(opened));
}

TEST_F(LegalDocumentScreenTest, AMissingAssetShowsTheErrorAndTheBarStillLeads) {
    useOwnAssets(); // an empty folder
    show();
    auto opened = LegalDocumentScreen::open(page, LegalDocumentKind::support);
    ASSERT_TRUE(waitUntil([&] { return loaded(); }));
    ASSERT_TRUE(shownInTop("legalDocumentError"));
    EXPECT_EQ(findInTop<KitLabel>("legalDocumentError")->plainText(), QStringLiteral("Не удалось загрузить документ."));
    EXPECT_FALSE(shownInTop("legalDocumentLoading"));
    // With no document to show, the bar with the link to the web version is absent too.
    EXPECT_FALSE(shownInTop("legalWebBar"));
    EXPECT_EQ(findInTop<KitPageBar>("kitPageBar")->title(), QStringLiteral("Контакты и поддержка"));
    tap(findInTop("kitPageBarBack"));
    runTask(std::move(opened));
    EXPECT_EQ(top(), page);
}

TEST_F(LegalDocumentScreenTest, ThePageScrollsAsOneWhileTheWebBarStaysAtTheBottom) {
    useOwnAssets();
    QString longText = QStringLiteral("# Удаление данных\nВерсия 1\n\n");
    // Forty sections are far taller than the 760 pixel window, so the page has to scroll.
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("## Раздел %1\nАбзац с достаточно длинным текстом, чтобы он занял несколько строк на узкой странице.\n\n").arg(i);
    writeAsset(LegalDocumentKind::dataDeletion, longText);
    show();
    auto opened = LegalDocumentScreen::open(page, LegalDocumentKind::dataDeletion);
    ASSERT_TRUE(waitUntil([&] { return loaded(); }));

    auto *view = findInTop<LegalMarkdownView>("legalMarkdownView");
    auto *scroll = findInTop<QScrollArea>("legalDocumentScroll");
    QWidget *bar = findInTop("legalWebBar");
    // The layout has settled once the whole document stands in the page's own scroll range.
    ASSERT_TRUE(waitUntil([&] {
        // A scroll range alone could appear while the view is still growing, so the wait also asks
        // for the view to be as tall as its document.
        return scroll->verticalScrollBar()->maximum() > 0 && view->height() >= qRound(view->document()->size().height());
    }));
    // The view has no scroll range of its own, so the outer area does all the scrolling.
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(view->height(), qRound(view->document()->size().height()));
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(scroll->widget()->isAncestorOf(findInTop("legalMetaCard")));
    EXPECT_TRUE(scroll->widget()->isAncestorOf(view));
    EXPECT_FALSE(scroll->isAncestorOf(bar));
    // The point (0, height) is the bar's bottom edge. Mapped into the page it equals the page
    // height when the bar sits flush with the bottom.
    const int barBottom = bar->mapTo(top(), QPoint(0, bar->height())).y();
    EXPECT_EQ(barBottom, top()->height());

    // Going to the very end would move the bar if it were part of the scrolled content.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(bar->mapTo(top(), QPoint(0, bar->height())).y(), barBottom);
    nav->pop();
    runTask(std::move(opened));
}

TEST_F(LegalDocumentScreenTest, TheWebVersionOpensTheDocumentsAddressAfterTheLinkHaptic) {
    ScopedVirtualClock clock;
    // Pulses are stamped relative to this moment, which makes the first one "light@0" whatever the
    // clock starts from.
    const qint64 start = clock->nowMs();
    auto haptics = RecordingHaptics::install([&] { return clock->nowMs() - start; });
    RecordingUrlLauncher &launcher = RecordingUrlLauncher::installed();
    show();
    auto opened = LegalDocumentScreen::open(page, LegalDocumentKind::deleteAccount);
    ASSERT_TRUE(waitUntil([&] { return loaded(); }));
    ASSERT_TRUE(shownInTop("legalMarkdownView")); // the shipped document

    auto *button = findInTop<KitButton>("legalWebButton");
    EXPECT_EQ(button->text(), QStringLiteral("Веб-версия на ") + LegalCatalog::webHost());
    tap(button);
    // Lets the click's handler run without moving the virtual clock, so whatever waits for the
    // rest of the pattern is still held back.
    QCoreApplication::processEvents();
    EXPECT_TRUE(launcher.urls().isEmpty()); // the haptic pattern plays first, on the clock
    // The second pulse is due 35 ms after the first, and the launch follows it. The address is
    // polled for because it arrives through the event loop.
    clock->advance(35);
    ASSERT_TRUE(waitUntil([&] { return !launcher.urls().isEmpty(); }));
    EXPECT_EQ(launcher.urls(), QList<QUrl>{LegalCatalog::webUrl(LegalDocumentKind::deleteAccount)});
    EXPECT_EQ(haptics->pulses(), (QStringList{QStringLiteral("light@0"), QStringLiteral("selection@35")}));
    EXPECT_EQ(top(), screen()); // the page stays
    nav->pop();
    runTask(std::move(opened));
}

TEST_F(LegalDocumentScreenTest, EveryShippedDocumentLoadsWithItsMetaAndWebAddress) {
    for (LegalDocumentKind kind : LegalCatalog::kinds()) {
        const QString title = LegalCatalog::title(kind);
        SCOPED_TRACE(title.toStdString());
        const LegalPreparedDocument doc = runTask(LegalCatalog::load(kind));
        // Version and date are both optional values, so each must have been found in the text. On
        // failure the chips that were found are printed.
        EXPECT_TRUE(doc.meta.version && doc.meta.date) << doc.meta.chips().join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(doc.body.contains(LegalCatalog::webPath(kind)));
        // The title and the version line are taken out of the body, since the page shows them in
        // its bar and its chips.
        EXPECT_FALSE(doc.body.contains(QStringLiteral("# ") + title));
        EXPECT_FALSE(doc.body.contains(QStringLiteral("Версия ")));
    }
}
