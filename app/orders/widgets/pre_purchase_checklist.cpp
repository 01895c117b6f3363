/*
 * Builds a modal sheet with one checkbox per item of kPrePurchaseChecklist and turns its outcome
 * into a bool, true only when the user pressed the continue button with everything ticked. The
 * sheet's single source of truth is the map mTicks: both a user's click and a stored value read
 * from ChecklistStore are written there first, and sync() then copies the map to the checkboxes
 * and the button. The presenter wraps the sheet in a route and is the default behind
 * PrePurchaseChecklist::instance(), which the free function calls.
 */
#include "orders/widgets/pre_purchase_checklist.h"
#include "widgets/kit/style/app_icon.h"

#include "orders/purchase_caches.h"
#include "service_slot.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "utils/app_log.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QHash>
#include <QtWidgets/QBoxLayout>

namespace {

// The sheet: four ticks, read from and written to ChecklistStore; "Продолжить" once all four
// are ticked. Its map starts empty: rows show unticked until the stored ticks have been read.
class PrePurchaseChecklistSheet : public QWidget {
public:
    PrePurchaseChecklistSheet() {
        setObjectName(QStringLiteral("prePurchaseChecklistSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 16);
        column->setSpacing(8);
        auto *title = new KitLabel(QStringLiteral("Чеклист перед запросом КП"), &AppTypography::sheetTitle);
        title->setObjectName(QStringLiteral("checklistTitle"));
        title->setAlignment(Qt::AlignHCenter);
        title->setWordWrap(true);
        column->addWidget(title);
        auto *subtitle = new KitLabel(QStringLiteral("Выберите все, чтобы продолжить"), &AppTypography::navSubtitle);
        subtitle->setObjectName(QStringLiteral("checklistSubtitle"));
        subtitle->setAlignment(Qt::AlignHCenter);
        column->addWidget(subtitle);
        column->addSpacing(8);
        for (const ChecklistItem &item : kPrePurchaseChecklist) {
            const QString key = QString::fromLatin1(item.key);
            auto *row = new KitCheckBox(QString::fromUtf8(item.text));
            row->setObjectName(QStringLiteral("checklist_") + key);
            row->setFont(AppTypography::navTitle(AppPalette::of(this)).font);
            row->setMinimumHeight(44);
            // Bound to clicked, which Qt buttons do not emit for setChecked(), so sync() can set
            // the boxes without coming back into tick() and writing to the store again.
            connect(row, &KitCheckBox::clicked, this, [this, key](bool checked) { tick(key, checked); });
            mRows.insert(key, row);
            column->addWidget(row);
        }
        column->addSpacing(8);
        mContinue = new KitButton(QStringLiteral("Продолжить"), KitButton::Variant::Filled);
        mContinue->setObjectName(QStringLiteral("checklistContinue"));
        mContinue->setIconGlyph(AppIcon::CheckCircle);
        connect(mContinue, &KitButton::clicked, this, [this] {
            // Asks the map again rather than relying on the button's enabled state, so the sheet
            // can finish with true only while every item is ticked.
            if (canContinue())
                Navigator::finish(this, true);
        });
        column->addWidget(mContinue);
        // Needs mRows and mContinue to be filled already. With mTicks still empty it leaves the
        // button disabled until the reads below deliver their values.
        sync();
        for (const ChecklistItem &item : kPrePurchaseChecklist)
            runGuarded(this, QStringLiteral("ChecklistStore.isChecked"),
                       ChecklistStore::instance().isChecked(QString::fromLatin1(item.key)),
                       [this, key = QString::fromLatin1(item.key)](bool checked) {
                           // Each item's read reports separately, so the button turns on only with
                           // the result that completes the set.
                           mTicks.insert(key, checked);
                           sync();
                       });
    }

    // An item with no entry in the map counts as unticked, so a value that has not been read yet
    // blocks continuing just as a cleared one does.
    bool canContinue() const {
        for (const ChecklistItem &item : kPrePurchaseChecklist) {
            if (!mTicks.value(QString::fromLatin1(item.key), false))
                return false;
        }
        return true;
    }

private:
    // The map and the widgets change before the write to the store starts, so the sheet responds
    // at once and does not wait for the write.
    void tick(const QString &key, bool checked) {
        mTicks.insert(key, checked);
        sync();
        runGuarded(this, QStringLiteral("ChecklistStore.setChecked"), ChecklistStore::instance().setChecked(key, checked));
    }

    void sync() {
        for (auto it = mRows.cbegin(); it != mRows.cend(); ++it)
            it.value()->setChecked(mTicks.value(it.key(), false));
        mContinue->setEnabled(canContinue());
    }

    QHash<QString, bool> mTicks;
    QHash<QString, KitCheckBox *> mRows;
    KitButton *mContinue = nullptr;
};

class PrePurchaseChecklistSheetPresenter : public PrePurchaseChecklist {
public:
    QCoro::Task<bool> show(QWidget *context) override {
        ModalContent sheet = [] { return new PrePurchaseChecklistSheet; };
        RouteOptions options;
        options.name = QString::fromLatin1(kPrePurchaseChecklistSheetName);
        options.cornerRadius = 20;
        options.maxHeightFactor = 1.0;
        if (context)
            options.surfaceColor = KitColor::Background;
        const std::optional<bool> continued = co_await showSheet<bool>(context, std::move(sheet), std::move(options));
        // A sheet closed without a result gives an empty optional, which callers see as false, the
        // same as not having continued.
        co_return continued.value_or(false);
    }
};

} // namespace

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(PrePurchaseChecklist, PrePurchaseChecklistSheetPresenter)

QCoro::Task<bool> showPrePurchaseChecklistSheet(QWidget *context) {
    return PrePurchaseChecklist::instance().show(context);
}
