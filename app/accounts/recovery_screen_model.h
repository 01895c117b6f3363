#pragma once

#include "accounts/password_reset_model.h"

#include <optional>

// The logic of the password recovery page the profile opens: checks the address strictly,
// asks the backend to mail a reset link and shows that it was sent.
class RecoveryScreenModel : public PasswordResetModel {
    Q_OBJECT
public:
    explicit RecoveryScreenModel(const std::optional<QString> &initialEmail, QObject *parent = nullptr)
        : PasswordResetModel(initialEmail.value_or(QString()), parent) {}

    // A loose shape check only (x@y.z without blanks): the server decides what is deliverable.
    static bool acceptsAddress(const QString &trimmed);

    // The button; ignored while a request runs.
    QCoro::Task<> submit();

protected:
    void onRefusedAddress() override;
    void onSending() override;
};
