/*
 * Shows one page with two views, the form for sign-in or registration and the note about the
 * confirmation mail, on top of an AuthScreenModel that holds the state. Edits, clicks and Enter
 * call the model; its changed signal leads to render(), which rewrites the widgets and fades the
 * content in when the mode or step differs from the last one drawn. For fading out, the question
 * about a taken address and the forgot-password sheet the model calls back into the page. open()
 * pushes the page and waits for its result: true on success, nothing when closed. Ways out detach
 * the model first.
 */
#include "accounts/screens/auth_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/widgets/forgot_password_sheet.h"

#include "accounts/widgets/auth_widgets.h"
#include "accounts/widgets/oauth_brand_buttons.h"
#include "navigation/shell_routes.h"
#include "theme/app_palette.h"
#include "utils/app_log.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/page_title.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

// The side margin of the logo, the content and the mode toggle.
constexpr int kAuthSide = 20;
const char *const kAuthLogoImage = ":/assets/branding/splash_launch.png";

// Shared by all pages of the process; zero or less means that the normal duration applies.
int authFadeOverrideMs = 0;

// The fade's wait: a timer of its own, so it ends even when the page goes meanwhile.
QCoro::Task<> authFadeWait(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

// A step's number in its accent circle (26 across, the accent at 10 %).
class AuthStepNumber : public QWidget {
public:
    explicit AuthStepNumber(int number) : mText(QString::number(number)) {
        setFixedSize(26, 26);
        // The number is only a picture, so mouse events pass to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        repaintOnThemeChange(this);
    }
    // The number is painted and not held by a label, so this is the way to read it from outside.
    QString text() const { return mText; }

protected:
    // The circle is drawn with no pen, or it would get an outline. The accent pen is set only
    // afterwards, for the digit.
    void paintEvent(QPaintEvent *) override {
        const QColor accent = AppPalette::of(this).accent;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(accent, 0.1));
        p.drawEllipse(QRectF(rect()));
        p.setFont(AppTypography::font(FontRole::Text, 12, 700));
        p.setPen(accent);
        p.drawText(rect(), Qt::AlignCenter, mText);
    }

private:
    QString mText;
};

// The link colour of rich-text labels, from the palette the label sees.
// Links read at 4.5:1 on the page: the accent's strong tone.
QString authLinkHex(const QWidget *widget) { return AppPalette::of(widget).accentStrong.name(QColor::HexRgb); }

// Starts empty: fixed texts are set by the builder that asks for the label, changing ones by
// render().
KitLabel *authLabel(const QString &name, KitTextStyle style, Qt::Alignment align = Qt::AlignLeft) {
    auto *label = new KitLabel({}, std::move(style));
    label->setObjectName(name);
    label->setAlignment(align);
    label->setWordWrap(true);
    return label;
}

// Looks like a link but is a button, so it has a clicked signal and takes no markup.
KitButton *authLink(const QString &name, const QString &text, int size, int weight) {
    auto *link = new KitButton(text, KitButton::Variant::Text);
    link->setObjectName(name);
    link->setLabelColor(KitColor::AccentStrong);
    link->setLabelFont(AppTypography::font(FontRole::Text, size, weight));
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

// A text with links that Tab walks: entering it with Tab lands on its first link (Shift+Tab on
// its last), as a link of a web page takes the focus, rather than on the text as a whole.
class LinksLabel : public QLabel {
public:
    LinksLabel() {
        setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Comes after the interaction flags because QLabel picks a focus policy of its own when
        // they are set, which would replace this one.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    // The base class handles the focus first, then one step forward lands on the first link or one
    // step back on the last. Other focus reasons, such as the window becoming active again, take
    // no step, so the reader's place among the links is kept.
    void focusInEvent(QFocusEvent *event) override {
        QLabel::focusInEvent(event);
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
};

// With links set, the label's anchors can be reached by Tab and clicked; without it the rich text
// is there only for colours and weight.
QLabel *authRichLabel(const QString &name, bool links = false) {
    auto *label = links ? new LinksLabel : new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Starts hidden; from then on render() decides whether the text is revealed.
AuthField *authPasswordField(const QString &name, const QString &label) {
    auto *field = new AuthField(label, QStringLiteral("••••••••"), AppIcon::Lock);
    field->setObjectName(name);
    field->setObscure(true);
    return field;
}

// Writes only a text that differs. What the user types goes to the model and comes back through
// render(); setting the same text again could throw the cursor to the end in the middle of a word
// and send the value round once more. A value the model changed by itself still reaches the field.
void syncAuthFieldText(AuthField *field, const QString &text) {
    if (field->text() != text)
        field->setText(text);
}

} // namespace

// The gates and the model each have a mode enum of their own, and this is the bridge. Whatever is
// not register_ becomes login.
AuthFormMode authFormModeFor(AuthScreenMode mode) {
    return mode == AuthScreenMode::register_ ? AuthFormMode::register_ : AuthFormMode::login;
}

// Takes effect from the next fade on; passing 0 restores the normal duration.
void AuthScreen::setFadeMsForTesting(int ms) { authFadeOverrideMs = ms; }
namespace {
constexpr int kCloseInset = 12;
} // namespace

// An override of 1 gives 1, while 0 or -5 gives kFadeMs.
int AuthScreen::fadeMs() { return authFadeOverrideMs > 0 ? authFadeOverrideMs : kFadeMs; }

// mShownMode is read from the model so that the first render() does not take the starting mode for
// a switch. Members are initialised in the order of their declaration, so mModel has to be
// declared before mShownMode. The model is a child of the page and goes with it.
AuthScreen::AuthScreen(AuthScreenMode mode, QWidget *parent)
    : QWidget(parent), mModel(new AuthScreenModel(authFormModeFor(mode), this)), mShownMode(mModel->mode()) {
    setObjectName(QStringLiteral("authScreen"));
    repaintOnThemeChange(this);

    // The steps that need widgets are handed to the model as callbacks. The dialog about a taken
    // address does not name that address, so its callback drops the argument; the forgot-password
    // sheet receives it.
    mModel->setFadeOut([this] { return fadeOut(); });
    mModel->setAskLoginInstead([this](QString) { return askLoginInstead(); });
    mModel->setOpenForgotPassword([this](QString email) { return openForgotPassword(std::move(email)); });
    connect(mModel, &AuthScreenModel::changed, this, &AuthScreen::render);
    connect(mModel, &AuthScreenModel::finished, this, &AuthScreen::finishSuccess);
    connect(mModel, &AuthScreenModel::message, this, [this](const QString &text) { MessageBar::show(this, text); });

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("authScroll"));
    // Lets the page take the width of the viewport, so long labels wrap; with the horizontal
    // scroll bar off, anything wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Viewport and page both stay unfilled, or they would cover the background and the glow that
    // paintEvent() draws under them.
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 12, 0, 16);
    column->setSpacing(0);

    mClose = new KitIconButton(AppIcon::Close, KitColor::TextSecondary);
    mClose->setObjectName(QStringLiteral("authClose"));
    mClose->setAccessibleName(QStringLiteral("Закрыть"));
    connect(mClose, &QAbstractButton::clicked, this, &AuthScreen::closeWithoutResult);
    // In from the window's edge as a phone's button is by its own margin: its focus ring shows whole.
    auto *closeRow = new QHBoxLayout;
    closeRow->setContentsMargins(0, 0, kCloseInset, 0);
    closeRow->addStretch(1);
    closeRow->addWidget(mClose);
    column->addLayout(closeRow);

    auto *logo = new QLabel;
    logo->setObjectName(QStringLiteral("authLogo"));
    const QPixmap logoImage(QString::fromLatin1(kAuthLogoImage));
    // An image that cannot be loaded leaves the label empty, but its fixed height of 52 keeps
    // everything below in place.
    if (!logoImage.isNull())
        logo->setPixmap(logoImage.scaledToHeight(52, Qt::SmoothTransformation));
    logo->setFixedHeight(52);
    logo->setContentsMargins(kAuthSide, 0, 0, 0);
    column->addWidget(logo, 0, Qt::AlignLeft);
    column->addSpacing(28);

    // Both views sit in one container under one opacity effect, so a fade covers whichever is
    // visible and leaves the close button, the logo and the mode toggle alone.
    mContent = new QWidget;
    mContent->setObjectName(QStringLiteral("authContent"));
    auto *content = new QVBoxLayout(mContent);
    content->setContentsMargins(kAuthSide, 0, kAuthSide, 0);
    content->setSpacing(0);
    content->addWidget(buildForm());
    content->addWidget(buildVerifyView());
    // The kit's effect: at full opacity it steps aside, so the content is drawn as itself and
    // not from the picture kept of the fade's last frame.
    mOpacity = new PhysicsTransformEffect(mContent);
    mOpacity->setBackdropPainted(false);
    // Starts transparent; the fadeIn() at the end of the constructor brings the content up from
    // here.
    mOpacity->setOpacity(0);
    mContent->setGraphicsEffect(mOpacity);
    // One animation serves both directions: fadeIn() and fadeOut() set its duration and end points
    // before each start, so the values given here are only initial ones. The easing curve is the
    // part that stays.
    mFade = new QVariantAnimation(this);
    mFade->setStartValue(0.0);
    mFade->setEndValue(1.0);
    mFade->setEasingCurve(QEasingCurve::InOutCubic);
    connect(mFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { mOpacity->setOpacity(v.toReal()); });
    column->addWidget(mContent);
    // Takes the spare height of a tall window, which keeps the mode toggle at the bottom edge.
    column->addStretch(1);
    column->addWidget(buildModeToggle());

    // Has to follow all three build functions, because it writes to the widgets they create and
    // fills the labels left empty there.
    render();
    // render() fades only when the mode or step changes, so the first appearance needs a start of
    // its own.
    fadeIn();
}

// The model is still alive at this point: QObject deletes its children after this body has run.
AuthScreen::~AuthScreen() { mModel->detach(); }

// Pushes the page and waits until it closes. An empty result stands for a page closed without
// success and also for a context without a navigator, where nothing is shown and only the log
// tells the two apart.
QCoro::Task<std::optional<bool>> AuthScreen::open(QWidget *context, AuthScreenMode mode) {
    Navigator *navigator = Navigator::maybeOf(context);
    if (!navigator) {
        qCWarning(lcAuth) << "AuthScreen.open: no navigator above the context";
        co_return std::nullopt;
    }
    RouteOptions options;
    options.name = kRouteName;
    co_return co_await navigator->push<bool>(new AuthScreen(mode), std::move(options));
}

// Creates and connects the form's widgets. Texts that depend on the mode, the error and the
// consent line stay empty until render() fills them.
QWidget *AuthScreen::buildForm() {
    mForm = new QWidget;
    mForm->setObjectName(QStringLiteral("authForm"));
    auto *col = new QVBoxLayout(mForm);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    mTitle = authLabel(QStringLiteral("authTitle"), KitLabel::style(FontRole::Display, 28, 700, KitColor::TextPrimary));
    mSubtitle = authLabel(QStringLiteral("authSubtitle"), KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary));
    col->addWidget(mTitle);
    col->addSpacing(6);
    col->addWidget(mSubtitle);
    col->addSpacing(24);

    // No result handlers are passed: what the page shows of the outcome comes from the model's
    // signals.
    mOAuth = new OAuthBrandButtons(
        [this] { runGuarded(this, QStringLiteral("AuthScreen.signInWithGoogle"), mModel->signInWithGoogle()); },
        [this] { runGuarded(this, QStringLiteral("AuthScreen.signInWithApple"), mModel->signInWithApple()); });
    mOAuth->setObjectName(QStringLiteral("authOAuth"));
    col->addWidget(mOAuth);
    col->addSpacing(20);
    col->addWidget(new OrDivider);
    col->addSpacing(20);

    // All four fields exist in both modes, and render() hides the name and the confirmation for
    // sign-in. A box layout skips hidden widgets along with their spacing, so no gaps of 12 are
    // left.
    auto *fields = new QVBoxLayout;
    fields->setSpacing(12);
    mName = new AuthField(QStringLiteral("Имя"), QStringLiteral("Как вас зовут?"), AppIcon::Person);
    mName->setObjectName(QStringLiteral("authNameField"));
    mEmail = new AuthField(QStringLiteral("Email"), QStringLiteral("name@example.com"), AppIcon::Mail);
    mEmail->setObjectName(QStringLiteral("authEmailField"));
    mEmail->setKeyboardType(AuthKeyboardType::Email);
    mPassword = authPasswordField(QStringLiteral("authPasswordField"), QStringLiteral("Пароль"));
    mConfirm = authPasswordField(QStringLiteral("authConfirmField"), QStringLiteral("Подтвердите пароль"));
    for (AuthField *field : {mName, mEmail, mPassword, mConfirm})
        fields->addWidget(field);
    col->addLayout(fields);

    connect(mName, &KitFieldBase::textChanged, mModel, &AuthScreenModel::setName);
    connect(mEmail, &KitFieldBase::textChanged, mModel, &AuthScreenModel::setEmail);
    connect(mPassword, &KitFieldBase::textChanged, mModel, &AuthScreenModel::setPassword);
    connect(mConfirm, &KitFieldBase::textChanged, mModel, &AuthScreenModel::setConfirm);
    // The clicks go to the model and not to the fields; render() then sets each field's revealed
    // state from showPassword() and showConfirm().
    connect(mPassword->revealToggle(), &QAbstractButton::clicked, mModel, &AuthScreenModel::toggleShowPassword);
    connect(mConfirm->revealToggle(), &QAbstractButton::clicked, mModel, &AuthScreenModel::toggleShowConfirm);

    // Enter moves to the next field, and on the form's last field submits.
    const auto submit = [this] { runGuarded(this, QStringLiteral("AuthScreen.submitEmail"), mModel->submitEmail()); };
    mName->setOnSubmitted([this] { mEmail->lineEdit()->setFocus(); });
    mEmail->setOnSubmitted([this] { mPassword->lineEdit()->setFocus(); });
    // The mode is read when Enter is pressed, not when the handler is made: the same field is the
    // last one for sign-in but is followed by the confirmation in registration.
    mPassword->setOnSubmitted([this, submit] {
        if (mModel->mode() == AuthFormMode::login)
            submit();
        else
            mConfirm->lineEdit()->setFocus();
    });
    mConfirm->setOnSubmitted(submit);

    col->addSpacing(8);
    mForgot = authLink(QStringLiteral("authForgotPassword"), QStringLiteral("Забыли пароль?"), 13, 500);
    connect(mForgot, &QAbstractButton::clicked, this,
            [this] { runGuarded(this, QStringLiteral("AuthScreen.forgotPassword"), mModel->forgotPassword()); });
    col->addWidget(mForgot, 0, Qt::AlignRight);
    col->addSpacing(12);

    mError = authLabel(QStringLiteral("authError"), KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary, 1.45),
                       Qt::AlignHCenter);
    col->addWidget(mError);
    col->addSpacing(12);

    mSubmit = new SubmitButton(QString());
    mSubmit->setObjectName(QStringLiteral("authSubmit"));
    // The same closure as for Enter, so both ways of sending the form go through submitEmail().
    connect(mSubmit, &QAbstractButton::clicked, this, submit);
    col->addWidget(mSubmit);
    col->addSpacing(14);

    // Tab reaches the two documents' links as well (Enter opens the one focused).
    mConsent = authRichLabel(QStringLiteral("authConsent"), true);
    mConsent->setFont(AppTypography::font(FontRole::Text, 11));
    // QLabel does not open links by itself unless told to; it emits the href instead, here terms
    // or privacy, and openLegal() takes it from there.
    connect(mConsent, &QLabel::linkActivated, this, &AuthScreen::openLegal);
    col->addWidget(mConsent);
    return mForm;
}

// Builds the view for the verify step. Its texts are fixed except for the line with the address,
// which render() writes.
QWidget *AuthScreen::buildVerifyView() {
    mVerify = new QWidget;
    mVerify->setObjectName(QStringLiteral("authVerifyView"));
    auto *col = new QVBoxLayout(mVerify);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *mail = new KitIcon(AppIcon::Mail, 36, KitColor::Accent);
    mail->setBackdrop(KitColor::Accent, 0.1, 22);
    col->addWidget(mail, 0, Qt::AlignHCenter);
    col->addSpacing(20);
    auto *title = authLabel(QStringLiteral("authVerifyTitle"), KitLabel::style(FontRole::Display, 26, 700, KitColor::TextPrimary),
                            Qt::AlignHCenter);
    title->setText(QStringLiteral("Проверьте почту"));
    col->addWidget(title);
    col->addSpacing(10);
    mVerifyText = authRichLabel(QStringLiteral("authVerifyText"));
    mVerifyText->setFont(AppTypography::font(FontRole::Text, 14));
    col->addWidget(mVerifyText);
    col->addSpacing(24);

    // The loop below runs to a fixed 3, so a step added or removed here needs the count changed as
    // well.
    const QString steps[] = {QStringLiteral("Откройте письмо от ThePelora"), QStringLiteral("Нажмите «Подтвердить email»"),
                             QStringLiteral("Вернитесь в приложение — вход выполнится автоматически")};
    for (int i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *number = new AuthStepNumber(i + 1);
        // Object names count from 1 like the number on screen: steps[0] belongs to
        // authVerifyStepNumber1 and authVerifyStep1.
        number->setObjectName(QStringLiteral("authVerifyStepNumber%1").arg(i + 1));
        row->addWidget(number, 0, Qt::AlignTop);
        auto *text = authLabel(QStringLiteral("authVerifyStep%1").arg(i + 1),
                               KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary, 1.4));
        text->setText(steps[i]);
        // The stretch gives the text the rest of the row, so it wraps there while the circle keeps
        // its 26.
        row->addWidget(text, 1);
        col->addLayout(row);
        col->addSpacing(12);
    }
    auto *tipBox = new KitCard(KitCard::Variant::Outlined);
    tipBox->setObjectName(QStringLiteral("authVerifyTipBox"));
    tipBox->contentLayout()->setContentsMargins(14, 14, 14, 14);
    auto *tipRow = new QHBoxLayout;
    tipRow->setSpacing(10);
    // Made with glyph 0 because the picture is set by setMaterialIcon() below.
    auto *tipIcon = new KitIcon(0, 16, KitColor::TextTertiary);
    tipIcon->setObjectName(QStringLiteral("authVerifyTipIcon"));
    tipIcon->setMaterialIcon(AppIcon::Material::InfoOutline);
    tipRow->addWidget(tipIcon, 0, Qt::AlignVCenter);
    auto *tip = authLabel(QStringLiteral("authVerifyTip"), KitLabel::style(FontRole::Text, 12, 400, KitColor::TextSecondary));
    tip->setText(QStringLiteral("Не пришло письмо? Проверьте папку «Спам»"));
    tipRow->addWidget(tip, 1);
    tipBox->contentLayout()->addLayout(tipRow);
    col->addWidget(tipBox);
    col->addSpacing(20);

    mResend = new SubmitButton(QStringLiteral("Отправить повторно"), true);
    mResend->setObjectName(QStringLiteral("authResend"));
    connect(mResend, &QAbstractButton::clicked, this,
            [this] { runGuarded(this, QStringLiteral("AuthScreen.resendVerify"), mModel->resendVerify()); });
    col->addWidget(mResend);
    col->addSpacing(12);
    mContinue = new SubmitButton(QStringLiteral("Продолжить в приложение"));
    mContinue->setObjectName(QStringLiteral("authContinue"));
    // The click goes to the model's method and not straight to the page's method of the same name:
    // the page closes on the model's finished signal.
    connect(mContinue, &QAbstractButton::clicked, mModel, &AuthScreenModel::finishSuccess);
    col->addWidget(mContinue);
    col->addSpacing(8);
    mChangeEmail = new KitButton(QStringLiteral("Изменить email"), KitButton::Variant::Text);
    mChangeEmail->setObjectName(QStringLiteral("authChangeEmail"));
    mChangeEmail->setIconGlyph(AppIcon::Pen);
    mChangeEmail->setLabelColor(KitColor::TextSecondary);
    mChangeEmail->setLabelFont(AppTypography::font(FontRole::Text, 13));
    connect(mChangeEmail, &QAbstractButton::clicked, this,
            [this] { runGuarded(this, QStringLiteral("AuthScreen.changeEmail"), mModel->changeEmail()); });
    col->addWidget(mChangeEmail, 0, Qt::AlignHCenter);
    return mVerify;
}

// The line under the content that leads from sign-in to registration and back. The stretches at
// both ends keep the text and the link together in the middle.
QWidget *AuthScreen::buildModeToggle() {
    mModeToggle = new QWidget;
    mModeToggle->setObjectName(QStringLiteral("authModeToggle"));
    auto *row = new QHBoxLayout(mModeToggle);
    row->setContentsMargins(kAuthSide, 0, kAuthSide, 0);
    row->setSpacing(4);
    row->addStretch(1);
    mToggleText = authLabel(QStringLiteral("authToggleText"), KitLabel::style(FontRole::Text, 14, 400, KitColor::TextSecondary),
                            Qt::AlignLeft | Qt::AlignVCenter);
    // authLabel() turns wrapping on; here the text must stay on one line, since its height is
    // fixed to that of the link.
    mToggleText->setWordWrap(false);
    mToggleLink = authLink(QStringLiteral("authToggleLink"), QString(), 14, 600);
    // Both centre their line in the same height, so the text and the link share one baseline.
    mToggleText->setFixedHeight(mToggleLink->sizeHint().height());
    row->addWidget(mToggleText, 0, Qt::AlignVCenter);
    // The target is worked out at the moment of the click, so one link serves both directions.
    connect(mToggleLink, &QAbstractButton::clicked, this, [this] {
        const AuthFormMode other = mModel->mode() == AuthFormMode::login ? AuthFormMode::register_ : AuthFormMode::login;
        runGuarded(this, QStringLiteral("AuthScreen.switchMode"), mModel->switchMode(other));
    });
    row->addWidget(mToggleLink, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return mModeToggle;
}

// Draws the page from the model; the only things remembered between calls are mShownMode and
// mShownStep. It runs on each changed signal, so it must stay cheap to repeat and free of side
// effects when nothing differs. Whatever depends on the model has to be set for both cases here,
// or it keeps the look of the previous state.
void AuthScreen::render() {
    const AuthScreenModel &m = *mModel;
    const bool registering = m.mode() == AuthFormMode::register_;
    const bool verifying = m.step() == AuthEmailStep::verify;
    // The form and the verify view exclude each other, and the mode toggle comes and goes with the
    // form.
    mForm->setVisible(!verifying);
    mVerify->setVisible(verifying);
    mModeToggle->setVisible(!verifying);

    mTitle->setText(registering ? QStringLiteral("Создать аккаунт") : QStringLiteral("Добро пожаловать"));
    // Must follow setText(), because the page title is taken from the label's current text.
    KitPageTitle::mark(mTitle, mTitle->plainText());
    mSubtitle->setText(registering ? QStringLiteral("Заполните данные для регистрации")
                                   : QStringLiteral("Войдите в свой аккаунт ThePelora"));
    mName->setVisible(registering);
    mConfirm->setVisible(registering);
    mForgot->setVisible(!registering);
    mConsent->setVisible(registering);
    mPassword->setPlaceholder(registering ? QStringLiteral("Минимум 8 символов") : QStringLiteral("••••••••"));
    // Matches the Enter handler from buildForm(): in registration Enter goes on to the
    // confirmation, in sign-in it submits.
    mPassword->setInputAction(registering ? AuthField::InputAction::Next : AuthField::InputAction::Done);

    syncAuthFieldText(mName, m.name());
    syncAuthFieldText(mEmail, m.email());
    syncAuthFieldText(mPassword, m.password());
    syncAuthFieldText(mConfirm, m.confirm());
    mPassword->setRevealed(m.showPassword());
    mConfirm->setRevealed(m.showConfirm());
    // All three errors are written on every pass, with an empty string for an absent one, so an
    // error the model has dropped does not linger at its field.
    const AuthFormErrors &errors = m.fieldErrors();
    mEmail->setErrorText(errors.email.value_or(QString()));
    mPassword->setErrorText(errors.password.value_or(QString()));
    mConfirm->setErrorText(errors.confirm.value_or(QString()));

    // A refusal from the server (a wrong password) is said as it appears: the focus stays on the button.
    const QString error = m.error().value_or(QString());
    // Has to run before mError gets its new text, because the comparison needs the old one.
    // Drawing the same error again stays silent; once the error has been cleared in between, the
    // same words are announced anew. A page that is not visible announces nothing.
    if (!error.isEmpty() && error != mError->plainText() && isVisible())
        ScreenReader::announce(this, error);
    mError->setVisible(m.error().has_value());
    mError->setText(error);
    mSubmit->setText(registering ? QStringLiteral("Зарегистрироваться") : QStringLiteral("Войти"));
    // One busy flag drives the submit button, the provider buttons and the resend button, so a
    // request started by one of them shows on all.
    mSubmit->setBusy(m.busy());
    mOAuth->setBusy(m.busy());
    mResend->setBusy(m.busy());

    // The places are the href, the colour and the visible words. The colour becomes part of the
    // markup, so it is the palette's at the time of this call.
    const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none; font-weight:500\">%3</a>");
    const QString accent = authLinkHex(this);
    // The form of arg() with several strings fills all places in one pass, so nothing inside an
    // inserted link is taken for a place to fill.
    mConsent->setText(QStringLiteral("<span style=\"color:%1\">Регистрируясь, вы соглашаетесь с %2 и %3</span>")
                          .arg(AppPalette::of(this).textTertiary.name(QColor::HexRgb),
                               link.arg(QStringLiteral("terms"), accent, QStringLiteral("Пользовательским соглашением")),
                               link.arg(QStringLiteral("privacy"), accent, QStringLiteral("Политикой конфиденциальности"))));
    // The address is typed by the user and lands in a rich-text label: without toHtmlEscaped() a <
    // or & in it would be read as markup.
    mVerifyText->setText(QStringLiteral("<span style=\"color:%1\">Мы отправили ссылку для подтверждения на "
                                        "<span style=\"color:%2; font-weight:600\">%3</span></span>")
                             .arg(AppPalette::of(this).textSecondary.name(QColor::HexRgb),
                                  AppPalette::of(this).textPrimary.name(QColor::HexRgb), m.trimmedEmail().toHtmlEscaped()));

    mToggleText->setText(registering ? QStringLiteral("Уже есть аккаунт?") : QStringLiteral("Нет аккаунта?"));
    mToggleLink->setText(registering ? QStringLiteral("Войти") : QStringLiteral("Зарегистрироваться"));

    // Fades in only when the mode or step has changed since the last pass; an error or a busy
    // state appears without animation. Storing the new pair first keeps the next pass from
    // starting the same fade again.
    if (m.mode() != mShownMode || m.step() != mShownStep) {
        mShownMode = m.mode();
        mShownStep = m.step();
        fadeIn();
    }
}

// Runs on the model's finished signal. One that arrives after the page has closed is dropped here;
// otherwise the fallback below could replace the open pages on behalf of a page that is gone.
void AuthScreen::finishSuccess() {
    if (!isMounted(this))
        return;
    // Whatever the model still does after this belongs to a page that is closing.
    mModel->detach();
    // The value true is what open() returns to its caller. A false return means that the page
    // could not be closed this way.
    if (Navigator::finish(this, true))
        return;
    // The only page of its navigator: the main shell takes its place.
    RouteTable::openRemovingAll(this, ShellRoutes::kMainShell.name());
}

// Finishes without a value, which open() passes on as an empty optional.
void AuthScreen::closeWithoutResult() {
    mModel->detach();
    if (!Navigator::finish(this))
        qCWarning(lcAuth) << "AuthScreen: the only page of its navigator cannot be closed";
}

// The link is the href from the consent text, terms or privacy, and goes to the legal page as its
// argument.
void AuthScreen::openLegal(const QString &link) {
    // The legal area sits above the accounts one: its page is opened by name.
    runGuarded(this, QStringLiteral("AuthScreen.openLegal"), RouteTable::push<bool>(this, ShellRoutes::kLegalDocument, link));
}

// Starts the fade and returns a task that ends after the same time, so whoever awaits it goes on
// when the content is gone. The task follows its own timer and not the animation, so stopping the
// animation does not leave the caller waiting.
QCoro::Task<> AuthScreen::fadeOut() {
    mFade->stop();
    mFade->setDuration(fadeMs());
    // Starts from the opacity reached so far, so a change of direction does not jump: a fade-in
    // stopped at 0.6 continues from 0.6 down to 0, over the full duration.
    mFade->setStartValue(mOpacity->opacity());
    mFade->setEndValue(0.0);
    mFade->start();
    return authFadeWait(fadeMs());
}

// The counterpart of fadeOut(), with nothing to await. If the content was not faded out before, it
// runs from 1 to 1 and nothing is seen.
void AuthScreen::fadeIn() {
    mFade->stop();
    mFade->setDuration(fadeMs());
    mFade->setStartValue(mOpacity->opacity());
    mFade->setEndValue(1.0);
    mFade->start();
}

// Returns the dialog's own task, whose bool is the answer the model gets. The options are moved
// into the call, so no local variable has to outlive this function.
QCoro::Task<bool> AuthScreen::askLoginInstead() {
    ConfirmDialogOptions options;
    options.name = kEmailInUseModal;
    options.title = QStringLiteral("Email уже занят");
    options.text = QStringLiteral("Войдите в существующий аккаунт или восстановите пароль.");
    options.confirmLabel = QStringLiteral("Войти");
    options.cancelLabel = QStringLiteral("Отмена");
    options.surfaceColor = KitColor::Surface;
    return showConfirmDialog(this, std::move(options));
}

QCoro::Task<> AuthScreen::openForgotPassword(QString email) { return showForgotPasswordSheet(this, std::move(email)); }

// Being hidden does not by itself mean closed: a page that is still mounted may be shown again,
// and its model has to stay attached.
void AuthScreen::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A closed route is marked and hidden before it is deleted: from here on nothing that is
    // still running may change the page.
    if (!isMounted(this))
        mModel->detach();
}

void AuthScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette palette = AppPalette::of(this);
    // The scroll area above is unfilled, so this is the background the whole page is seen on.
    p.fillRect(rect(), palette.background);
    // The decorative glow behind the top right corner.
    const QRectF glow(width() + 100 - 320, -80, 320, 320);
    // In a page 400 wide the glow starts at 400 + 100 - 320 = 180 and ends at 500, which is 100
    // past the right edge, with its centre at (340, 80). The radius of 160 is half of 320, so the
    // gradient runs out exactly at the rim of the ellipse.
    QRadialGradient gradient(glow.center(), 160);
    QColor centre = palette.accent;
    centre.setAlphaF(0.12);
    // Both stops use the accent and differ only in alpha, 0.12 in the centre and 0 at the rim, so
    // the glow ends without a visible edge.
    QColor edge = palette.accent;
    edge.setAlphaF(0);
    gradient.setColorAt(0, centre);
    gradient.setColorAt(1, edge);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(glow);
}

#include "moc_auth_screen.cpp"
