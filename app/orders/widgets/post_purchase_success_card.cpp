/*
 * Tells the buyer that the subscription is ready and offers the next steps.
 * PostPurchaseSuccessCard stacks three StepRow items and then either a copy button or the
 * "preparing" text; the sheet wraps the compact card and adds its own buttons.
 * showPostPurchaseSuccessSheet waits for the sheet's yes or no and on yes hands the purchase to
 * the VPN tab. The card and the slow-mode banner both paint their background through OrderTintBox.
 */
#include "orders/widgets/post_purchase_success_card.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/auth_state_notifier.h"
#include "orders/order_status_model.h"
#include "orders/vpn_order_import.h"
#include "theme/app_palette.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

// The number in its tinted circle.
class StepNumberBadge : public QWidget {
public:
    explicit StepNumberBadge(QString number, QWidget *parent = nullptr) : QWidget(parent), mNumber(std::move(number)) {
        setObjectName(QStringLiteral("stepNumber"));
        // The fixed size keeps the ellipse a true circle, since paintEvent fills the whole
        // rectangle.
        setFixedSize(22, 22);
        repaintOnThemeChange(this);
    }
    QString number() const { return mNumber; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette &palette = AppPalette::of(this);
        QColor fill = kitColor(palette, KitColor::Accent);
        // Replaces the accent's alpha outright, whereas OrderTintBox scales the alpha the colour
        // already has.
        fill.setAlphaF(0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
        QFont font = p.font();
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        p.setPen(kitColor(palette, KitColor::Accent));
        p.drawText(rect(), Qt::AlignCenter, mNumber);
    }

private:
    QString mNumber;
};

} // namespace

// Puts the address in as given; the card calls this only for one that is not empty after trimming.
QString postPurchaseStepEmailBody(const QString &email) {
    return QStringLiteral("Мы отправили ссылку на ") + email +
           QStringLiteral(" — сохраните письмо, если переустановите приложение.");
}

// Keeps colour roles and not resolved colours, so the repaint on a theme change picks up the new
// palette.
OrderTintBox::OrderTintBox(KitColor fill, qreal fillOpacity, std::optional<KitColor> border, qreal borderOpacity,
                           qreal radius, QWidget *parent)
    : QWidget(parent), mFill(fill), mFillOpacity(fillOpacity), mBorder(border), mBorderOpacity(borderOpacity),
      mRadius(radius) {
    repaintOnThemeChange(this);
}

void OrderTintBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette &palette = AppPalette::of(this);
    QColor fill = kitColor(palette, mFill);
    // The opacity multiplies the palette colour's own alpha: an opaque accent at 0.08 ends at
    // 0.08, one with alpha 0.5 at 0.04. An opacity of 1 leaves the colour as the palette has it.
    fill.setAlphaF(fill.alphaF() * mFillOpacity);
    // Without a border colour the pen stays off, and borderOpacity has no effect.
    QPen pen(Qt::NoPen);
    if (mBorder) {
        QColor border = kitColor(palette, *mBorder);
        border.setAlphaF(border.alphaF() * mBorderOpacity);
        pen = QPen(border, 1);
    }
    p.setPen(pen);
    p.setBrush(fill);
    // The half-pixel inset keeps the 1-pixel border sharp and inside the widget. It applies
    // without a border too, so both kinds of box have the same outline.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), mRadius, mRadius);
}

StepRow::StepRow(const QString &number, const QString &title, const QString &body, QWidget *parent)
    : QWidget(parent),
      mBody(new KitLabel(body, KitLabel::style(FontRole::Text, 13, QFont::Normal, KitColor::TextSecondary, 1.35))) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Top alignment keeps the number beside the title when the body wraps to several lines.
    row->addWidget(new StepNumberBadge(number), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *titleLabel = new KitLabel(title, KitLabel::style(FontRole::Text, 14, QFont::DemiBold, KitColor::TextPrimary));
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    titleLabel->setWordWrap(true);
    mBody->setObjectName(QStringLiteral("stepBody"));
    mBody->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addWidget(mBody);
    // The text column takes all the width the badge leaves, which gives the wrapping labels room.
    row->addLayout(column, 1);
}

// Reads the text back from the label, so there is no second copy to keep in step.
QString StepRow::body() const { return mBody->plainText(); }

PostPurchaseSuccessCard::PostPurchaseSuccessCard(std::optional<QString> subscriptionUrl, bool compact, QWidget *parent)
    : OrderTintBox(KitColor::Accent, 0.08, KitColor::Accent, 0.25, 12, parent) {
    setObjectName(QStringLiteral("postPurchaseSuccessCard"));
    const auto &snapshotEmail = AuthStateNotifier::instance().snapshot().email;
    // A missing and a blank address both end up empty and select the general wording below. The
    // address is read once, so a later account change does not alter a card already built.
    const QString email = snapshotEmail ? snapshotEmail->trimmed() : QString();
    // Trimmed here as well, because the card takes any optional URL; none and blank both lead to
    // the "preparing" text.
    const QString url = subscriptionUrl.value_or(QString()).trimmed();

    auto *column = new QVBoxLayout(this);
    // The compact form changes only this margin and the title size, 14 and 16 instead of 16 and
    // 18.
    const int margin = compact ? 14 : 16;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *icon = new KitIcon;
    icon->setIcon(AppIcon::CheckCircle);
    icon->setIconSize(22);
    icon->setColor(KitColor::Accent);
    header->addWidget(icon);
    auto *title = new KitLabel(QStringLiteral("Подписка готова"),
                               KitLabel::style(FontRole::Display, compact ? 16 : 18, QFont::Bold, KitColor::TextPrimary));
    title->setObjectName(QStringLiteral("successCardTitle"));
    header->addWidget(title, 1);
    column->addLayout(header);
    column->addSpacing(12);

    const QString emailBody = email.isEmpty()
                                  ? QStringLiteral("Мы отправили ссылку на ваш email — проверьте входящие и «Спам».")
                                  : postPurchaseStepEmailBody(email);
    // Each row holds number, title and body in the order StepRow takes them. The loop bound
    // repeats the row count, so a new step needs both changed.
    const QString steps[3][3] = {
        {QStringLiteral("1"), QStringLiteral("Письмо на почту"), emailBody},
        {QStringLiteral("2"), QStringLiteral("В этом приложении"),
         QStringLiteral("Нажмите «Открыть VPN» — подписка появится на вкладке VPN, затем «Подключить».")},
        {QStringLiteral("3"), QStringLiteral("Happ, Hiddify, v2rayNG"),
         QStringLiteral("Скопируйте ссылку ниже и вставьте в клиент: Подписка → Импорт из буфера.")},
    };
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            column->addSpacing(10);
        auto *step = new StepRow(steps[i][0], steps[i][1], steps[i][2]);
        // Names count from 1: the step at index 0 becomes successCardStep1, in line with the
        // number in its badge.
        step->setObjectName(QStringLiteral("successCardStep%1").arg(i + 1));
        mSteps << step;
        column->addWidget(step);
    }

    // The steps are shown either way; only the end of the card depends on the URL. A link that
    // arrives later needs a new card, as nothing here updates this one.
    if (url.isEmpty()) {
        column->addSpacing(12);
        auto *preparing = new KitLabel(OrderStatusModel::kLinkPreparingText,
                                       KitLabel::style(FontRole::Text, 13, QFont::Normal, KitColor::WarningText));
        preparing->setObjectName(QStringLiteral("successCardPreparing"));
        preparing->setWordWrap(true);
        column->addWidget(preparing);
    } else {
        column->addSpacing(14);
        auto *copy = new KitButton(QStringLiteral("Скопировать ссылку"), KitButton::Variant::Filled);
        copy->setObjectName(QStringLiteral("successCardCopy"));
        copy->setIconGlyph(AppIcon::Copy);
        copy->setIconSize(18);
        // The lambda keeps its own copy of the URL, since the click comes long after the
        // constructor's locals are gone. With this as the connection's context, it is disconnected
        // when the card is destroyed.
        connect(copy, &KitButton::clicked, this, [this, url] { copySubscriptionUrl(this, url); });
        column->addWidget(copy);
    }
}

// Opacity 1 uses the warning colour at full strength, and with no border the border opacity of 0
// is just a filler.
SlowModeBanner::SlowModeBanner(QWidget *parent) : OrderTintBox(KitColor::WarningSoft, 1, std::nullopt, 0, 8, parent) {
    setObjectName(QStringLiteral("orderStatusSlowBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto *icon = new KitIcon;
    icon->setIcon(AppIcon::Refresh);
    icon->setIconSize(18);
    icon->setColor(KitColor::WarningText);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new KitLabel(
        QStringLiteral("Обработка дольше обычного. Мы продолжим проверять и пришлём push, когда подписка будет готова."),
        KitLabel::style(FontRole::Text, 13, QFont::Normal, KitColor::WarningText));
    text->setWordWrap(true);
    // The stretch gives the text the rest of the row, where it wraps while the icon stays at the
    // top.
    row->addWidget(text, 1);
}

void copySubscriptionUrl(QWidget *context, const QString &url) {
    // The copy does not depend on the context; only the confirmation needs a widget that is still
    // mounted.
    AppClipboard::setText(url);
    if (context && isMounted(context))
        MessageBar::show(context, QStringLiteral("Ссылка скопирована"));
}

namespace {

// The sheet's own content; finishes with true for "Открыть VPN".
class PostPurchaseSheetContent : public QWidget {
public:
    // Expects a URL that is already trimmed, as showPostPurchaseSuccessSheet passes it, because
    // the test for the copy button below looks only for an empty string.
    explicit PostPurchaseSheetContent(const QString &url) {
        setObjectName(QStringLiteral("postPurchaseSuccessSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 16);
        column->setSpacing(0);
        column->addWidget(new PostPurchaseSuccessCard(url, true));
        column->addSpacing(16);
        auto *open = new KitButton(QStringLiteral("Открыть VPN"), KitButton::Variant::Filled);
        open->setObjectName(QStringLiteral("successSheetOpenVpn"));
        // The button only reports the choice. Opening the VPN tab is left to the awaiting
        // coroutine, which acts once the sheet has returned its result.
        connect(open, &KitButton::clicked, this, [this] { Navigator::finish(this, true); });
        column->addWidget(open);
        if (!url.isEmpty()) {
            column->addSpacing(8);
            auto *copy = new KitButton(QStringLiteral("Скопировать ссылку"), KitButton::Variant::Outlined);
            copy->setObjectName(QStringLiteral("successSheetCopy"));
            copy->setIconGlyph(AppIcon::Copy);
            connect(copy, &KitButton::clicked, this, [this, url] { copySubscriptionUrl(this, url); });
            column->addWidget(copy);
        }
        column->addSpacing(8);
        auto *later = new KitButton(QStringLiteral("Позже"), KitButton::Variant::Text);
        later->setObjectName(QStringLiteral("successSheetLater"));
        connect(later, &KitButton::clicked, this, [this] { Navigator::finish(this, false); });
        column->addWidget(later);
    }
};

} // namespace

QCoro::Task<> showPostPurchaseSuccessSheet(QWidget *context, QString orderId, QString subscriptionUrl) {
    // Trimmed once, so the sheet's buttons and the hand-off below agree on whether there is a
    // link.
    const QString url = subscriptionUrl.trimmed();
    // The content is built from a captured copy of the URL, so it does not rely on this
    // coroutine's parameters.
    ModalContent content = [url]() -> QWidget * { return new PostPurchaseSheetContent(url); };
    RouteOptions options;
    options.name = QString::fromLatin1(kPostPurchaseSheetName);
    options.maxHeightFactor = 1.0;
    options.cornerRadius = 16;
    options.showDragHandle = true;
    options.surfaceColor = KitColor::Background;
    const std::optional<bool> open = co_await showSheet<bool>(context, std::move(content), std::move(options));
    // Closing the sheet without a button gives no value, which counts the same as "Позже". The
    // context is not used after the await, so it may be gone by now.
    if (open.value_or(false)) {
        // An empty link becomes none, and the VPN tab then gets the order id instead. With a link,
        // sandboxOpenVpnAfterPurchase drops the order id, so passing both is fine.
        const std::optional<QString> target = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
        const std::optional<QString> order = orderId;
        // Asks for automatic connection and leaves the pages argument at its default, which closes
        // the pages over the shell.
        co_await sandboxOpenVpnAfterPurchase(target, true, order);
    }
}

#include "moc_post_purchase_success_card.cpp"
