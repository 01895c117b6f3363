/*
 * Fills in the address rule, log label and fallback text, and leaves the sending and its state to
 * the base class's request().
 */
#include "accounts/forgot_password_sheet_model.h"

bool ForgotPasswordSheetModel::acceptsAddress(const QString &trimmed) {
    return !trimmed.isEmpty() && trimmed.contains(QLatin1Char('@'));
}

QCoro::Task<> ForgotPasswordSheetModel::send() {
    // Static keeps the reference handed to request valid after send, which is no coroutine itself,
    // has returned.
    static const Form form{&ForgotPasswordSheetModel::acceptsAddress, "ForgotPasswordSheet.send",
                           QStringLiteral("Не удалось отправить"), false};
    return request(form);
}

#include "moc_forgot_password_sheet_model.cpp"
