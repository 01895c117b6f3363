/*
 * Carries out the two ways of leaving an account: signing out on this device, and deleting the
 * account on the server followed by the same local ending. Each row starts a coroutine that asks
 * first, marks the card busy, does the work and reports the outcome. Since finishLocalSession can
 * take the card away, both flows store the window in a QPointer before the work and test a
 * WidgetGuard before touching the card again. mBusy is the gate they share, and setBusy keeps the
 * deletion row's look in step with it.
 */
#include "profile/widgets/danger_zone_card.h"
#include "widgets/kit/style/app_icon.h"

#include "accounts/auth_api_service.h"
#include "accounts/auth_state_notifier.h"
#include "accounts/widgets/account_rows.h"
#include "sync/user_local_data_hub.h"
#include "theme/app_palette.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "net/user_failure_text.h"

#include <QtWidgets/QBoxLayout>

namespace {

// The sign-out sheet: finishes with true for "Выйти", false for "Отмена".
QWidget *buildSignOutSheet(bool busyWhenOpened) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("signOutSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 20);
    column->setSpacing(12);

    auto *icon = new KitIcon(AppIcon::Power, 28, KitColor::Error);
    icon->setBackdrop(KitColor::Error, 0.12, 12);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto *title = new KitLabel(QStringLiteral("Выйти из аккаунта?"), &AppTypography::sheetTitle);
    title->setObjectName(QStringLiteral("signOutSheetTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);

    auto *text = new KitLabel(QStringLiteral("Локальные данные останутся в приложении до следующей синхронизации."),
                              &AppTypography::bodySecondary);
    text->setObjectName(QStringLiteral("signOutSheetText"));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addSpacing(4);

    auto *confirm = new KitButton(QStringLiteral("Выйти"), KitButton::Variant::Destructive);
    confirm->setObjectName(QStringLiteral("signOutSheetConfirm"));
    // The flag is a snapshot from the moment the sheet was built; the button does not follow later
    // changes.
    confirm->setEnabled(!busyWhenOpened);
    column->addWidget(confirm);

    auto *cancel = new KitButton(QStringLiteral("Отмена"), KitButton::Variant::Text);
    cancel->setObjectName(QStringLiteral("signOutSheetCancel"));
    column->addWidget(cancel);

    // The value given to Navigator::finish is the answer that showSheet<bool> hands back to
    // signOutFlow. With content as the context, the connection ends together with the sheet.
    QObject::connect(confirm, &KitButton::clicked, content, [content] { Navigator::finish(content, true); });
    QObject::connect(cancel, &KitButton::clicked, content, [content] { Navigator::finish(content, false); });
    return content;
}

// The text for a failed deletion.
QString deletionFailureText(const std::exception &error) {
    // An AuthApiException words its own message around the given text; every other failure gets
    // the general prefix and a fallback sentence.
    if (auto *api = dynamic_cast<const AuthApiException *>(&error))
        return api->userText(QStringLiteral("Не удалось удалить"));
    return QStringLiteral("Ошибка: ") + userFailureText(error, QStringLiteral("Попробуйте ещё раз."));
}

} // namespace

QCoro::Task<SessionLeftOnDisk> finishLocalSession() {
    // The hub fires only after the guest session is in place, so the screens reload for the guest
    // and not for the user who left. If signOutToGuest throws, the hub does not fire and the
    // caller gets the exception.
    const SessionLeftOnDisk left = co_await AuthStateNotifier::instance().signOutToGuest();
    UserLocalDataHub::instance().fire();
    co_return left;
}

DangerZoneCard::DangerZoneCard(QWidget *parent)
    : KitCard(Variant::Outlined, parent),
      mSignOutRow(AccountRows::actionRow(QStringLiteral("dangerSignOutRow"), AppIcon::Power,
                                         QStringLiteral("Выйти из аккаунта"))),
      mDeleteRow(AccountRows::actionRow(QStringLiteral("dangerDeleteRow"), AppIcon::PersonRemove,
                                        QStringLiteral("Удалить аккаунт"))) {
    setObjectName(QStringLiteral("dangerZoneCard"));
    AccountRows::prepareCard(this);
    // The shared row look is overridden here, so that deletion stands out in the error colour.
    mDeleteRow->setLeadingIcon(AppIcon::PersonRemove, KitColor::Error);
    mDeleteRow->titleLabel()->setTextStyle(KitLabel::style(FontRole::Text, 15, 500, KitColor::Error));
    contentLayout()->addWidget(mSignOutRow);
    contentLayout()->addWidget(AccountRows::divider());
    contentLayout()->addWidget(mDeleteRow);
    connect(mSignOutRow, &KitListTile::clicked, this, &DangerZoneCard::confirmSignOut);
    connect(mDeleteRow, &KitListTile::clicked, this, [this] {
        runGuarded(this, QStringLiteral("DangerZoneCard.confirmDeleteAccount"), confirmDeleteAccount());
    });
}

void DangerZoneCard::confirmSignOut() {
    // The row stays tappable while an operation runs, but opens nothing then.
    if (mBusy)
        return;
    // mBusy is false at this point, so the sheet opens with its confirm button enabled.
    runGuarded(this, QStringLiteral("DangerZoneCard.signOut"), signOutFlow(mBusy));
}

QCoro::Task<> DangerZoneCard::signOutFlow(bool busyWhenOpened) {
    // Made before the first wait, because the card may disappear while the sheet is open.
    WidgetGuard guard(this);
    RouteOptions options;
    options.name = QStringLiteral("sign_out");
    options.showDragHandle = true;
    options.surfaceColor = KitColor::Surface;
    ModalContent sheet = [busyWhenOpened] { return buildSignOutSheet(busyWhenOpened); };
    const std::optional<bool> answer = co_await showSheet<bool>(this, std::move(sheet), std::move(options));
    // A sheet closed without either button gives an empty answer, which counts as cancel.
    if (!answer.value_or(false) || !guard)
        co_return;
    // The profile turns into its guest view as the sign-out starts, which takes this card away:
    // the outcome is told in the window the card was in.
    QPointer<QWidget> host(window());
    setBusy(true);
    bool finished = true;
    // Stays empty when finishLocalSession throws. Together with finished being false, that leaves
    // both messages at the end unsent.
    SessionLeftOnDisk left;
    try {
        left = co_await finishLocalSession();
    } catch (...) {
        // The account is signed out locally whatever failed after that; the user is not told.
        logCaughtFailure(lcAuth(), QStringLiteral("DangerZoneCard.finishLocalSession"));
        finished = false;
    }
    if (guard)
        setBusy(false);
    // A session the disk keeps would sign the user in again at the next start: never told as done.
    if (left) {
        // Stays until put away: it tells what to do before the next start.
        MessageBarOptions options;
        options.persistent = true;
        if (host)
            MessageBar::show(host, AuthStateNotifier::signOutNotKeptText(*left), std::move(options));
    } else if (finished)
        tell(host, QStringLiteral("Вы вышли из аккаунта"));
}

QCoro::Task<> DangerZoneCard::confirmDeleteAccount() {
    if (mBusy)
        co_return;
    WidgetGuard guard(this);
    ConfirmDialogOptions dialog;
    dialog.name = QStringLiteral("delete_account");
    dialog.title = QStringLiteral("Удалить аккаунт?");
    dialog.text = QStringLiteral("Сервер удалит ваши данные (поддержка, отзывы, заказы, профиль) и запись в Firebase. "
                                 "Без восстановления.");
    dialog.cancelLabel = QStringLiteral("Отмена");
    dialog.confirmLabel = QStringLiteral("Удалить");
    dialog.destructive = true;
    const bool confirmed = co_await showConfirmDialog(this, std::move(dialog));
    // A second dialog confirmed while the first deletion ran starts nothing.
    if (!confirmed || !guard || mBusy)
        co_return;
    QPointer<QWidget> host(window());
    setBusy(true);
    try {
        // The server goes first: if it refuses, the local session is untouched and the user can
        // try again from the same card.
        co_await AuthApiService::instance().deleteAccountCompletely();
    } catch (const std::exception &e) {
        qCWarning(lcAuth).noquote() << "account deletion failed:" << describeException(e);
        // Without the card the failure is only logged, as toast needs the card to find its place.
        if (guard) {
            setBusy(false);
            toast(deletionFailureText(e));
        }
        co_return;
    }
    // From here on the flow does not touch the card, which finishLocalSession may take away.
    if (guard)
        setBusy(false);
    try {
        co_await finishLocalSession();
    } catch (...) {
        // The account is already deleted on the server, but with the local ending failed the
        // closing message is left out.
        logCaughtFailure(lcAuth(), QStringLiteral("DangerZoneCard.finishLocalSession"));
        co_return;
    }
    tell(host, QStringLiteral("Аккаунт удалён"));
}

// Only the deletion row changes its look. The sign-out row stays enabled and relies on the mBusy
// test in confirmSignOut.
void DangerZoneCard::setBusy(bool busy) {
    mBusy = busy;
    mDeleteRow->setEnabled(!busy);
    if (busy) {
        // Spinner and chevron share the trailing place, so each busy period must end with
        // setBusy(false) to bring the chevron back.
        auto *spinner = new KitSpinner(18, KitColor::Error);
        spinner->setObjectName(QStringLiteral("dangerDeleteSpinner"));
        mDeleteRow->setTrailingWidget(spinner);
    } else {
        mDeleteRow->setTrailingChevron();
    }
}

void DangerZoneCard::toast(const QString &text) { MessageBar::show(this, text); }

// Static, because by the time of the message the card may be gone; if the window is gone too,
// nothing is shown.
void DangerZoneCard::tell(const QPointer<QWidget> &host, const QString &text) {
    if (host)
        MessageBar::show(host, text);
}

#include "moc_danger_zone_card.cpp"
