#pragma once

#include "accounts/auth_state_notifier.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

// Ends the signed-in state on this device: back to a new guest, then every screen showing local
// user data reloads. Deletes no local data (favourites, theme and settings stay). Tells why the
// account is still stored on the disk, if it is.
QCoro::Task<SessionLeftOnDisk> finishLocalSession();

// The profile's "Аккаунт и данные" card of a signed-in user: signing out (to a guest) and
// deleting the account on the server. One operation at a time: while one runs the card is
// busy, the sign-out row opens nothing and the deletion row is disabled with a spinner.
class DangerZoneCard : public KitCard {
    Q_OBJECT
public:
    explicit DangerZoneCard(QWidget *parent = nullptr);

    bool isBusy() const { return mBusy; }

private:
    void confirmSignOut();
    QCoro::Task<> signOutFlow(bool busyWhenOpened);
    QCoro::Task<> confirmDeleteAccount();
    void setBusy(bool busy);
    void toast(const QString &text);
    // A closing message: shown in host (the card's window) whether or not the card is still there.
    static void tell(const QPointer<QWidget> &host, const QString &text);

    KitListTile *mSignOutRow;
    KitListTile *mDeleteRow;
    bool mBusy = false;
};
