#pragma once

#include "widgets/kit/lists/kit_tiles.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KitSpinner;

// Builds the access-recovery page with an address to prefill (or none). The sign-in screens
// register it; without one the recovery row logs and opens nothing. Reset after every test.
using RecoveryScreenFactory = std::function<QWidget *(const std::optional<QString> &initialEmail)>;
void setRecoveryScreenFactory(RecoveryScreenFactory factory);

// The profile's "Безопасность" card of a signed-in user: a password-reset mail to the account's
// address, and the access-recovery screen. Reads the current sign-in snapshot at every tap, so
// a changed address is used by the next one. Outcomes go to the window's message bar.
class SecurityCard : public KitCard {
    Q_OBJECT
public:
    explicit SecurityCard(QWidget *parent = nullptr);

    // True while a reset request runs; a tap on the reset row is ignored meanwhile.
    bool isResetBusy() const { return mResetBusy; }

private:
    void resetTapped();
    void recoveryTapped();
    QCoro::Task<> sendReset(QString email);
    void openRecovery(std::optional<QString> email);
    void toast(const QString &text);
    void setResetBusy(bool busy);

    KitListTile *mResetRow;
    KitListTile *mRecoveryRow;
    bool mResetBusy = false;
};
