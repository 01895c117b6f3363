/*
 * Draws the standard look of the tariff page: a title bar with a share button, a scrolling column,
 * and a fixed bottom area with the two main buttons. The constructor builds this frame once and
 * ends with start(), which calls back into rebuild() and busyChanged(). On a later change only the
 * bar's title and the section column are renewed, the column being assembled by the shared
 * buildSections() from the parts made here. The helpers build the labels and cards from plain
 * values, while the rating and the choice of review action are read from the model.
 */
#include "choosing/screens/tariff_detail_standard_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/widgets/catalog_rating_summary.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "catalog/widgets/lte_badge_chip.h"
#include "choosing/tariff_detail_model.h"
#include "reviews/widgets/review_card_widget.h"
#include "theme/app_palette.h"
#include "widgets/kit/controls/app_chip.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/kit_layouts.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>

namespace {
// Shared by the scrolling column and the bottom area, so that cards and buttons line up at both
// edges.
constexpr int kStdTariffSide = 16;

// Section labels: capitals, 11, medium, letter spacing 0.5, tertiary; 16 above and 8 below.
KitLabel *stdTariffSectionLabel(const QString &text) {
    // Letter spacing is set on the finished style, so the base function is wrapped in another one.
    // It is captured by copy because it may be called after this helper has returned.
    const KitTextStyle base = KitLabel::style(FontRole::Text, 11, 500, KitColor::TextTertiary, 1.2);
    auto *label = new KitLabel(text.toUpper(), [base](const AppPalette &p) {
        TextStyle style = base(p);
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        return style;
    });
    label->setObjectName(QStringLiteral("tariffSectionLabel"));
    label->setContentsMargins(0, 16, 0, 8);
    return label;
}

// One parameter tile: the label over the value (at most two lines).
QWidget *stdTariffConfigBox(const QString &label, const QString &value) {
    auto *box = new KitCard(KitCard::Variant::Filled);
    box->setObjectName(QStringLiteral("tariffConfigBox"));
    box->setCornerRadius(8);
    box->contentLayout()->setContentsMargins(10, 10, 10, 10);
    box->contentLayout()->setSpacing(2);
    auto *caption = new KitLabel(label, KitLabel::style(FontRole::Text, 11, 400, KitColor::TextTertiary, 1.2));
    caption->setObjectName(QStringLiteral("tariffConfigLabel"));
    // The limit of two lines keeps a long value from making its tile, and with it the whole grid
    // row, ever taller.
    auto *text = new KitElidedLabel(value, KitLabel::style(FontRole::Text, 13, 600, KitColor::TextPrimary, 1.3), 2);
    text->setObjectName(QStringLiteral("tariffConfigValue"));
    box->contentLayout()->addWidget(caption);
    box->contentLayout()->addWidget(text);
    return box;
}

// The inclusions, one row each with an accent check mark, hairlines between the rows.
QWidget *stdTariffIncludedCard(const QStringList &items) {
    auto *card = new KitCard(KitCard::Variant::Outlined);
    card->setObjectName(QStringLiteral("tariffIncludedCard"));
    // With no padding on the card the dividers run from edge to edge; each row brings its own
    // inset of 14 and 11 instead.
    card->contentLayout()->setContentsMargins(0, 0, 0, 0);
    card->contentLayout()->setSpacing(0);
    // An empty list skips the loop and gives a card without rows; there is no note for that case,
    // unlike for the locations.
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("tariffIncludedRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 11, 14, 11);
        line->setSpacing(10);
        // Aligned to the top, so the mark stays beside the first line when the text wraps.
        line->addWidget(new KitIcon(AppIcon::CheckCircleOutline, 14, KitColor::Accent), 0, Qt::AlignTop);
        auto *text = new KitLabel(items[i], KitLabel::style(FontRole::Text, 14, 400, KitColor::TextPrimary, 1.3));
        text->setObjectName(QStringLiteral("tariffIncludedText"));
        text->setWordWrap(true);
        // The stretch gives the text all the width the icon leaves, and the wrapping works within
        // that width.
        line->addWidget(text, 1);
        card->contentLayout()->addWidget(row);
        // Dividers stand only between rows: with three items they follow the rows 0 and 1, and for
        // row 2 the test 3 < 3 fails.
        if (i + 1 < items.size())
            card->contentLayout()->addWidget(new KitDivider);
    }
    return card;
}

// The locations as chips, only the first one selected; a note when there are none.
QWidget *stdTariffLocationsCard(const QStringList &locations) {
    auto *card = new KitCard(KitCard::Variant::Outlined);
    card->setObjectName(QStringLiteral("tariffLocationsCard"));
    // The note goes into the same card, so the section under the label is present even when no
    // location is known.
    if (locations.isEmpty()) {
        auto *note = new KitLabel(QStringLiteral("Список локаций уточняется у провайдера."),
                                  KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
        note->setObjectName(QStringLiteral("tariffLocationsEmpty"));
        note->setWordWrap(true);
        card->contentLayout()->addWidget(note);
        return card;
    }
    auto *chips = new QWidget;
    auto *flow = new KitFlowLayout(chips, 8, 8);
    for (qsizetype i = 0; i < locations.size(); ++i) {
        // The selected state depends on the position alone; no signal of the chip is connected
        // here, so a tap changes nothing on the page.
        auto *chip = new AppChip(locations[i], i == 0, {}, 13);
        chip->setObjectName(QStringLiteral("tariffLocationChip"));
        flow->addWidget(chip);
    }
    card->contentLayout()->addWidget(chips);
    return card;
}

} // namespace

// The bar and the two buttons are created without a parent and get one when they are put into the
// layouts below.
TariffDetailStandardScreen::TariffDetailStandardScreen(CatalogProvider provider, CatalogTariff tariff, QWidget *parent)
    : TariffDetailPage(std::move(provider), std::move(tariff), parent), mBar(new KitPageBar),
      mBuy(new KitButton(QStringLiteral("Купить"), KitButton::Variant::Filled)),
      mAsk(new KitButton(QStringLiteral("Спросить провайдера"), KitButton::Variant::Outlined)) {
    setObjectName(QStringLiteral("TariffDetailStandardScreen"));

    auto *shareButton = new KitIconButton(AppIcon::Share, KitColor::TextPrimary);
    shareButton->setObjectName(QStringLiteral("tariffShareButton"));
    shareButton->setToolTip(QStringLiteral("Поделиться"));
    // share() starts its task guarded by itself, so the button can be connected to it directly.
    // The signal's checked argument is dropped, because the slot takes none.
    connect(shareButton, &QAbstractButton::clicked, this, &TariffDetailPage::share);
    mBar->addAction(shareButton);

    auto *content = new QWidget;
    mContentColumn = new QVBoxLayout(content);
    mContentColumn->setContentsMargins(kStdTariffSide, 0, kStdTariffSide, 24);
    mContentColumn->setSpacing(0);
    // rebuild() inserts the sections at index 0, above this stretch, so short content stays at the
    // top and the spare height falls below it.
    mContentColumn->addStretch(1);
    // The page paints its background itself.
    mScroll = kitVerticalScroll(content, QStringLiteral("tariffScroll"));

    mBuy->setObjectName(QStringLiteral("tariffBuyButton"));
    mBuy->setButtonSize(KitButton::Size::Large);
    mAsk->setObjectName(QStringLiteral("tariffAskButton"));
    // Goes through onBuyTapped() and not straight to purchase(): that one returns a task which
    // passes its failure on, and the slot runs it guarded so that the failure is logged.
    connect(mBuy, &QAbstractButton::clicked, this, [this] { onBuyTapped(); });
    connect(mAsk, &QAbstractButton::clicked, this, &TariffDetailPage::askProvider);
    auto *bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("tariffBottomBar"));
    auto *bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(kStdTariffSide, 10, kStdTariffSide, 16);
    bottomColumn->setSpacing(10);
    // The layout holds the wrapper, while mBuy keeps pointing at the button inside it, so
    // busyChanged() still reaches the button.
    bottomColumn->addWidget(new PhysicsPressSquash(mBuy));
    bottomColumn->addWidget(mAsk);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(mBar);
    page->addWidget(catalogAppBarBottomBorder());
    // Only the scroll area stretches. The bar, the border line and the bottom area keep their own
    // heights and stay in view while the list moves.
    page->addWidget(mScroll, 1);
    page->addWidget(bottom);

    // Must stay the last step: it lays the sections out at once and sets the buy button's state,
    // so the bar, the column and the button have to exist.
    start();
}

void TariffDetailStandardScreen::rebuild() {
    const TariffPagePair live = model()->live();
    // Set on every rebuild because the live names can change. A tariff "Basic" of a provider
    // "North" gives "Basic · North".
    mBar->setTitle(live.tariff.name + QStringLiteral(" · ") + live.provider.name);
    QWidget *sections = buildSections();
    // The new column is complete before it takes the old one's place. mSections is null on the
    // first run and must keep the old pointer until the swap is done.
    swapLayoutWidget(mContentColumn, mSections, sections, 0);
    mSections = sections;
}

// Only the buy button shows the running purchase; the question to the provider is not touched by
// it.
void TariffDetailStandardScreen::busyChanged(bool busy) { mBuy->setLoading(busy); }

QWidget *TariffDetailStandardScreen::sectionLabel(const QString &title) { return stdTariffSectionLabel(title); }

QWidget *TariffDetailStandardScreen::includedSection(const QStringList &items) { return stdTariffIncludedCard(items); }

QWidget *TariffDetailStandardScreen::locationsSection(const QStringList &locations) {
    return stdTariffLocationsCard(locations);
}

// No object name is set here, because buildSections() names the note itself for both looks.
QWidget *TariffDetailStandardScreen::noReviewsNote(const QString &text) {
    return new KitLabel(text, KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary));
}

QWidget *TariffDetailStandardScreen::reviewCard(const ProviderReview &review) { return new ReviewCardWidget(review); }

QWidget *TariffDetailStandardScreen::paramsSection(const TariffPagePair &live) {
    const CatalogTariff &tariff = live.tariff;
    auto *card = new KitCard(KitCard::Variant::Outlined);
    card->setObjectName(QStringLiteral("tariffParamsCard"));
    card->contentLayout()->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    auto *left = new QVBoxLayout;
    left->setSpacing(6);
    // Cut after two lines, so a long name cannot push the parameter tiles far down.
    auto *name = new KitElidedLabel(tariff.name, KitLabel::style(FontRole::Display, 18, 600, KitColor::TextPrimary), 2);
    name->setObjectName(QStringLiteral("tariffName"));
    left->addWidget(name);
    // The chip is created only for such a tariff, so for others the rating follows the name
    // without a gap.
    if (tariff.isLte) {
        auto *lte = new LteBadgeChip;
        lte->setObjectName(QStringLiteral("tariffLteChip"));
        left->addWidget(lte, 0, Qt::AlignLeft);
    }
    // Taken from the model and not from the tariff passed in; average and count come from the same
    // aggregate and so match.
    const ReviewAggregate rating = model()->shownRating();
    auto *summary = new CatalogRatingSummary({.rating = rating.average, .reviewCount = rating.count, .starSize = 14});
    summary->setObjectName(QStringLiteral("tariffRating"));
    left->addWidget(summary, 0, Qt::AlignLeft);
    // The left side takes the spare width and the price column only what it needs, so a long name
    // gives way before the price does.
    head->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(2);
    // Price and period arrive as finished strings and are shown as they are, with no formatting or
    // currency added here.
    auto *price = new KitLabel(tariff.price, KitLabel::style(FontRole::Display, 20, 700, KitColor::TextPrimary));
    price->setObjectName(QStringLiteral("tariffPrice"));
    price->setAlignment(Qt::AlignRight);
    auto *period = new KitLabel(tariff.pricePeriodLabel, KitLabel::style(FontRole::Text, 12, 400, KitColor::TextSecondary));
    period->setObjectName(QStringLiteral("tariffPeriod"));
    period->setAlignment(Qt::AlignRight);
    right->addWidget(price);
    right->addWidget(period);
    // Keeps the price and the period at the top when the name, chip and rating make the left side
    // taller.
    right->addStretch(1);
    head->addLayout(right);
    card->contentLayout()->addLayout(head);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->addWidget(stdTariffConfigBox(QStringLiteral("Устройства"), tariff.devices), 0, 0);
    grid->addWidget(stdTariffConfigBox(QStringLiteral("Трафик"), tariff.traffic), 0, 1);
    grid->addWidget(stdTariffConfigBox(QStringLiteral("Период плана"), tariff.subscription), 1, 0);
    grid->addWidget(stdTariffConfigBox(QStringLiteral("Ширина канала"), tariff.bandwidth), 1, 1);
    // Equal stretch aims at equal columns whatever the values are. In a grid 300 wide with the gap
    // of 8, each tile gets (300 - 8) / 2 = 146, as long as its minimum width allows that.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    card->contentLayout()->addLayout(grid);
    return card;
}

QWidget *TariffDetailStandardScreen::reviewAction() {
    // Each case returns its own widget or null, and null makes buildSections() leave out the gap
    // above the action too. A new action needs a case here and in the premium look, or nothing is
    // drawn for it.
    switch (model()->reviewAction()) {
    case TariffReviewAction::nothing:
        return nullptr;
    case TariffReviewAction::progress: {
        auto *spinner = new KitSpinner(20);
        spinner->setObjectName(QStringLiteral("tariffReviewProgress"));
        // buildSections() adds the returned widget over the column's full width, so the spinner
        // sits in a box that centres it.
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(spinner, 0, Qt::AlignCenter);
        return box;
    }
    case TariffReviewAction::writeReview: {
        auto *button = new KitButton(QStringLiteral("Написать отзыв"), KitButton::Variant::Outlined);
        button->setObjectName(QStringLiteral("tariffWriteReview"));
        connect(button, &QAbstractButton::clicked, this, [this] { onWriteReviewTapped(); });
        return button;
    }
    case TariffReviewAction::supportAfterRefusal: {
        // buildSections() accepts a single widget, so the explanation and its button share one
        // box, 10 apart.
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto *note = new KitLabel(
            QStringLiteral("Отзывы доступны после подтверждённого взаимодействия. Вы можете написать в поддержку."),
            KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary, 1.35));
        note->setObjectName(QStringLiteral("tariffSupportNote"));
        note->setWordWrap(true);
        auto *button = new KitButton(QStringLiteral("Написать в поддержку"), KitButton::Variant::Outlined);
        button->setObjectName(QStringLiteral("tariffSupportButton"));
        connect(button, &QAbstractButton::clicked, this, [this] { onSupportTapped(); });
        column->addWidget(note);
        column->addWidget(button);
        return box;
    }
    // A notice without a button: in this state the page offers no way to start a review.
    case TariffReviewAction::oneReviewNotice: {
        auto *note = new KitLabel(
            QStringLiteral("Один отзыв на подтверждение. После нового подтверждения можно оставить ещё один."),
            KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary, 1.35));
        note->setObjectName(QStringLiteral("tariffOneReviewNote"));
        note->setWordWrap(true);
        return note;
    }
    // A failed check is told apart from a refusal: it brings neither the review button nor the
    // support button, only the advice to try later.
    case TariffReviewAction::checkFailedNotice: {
        auto *note = new KitLabel(QStringLiteral("Не удалось проверить, можно ли оставить отзыв. Попробуйте позже."),
                                  KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary, 1.35));
        note->setObjectName(QStringLiteral("tariffCheckFailedNote"));
        note->setWordWrap(true);
        return note;
    }
    }
    // Reached only with a value outside the listed cases, which is then treated as nothing to
    // show.
    return nullptr;
}

void TariffDetailStandardScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The colour is looked up at each paint and not stored, so a repaint after a palette change
    // uses the new background without a rebuild.
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_tariff_detail_standard_screen.cpp"
