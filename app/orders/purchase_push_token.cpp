/*
 * Supplies the do-nothing default for the registrar's service slot, so a purchase proceeds when
 * none was installed.
 */
#include "orders/purchase_push_token.h"

#include "service_slot.h"

namespace {

class NoPurchasePushTokenRegistrar : public PurchasePushTokenRegistrar {
public:
    QCoro::Task<> ensureTokenRegisteredForPurchaseFlow() override { co_return; }
};

} // namespace

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(PurchasePushTokenRegistrar, NoPurchasePushTokenRegistrar)
