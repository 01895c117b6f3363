#pragma once

#include "accounts/password_reset_model.h"

// The logic of the sign-in screen's forgot-password sheet: asks the backend to mail a reset
// link to the address typed, then shows that it was sent. Plays no haptics.
class ForgotPasswordSheetModel : public PasswordResetModel {
    Q_OBJECT
public:
    explicit ForgotPasswordSheetModel(const QString &initialEmail, QObject *parent = nullptr)
        : PasswordResetModel(initialEmail, parent) {}

    // The sheet's rule for a trimmed address: not empty and holding an "@" (the backend judges
    // the rest).
    static bool acceptsAddress(const QString &trimmed);

    // The button, or the field's action key; ignored while a request runs.
    QCoro::Task<> send();
};
