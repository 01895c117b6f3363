#pragma once

#include "vpn/vpn_orders.h"

#include <memory>

// The VPN area's reader of the user's orders, over the orders service; the start-up hands it down
// (VpnOrders::provide).
std::unique_ptr<VpnOrders> makeOrderServiceVpnOrders();
