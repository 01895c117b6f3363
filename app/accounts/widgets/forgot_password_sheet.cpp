/*
 * Builds the forgot-password sheet and waits until it closes. The form and the sent view share one
 * column and take turns being visible. Typed text goes to the model through setEmail, the button
 * and Enter both go through send, and the model's changed signal leads back to sync, which
 * rewrites the widgets. Each showing has its own content and model, so no typed text or error
 * carries over to the next.
 */
#include "accounts/widgets/forgot_password_sheet.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/forgot_password_sheet_model.h"
#include "accounts/widgets/auth_widgets.h"
#include "theme/app_palette.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

const QString kForgotRefusedText = QStringLiteral("Введите корректный email");

// The drag handle at the top of the sheet: 36 × 4, corners 2, in the border colour.
class ForgotSheetHandle : public QWidget {
public:
    ForgotSheetHandle() {
        setFixedSize(36, 4);
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The colour is looked up at each paint and not stored, so a repaint is all a theme change
        // needs.
        paintRoundedRect(p, rect(), 2, AppPalette::of(this).border);
    }
};

// "Проверьте <address> и перейдите по ссылке в письме" with the address set off in the primary
// text colour; rebuilt when the theme changes, since the colours are in the markup.
class ForgotSentLine : public QLabel {
public:
    ForgotSentLine() {
        setObjectName(QStringLiteral("forgotSentText"));
        setTextFormat(Qt::RichText);
        setWordWrap(true);
        setAlignment(Qt::AlignHCenter);
        setFont(AppTypography::font(FontRole::Text, 13));
        new KitThemeWatch(this, [this] { rebuild(); });
    }

    void setAddress(const QString &address) {
        mAddress = address;
        rebuild();
    }
    QString plainText() const {
        return QStringLiteral("Проверьте ") + mAddress + QStringLiteral(" и перейдите по ссылке в письме");
    }

private:
    void rebuild() {
        const AppPalette &palette = AppPalette::of(this);
        // The address is escaped because the label reads its text as HTML: "a<b" has to arrive as
        // "a&lt;b" or part of it would be taken for a tag. All three values go into a single arg
        // call, which replaces the markers in one pass; with chained calls, an address containing
        // "%1" could have that part replaced too.
        const QString html =
            QStringLiteral("<div style=\"line-height: 150%;\"><span style=\"color: %1;\">Проверьте </span>"
                           "<span style=\"color: %2; font-weight: 600;\">%3</span>"
                           "<span style=\"color: %1;\"> и перейдите по ссылке в письме</span></div>")
                .arg(palette.textSecondary.name(), palette.textPrimary.name(), mAddress.toHtmlEscaped());
        // sync passes the address on every model change, mostly the same one, so the label is set
        // only when the markup differs.
        if (text() != html)
            setText(html);
    }

    QString mAddress;
};

// One showing of the sheet: a view of its model, which does the checking and the request.
class ForgotPasswordSheetContent : public QWidget {
public:
    // The model is created before the body runs because buildForm reads the starting address from
    // it. As a child of this widget it is deleted along with it.
    explicit ForgotPasswordSheetContent(const QString &initialEmail)
        : mModel(new ForgotPasswordSheetModel(initialEmail, this)) {
        setObjectName(QStringLiteral("forgotPasswordSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 16, 20, 24);
        column->setSpacing(0);
        column->addWidget(new ForgotSheetHandle, 0, Qt::AlignHCenter);
        column->addSpacing(20);
        column->addWidget(buildForm());
        column->addWidget(buildSent());
        column->addStretch(1);

        connect(mModel, &ForgotPasswordSheetModel::changed, this, [this] { sync(); });
        // The first sync has to follow both build calls, since it uses the widgets they create. It
        // also hides the sent view, which nothing has hidden until then.
        sync();
    }

    // The model is still alive here, as children are deleted later, in the base class destructor.
    // Detaching first keeps it from reporting to a view that is half destroyed.
    ~ForgotPasswordSheetContent() override { mModel->detach(); }

private:
    QWidget *buildForm() {
        mForm = new QWidget;
        mForm->setObjectName(QStringLiteral("forgotForm"));
        auto *form = new QVBoxLayout(mForm);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(0);
        auto *title = new KitLabel(QStringLiteral("Восстановление пароля"),
                                   KitLabel::style(FontRole::Display, 20, 700, KitColor::TextPrimary));
        title->setObjectName(QStringLiteral("forgotTitle"));
        form->addWidget(title);
        form->addSpacing(8);
        auto *hint = new KitLabel(QStringLiteral("Введите email — пришлём ссылку для сброса"),
                                  KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary));
        hint->setWordWrap(true);
        form->addWidget(hint);
        form->addSpacing(20);

        mField = new AuthField(QStringLiteral("Email"), QStringLiteral("name@example.com"), AppIcon::Mail);
        mField->setObjectName(QStringLiteral("forgotEmailField"));
        mField->setKeyboardType(AuthKeyboardType::Email);
        // Done alone would make Enter do nothing; the callback set below takes precedence and
        // sends the form.
        mField->setInputAction(AuthField::InputAction::Done);
        // Filled in before textChanged is connected, so the prefilled address isn't sent back to
        // the model it came from.
        mField->setText(mModel->email());
        mField->setOnSubmitted([this] { send(); });
        connect(mField, &KitFieldBase::textChanged, mModel, &ForgotPasswordSheetModel::setEmail);
        form->addWidget(mField);

        // The 8 of space above the error is its own margin, so it goes with it.
        mError = new KitLabel({}, KitLabel::style(FontRole::Text, 12, 400, KitColor::Error));
        mError->setObjectName(QStringLiteral("forgotError"));
        mError->setWordWrap(true);
        // showPasswordResetState hides this label when there is no error, and the margin
        // disappears with it. The fixed 20 below stays, so the button moves only by the height of
        // the label.
        mError->setContentsMargins(0, 8, 0, 0);
        form->addWidget(mError);
        form->addSpacing(20);

        mButton = new SubmitButton(QStringLiteral("Отправить ссылку"));
        mButton->setObjectName(QStringLiteral("forgotSendButton"));
        connect(mButton, &QAbstractButton::clicked, this, [this] { send(); });
        form->addWidget(mButton);
        return mForm;
    }

    QWidget *buildSent() {
        mSent = new QWidget;
        mSent->setObjectName(QStringLiteral("forgotSentView"));
        auto *sent = new QVBoxLayout(mSent);
        sent->setContentsMargins(0, 0, 0, 0);
        sent->setSpacing(0);
        // A 28 glyph on a 64 circle of accent at 10 %.
        auto *icon = new KitIcon(AppIcon::Mail, 28, KitColor::Accent);
        // The 18 is the space on each side of the glyph: 18 + 28 + 18 gives the circle's 64.
        icon->setBackdrop(KitColor::Accent, 0.1, 18);
        sent->addWidget(icon, 0, Qt::AlignHCenter);
        sent->addSpacing(16);
        auto *title = new KitLabel(QStringLiteral("Письмо отправлено"),
                                   KitLabel::style(FontRole::Display, 20, 700, KitColor::TextPrimary));
        title->setAlignment(Qt::AlignHCenter);
        sent->addWidget(title);
        sent->addSpacing(8);
        mSentLine = new ForgotSentLine;
        sent->addWidget(mSentLine);
        sent->addSpacing(20);
        auto *close = new KitButton(QStringLiteral("Закрыть"), KitButton::Variant::Text);
        close->setObjectName(QStringLiteral("forgotCloseButton"));
        close->setLabelColor(KitColor::TextSecondary);
        close->setLabelFont(AppTypography::font(FontRole::Text, 15));
        // The value only ends the route: showForgotPasswordSheet waits for the sheet and drops its
        // result.
        connect(close, &QAbstractButton::clicked, this, [this] { Navigator::finish(this, true); });
        sent->addWidget(close, 0, Qt::AlignHCenter);
        return mSent;
    }

    // Nothing is read from the outcome here; it reaches the widgets through the model's changed
    // signal and sync. The button's busy state holds back taps only, while Enter comes straight
    // here.
    void send() { runGuarded(this, QStringLiteral("ForgotPasswordSheet.send"), mModel->send()); }

    void sync() {
        // A result that lands after the sheet closed (its deletion is deferred) is not shown.
        if (!isMounted(this)) {
            // The destructor detaches once more after this, so detach has to accept being called
            // twice.
            mModel->detach();
            return;
        }
        showPasswordResetState(*mModel, mField, mError, mButton, mForm, mSent);
        // Takes the address from sentTo and not from the field, so the line names where the letter
        // went.
        mSentLine->setAddress(mModel->sentTo());
    }

    ForgotPasswordSheetModel *mModel;
    QWidget *mForm = nullptr;
    QWidget *mSent = nullptr;
    AuthField *mField = nullptr;
    KitLabel *mError = nullptr;
    SubmitButton *mButton = nullptr;
    ForgotSentLine *mSentLine = nullptr;
};

} // namespace

// The address is taken by value because a coroutine keeps its own copy of such a parameter while
// suspended; a reference could outlive the caller's string. The context is not used after the
// wait, so it may be gone by then.
QCoro::Task<> showForgotPasswordSheet(QWidget *context, QString initialEmail) {
    // Holds its own copy of the address, so it doesn't depend on when the route calls it. Each
    // call makes a new widget with a new model.
    ModalContent content = [initialEmail] { return new ForgotPasswordSheetContent(initialEmail); };
    RouteOptions options;
    options.name = kForgotPasswordSheet;
    options.surfaceColor = KitColor::Surface;
    options.cornerRadius = 24;
    options.maxHeightFactor = 1.0;
    // Closed by "Закрыть", a tap outside or Escape alike: the sheet hands nothing back.
    co_await showSheet<bool>(context, std::move(content), std::move(options));
}
