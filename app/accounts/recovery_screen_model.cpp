#include "accounts/recovery_screen_model.h"

#include "accounts/auth_api_service.h"
#include "haptics/app_haptics.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

RecoveryScreenModel::RecoveryScreenModel(const std::optional<QString> &initialEmail, QObject *parent)
    : QObject(parent), mEmail(initialEmail.value_or(QString())) {}

void RecoveryScreenModel::setEmail(const QString &text) {
    if (mEmail == text)
        return;
    mEmail = text;
    Q_EMIT changed();
}

bool RecoveryScreenModel::acceptsAddress(const QString &trimmed) {
    // White space is the Unicode space separators, the ASCII controls for tab, line breaks, VT and
    // FF, and U+FEFF; spelled out, because PCRE's \s changes with its Unicode mode.
    static const QRegularExpression pattern(QStringLiteral("\\A%1@%1\\.%1\\z").arg(QStringLiteral(
        "[^@\\t\\n\\x{0B}\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]+")));
    return !trimmed.isEmpty() && pattern.match(trimmed).hasMatch();
}

QCoro::Task<> RecoveryScreenModel::submit() {
    if (mBusy || mDetached)
        co_return;
    const QString address = mEmail.trimmed();
    if (!acceptsAddress(address)) {
        mError = QStringLiteral("Введите корректный email");
        Q_EMIT changed();
        detachTask(lcAuth(), QStringLiteral("AppHaptics.errorTremor"), AppHaptics::errorTremor());
        co_return;
    }
    QPointer<RecoveryScreenModel> self(this);
    mBusy = true;
    mError.reset();
    Q_EMIT changed();
    detachTask(lcAuth(), QStringLiteral("AppHaptics.uiPrimaryTap"), AppHaptics::uiPrimaryTap());
    bool ok = false;
    std::optional<QString> failure;
    try {
        co_await AuthApiService::instance().sendResetEmail(address);
        ok = true;
    } catch (const AuthApiException &e) {
        logCaughtFailure(lcAuth(), QStringLiteral("RecoveryScreen.submit"));
        failure = e.message && !e.message->isEmpty() ? *e.message : QStringLiteral("Не удалось отправить письмо");
    } catch (...) {
        logCaughtFailure(lcAuth(), QStringLiteral("RecoveryScreen.submit"));
        failure = QStringLiteral("Не удалось отправить письмо");
    }
    if (!self || self->mDetached)
        co_return;
    mBusy = false;
    if (ok) {
        mSent = true;
        mSentTo = address;
    } else {
        mError = failure;
    }
    Q_EMIT changed();
}
