#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <utility>

// Whether the desktop's keyring (the Secret Service) takes our secrets in this run. Without it
// the application still works: the installation key, and a guest's session that stands on it,
// are kept in memory for the run only, never in a plain file, and the user is told once. A
// registered user's session keeps its own file either way. The keyring counts as available
// until a read or write of it fails.
class KeyringStatus : public QObject {
    Q_OBJECT
public:
    // What the user reads once when the keyring cannot be used.
    static inline const QString kUnavailableNotice = QStringLiteral(
        "Связка ключей недоступна: ключ установки и гостевой вход не сохранятся после закрытия приложения "
        "(вход в аккаунт сохранится). Установите или разблокируйте GNOME Keyring (или KWallet со службой "
        "Secret Service) — приложение подхватит её само.");
    // What the user reads when the keyring came back during the run and the session was stored.
    static inline const QString kRecoveredNotice =
        QStringLiteral("Связка ключей снова доступна: вход сохранён.");

    static KeyringStatus &instance();

    bool isAvailable() const { return mAvailable; }
    // The keyring refused or is missing; the first call of a run asks for the notice.
    void markUnavailable(const QString &why);
    // The keyring took a secret again.
    void markAvailable();

    // The notice not yet shown (asked for before the window could show it), once.
    QString takePendingNotice() { return std::exchange(mPendingNotice, QString()); }

    // Back to a new process's state (tests).
    static void resetForTesting();

Q_SIGNALS:
    void availabilityChanged(bool available);
    // A notice is pending (takePendingNotice): kUnavailableNotice or kRecoveredNotice.
    void noticeRequested();

private:
    KeyringStatus() = default;
    void requestNotice(const QString &text);
    bool mAvailable = true;
    QString mPendingNotice;
    bool mNoticeGiven = false;
};
