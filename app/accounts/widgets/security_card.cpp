/*
 * Builds a card with two tappable rows and runs what each tap starts. A reset tap reads the
 * current address, marks the row busy and launches a coroutine that requests the mail, clears the
 * mark and reports the outcome. A recovery tap passes the same address, if there is one, to a page
 * factory kept in a process-wide slot and pushes the resulting page on the navigator. The slot
 * must be filled through the setter before recovery can open anything.
 */
#include "accounts/widgets/security_card.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/auth_api_service.h"
#include "accounts/auth_state_notifier.h"
#include "accounts/widgets/account_rows.h"
#include "reset_registry.h"
#include "utils/app_log.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "net/user_failure_text.h"

namespace {

RecoveryScreenFactory &recoveryScreenFactorySlot() {
    static RecoveryScreenFactory factory;
    // The lambda can name `factory` without a capture because the variable has static storage.
    PELORA_REGISTER_RESET("RecoveryScreenFactory", [] { factory = nullptr; });
    return factory;
}

// The account's address as the rows use it: trimmed, empty when there is none.
QString securityCardMail() {
    const auto &email = AuthStateNotifier::instance().snapshot().email;
    return email ? email->trimmed() : QString();
}

} // namespace

void setRecoveryScreenFactory(RecoveryScreenFactory factory) { recoveryScreenFactorySlot() = std::move(factory); }

SecurityCard::SecurityCard(QWidget *parent)
    : KitCard(Variant::Outlined, parent),
      mResetRow(AccountRows::actionRow(QStringLiteral("securityResetRow"), AppIcon::Lock,
                                       QStringLiteral("Сброс пароля"), QStringLiteral("Ссылка на вашу почту"))),
      mRecoveryRow(AccountRows::actionRow(QStringLiteral("securityRecoveryRow"), AppIcon::Mail,
                                          QStringLiteral("Восстановление доступа"), QStringLiteral("Пароль письмом"))) {
    setObjectName(QStringLiteral("securityCard"));
    AccountRows::prepareCard(this);
    contentLayout()->addWidget(mResetRow);
    contentLayout()->addWidget(AccountRows::divider());
    contentLayout()->addWidget(mRecoveryRow);
    connect(mResetRow, &KitListTile::clicked, this, &SecurityCard::resetTapped);
    connect(mRecoveryRow, &KitListTile::clicked, this, &SecurityCard::recoveryTapped);
}

void SecurityCard::resetTapped() {
    // One request at a time: a second tap while the mail is being requested would only send
    // the same mail again.
    if (mResetBusy)
        return;
    const QString mail = securityCardMail();
    // Leaving before the busy mark is set keeps the row tappable once an address exists.
    if (mail.isEmpty()) {
        toast(QStringLiteral("Нет привязанной почты"));
        return;
    }
    // Set before the coroutine starts, so a tap arriving while it is suspended already meets the
    // check above; sendReset clears it.
    setResetBusy(true);
    runGuarded(this, QStringLiteral("SecurityCard.sendReset"), sendReset(mail));
}

void SecurityCard::recoveryTapped() {
    const QString mail = securityCardMail();
    openRecovery(mail.isEmpty() ? std::nullopt : std::optional<QString>(mail));
}

// The address is taken by value because the coroutine outlives resetTapped, whose local string is
// gone by the time a suspended request resumes.
QCoro::Task<> SecurityCard::sendReset(QString email) {
    WidgetGuard guard(this);
    QString text;
    // Success and both handlers just fill `text`, so the clean-up after the block is written once
    // for all three.
    try {
        co_await AuthApiService::instance().sendResetEmail(email);
        text = QStringLiteral("Письмо для сброса отправлено на ") + email;
    } catch (const AuthApiException &e) {
        qCWarning(lcAuth).noquote() << "password reset refused:" << e.toString();
        text = e.userText(QStringLiteral("Не удалось отправить"));
    } catch (const std::exception &e) {
        qCWarning(lcAuth).noquote() << "password reset failed:" << describeException(e);
        text = QStringLiteral("Ошибка: ") + userFailureText(e, QStringLiteral("Попробуйте ещё раз."));
    }
    // The card may have been destroyed during the wait; members may be touched only after this
    // check.
    if (!guard)
        co_return;
    setResetBusy(false);
    toast(text);
}

void SecurityCard::openRecovery(std::optional<QString> email) {
    const RecoveryScreenFactory &factory = recoveryScreenFactorySlot();
    Navigator *navigator = Navigator::maybeOf(this);
    if (!factory || !navigator) {
        // With both missing, the log names the factory, since that is tested first.
        qCWarning(lcAuth).noquote() << "recovery screen not opened:" << (factory ? "no navigator" : "not available");
        return;
    }
    QWidget *page = factory(email);
    // A factory may decline by returning null; no route is pushed then.
    if (!page)
        return;
    RouteOptions options;
    options.name = QStringLiteral("recovery");
    // The page hands nothing back; the push completes when it closes.
    runGuarded(this, QStringLiteral("SecurityCard.openRecovery"), navigator->push(page, std::move(options)));
}

void SecurityCard::toast(const QString &text) { MessageBar::show(this, text); }

void SecurityCard::setResetBusy(bool busy) {
    mResetBusy = busy;
    if (busy) {
        auto *spinner = new KitSpinner(18);
        spinner->setObjectName(QStringLiteral("securityResetSpinner"));
        mResetRow->setTrailingWidget(spinner);
    } else {
        mResetRow->setTrailingChevron();
    }
}

#include "moc_security_card.cpp"
