#pragma once

// lcStartup ("startup") is declared with the start-up timeline, which the program uses before
// the App is loaded.
#include "launch/startup_timeline.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

// Developer logs, named as the areas call them.
Q_DECLARE_LOGGING_CATEGORY(lcApi)        // "api"
Q_DECLARE_LOGGING_CATEGORY(lcVpn)        // "Vpn"
Q_DECLARE_LOGGING_CATEGORY(lcPurchase)   // "purchase"
Q_DECLARE_LOGGING_CATEGORY(lcConsole)    // debug-console lines ("Firebase init: ...")
// Failures of the App's own areas (detached tasks, steps that go on without a result).
Q_DECLARE_LOGGING_CATEGORY(lcAuth)       // "auth": identity session, sign-in state, account gates
Q_DECLARE_LOGGING_CATEGORY(lcConfig)     // "config"
Q_DECLARE_LOGGING_CATEGORY(lcDeepLink)   // "deeplink"
Q_DECLARE_LOGGING_CATEGORY(lcIdentity)   // "identity": the REST identity calls
Q_DECLARE_LOGGING_CATEGORY(lcHaptics)    // "haptics"
Q_DECLARE_LOGGING_CATEGORY(lcLocalDb)    // "data": failed statements, a database set aside or read-only
Q_DECLARE_LOGGING_CATEGORY(lcSync)       // "sync"

// A debug-console line with its fixed step prefix, e.g. debugPrint("Firebase init: " + error).
void debugPrint(const QString &line);
