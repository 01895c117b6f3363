#include "orders/widgets/pre_purchase_checklist.h"

#include "service_slot.h"
#include "widgets/kit/message_bar.h"
#include "widgets/kit/widget_guard.h"

namespace {

class UnavailablePrePurchaseChecklist : public PrePurchaseChecklist {
public:
    QCoro::Task<bool> show(QWidget *context) override {
        if (context && isMounted(context))
            MessageBar::show(context, QStringLiteral("Чеклист перед покупкой скоро появится"));
        co_return false;
    }
};

} // namespace

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(PrePurchaseChecklist, UnavailablePrePurchaseChecklist)

QCoro::Task<bool> showPrePurchaseChecklistSheet(QWidget *context) {
    return PrePurchaseChecklist::instance().show(context);
}
