#pragma once

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class KitLabel;

// "VPN на TV": how to bring a subscription to a television, and this device's identifier (a
// provider that limits devices may ask for it); "…" until the identifier is known.
//
// Objects tests find: "vpnTvDeviceId".
class VpnTvScreen : public QWidget {
    Q_OBJECT
public:
    explicit VpnTvScreen(QWidget *parent = nullptr);

    QString deviceIdText() const;

private:
    QCoro::Task<> load();

    KitLabel *mDeviceId;
};
