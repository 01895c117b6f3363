#pragma once

#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"

#include <QtCore/QString>

#include <functional>
#include <optional>

class KitLabel;

// The form controls of the sign-in screen, the forgot-password sheet and the recovery screen.
// None keeps state of its own beyond what it shows or calls a service: each shows its inputs and
// calls back what its owner gave it.

// The keyboard a field asks for (input hints for on-screen keyboards).
enum class AuthKeyboardType { Plain, Email };

// A form field of the sign-in screen: floating label, hint, leading icon, an optional trailing
// widget, and the error text under it. Enter is the action key: it runs onSubmitted when one is
// given, otherwise it moves on to the next field (InputAction::Next) or does nothing (Done).
// validate() consults the validator and shows its error; the owning form calls it on submit.
class AuthField : public KitTextField {
    Q_OBJECT
public:
    enum class InputAction { Next, Done };
    // Takes the text; returns an error text, or none when the text passes.
    using Validator = std::function<std::optional<QString>(const QString &)>;

    AuthField(const QString &label, const QString &hint, uint icon, QWidget *parent = nullptr);

    void setObscure(bool obscure) { setObscured(obscure); }
    void setKeyboardType(AuthKeyboardType type);
    void setInputAction(InputAction action) { mAction = action; }
    InputAction inputAction() const { return mAction; }
    // A trailing icon button or other widget; null for none.
    void setSuffix(QWidget *suffix);
    void setValidator(Validator validator) { mValidator = std::move(validator); }
    void setOnSubmitted(std::function<void()> onSubmitted) { mOnSubmitted = std::move(onSubmitted); }

    // Runs the validator on the text (none: no rule) and shows its error or clears it; true
    // when the text passes.
    bool validate();

private:
    void actionKey();

    InputAction mAction = InputAction::Next;
    Validator mValidator;
    std::function<void()> mOnSubmitted;
};

// The plain field of the recovery screen: no label, the hint inside, the leading icon, input
// suggestions on, no action on Enter.
class AuthTextField : public KitTextField {
    Q_OBJECT
public:
    AuthTextField(const QString &hint, uint icon, QWidget *parent = nullptr);

    void setObscure(bool obscure) { setObscured(obscure); }
    void setKeyboardType(AuthKeyboardType type);
};

// The action button of the sign-in forms, 52 high with corners 14, as wide as its owner makes it.
// Primary: accent fill and a white label; while busy a white spinner stands in for the label.
// Secondary: outlined, no spinner, disabled while busy. A tap emits clicked unless busy.
class SubmitButton : public KitButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;

    explicit SubmitButton(const QString &label, bool secondary = false, QWidget *parent = nullptr);

    bool isSecondary() const { return mSecondary; }
    // The owner's operation is running: taps and the keyboard are ignored.
    void setBusy(bool busy);
    bool isBusy() const { return mBusy; }

    // 52 high, whatever the kit's large size asks: its one line of 15 px fits.
    QSize sizeHint() const override { return {KitButton::sizeHint().width(), kHeight}; }
    QSize minimumSizeHint() const override { return {KitButton::minimumSizeHint().width(), kHeight}; }

private:
    bool mSecondary;
    bool mBusy = false;
};

// A hairline, "или" and another hairline; the hairlines share the width left.
class OrDivider : public QWidget {
    Q_OBJECT
public:
    explicit OrDivider(QWidget *parent = nullptr);
    KitLabel *label() const { return mLabel; }

private:
    KitLabel *mLabel;
};

class PasswordResetModel;

// Puts a password-reset form's state on its widgets: the field's text, the error line, the busy
// button, and the form or the sent view (the focus, when it was in the form, on the view's first stop).
void showPasswordResetState(const PasswordResetModel &model, KitTextField *field, KitLabel *error, SubmitButton *button,
                            QWidget *form, QWidget *sent);
