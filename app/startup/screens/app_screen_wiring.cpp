#include "startup/screens/app_screen_wiring.h"

#include "accounts/screens/account_gate.h"
#include "accounts/screens/auth_gate_sheet.h"
#include "accounts/screens/recovery_screen.h"
#include "accounts/widgets/google_browser_wait.h"
#include "orders/screens/order_status_screen.h"
#include "orders/screens/purchase_coordinator.h"
#include "startup/app_wiring.h"

#include <memory>

void wireAppScreens() {
    wireAppServices();
    // accounts' gate ← its sheets and the sign-in screen, which include the gate.
    AccountGatePresenter::provideDefault([] { return std::make_shared<AuthSheetsPresenter>(); });
    // Google sign-in waits for the system browser behind a dialog of ours.
    installGoogleBrowserWaitDialog();
    // The security card opens the recovery screen.
    installRecoveryScreen();
    // The checkout ends on the order's status page, which pays again through the checkout.
    installPurchaseCoordinator([](const QString &orderId) -> QWidget * { return new OrderStatusScreen(orderId); });
}
