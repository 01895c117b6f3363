/*
 * Builds the cards, chips and empty state of the support hub out of kit widgets. The ticket and
 * report cards read their status once, in the constructor, and do not keep it, so a changed status
 * needs a new card or a restyled pill. Pill colours that depend on the theme are passed as a
 * function plus an int and worked out from a palette; the others are plain colours. A tap starts
 * as the card's clicked signal, which the ticket and report cards turn into tapped along with a
 * haptic.
 */
#include "support/widgets/support_hub_views.h"
#include "widgets/kit/style/app_icon.h"

#include "haptics/app_haptics.h"
#include "support/support_user_tickets_listener.h"
#include "support/reports_service.h"
#include "support/support_hub_labels.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtWidgets/QBoxLayout>

namespace {

// The int is ignored: it is there so the function has the same signature as supportPillInk and can
// go into a KitExtensionColor, where the caller passes 0.
QColor supportAccentTint12(const AppPalette &palette, int) {
    QColor c = palette.accent;
    // Replaces whatever alpha the palette's accent has rather than multiplying it.
    c.setAlphaF(0.12);
    return c;
}

// A status pill's label: the status colours read on their 12 % tint only in the dark theme; the
// light theme takes a darker shade of each (small text needs 4.5:1).
enum SupportPillInk { kOpenInk, kClosedInk, kInProgressInk };
// Takes a SupportPillInk as a plain int to fit KitExtensionColor. The default branch serves
// kInProgressInk, and would also give the orange to a value added to the enum without its own
// case.
QColor supportPillInk(const AppPalette &palette, int ink) {
    // The theme is told from the background's HSL lightness: white gives 1.0 and picks the darker
    // shades, a near-black 0xFF121212 gives about 0.07 and picks the bright ones.
    const bool light = palette.background.lightnessF() > 0.5;
    switch (ink) {
    case kOpenInk:
        return QColor::fromRgba(light ? 0xFF147838 : SupportTicketHubCard::kOpenGreen);
    case kClosedInk:
        return QColor::fromRgba(light ? 0xFFB91C1C : 0xFFF87171);
    default:
        return QColor::fromRgba(light ? 0xFFA84D08 : PeloraReportHubCard::kInProgressOrange);
    }
}

// For status colours that are the same in both themes. The alpha byte of rgb has no effect, since
// it is overwritten with 0.12.
QColor supportFixedTint12(QRgb rgb) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(0.12);
    return c;
}

// A fully rounded status pill in one colour over that colour at 12 %.
void styleSupportStatusPill(KitPill *pill, KitColorRef label, KitColorRef fill) {
    // Look takes the fill first and the label second, the reverse of this function's parameters.
    // Both are KitColorRef, so swapping them would still compile.
    KitPill::Look look{fill, label, AppTypography::font(FontRole::Text, 12, QFont::DemiBold), 0, -1};
    pill->setLook(look);
}

} // namespace

// ---------------------------------------------------------------------------------------------

SupportHubActionChip::SupportHubActionChip(const SupportHubAction &action, QWidget *parent)
    : KitCard(KitCard::Variant::Outlined, parent), mAction(action) {
    // The action's id makes the name unique per chip, as long as the ids differ.
    setObjectName(QStringLiteral("supportHubAction_") + action.id);
    setClickable(true);
    contentLayout()->setContentsMargins(12, 10, 14, 10);
    // The row and the widgets put in it have no parent yet; adding the row to contentLayout() at
    // the end is what gives them one.
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *icon = new KitIcon(action.icon, 20, KitColor::Accent);
    icon->setBackdrop(KitColor::Accent, 0.12, 6);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new KitLabel(action.title, &AppTypography::navTitle);
    title->setObjectName(QStringLiteral("supportHubActionTitle"));
    auto *subtitle = new KitLabel(action.subtitle, &AppTypography::navSubtitle);
    subtitle->setObjectName(QStringLiteral("supportHubActionSubtitle"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    // No stretch here, unlike in the cards below: a chip is sized by its content and shares a line
    // with other chips.
    row->addLayout(texts);
    contentLayout()->addLayout(row);
}

SupportHeroSection::SupportHeroSection(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("supportHeroSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new KitLabel(QStringLiteral("Центр помощи"), &AppTypography::sheetTitle);
    title->setObjectName(QStringLiteral("supportHeroTitle"));
    auto *text = new KitLabel(QStringLiteral("Провайдер отвечает по тарифу и заказу. ThePelora — споры и баги приложения."),
                              &AppTypography::bodySecondary);
    // Without wrapping, this sentence would set the minimum width of the whole section.
    text->setWordWrap(true);
    column->addWidget(title);
    column->addWidget(text);
    auto *chips = new QWidget;
    auto *flow = new KitFlowLayout(chips, 8, 8);
    // The 4 above adds to the column's spacing of 8, so the chips start 12 below the text.
    flow->setContentsMargins(0, 4, 0, 0);
    for (const SupportHubAction &action : SupportHubActions::defaults()) {
        auto *chip = new SupportHubActionChip(action);
        flow->addWidget(chip);
        // The chip pointer is captured, not the loop's action: the chip holds its own copy, which
        // is still there when the tap comes after the loop has ended. The chip is also the sender,
        // so it exists whenever the lambda runs.
        connect(chip, &SupportHubActionChip::clicked, this, [this, chip] { emit actionTapped(chip->action()); });
    }
    column->addWidget(chips);
}

// ---------------------------------------------------------------------------------------------

SupportTicketHubCard::SupportTicketHubCard(const QString &title, const QString &subtitle, const QString &status,
                                           const std::optional<QString> &createdAt, QWidget *parent)
    : KitCard(KitCard::Variant::Outlined, parent) {
    setObjectName(QStringLiteral("supportTicketHubCard"));
    setClickable(true);
    contentLayout()->setContentsMargins(14, 12, 14, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *tile = new KitIcon(AppIcon::Chat, 22, KitColor::Accent);
    tile->setBackdrop(KitColor::Accent, 0.12, 9);
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    mTitle = new KitElidedLabel(title, KitLabel::style(FontRole::Text, 16, QFont::Bold, KitColor::TextPrimary), 1);
    mTitle->setObjectName(QStringLiteral("supportTicketTitle"));
    mSubtitle = new KitElidedLabel(subtitle, KitLabel::style(FontRole::Text, 13, QFont::Normal, KitColor::TextSecondary), 1);
    mSubtitle->setObjectName(QStringLiteral("supportTicketSubtitle"));
    mDate = new KitLabel(formatSupportHubDate(createdAt),
                         KitLabel::style(FontRole::Text, 12, QFont::Normal, KitColor::TextTertiary));
    mDate->setObjectName(QStringLiteral("supportTicketDate"));
    texts->addWidget(mTitle);
    texts->addWidget(mSubtitle);
    texts->addWidget(mDate);
    // The stretch of 1 gives the texts all spare width, which keeps the pill at the right edge and
    // at its own size.
    row->addLayout(texts, 1);

    // A status that is not recognised as closed, an empty one included, is shown as open.
    const bool closed = SupportUserTicketsListener::isClosedStatus(status);
    mPill = new KitPill(closed ? QStringLiteral("Закрыт") : QStringLiteral("Открыт"));
    mPill->setObjectName(QStringLiteral("supportTicketStatus"));
    if (closed)
        styleSupportStatusPill(mPill, KitExtensionColor{&supportPillInk, kClosedInk}, supportFixedTint12(0xFFEF4444));
    else
        styleSupportStatusPill(mPill, KitExtensionColor{&supportPillInk, kOpenInk}, supportFixedTint12(kOpenGreen));
    row->addWidget(mPill, 0, Qt::AlignVCenter);
    contentLayout()->addLayout(row);

    // tapped is emitted from the callback given to runGuarded, so it follows the haptic. A
    // listener connected to clicked instead would be called without that wait.
    connect(this, &KitCard::clicked, this, [this] {
        runGuarded(this, QStringLiteral("SupportTicketHubCard.tap"), AppHaptics::uiSecondaryTap(),
                   [this] { emit tapped(); });
    });
}

QString SupportTicketHubCard::titleText() const { return mTitle->text(); }
QString SupportTicketHubCard::subtitleText() const { return mSubtitle->text(); }
// Gives the formatted date as shown, not the createdAt string passed to the constructor.
QString SupportTicketHubCard::dateText() const { return mDate->plainText(); }

// ---------------------------------------------------------------------------------------------

SupportGuestAccountBanner::SupportGuestAccountBanner(QWidget *parent) : KitCard(KitCard::Variant::Tinted, parent) {
    // The banner adds no signal or haptic of its own; its owner listens to the clicked signal
    // inherited from KitCard.
    setObjectName(QStringLiteral("supportGuestAccountBanner"));
    setClickable(true);
    contentLayout()->setContentsMargins(14, 12, 14, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new KitIcon(AppIcon::Person, 22, KitColor::Accent), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new KitLabel(QStringLiteral("Гостевой режим"), &AppTypography::stepTitle));
    auto *text = new KitLabel(QStringLiteral("Чтобы написать в поддержку, войдите или зарегистрируйтесь в профиле."),
                              &AppTypography::bodySecondary);
    text->setWordWrap(true);
    texts->addWidget(text);
    row->addLayout(texts, 1);
    row->addWidget(new KitIcon(AppIcon::ChevronRight, 20, KitColor::TextSecondary), 0, Qt::AlignVCenter);
    contentLayout()->addLayout(row);
}

// ---------------------------------------------------------------------------------------------

PeloraReportHubCard::PeloraReportHubCard(const std::optional<UserReportSummary> &report, QWidget *parent)
    : KitCard(KitCard::Variant::Outlined, parent) {
    setObjectName(QStringLiteral("peloraReportHubCard"));
    setClickable(true);
    contentLayout()->setContentsMargins(14, 12, 14, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *icon = new KitIcon(AppIcon::Report, 22, KitColor::Accent);
    icon->setBackdrop(KitColor::Accent, 0.12, 9);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A title is read whole: a narrow card wraps it rather than cut it.
    texts->addWidget(new KitElidedLabel(QStringLiteral("Обращение в ThePelora"),
                                        KitLabel::style(FontRole::Text, 16, QFont::Bold, KitColor::TextPrimary), 2));
    texts->addWidget(new KitElidedLabel(QStringLiteral("Спор, жалоба или баг приложения"),
                                        KitLabel::style(FontRole::Text, 13, QFont::Normal, KitColor::TextSecondary), 2));
    row->addLayout(texts, 1);

    mPill = new KitPill;
    mPill->setObjectName(QStringLiteral("peloraReportStatus"));
    // The missing report must be ruled out first, because isClosed() is read through the optional.
    // Each branch sets both the text and the look, as the pill is created without either.
    if (!report) {
        mPill->setText(QStringLiteral("Новый"));
        styleSupportStatusPill(mPill, KitColor::AccentStrong, KitExtensionColor{&supportAccentTint12, 0});
    } else if (report->isClosed()) {
        mPill->setText(QStringLiteral("Закрыт"));
        // The same red tint and ink as a closed ticket's pill; the literal is repeated there, so
        // change both together.
        styleSupportStatusPill(mPill, KitExtensionColor{&supportPillInk, kClosedInk}, supportFixedTint12(0xFFEF4444));
    } else {
        mPill->setText(QStringLiteral("В работе"));
        styleSupportStatusPill(mPill, KitExtensionColor{&supportPillInk, kInProgressInk}, supportFixedTint12(kInProgressOrange));
    }
    row->addWidget(mPill, 0, Qt::AlignVCenter);
    contentLayout()->addLayout(row);

    // Unlike the ticket card, tapped is emitted right after the haptic is started, so whatever
    // opens on it does not wait.
    connect(this, &KitCard::clicked, this, [this] {
        runGuarded(this, QStringLiteral("PeloraReportHubCard.tap"), AppHaptics::uiSecondaryTap());
        emit tapped();
    });
}

// ---------------------------------------------------------------------------------------------

KitStateView *supportEmptyState(uint icon, const QString &title, const QString &text, const QString &buttonLabel,
                                std::function<void()> action, QWidget *parent) {
    auto *view = new KitStateView(parent);
    view->setObjectName(QStringLiteral("supportEmptyState"));
    // A label without an action, or an action without a label, gives no button. This is worked out
    // before action is moved into the lambda below, which leaves the parameter unusable.
    const bool withButton = !buttonLabel.isEmpty() && action;
    view->setEmpty({.title = title, .text = text, .actionLabel = withButton ? buttonLabel : QString(), .icon = icon});
    if (withButton) {
        // The view is both sender and context, so the connection ends with it. The lambda keeps
        // the action and hands it to runGuarded on each press, so the button works more than once.
        QObject::connect(view, &KitStateView::actionTriggered, view, [view, action = std::move(action)] {
            runGuarded(view, QStringLiteral("supportEmptyState.action"), AppHaptics::uiPrimaryTap(), action);
        });
    }
    // With no parent given, the caller has to place the view in a layout or delete it.
    return view;
}

#include "moc_support_hub_views.cpp"
