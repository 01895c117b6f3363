#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

// The platform's connectivity: a report is the list of connection kinds in use ("wifi",
// "ethernet", "mobile", "bluetooth", "vpn", "other"), or ["none"] without a network.
class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static QString none() { return QStringLiteral("none"); }

    // The current report.
    virtual QCoro::Task<QStringList> checkConnectivity() = 0;

    static Connectivity &instance();
    static void setInstance(std::shared_ptr<Connectivity> impl);

Q_SIGNALS:
    // Every later report, as the system sends it.
    void connectivityChanged(const QStringList &kinds);
};
