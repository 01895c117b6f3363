#include "utils/app_log.h"

Q_LOGGING_CATEGORY(lcApi, "api")
Q_LOGGING_CATEGORY(lcVpn, "Vpn")
Q_LOGGING_CATEGORY(lcVpnNative, "Vpn/native")
Q_LOGGING_CATEGORY(lcPurchase, "purchase")
Q_LOGGING_CATEGORY(lcConsole, "console")

void debugPrint(const QString &line) { qCDebug(lcConsole).noquote() << line; }
