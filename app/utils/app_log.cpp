/*
 * Defines the log categories of the App's areas and sends debug-console lines to one of them at
 * debug level, unquoted, so that category's settings decide whether they appear.
 */
#include "utils/app_log.h"

Q_LOGGING_CATEGORY(lcApi, "api")
Q_LOGGING_CATEGORY(lcVpn, "Vpn")
Q_LOGGING_CATEGORY(lcPurchase, "purchase")
Q_LOGGING_CATEGORY(lcConsole, "console")
Q_LOGGING_CATEGORY(lcAuth, "auth")
Q_LOGGING_CATEGORY(lcConfig, "config")
Q_LOGGING_CATEGORY(lcDeepLink, "deeplink")
Q_LOGGING_CATEGORY(lcIdentity, "identity")
Q_LOGGING_CATEGORY(lcHaptics, "haptics")
Q_LOGGING_CATEGORY(lcLocalDb, "data")
Q_LOGGING_CATEGORY(lcSync, "sync")

void debugPrint(const QString &line) { qCDebug(lcConsole).noquote() << line; }

