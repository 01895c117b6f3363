/*
 * Builds the password recovery page and keeps it in step with its RecoveryScreenModel. The page
 * holds two views in one scrolling column, the email form and the confirmation that the letter was
 * sent. Typing goes straight from the field to the model, and the button starts the model's
 * submit. Results come back through the model's changed signal, which runs sync to redraw both
 * views. The views must be built before the first sync, because it uses the widgets they create.
 * The page closes through the Navigator, and the model is detached when the page goes away.
 */
#include "accounts/screens/recovery_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/recovery_screen_model.h"
#include "accounts/widgets/auth_widgets.h"
#include "accounts/widgets/security_card.h"
#include "theme/app_palette.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

namespace {
constexpr int kRecoveryButtonHeight = 54;
constexpr int kRecoverySideMargin = 24;

// The page's full-width action button: 54 high, label 16 weight 600.
SubmitButton *recoveryButton(const QString &label, const QString &objectName) {
    auto *button = new SubmitButton(label);
    button->setObjectName(objectName);
    button->setFixedHeight(kRecoveryButtonHeight);
    button->setLabelFont(AppTypography::font(FontRole::Text, 16, 600));
    return button;
}

// The layout is installed on owner, so widgets added to it become owner's children. Spacing is
// zero, so every gap on the page is an explicit addSpacing or a margin.
QVBoxLayout *recoveryColumn(QWidget *owner) {
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

// The model is created in the initializer list because buildForm already reads the email from it.
RecoveryScreen::RecoveryScreen(const std::optional<QString> &initialEmail, QWidget *parent)
    : QWidget(parent), mModel(new RecoveryScreenModel(initialEmail, this)) {
    setObjectName(QStringLiteral("recoveryScreen"));
    repaintOnThemeChange(this);
    auto *page = recoveryColumn(this);

    // The top bar: transparent, only the back button.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    auto *back = new KitIconButton(0, KitColor::TextPrimary);
    back->setMaterialIcon(AppIcon::Material::ArrowBack);
    back->setObjectName(QStringLiteral("recoveryBack"));
    back->setAccessibleName(QStringLiteral("Назад"));
    connect(back, &QAbstractButton::clicked, this, [this] { Navigator::finish(this); });
    bar->addWidget(back);
    bar->addStretch(1);
    page->addLayout(bar);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *column = recoveryColumn(body);
    // Replaces the zero margins from recoveryColumn: a body 400 wide leaves 400 - 2 * 24 = 352 for
    // the content.
    column->setContentsMargins(kRecoverySideMargin, 0, kRecoverySideMargin, kRecoverySideMargin);
    column->addWidget(buildForm());
    column->addWidget(buildSent());
    // Takes the spare height, so the views stay at the top of a tall window instead of spreading
    // out.
    column->addStretch(1);
    scroll->setWidget(body);
    // Only the scroll area stretches, so the back button stays in place while the content scrolls.
    page->addWidget(scroll, 1);

    connect(mModel, &RecoveryScreenModel::changed, this, [this] { sync(); });
    // Nothing has emitted changed yet, so the first state has to be drawn by hand.
    sync();
}

// The model is a child of the page and is deleted only after this body, in the QObject destructor,
// so the pointer is still valid here. If sync has already detached it, this is a second call, so
// detach must tolerate repeats.
RecoveryScreen::~RecoveryScreen() { mModel->detach(); }

QWidget *RecoveryScreen::buildForm() {
    mForm = new QWidget;
    mForm->setObjectName(QStringLiteral("recoveryForm"));
    auto *form = recoveryColumn(mForm);
    form->addWidget(new KitIcon(AppIcon::Lock, 48, KitColor::Accent));
    form->addSpacing(24);
    auto *title = new KitLabel(QStringLiteral("Восстановление пароля"),
                               KitLabel::style(FontRole::Text, 28, 800, KitColor::TextPrimary));
    title->setObjectName(QStringLiteral("recoveryTitle"));
    title->setWordWrap(true);
    form->addWidget(title);
    form->addSpacing(8);
    auto *text = new KitLabel(QStringLiteral("Укажите email — мы отправим письмо со ссылкой для установки нового пароля."),
                              KitLabel::style(FontRole::Text, 15, 400, KitColor::TextSecondary));
    text->setWordWrap(true);
    form->addWidget(text);
    form->addSpacing(32);

    mField = new AuthTextField(QStringLiteral("Email"), AppIcon::Mail);
    mField->setObjectName(QStringLiteral("recoveryEmailField"));
    mField->setKeyboardType(AuthKeyboardType::Email);
    // Set before the connect below, so the prefilled address does not return to the model as an
    // edit.
    mField->setText(mModel->email());
    connect(mField, &KitFieldBase::textChanged, mModel, &RecoveryScreenModel::setEmail);
    form->addWidget(mField);

    // The 12 of space above the error is its own margin, so it goes with it.
    mError = new KitLabel({}, KitLabel::style(FontRole::Text, 13, 400, KitColor::Error));
    mError->setObjectName(QStringLiteral("recoveryError"));
    mError->setWordWrap(true);
    mError->setContentsMargins(0, 12, 0, 0);
    form->addWidget(mError);
    // This gap is separate from the error's margin: field to button is 24 without an error, and 12
    // + the text height + 24 with one.
    form->addSpacing(24);

    mButton = recoveryButton(QStringLiteral("Отправить письмо"), QStringLiteral("recoverySendButton"));
    connect(mButton, &QAbstractButton::clicked, this, [this] { submit(); });
    form->addWidget(mButton);
    return mForm;
}

QWidget *RecoveryScreen::buildSent() {
    mSent = new QWidget;
    mSent->setObjectName(QStringLiteral("recoverySentView"));
    auto *sent = recoveryColumn(mSent);
    sent->addSpacing(32);
    sent->addWidget(new KitIcon(AppIcon::Mail, 56, KitColor::Accent));
    sent->addSpacing(24);
    sent->addWidget(new KitLabel(QStringLiteral("Письмо отправлено"),
                                 KitLabel::style(FontRole::Text, 24, 800, KitColor::TextPrimary)));
    sent->addSpacing(8);
    // Starts empty because the address is known only to the model; sync fills it in.
    mSentText = new KitLabel({}, KitLabel::style(FontRole::Text, 15, 400, KitColor::TextSecondary));
    mSentText->setObjectName(QStringLiteral("recoverySentText"));
    mSentText->setWordWrap(true);
    sent->addWidget(mSentText);
    sent->addSpacing(32);
    auto *done = recoveryButton(QStringLiteral("Вернуться к входу"), QStringLiteral("recoveryDoneButton"));
    connect(done, &QAbstractButton::clicked, this, [this] { Navigator::finish(this); });
    sent->addWidget(done);
    return mSent;
}

// Nothing is read from the submit task here; the outcome reaches the page through changed and
// sync.
void RecoveryScreen::submit() { runGuarded(this, QStringLiteral("RecoveryScreen.submit"), mModel->submit()); }

void RecoveryScreen::sync() {
    // A result that lands after the page closed (its deletion is deferred) is not shown.
    if (!isMounted(this)) {
        mModel->detach();
        return;
    }
    showPasswordResetState(*mModel, mField, mError, mButton, mForm, mSent);
    mSentText->setText(QStringLiteral("Проверьте почту ") + mModel->sentTo() +
                       QStringLiteral(". В письме — кнопка для установки нового пароля."));
}

void RecoveryScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The colour is looked up at each paint rather than stored, so a repaint after a theme change
    // picks up the new one.
    p.fillRect(rect(), AppPalette::of(this).background);
}

// Must run before anything asks the factory for this page. The page is created without a parent,
// so the caller has to take ownership; an absent email is passed on to the model as it is.
void installRecoveryScreen() {
    setRecoveryScreenFactory([](const std::optional<QString> &email) -> QWidget * { return new RecoveryScreen(email); });
}

#include "moc_recovery_screen.cpp"
