/*
 * Sets up the kit's text fields, button and divider for the account forms, and writes a
 * password-reset model's state onto a form's widgets. Enter in an AuthField arrives as the kit's
 * submitted signal and is decided in actionKey, while the validator runs only when validate is
 * called. showPasswordResetState works one way, from model to widgets, and can be repeated after
 * every model change. It shows either the form or the sent view, and moves the focus across when
 * the form goes.
 */
#include "accounts/widgets/auth_widgets.h"

#include "accounts/password_reset_model.h"

#include "theme/app_typography.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

namespace {

constexpr qreal kSubmitCornerRadius = 14;
constexpr int kOrDividerGap = 12;

// Changes just the two email flags and keeps whatever other hints the line edit has. Plain takes
// both flags off again, so a field can be switched back and forth.
void applyKeyboardType(QLineEdit *edit, AuthKeyboardType type) {
    Qt::InputMethodHints hints = edit->inputMethodHints();
    if (type == AuthKeyboardType::Email)
        hints |= Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
    else
        hints &= ~(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    edit->setInputMethodHints(hints);
}

} // namespace

// AuthField

AuthField::AuthField(const QString &label, const QString &hint, uint icon, QWidget *parent) : KitTextField(label, parent) {
    setObjectName(QStringLiteral("authField"));
    setLabelMode(LabelMode::Floating);
    setPlaceholder(hint);
    setLeadingIcon(icon);
    lineEdit()->setFont(AppTypography::font(FontRole::Text, 14));
    // The callback and the input action are read when Enter is pressed, so both may be set after
    // construction.
    connect(this, &KitFieldBase::submitted, this, [this] { actionKey(); });
}

void AuthField::setKeyboardType(AuthKeyboardType type) { applyKeyboardType(lineEdit(), type); }

void AuthField::setSuffix(QWidget *suffix) {
    if (suffix)
        setTrailingWidget(suffix);
}

// No error becomes an empty string, which clears an earlier message. An error that is present but
// empty still fails, with no text to show.
bool AuthField::validate() {
    const std::optional<QString> error = mValidator ? mValidator(text()) : std::nullopt;
    setErrorText(error.value_or(QString()));
    return !error;
}

// A callback takes precedence over the input action: with one set, InputAction::Next doesn't move
// the focus.
void AuthField::actionKey() {
    if (mOnSubmitted) {
        mOnSubmitted();
        return;
    }
    if (mAction == InputAction::Next)
        focusNextChild();
}

// AuthTextField

AuthTextField::AuthTextField(const QString &hint, uint icon, QWidget *parent) : KitTextField({}, parent) {
    setObjectName(QStringLiteral("authTextField"));
    setLabelMode(LabelMode::Top);
    setPlaceholder(hint);
    setLeadingIcon(icon);
}

void AuthTextField::setKeyboardType(AuthKeyboardType type) { applyKeyboardType(lineEdit(), type); }

// SubmitButton

SubmitButton::SubmitButton(const QString &label, bool secondary, QWidget *parent)
    : KitButton(label, secondary ? Variant::Outlined : Variant::Filled, parent), mSecondary(secondary) {
    setObjectName(QStringLiteral("submitButton"));
    setButtonSize(Size::Large);
    setCornerRadius(kSubmitCornerRadius);
    setLabelFont(AppTypography::font(FontRole::Text, 15, 600));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SubmitButton::setBusy(bool busy) {
    mBusy = busy;
    // The primary keeps its accent fill so the spinner shows white on it; the kit's loading
    // state ignores taps. The secondary has no spinner and simply turns disabled.
    if (mSecondary)
        setEnabled(!busy);
    else
        setLoading(busy);
}

// OrDivider

OrDivider::OrDivider(QWidget *parent)
    : QWidget(parent), mLabel(new KitLabel(QStringLiteral("или"),
                                           KitLabel::style(FontRole::Text, 12, 400, KitColor::TextTertiary))) {
    setObjectName(QStringLiteral("orDivider"));
    mLabel->setObjectName(QStringLiteral("orDividerText"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kOrDividerGap);
    // Gives line, label, line. Only the lines stretch: in a row 300 wide with a label of 24, two
    // gaps of 12 leave 252, so 126 for each line.
    for (int side = 0; side < 2; ++side) {
        auto *line = new KitDivider;
        line->setColor(KitColor::Border);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(line, 1, Qt::AlignVCenter);
        if (side == 0)
            row->addWidget(mLabel, 0, Qt::AlignVCenter);
    }
}

void showPasswordResetState(const PasswordResetModel &model, KitTextField *field, KitLabel *error, SubmitButton *button,
                            QWidget *form, QWidget *sent) {
    // Setting the text moves the cursor to the end, so a text that already matches is left alone;
    // otherwise an update during typing would make the cursor jump.
    if (field->text() != model.email())
        field->setText(model.email());
    const QString text = model.error().value_or(QString());
    error->setText(text);
    error->setVisible(!text.isEmpty());
    button->setBusy(model.busy());
    // The form that goes with the focus in it hands the focus to what replaces it (else it would
    // fall on whatever comes next in the window).
    QWidget *focused = QApplication::focusWidget();
    // Must be worked out before the form is hidden, because hiding it takes the focus away. Asking
    // for a visible form limits the hand-over to the moment of the switch: later updates find it
    // hidden and leave the focus where it is.
    const bool handOver = model.sent() && form->isVisible() && focused && form->isAncestorOf(focused);
    form->setVisible(!model.sent());
    sent->setVisible(model.sent());
    if (const QList<QWidget *> stops = handOver ? KitFocusOrder::stops(sent) : QList<QWidget *>(); !stops.isEmpty())
        stops.first()->setFocus(Qt::OtherFocusReason);
}

#include "moc_auth_widgets.cpp"
