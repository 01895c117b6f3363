/*
 * Logs each start-up step with the milliseconds elapsed since the first call, which starts the
 * clock.
 */
#include "launch/startup_timeline.h"

#include <QtCore/QElapsedTimer>

Q_LOGGING_CATEGORY(lcStartup, "startup")

void startupStep(const QString &step) {
    static QElapsedTimer sinceFirst;
    if (!sinceFirst.isValid())
        sinceFirst.start();
    qCDebug(lcStartup).noquote() << QStringLiteral("+%1 %2").arg(sinceFirst.elapsed()).arg(step);
}
