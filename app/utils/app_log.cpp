#include "utils/app_log.h"
#include "utils/startup_timeline.h"

#include <QtCore/QElapsedTimer>

Q_LOGGING_CATEGORY(lcApi, "api")
Q_LOGGING_CATEGORY(lcVpn, "Vpn")
Q_LOGGING_CATEGORY(lcVpnNative, "Vpn/native")
Q_LOGGING_CATEGORY(lcPurchase, "purchase")
Q_LOGGING_CATEGORY(lcConsole, "console")
Q_LOGGING_CATEGORY(lcAuth, "auth")
Q_LOGGING_CATEGORY(lcConfig, "config")
Q_LOGGING_CATEGORY(lcDeepLink, "deeplink")
Q_LOGGING_CATEGORY(lcIdentity, "identity")
Q_LOGGING_CATEGORY(lcHaptics, "haptics")
Q_LOGGING_CATEGORY(lcLocalDb, "data")
Q_LOGGING_CATEGORY(lcStartup, "startup")
Q_LOGGING_CATEGORY(lcSync, "sync")

void debugPrint(const QString &line) { qCDebug(lcConsole).noquote() << line; }

void startupStep(const QString &step) {
    static QElapsedTimer sinceFirst;
    if (!sinceFirst.isValid())
        sinceFirst.start();
    qCDebug(lcStartup).noquote() << QStringLiteral("+%1 %2").arg(sinceFirst.elapsed()).arg(step);
}
