/*
 * Puts up the account sheet and the email verification sheet and turns a tap in them into an enum
 * answer. A show call packs its texts into a closure, showSheet puts up the widget which that
 * closure builds, and a button ends the wait by handing a value to Navigator::finish. A sheet that
 * ends without a value is read as cancel, so callers get a plain enum and no optional. Both sheets
 * share the painted card, the frame of icon and texts, and the button styles. The verification
 * sheet alone keeps state while it is open: a busy flag and a notice line.
 */
#include "accounts/screens/auth_gate_sheet.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/screens/auth_screen.h"

#include "haptics/app_haptics.h"
#include "theme/app_palette.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

// The two outcomes of a resend. The failure text serves a false result and an exception alike.
const QString kResendSentNotice = QStringLiteral("Письмо отправлено повторно");
const QString kResendFailedNotice = QStringLiteral("Не удалось отправить — попробуйте позже");
const QString kCheckLabel = QStringLiteral("Я подтвердил — проверить");
const QString kCheckingLabel = QStringLiteral("Проверяем…");

// Height and corners of the filled and the outlined button only; the quiet one keeps what
// KitButton gives it.
constexpr int kGateButtonHeight = 52;
constexpr qreal kGateButtonRadius = 14;

// The gap between the sheet's edge and the painted card. The painting subtracts it and the layout
// margins add it, so both must use these constants or the labels drift off the card.
constexpr int kCardInsetH = 16;
constexpr int kCardInsetV = 12;

// A sheet's content: the card on surface with corners 20, inset 16 at the sides and 12 above and
// below. The card is painted, not a child widget, so every label sits in this one layout and a
// label that grows resizes the sheet.
class GateSheetSurface : public QWidget {
public:
    // The card colour is looked up on each paint, so a theme change needs a repaint and nothing
    // else.
    GateSheetSurface() { repaintOnThemeChange(this); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // A sheet of 400 by 300 gets its card from x 16 to 384 and from y 12 to 288.
        paintRoundedRect(p, QRectF(rect()).adjusted(kCardInsetH, kCardInsetV, -kCardInsetH, -kCardInsetV), 20,
                         AppPalette::of(this).surface);
    }
};

// The handle bar at the top of the card: 60 × 4, textTertiary at 40 %.
class GateSheetHandle : public QWidget {
public:
    GateSheetHandle() {
        setFixedSize(60, 4);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // A radius of 2 is half the height of 4, so both ends come out as half circles.
        paintRoundedRect(p, rect(), 2, withOpacity(AppPalette::of(this).textTertiary, 0.4));
    }
};

// How much weight a button has in the sheet: filled, outlined, or bare text for the way out.
enum class GateButtonKind { Primary, Secondary, Quiet };

// The button is made without a parent; adding it to the column hands it to the sheet widget, which
// then owns it.
KitButton *gateSheetButton(const QString &label, GateButtonKind kind, const QString &objectName) {
    auto *button = new KitButton(label);
    button->setObjectName(objectName);
    switch (kind) {
    case GateButtonKind::Primary:
        button->setVariant(KitButton::Variant::Filled);
        button->setLabelFont(AppTypography::font(FontRole::Text, 15, 600));
        break;
    case GateButtonKind::Secondary:
        button->setVariant(KitButton::Variant::Outlined);
        button->setLabelColor(KitColor::AccentStrong);
        button->setLabelFont(AppTypography::font(FontRole::Text, 15, 600));
        break;
    case GateButtonKind::Quiet:
        button->setVariant(KitButton::Variant::Text);
        button->setLabelColor(KitColor::TextTertiary);
        button->setLabelFont(AppTypography::font(FontRole::Text, 14));
        break;
    }
    if (kind != GateButtonKind::Quiet) {
        button->setCornerRadius(kGateButtonRadius);
        button->setFixedHeight(kGateButtonHeight);
    }
    return button;
}

// The common frame of both sheets on their surface: handle, icon, title and description.
// Returns the column the buttons go into.
QVBoxLayout *buildGateSheetFrame(QWidget *content, uint icon, const QString &title, const QString &description) {
    // Constructing the layout with content installs it there, so whatever is added later, by the
    // callers too, becomes a child of the sheet and is deleted with it.
    auto *column = new QVBoxLayout(content);
    // Card inset plus inner padding: 16 + 20 = 36 at each side, 12 + 22 = 34 above and 12 + 20 =
    // 32 below.
    column->setContentsMargins(kCardInsetH + 20, kCardInsetV + 22, kCardInsetH + 20, kCardInsetV + 20);
    // With no automatic spacing each gap is an explicit addSpacing. The verification notice
    // depends on this: at zero height it leaves no gap behind.
    column->setSpacing(0);
    column->addWidget(new GateSheetHandle, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    auto *iconWidget = new KitIcon(icon, 36, KitColor::Accent);
    iconWidget->setObjectName(QStringLiteral("gateSheetIcon"));
    column->addWidget(iconWidget, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    auto *titleLabel = new KitLabel(title, KitLabel::style(FontRole::Display, 19, 700, KitColor::TextPrimary));
    titleLabel->setObjectName(QStringLiteral("gateSheetTitle"));
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addSpacing(8);

    auto *text = new KitLabel(description, KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary, 1.4));
    text->setObjectName(QStringLiteral("gateSheetDescription"));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    return column;
}

// The name must be the same constant that pre-answers are stored under; VerifyEmailSheet::show
// asks ModalAnswers about the very string it passes here.
RouteOptions gateSheetRoute(const QString &name) {
    RouteOptions options;
    options.name = name;
    // The card paints itself; the sheet's own surface stays clear and may take the full height.
    options.surfaceColor = QColor(Qt::transparent);
    options.maxHeightFactor = 1.0;
    return options;
}

// Builds a new widget on each call and returns it without a parent. Its three buttons cover the
// three values of AuthGateAction.
QWidget *buildAuthGateSheet(const QString &description, const QString &title, uint icon) {
    auto *content = new GateSheetSurface;
    content->setObjectName(QStringLiteral("authGateSheet"));
    QVBoxLayout *column = buildGateSheetFrame(content, icon, title, description);
    column->addSpacing(22);
    auto *create = gateSheetButton(QStringLiteral("Создать аккаунт"), GateButtonKind::Primary,
                                   QStringLiteral("authGateRegister"));
    column->addWidget(create);
    column->addSpacing(10);
    auto *login = gateSheetButton(QStringLiteral("У меня уже есть аккаунт"), GateButtonKind::Secondary,
                                  QStringLiteral("authGateLogin"));
    column->addWidget(login);
    column->addSpacing(4);
    auto *later = gateSheetButton(QStringLiteral("Позже"), GateButtonKind::Quiet, QStringLiteral("authGateLater"));
    column->addWidget(later);

    // The sheet is the context object of these connections, so a handler cannot run after the
    // sheet is destroyed and the captured pointer stays valid. The haptic runs as a detached task,
    // so closing does not wait for it.
    QObject::connect(create, &QAbstractButton::clicked, content, [content] {
        detachTask(lcAuth(), QStringLiteral("AppHaptics.uiPrimaryTap"), AppHaptics::uiPrimaryTap());
        Navigator::finish(content, AuthGateAction::register_);
    });
    QObject::connect(login, &QAbstractButton::clicked, content, [content] {
        detachTask(lcAuth(), QStringLiteral("AppHaptics.uiSecondaryTap"), AppHaptics::uiSecondaryTap());
        Navigator::finish(content, AuthGateAction::login);
    });
    // An explicit cancel reaches the caller as the same answer that showNamed gives for a
    // dismissal without a value.
    QObject::connect(later, &QAbstractButton::clicked, content,
                     [content] { Navigator::finish(content, AuthGateAction::cancel); });
    return content;
}

// One showing of the verification sheet, with its busy flag and notice.
class VerifyEmailSheetContent : public GateSheetSurface {
public:
    // The callbacks are kept as members because a resend, or a check after a failed one, can be
    // started again from the same sheet.
    VerifyEmailSheetContent(const QString &email, std::function<QCoro::Task<>()> onCheck,
                            std::function<QCoro::Task<bool>()> onResend)
        : mOnCheck(std::move(onCheck)), mOnResend(std::move(onResend)) {
        setObjectName(QStringLiteral("verifyEmailSheet"));
        QVBoxLayout *column = buildGateSheetFrame(this, AppIcon::Mail, QStringLiteral("Подтвердите email"),
                                                  VerifyEmailSheet::description(email));
        // Always in the layout, empty and without height when there is no notice: a label shown
        // later would not resize the sheet.
        mNotice = new KitLabel({}, KitLabel::style(FontRole::Text, 13, 400, KitColor::AccentStrong));
        mNotice->setObjectName(QStringLiteral("verifyEmailNotice"));
        mNotice->setAlignment(Qt::AlignHCenter);
        mNotice->setWordWrap(true);
        column->addWidget(mNotice);
        // Applies the zero height before the sheet is first shown, so it opens at its size without
        // a notice.
        setNotice({});

        column->addSpacing(22);
        mCheck = gateSheetButton(kCheckLabel, GateButtonKind::Primary, QStringLiteral("verifyEmailCheck"));
        column->addWidget(mCheck);
        column->addSpacing(10);
        mResend = gateSheetButton(QStringLiteral("Отправить ещё раз"), GateButtonKind::Secondary,
                                  QStringLiteral("verifyEmailResend"));
        column->addWidget(mResend);
        column->addSpacing(4);
        mClose = gateSheetButton(QStringLiteral("Закрыть"), GateButtonKind::Quiet, QStringLiteral("verifyEmailClose"));
        column->addWidget(mClose);

        connect(mCheck, &QAbstractButton::clicked, this, [this] { check(); });
        connect(mResend, &QAbstractButton::clicked, this, [this] { resend(); });
        connect(mClose, &QAbstractButton::clicked, this,
                [this] { Navigator::finish(this, VerifyEmailSheetAction::cancel); });
    }

private:
    // Runs the caller's check and closes the sheet once it ends without an exception. The answer
    // checked says that the check ran, not that the address is verified: runVerifyFlow reads the
    // stage afterwards and shows the sheet again if it is not.
    void check() {
        if (mBusy)
            return;
        // Has to come before mOnCheck(): a QCoro task starts running when it is called, and one
        // that fails at once must find the busy state already set to undo it. On success the flag
        // stays up, since the sheet is closing.
        setBusy(true);
        // The caller reads the sign-in state after checked; a failed check leaves the sheet open.
        runGuarded(this, QStringLiteral("VerifyEmailSheet.onCheck"), mOnCheck(),
                   [this] { Navigator::finish(this, VerifyEmailSheetAction::checked); },
                   [this](const std::exception &) { setBusy(false); });
    }

    // Asks for another mail and keeps the sheet open; the outcome goes into the notice instead of
    // an answer.
    void resend() {
        if (mBusy)
            return;
        setBusy(true);
        // Drops the outcome of the previous attempt, so it is not taken for the result of the
        // running one.
        setNotice({});
        runGuarded(
            this, QStringLiteral("VerifyEmailSheet.onResend"), mOnResend(),
            [this](bool sent) {
                // The gate's own callback, resendVerification, turns its exceptions into false, so
                // its failures arrive here and not in the handler below.
                setBusy(false);
                setNotice(sent ? kResendSentNotice : kResendFailedNotice);
            },
            [this](const std::exception &) {
                setBusy(false);
                setNotice(kResendFailedNotice);
            });
    }

    // One switch for both operations. Each setBusy(true) needs a setBusy(false) on every path that
    // leaves the sheet open, or all three buttons stay disabled.
    void setBusy(bool busy) {
        mBusy = busy;
        mCheck->setText(busy ? kCheckingLabel : kCheckLabel);
        for (KitButton *button : {mCheck, mResend, mClose})
            button->setEnabled(!busy);
    }

    // An empty text folds the notice away, any other text opens it.
    void setNotice(const QString &notice) {
        // The 12 of space above the notice is its own margin, so it goes with it.
        mNotice->setContentsMargins(0, notice.isEmpty() ? 0 : 12, 0, 0);
        // QWIDGETSIZE_MAX is Qt's value for no limit, so a long notice can wrap over as many lines
        // as it needs.
        mNotice->setMaximumHeight(notice.isEmpty() ? 0 : QWIDGETSIZE_MAX);
        mNotice->setText(notice);
    }

    std::function<QCoro::Task<>()> mOnCheck;
    std::function<QCoro::Task<bool>()> mOnResend;
    KitLabel *mNotice;
    KitButton *mCheck;
    KitButton *mResend;
    KitButton *mClose;
    // Shared by check() and resend(), so the two operations cannot overlap.
    bool mBusy = false;
};

} // namespace

// AuthGateSheet

QCoro::Task<AuthGateAction> AuthGateSheet::show(QWidget *context, QString description, QString title, uint leadingIcon) {
    // The texts are taken by value: a coroutine keeps such parameters in its frame for as long as
    // it waits, while a reference could outlive the caller's string.
    co_return co_await showNamed(context, kModalName, std::move(description), std::move(title), leadingIcon);
}

// Differs from show() in its fixed texts and icon and in its modal name, so a pre-answer for one
// variant does not answer the other.
QCoro::Task<AuthGateAction> AuthGateSheet::showForSupport(QWidget *context) {
    co_return co_await showNamed(context, kSupportModalName,
                                 QStringLiteral("Чтобы написать провайдеру или в ThePelora, войдите по email или "
                                                "зарегистрируйтесь. В гостевом режиме обращения не сохраняются."),
                                 QStringLiteral("Поддержка — нужен аккаунт"), AppIcon::ContactSupport);
}

QCoro::Task<AuthGateAction> AuthGateSheet::showNamed(QWidget *context, QString modalName, QString description,
                                                     QString title, uint icon) {
    // Captures copies, so building the sheet does not depend on this coroutine's variables.
    ModalContent content = [description, title, icon] { return buildAuthGateSheet(description, title, icon); };
    const std::optional<AuthGateAction> action =
        co_await showSheet<AuthGateAction>(context, std::move(content), gateSheetRoute(modalName));
    co_return action.value_or(AuthGateAction::cancel);
}

// VerifyEmailSheet

QString VerifyEmailSheet::description(const QString &email) {
    // The sentence has to read well with a real address and also with the words runVerifyFlow
    // passes when the address is empty.
    return QStringLiteral("Перейдите по ссылке в письме, отправленном на ") + email +
           QStringLiteral(". Это нужно, чтобы запросить КП или оплатить тариф.");
}

QCoro::Task<VerifyEmailSheetAction> VerifyEmailSheet::show(QWidget *context, QString email,
                                                           std::function<QCoro::Task<>()> onCheck,
                                                           std::function<QCoro::Task<bool>()> onResend) {
    // Must be read before showSheet. Afterwards a checked from the button, whose check has already
    // run, could not be told from a pre-answered one, whose check has not.
    const bool preAnswered = ModalAnswers::hasPendingAnswer(kModalName);
    // onCheck is copied and not moved into the closure, because it may be called once more below.
    ModalContent content = [email, onCheck, onResend] { return new VerifyEmailSheetContent(email, onCheck, onResend); };
    const std::optional<VerifyEmailSheetAction> answer =
        co_await showSheet<VerifyEmailSheetAction>(context, std::move(content), gateSheetRoute(kModalName));
    const VerifyEmailSheetAction action = answer.value_or(VerifyEmailSheetAction::cancel);
    // A pre-answered check stands for the tap: the check runs, so checked keeps its meaning.
    if (preAnswered && action == VerifyEmailSheetAction::checked && onCheck)
        co_await onCheck();
    co_return action;
}

// AuthSheetsPresenter

QCoro::Task<AuthGateAction> AuthSheetsPresenter::showAuthGate(QWidget *context, const QString &description,
                                                              const QString &title) {
    // Not a coroutine: the sheet takes copies of the texts before the caller's references go.
    return AuthGateSheet::show(context, description, title);
}

QCoro::Task<AuthGateAction> AuthSheetsPresenter::showAuthGateForSupport(QWidget *context) {
    return AuthGateSheet::showForSupport(context);
}

// Not a coroutine either: email is a reference, and the call makes the sheet's own copy of it at
// once.
QCoro::Task<VerifyEmailSheetAction> AuthSheetsPresenter::showVerifyEmail(QWidget *context, const QString &email,
                                                                         std::function<QCoro::Task<>()> onCheck,
                                                                         std::function<QCoro::Task<bool>()> onResend) {
    return VerifyEmailSheet::show(context, email, std::move(onCheck), std::move(onResend));
}

// A coroutine, unlike the other three overrides, because it has to await the page and drop its
// value to return a plain task. Without a navigator above context, open() returns at once and so
// does this.
QCoro::Task<> AuthSheetsPresenter::openAuthScreen(QWidget *context, AuthScreenMode mode) {
    // The gate reads the sign-in state once the page has closed; the page's value is not needed.
    co_await AuthScreen::open(context, mode);
}
