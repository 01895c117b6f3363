#pragma once

#include "connectivity/connectivity.h"

#include <QtNetwork/QNetworkInformation>

// Connectivity from Qt's network information backend (NetworkManager on Debian). Without a
// backend every report is ["other"]: the network is taken to be there, so nothing waits on it.
// The backend loads on first use (a check, or a listener connecting to connectivityChanged):
// loading it (GLib's GIO, NetworkManager over D-Bus) cost every start 50-150 ms before its
// first frame.
class NetworkInformationConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit NetworkInformationConnectivity(QObject *parent = nullptr);

    QCoro::Task<QStringList> checkConnectivity() override;

    // The report for a reachability and a transport medium.
    static QStringList kindsOf(QNetworkInformation::Reachability reachability,
                               QNetworkInformation::TransportMedium medium);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void ensureBackend();
    QStringList currentKinds() const;

    bool mBackendTried = false;
};
