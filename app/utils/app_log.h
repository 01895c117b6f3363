#pragma once

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

// Developer logs, named as the areas call them.
Q_DECLARE_LOGGING_CATEGORY(lcApi)        // "api"
Q_DECLARE_LOGGING_CATEGORY(lcVpn)        // "Vpn"
Q_DECLARE_LOGGING_CATEGORY(lcVpnNative)  // "Vpn/native"
Q_DECLARE_LOGGING_CATEGORY(lcPurchase)   // "purchase"
Q_DECLARE_LOGGING_CATEGORY(lcConsole)    // debug-console lines ("Firebase init: ...")

// A debug-console line with its fixed step prefix, e.g. debugPrint("Firebase init: " + error).
void debugPrint(const QString &line);
