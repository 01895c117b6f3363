#include "accounts/forgot_password_sheet_model.h"

#include "accounts/auth_api_service.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <QtCore/QPointer>

ForgotPasswordSheetModel::ForgotPasswordSheetModel(const QString &initialEmail, QObject *parent)
    : QObject(parent), mEmail(initialEmail) {}

void ForgotPasswordSheetModel::setEmail(const QString &text) {
    if (mEmail == text)
        return;
    mEmail = text;
    Q_EMIT changed();
}

bool ForgotPasswordSheetModel::acceptsAddress(const QString &trimmed) {
    return !trimmed.isEmpty() && trimmed.contains(QLatin1Char('@'));
}

QCoro::Task<> ForgotPasswordSheetModel::send() {
    if (mBusy || mDetached)
        co_return;
    const QString address = mEmail.trimmed();
    if (!acceptsAddress(address)) {
        mError = QStringLiteral("Введите корректный email");
        Q_EMIT changed();
        co_return;
    }
    QPointer<ForgotPasswordSheetModel> self(this);
    mBusy = true;
    mError.reset();
    Q_EMIT changed();
    bool ok = false;
    std::optional<QString> failure;
    try {
        co_await AuthApiService::instance().sendResetEmail(address);
        ok = true;
    } catch (const AuthApiException &e) {
        logCaughtFailure(lcAuth(), QStringLiteral("ForgotPasswordSheet.send"));
        failure = e.message.value_or(QStringLiteral("Не удалось отправить"));
    } catch (...) {
        logCaughtFailure(lcAuth(), QStringLiteral("ForgotPasswordSheet.send"));
        failure = QStringLiteral("Не удалось отправить");
    }
    if (!self || self->mDetached)
        co_return;
    if (ok) {
        mSent = true;
        mSentTo = address;
    } else {
        mError = failure;
    }
    mBusy = false;
    Q_EMIT changed();
}
