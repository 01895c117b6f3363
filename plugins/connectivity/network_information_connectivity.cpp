/*
 * Turns Qt's reachability and transport medium into the App's connection kinds. A check and a new
 * listener both pass through ensureBackend, which also wires the backend's change signals to
 * connectivityChanged. Each report is read afresh from QNetworkInformation, so no network state is
 * kept here.
 */
#include "connectivity/network_information_connectivity.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaMethod>

NetworkInformationConnectivity::NetworkInformationConnectivity(QObject *parent) : Connectivity(parent) {}

void NetworkInformationConnectivity::connectNotify(const QMetaMethod &signal) {
    // Connections to other signals, such as destroyed, leave the backend unloaded.
    if (signal == QMetaMethod::fromSignal(&Connectivity::connectivityChanged))
        ensureBackend();
}

void NetworkInformationConnectivity::ensureBackend() {
    if (mBackendTried)
        return;
    // Set before the load, so a failed load is not repeated and the signals below are connected
    // once; a second pass would double every report.
    mBackendTried = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qWarning("connectivity: no network information backend; the network is taken to be there");
        return;
    }
    auto *info = QNetworkInformation::instance();
    const auto report = [this] { Q_EMIT connectivityChanged(currentKinds()); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    // A move from Wi-Fi to Ethernet can leave reachability as it was, so the medium is watched
    // too.
    connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

QCoro::Task<QStringList> NetworkInformationConnectivity::checkConnectivity() {
    ensureBackend();
    co_return currentKinds();
}

QStringList NetworkInformationConnectivity::currentKinds() const {
    const auto *info = QNetworkInformation::instance();
    if (!info)
        return {QStringLiteral("other")};
    return kindsOf(info->reachability(), info->transportMedium());
}

QStringList NetworkInformationConnectivity::kindsOf(QNetworkInformation::Reachability reachability,
                                                    QNetworkInformation::TransportMedium medium) {
    // Disconnected wins over the medium; Unknown, Local and Site still count as a network, so
    // Local over WiFi gives ["wifi"].
    if (reachability == QNetworkInformation::Reachability::Disconnected)
        return {none()};
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {QStringLiteral("ethernet")};
    case QNetworkInformation::TransportMedium::WiFi:
        return {QStringLiteral("wifi")};
    case QNetworkInformation::TransportMedium::Cellular:
        return {QStringLiteral("mobile")};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {QStringLiteral("bluetooth")};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return {QStringLiteral("other")};
}

#include "moc_network_information_connectivity.cpp"
