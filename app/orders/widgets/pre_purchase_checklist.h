#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

// The pre-purchase checklist sheet as the pages open it. The orders area puts its sheet here;
// until then the default tells the user in a message bar that the checklist is not available
// yet and answers that they did not continue. Tests register their own.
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
