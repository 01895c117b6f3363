#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

// The pre-purchase checklist as the pages open it: by default the sheet "Чеклист перед запросом
// КП" (ModalAnswers key kPrePurchaseChecklistSheetName; objects "prePurchaseChecklistSheet",
// "checklist_<key>" per item, "checklistContinue"), its ticks kept in ChecklistStore. Tests may
// register their own.
inline constexpr const char *kPrePurchaseChecklistSheetName = "pre_purchase_checklist";

class PrePurchaseChecklist {
public:
    virtual ~PrePurchaseChecklist() = default;

    // Opens the checklist over context; true only when the user continued.
    virtual QCoro::Task<bool> show(QWidget *context) = 0;

    static PrePurchaseChecklist &instance();
    // nullptr brings the default back (the reset registry does after every test).
    static void setInstance(std::shared_ptr<PrePurchaseChecklist> checklist);
};

// PrePurchaseChecklist::instance().show(context).
QCoro::Task<bool> showPrePurchaseChecklistSheet(QWidget *context);
