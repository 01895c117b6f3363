/*
 * Fills a scrolling column with one tile per catalog entry and, on a tap, starts the page that the
 * entry's action or document kind selects. The constructor reads the catalog once, so a later
 * change to it would not reach a hub already built. Each page is opened as a coroutine handed to
 * runGuarded together with this screen.
 */
#include "legal/screens/legal_hub_screen.h"

#include "legal/screens/apple_eula_webview_screen.h"
#include "legal/screens/legal_document_screen.h"
#include "widgets/kit/lists/settings_tiles.h"
#include "theme/app_palette.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

LegalHubScreen::LegalHubScreen(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("legalHubScreen"));
    repaintOnThemeChange(this);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new KitPageBar(kTitle));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("legalHubList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 16, 16, 32);
    column->setSpacing(8);
    const QList<LegalCatalogEntry> &entries = LegalCatalog::entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const LegalCatalogEntry &entry = entries.at(i);
        auto *tile = new SettingsNavTile(entry.icon, entry.title, entry.subtitle);
        tile->setObjectName(QStringLiteral("legalHubTile%1").arg(i));
        // The lambda holds its own copy of the entry, so a tap does not depend on the loop's
        // reference.
        connect(tile, &SettingsNavTile::tapped, this, [this, entry] { openEntry(entry); });
        column->addWidget(tile);
    }
    // The stretch takes the spare height; without it a short list would spread over the page.
    column->addStretch(1);
    scroll->setWidget(inner);
    inner->setAutoFillBackground(false); // setWidget turned it on; the page paints the background
    page->addWidget(scroll, 1);
}

QCoro::Task<> LegalHubScreen::open(QWidget *context) {
    RouteOptions options;
    options.name = kRouteName;
    co_await Navigator::of(context).push(new LegalHubScreen, options);
}

void LegalHubScreen::openEntry(const LegalCatalogEntry &entry) {
    // The action is tested before the kind, so an entry that had both would open Apple's page.
    if (entry.action == LegalCatalogAction::appleEula) {
        runGuarded(this, QStringLiteral("AppleEulaWebViewScreen.open"), AppleEulaWebViewScreen::open(this));
        return;
    }
    // An entry with neither leaves the tap without effect; kind is dereferenced only after this
    // test.
    if (entry.kind)
        runGuarded(this, QStringLiteral("LegalDocumentScreen.open"), LegalDocumentScreen::open(this, *entry.kind));
}

void LegalHubScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_legal_hub_screen.cpp"
