// A second process appending to the tunnel log, for the test that appends from several writers
// at once: tunnel_log_appender <count> <tag> appends "<tag> <i>" for i from 0 to count - 1.

#include "vpn_app_group.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    if (argc != 3)
        return 2;
    const int count = QString::fromLocal8Bit(argv[1]).toInt();
    const QString tag = QString::fromLocal8Bit(argv[2]);
    for (int i = 0; i < count; ++i)
        VpnAppGroup::TunnelLog::append(tag + QLatin1Char(' ') + QString::number(i));
    return 0;
}
