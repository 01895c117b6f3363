#pragma once

#include "connectivity/connectivity.h"

#include <QtNetwork/QNetworkInformation>

// Connectivity from Qt's network information backend (NetworkManager on Debian). Without a
// backend every report is ["other"]: the network is taken to be there, so nothing waits on it.
class NetworkInformationConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit NetworkInformationConnectivity(QObject *parent = nullptr);

    QCoro::Task<QStringList> checkConnectivity() override;

    // The report for a reachability and a transport medium.
    static QStringList kindsOf(QNetworkInformation::Reachability reachability,
                               QNetworkInformation::TransportMedium medium);

private:
    QStringList currentKinds() const;
};
