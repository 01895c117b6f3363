/*
 * Asks for confirmation on a card and turns the outcome into a bool for a coroutine.
 * showCloseTicketDialog works out a width, hands the navigator a factory for the card and suspends
 * until the route ends. Each of the two buttons plays its haptic, emits its signal and finishes
 * the route with false or true; an end without an answer is read as false. The widget is larger
 * than the visible card: the layout margins and paintEvent share the same insets, which leave
 * transparent room for the shadow. The first show starts an animation that drives scale and
 * opacity through a graphics effect.
 */
#include "support/widgets/close_ticket_dialog.h"

#include "support/widgets/chat_haptics.h"
#include "haptics/app_haptics.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/text/kit_text.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <algorithm>

namespace {

// Room around the card for its shadow.
constexpr int kShadowRoom = 48;

class ChatBadgeDisc : public QWidget {
public:
    explicit ChatBadgeDisc(QWidget *parent = nullptr) : QWidget(parent) {
        setFixedSize(60, 60);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor error = QColor::fromRgba(kDestructiveRed);
        p.setBrush(withOpacity(error, 0.10));
        p.setPen(QPen(withOpacity(error, 0.15), 1));
        // A 1 px pen is centred on its outline, so the half-pixel inset keeps the whole stroke
        // inside the 60 px widget: the ellipse runs from 0.5 to 59.5 and the ink from 0 to 60.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        AppIcons::paintMaterial(p, QRectF(16, 16, 28, 28), AppIcon::Material::ErrorOutline, error);
    }
};

} // namespace

CloseTicketDialog::CloseTicketDialog(QWidget *parent) : QWidget(parent), mEnter(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("closeTicketDialog"));
    auto *effect = new PhysicsTransformEffect(this);
    // The widget takes ownership of the effect, so the raw pointer captured below stays valid
    // until the dialog goes or another effect replaces this one.
    setGraphicsEffect(effect);
    mEnter->setStartValue(0.0);
    mEnter->setEndValue(1.0);
    mEnter->setDuration(kEnterMs);
    connect(mEnter, &QVariantAnimation::valueChanged, this, [effect](const QVariant &v) {
        const qreal t = v.toReal();
        // The animation itself runs linearly from 0 to 1 because scale and opacity follow
        // different curves. OutBack overshoots: at t = 0.5 the scale is already about 1.02, and it
        // settles at 1.0. OutCubic stays within 0..1 (0.875 at the same moment), as an opacity
        // must.
        const qreal scale = 0.8 + 0.2 * QEasingCurve(QEasingCurve::OutBack).valueForProgress(t);
        effect->setScale(scale, scale);
        effect->setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
    });
    repaintOnThemeChange(this);
    auto *column = new QVBoxLayout(this);
    // Each sum is a padding plus a shadow inset: 24 + 24 at the sides, 28 padding + 20 inset on
    // top, 24 padding + 44 inset below. The insets must match the ones paintEvent cuts off, or the
    // content drifts off centre on the card.
    column->setContentsMargins(24 + 24, 28 + 20, 24 + 24, 24 + 44); // shadow room around the card
    column->setSpacing(0);
    column->addWidget(new ChatBadgeDisc, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *title = new KitLabel(QStringLiteral("Закрыть тикет?"),
                               KitLabel::style(FontRole::Display, 20, 700, KitColor::TextPrimary));
    title->setObjectName(QStringLiteral("closeTicketTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(8);
    auto *text = new KitLabel(QStringLiteral("Новые сообщения в этом обращении станут недоступны."),
                              KitLabel::style(FontRole::Text, 15, 400, KitColor::TextSecondary, 1.45));
    text->setObjectName(QStringLiteral("closeTicketText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addSpacing(24);

    auto *cancel = new KitButton(QStringLiteral("Отмена"), KitButton::Variant::Outlined);
    cancel->setObjectName(QStringLiteral("closeTicketCancel"));
    cancel->setLabelColor(KitColor::TextSecondary);
    auto *confirm = new KitButton(QStringLiteral("Закрыть"), KitButton::Variant::Filled);
    confirm->setObjectName(QStringLiteral("closeTicketConfirm"));
    confirm->setFillColor(KitColorRef(QColor::fromRgba(kDestructiveRed)));
    for (KitButton *b : {cancel, confirm})
        b->setFixedHeight(52);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    column->addLayout(buttons);

    connect(cancel, &QAbstractButton::clicked, this, [this] {
        chatHaptic("AppHaptics.uiDismissTap", AppHaptics::uiDismissTap());
        // The signal goes out before the route is finished, so directly connected slots run while
        // the dialog is still open. The confirm button keeps the same order.
        Q_EMIT cancelled();
        Navigator::finish(this, false);
    });
    connect(confirm, &QAbstractButton::clicked, this, [this] {
        chatHaptic("AppHaptics.uiDestructiveConfirmTap", AppHaptics::uiDestructiveConfirmTap());
        Q_EMIT confirmed();
        Navigator::finish(this, true);
    });
}

void CloseTicketDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Once the entrance has run, currentTime() stays at its end, so hiding and showing the dialog
    // again does not replay it.
    if (mEnter->state() != QAbstractAnimation::Running && mEnter->currentTime() == 0)
        mEnter->start();
}

void CloseTicketDialog::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The bottom inset is larger than the top one because the shadow is shifted 20 px down.
    const QRectF card = QRectF(rect()).adjusted(24, 20, -24, -44);
    paintSoftShadow(p, card, 28, QColor(0, 0, 0, 153), QPointF(0, 20), 40);
    paintRoundedRect(p, card, 28, palette.surface, withOpacity(palette.border, 0.2), 1);
}

QSize CloseTicketDialog::sizeHint() const {
    const QSize hint = QWidget::sizeHint();
    // The preferred width can only widen the layout's own hint; at its default of 0 it changes
    // nothing.
    return QSize(std::max(hint.width(), mPreferredWidth), hint.height());
}

QCoro::Task<bool> showCloseTicketDialog(QWidget *context) {
    QPointer<QWidget> guardedContext(context);
    // A share of the place the card opens in, up to a dialog's width; a preferred width, not a
    // minimum, so that it never sticks out of a narrow column.
    const Navigator *navigator = context ? Navigator::maybeOf(context) : nullptr;
    // This is the card's width without its shadow room. A navigator 400 wide gives 328, so the
    // dialog asks for 376; one 1000 wide gives 820, which is capped at 560 - 48 = 512, so the
    // dialog asks for 560. With no navigator the card is 320.
    const int width = std::min(navigator ? int(navigator->width() * 0.82) : 320, CloseTicketDialog::kMaxWidth - kShadowRoom);
    ModalContent content = [width] {
        auto *dialog = new CloseTicketDialog;
        dialog->setPreferredWidth(width + kShadowRoom);
        return dialog;
    };
    RouteOptions options;
    options.name = QString::fromLatin1(kCloseTicketDialogName);
    options.barrierColor = QColor(0, 0, 0, 153);
    options.barrierDismissible = true;
    // The dialog paints its own rounded card, so the route's surface stays invisible; a coloured
    // one would show as a rectangle in the shadow room.
    options.surfaceColor = Qt::transparent;
    options.cornerRadius = 0;
    options.maxWidth = width + kShadowRoom;
    const std::optional<bool> answer = co_await showDialog<bool>(context, std::move(content), std::move(options));
    // A tap on the barrier leaves no answer, and that must not close a ticket.
    co_return answer.value_or(false);
}

#include "moc_close_ticket_dialog.cpp"
