/*
 * Draws the black look of the tariff page on top of the shared page logic. The constructor sets up
 * the glow, the scrolling column and the bottom bar, then calls start(), which comes back into
 * rebuild() and busyChanged(); all they touch must exist by then. Each rebuild() makes a new
 * header and a new section column from the live data and swaps them for the old ones, while the
 * scroll area and the bottom bar stay. Taps go back to the shared actions, and the busy state
 * returns to the bottom bar.
 */
#include "choosing/screens/tariff_detail_premium_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "choosing/tariff_detail_model.h"
#include "choosing/widgets/premium_detail_cards.h"
#include "choosing/widgets/provider_detail_design.h"
#include "choosing/widgets/tariff_premium_sections.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_layouts.h"

#include "widgets/kit/navigation/page_title.h"
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

namespace PD = ProviderDetailDesign;

namespace {

// Section labels: capitals, 11, semi-bold, white at 60 %, letter spacing 0.6.
KitLabel *premTariffSectionLabel(const QString &text) {
    // The style is a function of the palette, so the letter spacing has to be added to its result
    // inside a second function. That one holds the base by copy, because it can be called after
    // this helper has returned.
    const KitTextStyle base = PD::textStyle(FontRole::Text, 11, 600, PD::white(0.6));
    auto *label = new KitLabel(text.toUpper(), [base](const AppPalette &palette) {
        TextStyle style = base(palette);
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        return style;
    });
    label->setObjectName(QStringLiteral("tariffSectionLabel"));
    // The column itself has no spacing, so the 20 above and 10 below are what separates a label
    // from its neighbours.
    label->setContentsMargins(4, 20, 0, 10);
    return label;
}

} // namespace

// The glow gets the page as its parent at once because no layout takes it; the bottom bar gets its
// parent when it is added to the page layout.
TariffDetailPremiumScreen::TariffDetailPremiumScreen(CatalogProvider provider, CatalogTariff tariff, QWidget *parent)
    : TariffDetailPage(std::move(provider), std::move(tariff), parent), mGlow(new TariffGlowBlob(kGlowBlobSize, this)),
      mBottomBar(new TariffPremiumBottomBar([this] { onBuyTapped(); }, [this] { askProvider(); })) {
    setObjectName(QStringLiteral("TariffDetailPremiumScreen"));
    // No page bar here: the page is heard by its title as it opens, as the standard one is.
    KitPageTitle::mark(this, model()->live().tariff.name + QStringLiteral(" · ") + model()->live().provider.name);

    auto *content = new QWidget;
    mContentColumn = new QVBoxLayout(content);
    mContentColumn->setContentsMargins(16, 16, 16, 24);
    mContentColumn->setSpacing(0);
    // The sections are later inserted at index 0, before this stretch, which takes the spare
    // height and keeps short content at the top.
    mContentColumn->addStretch(1);
    // The black page and its glow show through the list.
    mScroll = kitVerticalScroll(content, QStringLiteral("tariffScroll"));
    mScroll->setAutoFillBackground(false);
    // The platform's light scroll bar has no place on the black page; the wheel and keys scroll.
    mScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    mPage = new QVBoxLayout(this);
    mPage->setContentsMargins(0, 0, 0, 0);
    mPage->setSpacing(0);
    // The scroll area takes the height left over by the header and the bottom bar. The header is
    // not here yet: replaceHeader() inserts it at index 0, above the list.
    mPage->addWidget(mScroll, 1);
    mPage->addWidget(mBottomBar);
    mGlow->lower();

    // Last on purpose: it calls this class's rebuild() and busyChanged(), which use both layouts
    // and the bottom bar.
    start();
}

void TariffDetailPremiumScreen::rebuild() {
    replaceHeader();
    QWidget *sections = buildSections();
    // mSections still points to the old column here, and is null on the first run. It may be
    // overwritten only after the swap, which needs the old pointer.
    swapLayoutWidget(mContentColumn, mSections, sections, 0);
    mSections = sections;
}

void TariffDetailPremiumScreen::replaceHeader() {
    // The name is handed over when the header is built, so a new live name is shown by building a
    // new header.
    auto *header = new TariffPremiumHeader(model()->live().tariff.name, [this] { share(); });
    swapLayoutWidget(mPage, mHeader, header, 0);
    mHeader = header;
}

void TariffDetailPremiumScreen::busyChanged(bool busy) { mBottomBar->setBusy(busy); }

QWidget *TariffDetailPremiumScreen::sectionLabel(const QString &title) { return premTariffSectionLabel(title); }

QWidget *TariffDetailPremiumScreen::sectionHead(const TariffPagePair &live) { return new TariffPriceHero(live.tariff); }

QWidget *TariffDetailPremiumScreen::sectionTail(const TariffPagePair &live) {
    return new TariffProviderSummaryCard(live.provider);
}

QWidget *TariffDetailPremiumScreen::paramsSection(const TariffPagePair &live) {
    // The model supplies the rating, and the average and the count come from one aggregate, so the
    // two belong together.
    const ReviewAggregate rating = model()->shownRating();
    return new TariffParamsCard(live.tariff, rating.average, rating.count);
}

QWidget *TariffDetailPremiumScreen::includedSection(const QStringList &items) { return new TariffIncludedCard(items); }

QWidget *TariffDetailPremiumScreen::locationsSection(const QStringList &locations) {
    return new TariffLocationsCard(locations);
}

QWidget *TariffDetailPremiumScreen::noReviewsNote(const QString &text) {
    return new KitLabel(text, PD::textStyle(FontRole::Text, 14, 400, PD::white(0.5)));
}

QWidget *TariffDetailPremiumScreen::reviewCard(const ProviderReview &review) { return new ProviderDetailReviewCard(review); }

QWidget *TariffDetailPremiumScreen::reviewAction() {
    switch (model()->reviewAction()) {
    case TariffReviewAction::progress: {
        auto *spinner = new KitSpinner(18, Qt::white);
        spinner->setObjectName(QStringLiteral("tariffReviewProgress"));
        // The spinner is centred inside a box of its own, so the box can fill the column's width
        // while the spinner stays in the middle.
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(spinner, 0, Qt::AlignCenter);
        return box;
    }
    case TariffReviewAction::supportAfterRefusal: {
        auto *button = new TariffPremiumButton(TariffPremiumButton::Look::Glass, AppIcon::ContactSupport,
                                               QStringLiteral("Написать в поддержку"));
        button->setObjectName(QStringLiteral("tariffSupportButton"));
        connect(button, &QAbstractButton::clicked, this, [this] { onSupportTapped(); });
        return button;
    }
    case TariffReviewAction::writeReview: {
        auto *button = new TariffPremiumButton(TariffPremiumButton::Look::Glass, AppIcon::Pen,
                                               QStringLiteral("Написать отзыв"));
        button->setObjectName(QStringLiteral("tariffWriteReview"));
        connect(button, &QAbstractButton::clicked, this, [this] { onWriteReviewTapped(); });
        return button;
    }
    // This look draws nothing for these three, not even the two notices that the standard look
    // writes out. They end in null, and buildSections() then leaves out the gap as well.
    case TariffReviewAction::nothing:
    case TariffReviewAction::oneReviewNotice:
    case TariffReviewAction::checkFailedNotice:
        break;
    }
    return nullptr;
}

// Qt paints a parent before its children, so the black lies under the glow and the list.
void TariffDetailPremiumScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

// The glow is in no layout, so it has to be placed again whenever the size changes. On a page 400
// wide a blob of 320 goes to x = 400 - 160 = 240 and y = -160, which puts its centre at (400, 0)
// and leaves only its lower left quarter inside the page.
void TariffDetailPremiumScreen::resizeEvent(QResizeEvent *event) {
    TariffDetailPage::resizeEvent(event);
    // Centred on the top right corner, behind everything.
    mGlow->move(width() - kGlowBlobSize / 2, -kGlowBlobSize / 2);
    mGlow->lower();
}

#include "moc_tariff_detail_premium_screen.cpp"
