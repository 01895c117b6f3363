/*
 * Runs one password-reset request at a time and keeps what the screen shows: the address, the busy
 * state, the error and the sent mark. The caller's Form brings the address rule and the texts, and
 * listeners hear of state changes through changed().
 */
#include "accounts/password_reset_model.h"

#include "accounts/auth_api_service.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <QtCore/QPointer>

PasswordResetModel::PasswordResetModel(QString initialEmail, QObject *parent)
    : QObject(parent), mEmail(std::move(initialEmail)) {}

void PasswordResetModel::setEmail(const QString &text) {
    if (mEmail == text)
        return;
    mEmail = text;
    Q_EMIT changed();
}

QCoro::Task<> PasswordResetModel::request(const Form &form) {
    if (mBusy || mDetached)
        co_return;
    const QString address = mEmail.trimmed();
    if (!form.acceptsAddress(address)) {
        mError = QStringLiteral("Введите корректный email");
        Q_EMIT changed();
        onRefusedAddress();
        co_return;
    }
    // The model may be destroyed while the request is suspended. The guard and the copies of the
    // form's fields are therefore made first, and after the co_await no member is touched until
    // self has been checked.
    QPointer<PasswordResetModel> self(this);
    const QString label = QString::fromLatin1(form.label);
    const QString fallback = form.fallbackFailure;
    const bool emptyFallsBack = form.emptyMessageFallsBack;
    // Set before changed() is emitted, so a listener that calls request again is turned away.
    mBusy = true;
    mError.reset();
    Q_EMIT changed();
    onSending();
    bool ok = false;
    std::optional<QString> failure;
    try {
        co_await AuthApiService::instance().sendResetEmail(address);
        ok = true;
    } catch (const AuthApiException &e) {
        logCaughtFailure(lcAuth(), label);
        // With emptyFallsBack false, a message that is present but empty becomes an error without
        // text; a missing message still goes through userText with the fallback.
        failure = e.message && e.message->isEmpty() && !emptyFallsBack ? QString() : e.userText(fallback);
    } catch (...) {
        logCaughtFailure(lcAuth(), label);
        failure = fallback;
    }
    if (!self || self->mDetached)
        co_return;
    mBusy = false;
    if (ok) {
        mSent = true;
        // The address actually used is kept, since setEmail may have changed mEmail while the
        // request ran.
        mSentTo = address;
    } else {
        mError = failure;
    }
    Q_EMIT changed();
}

#include "moc_password_reset_model.cpp"
